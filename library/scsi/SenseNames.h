#pragma once
// The names MMC gives to commands and sense data, and what they mean in
// plain words: the texts of the name exports (api/NameExports.cpp), which
// the tool prints.

#include <cstdint>
#include <string>

namespace sorvantext {

// "ILLEGAL REQUEST"; "SENSE KEY Xh" for one without a name.
std::string SenseKeyName(uint8_t key);

// "MEDIUM NOT PRESENT"; empty when the pair has no name in the table.
std::string AdditionalSenseName(uint8_t asc, uint8_t ascq);

// "READ TOC/PMA/ATIP"; empty (null) for an operation code without a name.
std::string CommandName(uint8_t operationCode);
const char* CommandNameOrNull(uint8_t operationCode);

// "NOT READY, MEDIUM NOT PRESENT - TRAY OPEN": the key's name and the
// ASC/ASCQ's ("no name for this ASC/ASCQ" when the table has none).
std::string SenseDescription(uint8_t key, uint8_t asc, uint8_t ascq);

// "command 43h READ TOC/PMA/ATIP, sense 2/3A/02: NOT READY, MEDIUM NOT
// PRESENT - TRAY OPEN" from the CDB (its first byte is read) and the 14
// bytes of fixed-format sense data.
std::string FailedCommandDescription(const uint8_t* cdb, const uint8_t* sense);

// What the sense means to a user, lower case ("there is no disc in the
// drive"); empty when there is nothing plainer than the names.
std::string SensePlainMeaning(uint8_t key, uint8_t asc, uint8_t ascq);

} // namespace sorvantext
