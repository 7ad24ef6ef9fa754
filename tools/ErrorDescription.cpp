#include "ErrorDescription.h"

#include <cstdio>
#include <cstring>

#include "JsonText.h"
#include "SenseNames.h"
#include "StatusNames.h"
#include "TerminalText.h"

namespace sorvancli {
namespace {

    // The library's code for a read that returned fewer bytes than asked.
    constexpr int32_t kGeneralFailure = 31;

    struct Sense {
        uint8_t key, asc, ascq;
    };

    Sense SenseOf(const ScsiFailureInfo& failure)
    {
        return { static_cast<uint8_t>(failure.sense[2] & 0x0F), failure.sense[12], failure.sense[13] };
    }

    bool HasCommand(int32_t status, const ErrorReturn& error) { return status == EN_SCSI_COMMAND_FAILED && error.failure.isPresent; }

    std::string Hex(const uint8_t* bytes, size_t length)
    {
        std::string out;
        for (size_t i = 0; i < length; ++i) {
            char two[4];
            std::snprintf(two, sizeof two, "%s%02X", i ? " " : "", bytes[i]);
            out += two;
        }
        return out;
    }

    std::string CommandLine(const ErrorReturn& error)
    {
        char text[256];
        Sorvan_DescribeFailure(&error.failure, text, sizeof text);
        return text;
    }

    // The file a library text names: "CreateFile( 'NAME' ) failed" or "'NAME'
    // changed size while being read"; empty when it names none.
    std::string FileNamed(const std::string& text, const char* before, const char* after)
    {
        const size_t start = text.find(before);
        if (start == std::string::npos)
            return std::string();
        const size_t from = start + std::strlen(before);
        const size_t end = text.find(after, from);
        return end == std::string::npos ? std::string() : text.substr(from, end - from);
    }

} // namespace

ErrorReturn::ErrorReturn()
{
    std::memset(text, 0, sizeof(text));
    std::memset(&failure, 0, sizeof(failure));
}

std::string ErrorReturn::Text() const
{
    std::string t(text, strnlen(text, sizeof(text)));
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    while (!t.empty() && t.front() == '\n')
        t.erase(0, 1);
    return t;
}

std::string OsErrorName(int32_t osError)
{
    if (osError == kGeneralFailure)
        return "ERROR_GEN_FAILURE: fewer bytes than asked for could be read";
    const char* name = strerrorname_np(osError);
#if defined(_WIN32)
    // The library's OS errors are Win32 codes there.
    const std::string description = Win32ErrorText(osError);
#else
    const std::string description = std::strerror(osError);
#endif
    return name ? std::string(name) + ": " + description : description;
}

std::string PlainReason(int32_t status, const ErrorReturn& error)
{
    if (HasCommand(status, error)) {
        const Sense s = SenseOf(error.failure);
        const std::string plain = SensePlainMeaning(s.key, s.asc, s.ascq);
        // A WRITE answered with a read error (an iSCSI target does so when
        // its store cannot take the data) failed to record there.
        const uint8_t* cdb = error.failure.cdb;
        if ((cdb[0] == 0x2A || cdb[0] == 0xAA) && s.key == 0x3 && s.asc == 0x11) {
            const uint32_t block = uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
            return "the disc could not be written at block " + std::to_string(block) + " (the drive answered with a read error)";
        }
        // After an eject (--eject, a cancel) the tray stays open.
        if (s.asc == 0x3A && s.ascq == 0x02)
            return plain + ": sorvan load" + DeviceArgumentWords() + " closes it";
        if (!plain.empty())
            return plain;
    }
    if (status == EN_WIN32_ERROR && error.osError != 0) {
        if (error.osError == kGeneralFailure)
            return "the file ended before the data it should hold";
        std::string reason = std::strerror(error.osError);
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && (reason.size() < 2 || reason[1] < 'A' || reason[1] > 'Z'))
            reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        // The file that could not be opened, named.
        const std::string file = FileNamed(error.Text(), "CreateFile( '", "' )");
        if (!file.empty())
            return "the file '" + TerminalSafe(file) + "' cannot be opened: " + reason;
        return reason;
    }
    if (status == EN_UNEXPECTED_RESULT) {
        const std::string file = FileNamed(error.Text(), "'", "' changed size while being read");
        if (!file.empty())
            return "the file '" + TerminalSafe(file) + "' changed size while it was read (was it written to?)";
    }
    return StatusMeaning(status);
}

std::vector<std::string> FailureDetails(int32_t status, const ErrorReturn& error)
{
    std::vector<std::string> details;
    // The library's own text names its classes and methods: for those who
    // read its sources, with --verbose (and always in the JSON).
    std::string first = std::string(StatusSymbol(status)) + " (" + std::to_string(status) + ")";
    const std::string text = error.Text();
    if (!text.empty() && VerboseRequested())
        first += ": " + text;
    details.push_back(first);
    if (status == EN_WIN32_ERROR)
        details.push_back("OS error " + std::to_string(error.osError) + " (" + OsErrorName(error.osError) + ")");
    if (HasCommand(status, error)) {
        details.push_back(CommandLine(error));
        if (VerboseRequested()) {
            const ScsiFailureInfo& f = error.failure;
            const size_t cdbLength = f.cdbLength && f.cdbLength <= sizeof f.cdb ? f.cdbLength : sizeof f.cdb;
            const size_t senseLength = f.senseLength && f.senseLength <= sizeof f.sense ? f.senseLength : 14;
            details.push_back("CDB: " + Hex(f.cdb, cdbLength));
            details.push_back("sense data: " + Hex(f.sense, senseLength));
            char statuses[96];
            std::snprintf(statuses, sizeof statuses, "request status %02Xh, target status %02Xh, host adapter status %02Xh", f.aspiStatus,
                f.targetStatus, f.hostAdapterStatus);
            details.push_back(statuses);
        }
    }
    if (status == EN_BUFFER_UNDERRUN)
        details.push_back("the source could not be read as fast as the drive writes: a lower write speed "
                          "(burn --speed) or a source on a faster disk avoids it");
    return details;
}

std::string FailureJson(int32_t status, const ErrorReturn& error)
{
    std::string json = "\"status\": " + std::to_string(status) + ", \"statusName\": " + JsonQuoted(StatusSymbol(status))
        + ", \"libraryText\": " + JsonQuoted(error.Text());
    if (status == EN_WIN32_ERROR)
        json += ", \"osError\": " + std::to_string(error.osError) + ", \"osErrorName\": " + JsonQuoted(OsErrorName(error.osError));
    if (HasCommand(status, error)) {
        const Sense s = SenseOf(error.failure);
        json += ", \"command\": {\"operationCode\": " + std::to_string(error.failure.cdb[0])
            + ", \"name\": " + JsonQuoted(CommandName(error.failure.cdb[0])) + "}";
        json += ", \"sense\": {\"key\": " + std::to_string(s.key) + ", \"asc\": " + std::to_string(s.asc)
            + ", \"ascq\": " + std::to_string(s.ascq) + ", \"keyName\": " + JsonQuoted(SenseKeyName(s.key))
            + ", \"name\": " + JsonQuoted(AdditionalSenseName(s.asc, s.ascq)) + "}";
    }
    return json;
}

CommandFailure ExportFailure(const std::string& action, int32_t status, const ErrorReturn& error)
{
    return ExportFailure(action, "could not " + action + ": " + PlainReason(status, error), status, error);
}

CommandFailure ExportFailure(const std::string&, const std::string& sentence, int32_t status, const ErrorReturn& error)
{
    return CommandFailure(sentence, FailureDetails(status, error), FailureJson(status, error));
}

std::string FailureSummary(const std::string& action, int32_t status, const ErrorReturn& error)
{
    std::string line = "could not " + action + ": " + PlainReason(status, error) + " (" + StatusSymbol(status);
    if (HasCommand(status, error)) {
        const Sense s = SenseOf(error.failure);
        char sense[24];
        std::snprintf(sense, sizeof sense, ", sense %X/%02X/%02X", s.key, s.asc, s.ascq);
        line += sense;
    }
    return line + ")";
}

} // namespace sorvancli
