/*
 * Turns command codes and sense bytes into text by scanning constant tables from the top. The
 * sense functions share FindSense, which prefers a row with the exact qualifier and falls back to
 * one for the whole code; the command functions share CommandNameOrNull. FailedCommandDescription
 * joins both paths into one line, while SensePlainMeaning takes the second text of a sense row
 * and, without one, decides by the sense key. No state is kept between calls.
 */
#include "scsi/SenseNames.h"

#include <cstdio>

namespace sorvantext {
namespace {

    // The index is the sense key itself, so the order and the 16 places must stay. Keys Ch and Fh
    // are null and get their text in SenseKeyName.
    const char* const kSenseKeys[16] = { "NO SENSE", "RECOVERED ERROR", "NOT READY", "MEDIUM ERROR", "HARDWARE ERROR", "ILLEGAL REQUEST",
        "UNIT ATTENTION", "DATA PROTECT", "BLANK CHECK", "VENDOR SPECIFIC", "COPY ABORTED", "ABORTED COMMAND", nullptr, "VOLUME OVERFLOW",
        "MISCOMPARE", nullptr };

    // ascq 0xFF: every qualifier of the code.
    constexpr uint8_t kAnyQualifier = 0xFF;

    // The name must not be null, since AdditionalSenseName builds a std::string from it. The plain
    // text may be, and SensePlainMeaning then goes by the sense key.
    struct AdditionalSense {
        uint8_t asc;
        uint8_t ascq;
        const char* name;
        const char* plain; // null: the name says it
    };

    // FindSense does not depend on the order of the rows. A code without a kAnyQualifier row has
    // names just for the qualifiers listed: 20h/00h is found, 20h/01h is not.
    const AdditionalSense kAdditionalSense[] = {
        { 0x00, 0x00, "NO ADDITIONAL SENSE INFORMATION", nullptr },
        { 0x04, 0x00, "LOGICAL UNIT NOT READY, CAUSE NOT REPORTABLE", "the drive is not ready" },
        { 0x04, 0x01, "LOGICAL UNIT IS IN PROCESS OF BECOMING READY", "the drive is still getting ready" },
        { 0x04, 0x02, "LOGICAL UNIT NOT READY, INITIALIZING COMMAND REQUIRED", "the drive is not ready" },
        { 0x04, 0x04, "LOGICAL UNIT NOT READY, FORMAT IN PROGRESS", "the drive is still formatting the disc" },
        { 0x04, 0x07, "LOGICAL UNIT NOT READY, OPERATION IN PROGRESS", "the drive is busy with an earlier operation" },
        { 0x04, 0x08, "LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS", "the drive is still writing" },
        { 0x04, kAnyQualifier, "LOGICAL UNIT NOT READY", "the drive is not ready" },
        { 0x09, 0x00, "TRACK FOLLOWING ERROR", "the drive lost the track on the disc" },
        { 0x0C, 0x00, "WRITE ERROR", "the drive failed to write the disc" },
        { 0x0C, 0x07, "WRITE ERROR - RECOVERY NEEDED", "the drive failed to write the disc" },
        { 0x0C, 0x09, "WRITE ERROR - LOSS OF STREAMING", "the drive ran out of data while writing" },
        { 0x0C, 0x0A, "WRITE ERROR - PADDING BLOCKS ADDED", "the drive ran out of data and padded the track" },
        { 0x0C, kAnyQualifier, "WRITE ERROR", "the drive failed to write the disc" },
        { 0x11, 0x00, "UNRECOVERED READ ERROR", "the disc cannot be read there" },
        { 0x11, 0x05, "L-EC UNCORRECTABLE ERROR", "the disc cannot be read there" },
        { 0x11, 0x06, "CIRC UNRECOVERED ERROR", "the disc cannot be read there" },
        { 0x11, kAnyQualifier, "UNRECOVERED READ ERROR", "the disc cannot be read there" },
        { 0x15, 0x00, "RANDOM POSITIONING ERROR", nullptr },
        { 0x1A, 0x00, "PARAMETER LIST LENGTH ERROR", "the drive refused the length of the data sent" },
        { 0x20, 0x00, "INVALID COMMAND OPERATION CODE", "the drive does not know this command" },
        { 0x21, 0x00, "LOGICAL BLOCK ADDRESS OUT OF RANGE", "the address is outside the disc" },
        { 0x21, 0x02, "INVALID ADDRESS FOR WRITE", "the drive does not take data at that address" },
        { 0x24, 0x00, "INVALID FIELD IN CDB", "the drive refused a field of the command" },
        { 0x25, 0x00, "LOGICAL UNIT NOT SUPPORTED", nullptr },
        { 0x26, 0x00, "INVALID FIELD IN PARAMETER LIST", "the drive refused the parameters sent" },
        { 0x26, 0x01, "PARAMETER NOT SUPPORTED", "the drive refused the parameters sent" },
        { 0x26, 0x02, "PARAMETER VALUE INVALID", "the drive refused the parameters sent" },
        { 0x27, 0x00, "WRITE PROTECTED", "the disc is write-protected" },
        { 0x28, 0x00, "NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED", "the disc was changed" },
        { 0x29, kAnyQualifier, "POWER ON, RESET, OR BUS DEVICE RESET OCCURRED", "the drive was reset" },
        { 0x2C, 0x00, "COMMAND SEQUENCE ERROR", "the drive was asked things in the wrong order" },
        { 0x30, 0x00, "INCOMPATIBLE MEDIUM INSTALLED", "the disc in the drive does not suit this" },
        { 0x30, 0x01, "CANNOT READ MEDIUM - UNKNOWN FORMAT", "the drive cannot read this disc" },
        { 0x30, 0x02, "CANNOT READ MEDIUM - INCOMPATIBLE FORMAT", "the drive cannot read this disc" },
        { 0x30, 0x04, "CANNOT WRITE MEDIUM - UNKNOWN FORMAT", "the drive cannot write this disc" },
        { 0x30, 0x05, "CANNOT WRITE MEDIUM - INCOMPATIBLE FORMAT", "the drive cannot write this disc" },
        { 0x30, 0x06, "CANNOT FORMAT MEDIUM - INCOMPATIBLE MEDIUM", "this disc cannot be formatted" },
        { 0x30, kAnyQualifier, "INCOMPATIBLE MEDIUM INSTALLED", "the disc in the drive does not suit this" },
        { 0x31, 0x00, "MEDIUM FORMAT CORRUPTED", "the disc's format is damaged" },
        { 0x3A, 0x00, "MEDIUM NOT PRESENT", "there is no disc in the drive" },
        { 0x3A, 0x01, "MEDIUM NOT PRESENT - TRAY CLOSED", "there is no disc in the drive" },
        { 0x3A, 0x02, "MEDIUM NOT PRESENT - TRAY OPEN", "the tray is open and empty" },
        { 0x3A, kAnyQualifier, "MEDIUM NOT PRESENT", "there is no disc in the drive" },
        { 0x44, 0x00, "INTERNAL TARGET FAILURE", "the drive failed" },
        { 0x53, 0x02, "MEDIUM REMOVAL PREVENTED", "the tray is locked" },
        { 0x57, 0x00, "UNABLE TO RECOVER TABLE-OF-CONTENTS", "the disc's table of contents cannot be read" },
        { 0x63, 0x00, "END OF USER AREA ENCOUNTERED ON THIS TRACK", "the disc is full" },
        { 0x63, 0x01, "PACKET DOES NOT FIT IN AVAILABLE SPACE", "the disc is full" },
        { 0x64, 0x00, "ILLEGAL MODE FOR THIS TRACK", "the track's mode does not allow that" },
        { 0x64, 0x01, "INVALID PACKET SIZE", nullptr },
        { 0x72, 0x00, "SESSION FIXATION ERROR", "the session could not be closed" },
        { 0x72, 0x01, "SESSION FIXATION ERROR WRITING LEAD-IN", "the session could not be closed" },
        { 0x72, 0x02, "SESSION FIXATION ERROR WRITING LEAD-OUT", "the session could not be closed" },
        { 0x72, 0x03, "SESSION FIXATION ERROR - INCOMPLETE TRACK IN SESSION", "the session has an unfinished track" },
        { 0x72, 0x04, "EMPTY OR PARTIALLY WRITTEN RESERVED TRACK", "a reserved track is not written whole" },
        { 0x72, 0x05, "NO MORE TRACK RESERVATIONS ALLOWED", "no further track can be reserved" },
        { 0x72, kAnyQualifier, "SESSION FIXATION ERROR", "the session could not be closed" },
        { 0x73, 0x00, "CD CONTROL ERROR", nullptr },
        { 0x73, 0x01, "POWER CALIBRATION AREA ALMOST FULL", nullptr },
        { 0x73, 0x02, "POWER CALIBRATION AREA IS FULL", "the disc's power calibration area is full" },
        { 0x73, 0x03, "POWER CALIBRATION AREA ERROR", "power calibration failed" },
        { 0x73, 0x04, "PROGRAM MEMORY AREA UPDATE FAILURE", "the drive could not record the track on the disc" },
        { 0x73, 0x05, "PROGRAM MEMORY AREA IS FULL", "the disc holds as many tracks as it can" },
        { 0x73, 0x06, "RMA/PMA IS ALMOST FULL", nullptr },
    };

    // The result points into the constant table, or is null when neither the pair nor its whole
    // code is listed. For 04h/04h the search stops at the format row; for 04h/03h no row is exact
    // and the general LOGICAL UNIT NOT READY row comes back.
    const AdditionalSense* FindSense(uint8_t asc, uint8_t ascq)
    {
        const AdditionalSense* family = nullptr;
        for (const AdditionalSense& entry : kAdditionalSense) {
            if (entry.asc != asc)
                continue;
            if (entry.ascq == ascq)
                return &entry;
            // Only remembered, not returned: an exact row may still follow further down, and it
            // must win over the general one.
            if (entry.ascq == kAnyQualifier)
                family = &entry;
        }
        return family;
    }

    struct Command {
        uint8_t code;
        const char* name;
    };

    // This list also names codes that ScsiCommandTable has no row for, such as 03h REQUEST SENSE
    // and A8h READ(12). The two are separate, so a name changed in one must be changed in the
    // other.
    const Command kCommands[] = {
        { 0x00, "TEST UNIT READY" },
        { 0x03, "REQUEST SENSE" },
        { 0x04, "FORMAT UNIT" },
        { 0x12, "INQUIRY" },
        { 0x15, "MODE SELECT(6)" },
        { 0x1A, "MODE SENSE(6)" },
        { 0x1B, "START STOP UNIT" },
        { 0x1E, "PREVENT ALLOW MEDIUM REMOVAL" },
        { 0x23, "READ FORMAT CAPACITIES" },
        { 0x25, "READ CAPACITY" },
        { 0x28, "READ(10)" },
        { 0x2A, "WRITE(10)" },
        { 0x2B, "SEEK(10)" },
        { 0x2E, "WRITE AND VERIFY(10)" },
        { 0x35, "SYNCHRONIZE CACHE" },
        { 0x42, "READ SUB-CHANNEL" },
        { 0x43, "READ TOC/PMA/ATIP" },
        { 0x46, "GET CONFIGURATION" },
        { 0x4A, "GET EVENT STATUS NOTIFICATION" },
        { 0x51, "READ DISC INFORMATION" },
        { 0x52, "READ TRACK INFORMATION" },
        { 0x53, "RESERVE TRACK" },
        { 0x54, "SEND OPC INFORMATION" },
        { 0x55, "MODE SELECT(10)" },
        { 0x5A, "MODE SENSE(10)" },
        { 0x5B, "CLOSE TRACK/SESSION" },
        { 0x5C, "READ BUFFER CAPACITY" },
        { 0x5D, "SEND CUE SHEET" },
        { 0xA1, "BLANK" },
        { 0xA3, "SEND KEY" },
        { 0xA8, "READ(12)" },
        { 0xAA, "WRITE(12)" },
        { 0xAC, "GET PERFORMANCE" },
        { 0xAD, "READ DVD STRUCTURE" },
        { 0xB6, "SET STREAMING" },
        { 0xB9, "READ CD MSF" },
        { 0xBB, "SET CD SPEED" },
        { 0xBE, "READ CD" },
    };

} // namespace

std::string SenseKeyName(uint8_t key)
{
    // Callers may pass the whole byte 2 of the sense data: the bits above the key are cut off,
    // which also keeps the index inside the 16 entries. 72h becomes 2, NOT READY.
    key &= 0x0F;
    if (kSenseKeys[key])
        return kSenseKeys[key];
    // Key Ch gives SENSE KEY Ch, 12 characters and the terminator, well within the 24. The return
    // copies it into a std::string before the array goes out of scope.
    char text[24];
    std::snprintf(text, sizeof text, "SENSE KEY %Xh", key);
    return text;
}

std::string AdditionalSenseName(uint8_t asc, uint8_t ascq)
{
    const AdditionalSense* entry = FindSense(asc, ascq);
    // A missing row has to become an empty text here, because a std::string must not be built from
    // a null pointer. SenseDescription takes empty to mean no name.
    return entry ? entry->name : "";
}

// The pointer is to a string literal, so it stays valid and the caller must not free it.
const char* CommandNameOrNull(uint8_t operationCode)
{
    for (const Command& command : kCommands)
        if (command.code == operationCode)
            return command.name;
    return nullptr;
}

std::string CommandName(uint8_t operationCode)
{
    const char* name = CommandNameOrNull(operationCode);
    return name ? name : "";
}

std::string SenseDescription(uint8_t key, uint8_t asc, uint8_t ascq)
{
    const std::string name = AdditionalSenseName(asc, ascq);
    // SenseKeyName has a text for all 16 keys, so only the second half needs a substitute: key 5
    // with 20h/01h reads ILLEGAL REQUEST, no name for this ASC/ASCQ.
    return SenseKeyName(key) + ", " + (name.empty() ? std::string("no name for this ASC/ASCQ") : name);
}

std::string FailedCommandDescription(const uint8_t* cdb, const uint8_t* sense)
{
    // Byte 13 is the last one read, so 14 bytes must be there, and neither pointer is tested for
    // null. The response code in byte 0 is not looked at: the caller must know the data is in
    // fixed format.
    const uint8_t key = sense[2] & 0x0F, asc = sense[12], ascq = sense[13];
    char head[64];
    std::snprintf(head, sizeof head, "command %02Xh", cdb[0]);
    std::string line = head;
    const std::string command = CommandName(cdb[0]);
    // The space goes in with the name, so a code without one leaves no gap: FFh refused with
    // 5/20/00 starts as command FFh, sense 5/20/00.
    if (!command.empty())
        line += " " + command;
    char triple[32];
    std::snprintf(triple, sizeof triple, ", sense %X/%02X/%02X: ", key, asc, ascq);
    return line + triple + SenseDescription(key, asc, ascq);
}

std::string SensePlainMeaning(uint8_t key, uint8_t asc, uint8_t ascq)
{
    const AdditionalSense* entry = FindSense(asc, ascq);
    // A row can exist and still have no plain text, so both are tested. For 15h/00h with key 3 the
    // switch then answers that the disc could not be read or written there.
    if (entry && entry->plain)
        return entry->plain;
    // Keys without a case, such as 5 and 6, give an empty text. 73h/01h with key 1 ends there too,
    // as its row has no plain text.
    switch (key & 0x0F) {
    case 0x02:
        return "the drive is not ready";
    case 0x03:
        return "the disc could not be read or written there";
    case 0x04:
        return "the drive failed";
    case 0x07:
        return "the disc is write-protected";
    case 0x08:
        return "that part of the disc is blank";
    default:
        return "";
    }
}

} // namespace sorvantext
