#include "SenseNames.h"

#include <vector>

#include "sorvan.h"

namespace sorvancli {
namespace {

    // One part of the library's description of a sense triple.
    std::string SensePart(uint8_t key, uint8_t asc, uint8_t ascq, int32_t what)
    {
        const int32_t length = Sorvan_DescribeSense(key, asc, ascq, what, nullptr, 0);
        if (length <= 0)
            return std::string();
        std::vector<char> text(size_t(length) + 1);
        Sorvan_DescribeSense(key, asc, ascq, what, text.data(), length + 1);
        return std::string(text.data(), size_t(length));
    }

} // namespace

std::string SenseKeyName(uint8_t key) { return SensePart(key, 0, 0, SORVAN_SENSE_TEXT_KEY); }

std::string AdditionalSenseName(uint8_t asc, uint8_t ascq) { return SensePart(0, asc, ascq, SORVAN_SENSE_TEXT_ADDITIONAL); }

std::string CommandName(uint8_t operationCode)
{
    const char* name = Sorvan_GetCommandName(operationCode);
    return name ? name : "";
}

std::string SensePlainMeaning(uint8_t key, uint8_t asc, uint8_t ascq) { return SensePart(key, asc, ascq, SORVAN_SENSE_TEXT_PLAIN); }

} // namespace sorvancli
