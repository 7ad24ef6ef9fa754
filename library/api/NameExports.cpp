// The status and sense names: the words of the tool's failure messages for
// callers that report failures themselves.

#include "sorvan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/StatusNames.h"
#include "passthrough/HostAdapterTable.h"
#include "scsi/SenseNames.h"

namespace {

// snprintf's contract: as much as fits and a NUL; the whole length back.
int32_t CopyOut(const std::string& p__Text, char* p__PCHAR__Text, int32_t p__LONG__Length)
{
    // A null buffer or a length of zero or less writes nothing, which lets a caller ask for the
    // size first. The test must also precede the subtraction below: a length of 0 would become -1
    // and turn into a huge size_t.
    if (p__PCHAR__Text && p__LONG__Length > 0) {
        // One byte is kept for the NUL: ten characters into a buffer of 4 copy min(10, 3) = 3, and
        // the terminator lands at index 3.
        const size_t l__Count = std::min(p__Text.size(), static_cast<size_t>(p__LONG__Length - 1));
        std::memcpy(p__PCHAR__Text, p__Text.data(), l__Count);
        p__PCHAR__Text[l__Count] = '\0';
    }
    // The count leaves out the NUL, so a result equal to or above the buffer length means the text
    // was cut.
    return static_cast<int32_t>(p__Text.size());
}

} // namespace

extern "C" {

SORVAN_API const char* SORVAN_CDECL Sorvan_GetStatusName(int32_t status) { return sorvantext::StatusSymbol(status); }

SORVAN_API int32_t SORVAN_CDECL Sorvan_DescribeSense(
    uint8_t senseKey, uint8_t asc, uint8_t ascq, int32_t what, char* text, int32_t textLength)
{
    switch (what) {
    case SORVAN_SENSE_TEXT_FULL:
        return CopyOut(sorvantext::SenseDescription(senseKey, asc, ascq), text, textLength);
    case SORVAN_SENSE_TEXT_KEY:
        return CopyOut(sorvantext::SenseKeyName(senseKey), text, textLength);
    case SORVAN_SENSE_TEXT_ADDITIONAL:
        return CopyOut(sorvantext::AdditionalSenseName(asc, ascq), text, textLength);
    case SORVAN_SENSE_TEXT_PLAIN:
        return CopyOut(sorvantext::SensePlainMeaning(senseKey, asc, ascq), text, textLength);
    default:
        // An unknown selector leaves the buffer untouched, and -1 sets it apart from an empty
        // text, which returns 0.
        return -1;
    }
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_DescribeFailure(const ScsiFailureInfo* failure, char* text, int32_t textLength)
{
    // The null test must come first, as isPresent is read through the pointer. Either case gives
    // an empty text and 0.
    if (!failure || !failure->isPresent)
        return CopyOut(std::string(), text, textLength);
    return CopyOut(sorvantext::FailedCommandDescription(failure->cdb, failure->sense), text, textLength);
}

SORVAN_API const char* SORVAN_CDECL Sorvan_GetStatusMeaning(int32_t status) { return sorvantext::StatusMeaning(status); }

SORVAN_API const char* SORVAN_CDECL Sorvan_GetCommandName(uint8_t operationCode) { return sorvantext::CommandNameOrNull(operationCode); }

SORVAN_API int32_t SORVAN_CDECL Sorvan_GetAdapterProblem(uint8_t portId, char* text, int32_t textLength)
{
    // The local shared_ptr keeps this table alive until the text has been copied out.
    const std::shared_ptr<const CSorvan_HostAdapterTable> l__Table = GetHostAdapterTable();
    // With two entries, ports 0 and 1 are looked up and port 2 gives an empty text, the same
    // answer as an entry that is empty.
    if (portId >= l__Table->m__Problems.size())
        return CopyOut(std::string(), text, textLength);
    return CopyOut(l__Table->m__Problems[portId], text, textLength);
}

} // extern "C"
