#pragma once
// The names MMC gives to commands and sense data, and what they mean in
// plain words, as the library's name exports give them.

#include <cstdint>
#include <string>

namespace sorvancli {

// "ILLEGAL REQUEST"; "SENSE KEY Xh" for one without a name.
std::string SenseKeyName(uint8_t key);

// "MEDIUM NOT PRESENT"; empty when the pair has no name in the table.
std::string AdditionalSenseName(uint8_t asc, uint8_t ascq);

// "READ TOC/PMA/ATIP"; empty for an operation code without a name.
std::string CommandName(uint8_t operationCode);

// What the sense means to a user, lower case ("there is no disc in the
// drive"); empty when there is nothing plainer than the names.
std::string SensePlainMeaning(uint8_t key, uint8_t asc, uint8_t ascq);

} // namespace sorvancli
