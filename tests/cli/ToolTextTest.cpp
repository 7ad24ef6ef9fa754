// The text the tool prints: names and strings from outside escaped for a
// terminal and for JSON, the status and sense names, and the description
// of a failed library call (plain sentence first, then the detail).

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "AdapterProblem.h"
#include "ErrorDescription.h"
#include "JsonText.h"
#include "SenseNames.h"
#include "StatusNames.h"
#include "TerminalText.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string raw;
    std::string terminal;
    std::string json;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escaping : public ::testing::TestWithParam<EscapeCase> { };

TEST_P(Escaping, TerminalAndJsonForms)
{
    const EscapeCase& c = GetParam();
    EXPECT_EQ(sorvancli::TerminalSafe(c.raw), c.terminal);
    EXPECT_EQ(JsonQuoted(c.raw), c.json);
}

INSTANTIATE_TEST_SUITE_P(Text, Escaping,
    ::testing::Values(EscapeCase { "Plain", "disc.iso", "disc.iso", "\"disc.iso\"" },
        EscapeCase { "Utf8KeptWhole", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
            "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\"" },
        EscapeCase { "EscapeSequence", "a\x1B]0;owned\x07z", "a\\x1B]0;owned\\x07z", "\"a\\u001b]0;owned\\u0007z\"" },
        EscapeCase { "NewlineAndCarriageReturn", "a\nb\rc", "a\\x0Ab\\x0Dc", "\"a\\u000ab\\u000dc\"" },
        EscapeCase { "Delete", "a\x7F", "a\\x7F", "\"a\\u007f\"" },
        EscapeCase { "C1ControlInUtf8",
            "a\xC2\x9B"
            "31m",
            "a\\xC2\\x9B31m",
            "\"a\xC2\x9B"
            "31m\"" },
        EscapeCase { "Latin1Byte", "caf\xE9", "caf\\xE9", "\"caf\\ufffd\"" },
        EscapeCase { "StrayContinuation", "\x80x", "\\x80x", "\"\\ufffdx\"" },
        EscapeCase { "Overlong", "\xC0\xAF", "\\xC0\\xAF", "\"\\ufffd\\ufffd\"" },
        EscapeCase { "Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\"\\ufffd\\ufffd\\ufffd\"" },
        EscapeCase { "CutShort", "ab\xE2\x82", "ab\\xE2\\x82", "\"ab\\ufffd\\ufffd\"" },
        EscapeCase { "QuoteAndBackslash", "a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\"" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusNames, EveryStatusOfTheHeaderHasItsSymbolAndAMeaning)
{
    const struct {
        int32_t status;
        const char* symbol;
    } statuses[]
        = { { EN_SUCCESS, "EN_SUCCESS" }, { EN_INVALID_PARAMETER, "EN_INVALID_PARAMETER" }, { EN_INTERNAL_ERROR, "EN_INTERNAL_ERROR" },
              { EN_OUT_OF_MEMORY, "EN_OUT_OF_MEMORY" }, { EN_WIN32_ERROR, "EN_WIN32_ERROR" }, { EN_ASPI_ERROR, "EN_ASPI_ERROR" },
              { EN_DEVICE_NOT_READY, "EN_DEVICE_NOT_READY" }, { EN_SCSI_COMMAND_FAILED, "EN_SCSI_COMMAND_FAILED" },
              { EN_WRONG_DEVICE_TYPE, "EN_WRONG_DEVICE_TYPE" }, { EN_UNEXPECTED_RESULT, "EN_UNEXPECTED_RESULT" },
              { EN_BUFFER_UNDERRUN, "EN_BUFFER_UNDERRUN" }, { EN_UNKNOWN_ERROR, "EN_UNKNOWN_ERROR" }, { EN_CANCELLED, "EN_CANCELLED" },
              { EN_NAME_TOO_LONG, "EN_NAME_TOO_LONG" }, { EN_NOT_IMPLEMENTED, "EN_NOT_IMPLEMENTED" } };
    for (const auto& s : statuses) {
        EXPECT_STREQ(sorvancli::StatusSymbol(s.status), s.symbol);
        EXPECT_STRNE(sorvancli::StatusMeaning(s.status), "unknown status") << s.symbol;
    }
    EXPECT_STREQ(sorvancli::StatusSymbol(13), "EN_?");
}

TEST(SenseNames, MmcNamesAndPlainMeanings)
{
    EXPECT_EQ(sorvancli::SenseKeyName(0x05), "ILLEGAL REQUEST");
    EXPECT_EQ(sorvancli::SenseKeyName(0x0C), "SENSE KEY Ch");
    EXPECT_EQ(sorvancli::AdditionalSenseName(0x3A, 0x02), "MEDIUM NOT PRESENT - TRAY OPEN");
    // A qualifier the table does not list takes its code's family name.
    EXPECT_EQ(sorvancli::AdditionalSenseName(0x3A, 0x7E), "MEDIUM NOT PRESENT");
    EXPECT_EQ(sorvancli::AdditionalSenseName(0x6F, 0x00), "");
    EXPECT_EQ(sorvancli::CommandName(0x43), "READ TOC/PMA/ATIP");
    EXPECT_EQ(sorvancli::CommandName(0xFE), "");
    EXPECT_EQ(sorvancli::SensePlainMeaning(0x02, 0x3A, 0x00), "there is no disc in the drive");
    EXPECT_EQ(sorvancli::SensePlainMeaning(0x07, 0x6F, 0x00), "the disc is write-protected");
    EXPECT_EQ(sorvancli::SensePlainMeaning(0x05, 0x6F, 0x00), "");
}

sorvancli::ErrorReturn RefusedCommand(uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq, const char* text)
{
    sorvancli::ErrorReturn error;
    std::strcpy(error.text, text);
    error.failure.isPresent = 1;
    error.failure.cdbLength = 10;
    error.failure.cdb[0] = opcode;
    error.failure.senseLength = 14;
    error.failure.sense[0] = 0x70;
    error.failure.sense[2] = key;
    error.failure.sense[12] = asc;
    error.failure.sense[13] = ascq;
    return error;
}

TEST(ErrorDescription, ARefusedCommandSaysWhyFirstThenTheLibraryTextAndTheDecodedSense)
{
    const auto error = RefusedCommand(0x43, 0x02, 0x3A, 0x00, "CSorvan_ScsiDevice::ExecuteCDB(): CHECK CONDITION!!!\n");
    const sorvancli::CommandFailure failure = sorvancli::ExportFailure("read the table of contents", EN_SCSI_COMMAND_FAILED, error);
    EXPECT_STREQ(failure.what(), "could not read the table of contents: there is no disc in the drive");
    ASSERT_EQ(failure.Details().size(), 2u);
    // The library's own text only with --verbose, always in the JSON.
    EXPECT_EQ(failure.Details()[0], "EN_SCSI_COMMAND_FAILED (8)");
    EXPECT_EQ(failure.Details()[1], "command 43h READ TOC/PMA/ATIP, sense 2/3A/00: NOT READY, MEDIUM NOT PRESENT");
    EXPECT_NE(failure.JsonMembers().find("\"sense\": {\"key\": 2, \"asc\": 58, \"ascq\": 0"), std::string::npos) << failure.JsonMembers();
    EXPECT_NE(failure.JsonMembers().find("\"libraryText\": \"CSorvan_ScsiDevice::ExecuteCDB(): CHECK CONDITION!!!\""), std::string::npos)
        << failure.JsonMembers();
    sorvancli::SetVerboseRequested(true);
    const sorvancli::CommandFailure verbose = sorvancli::ExportFailure("read the table of contents", EN_SCSI_COMMAND_FAILED, error);
    sorvancli::SetVerboseRequested(false);
    EXPECT_EQ(verbose.Details()[0], "EN_SCSI_COMMAND_FAILED (8): CSorvan_ScsiDevice::ExecuteCDB(): CHECK CONDITION!!!");
}

TEST(ErrorDescription, TheOsErrorIsNamedInTheNumbersTheLibraryUses)
{
    sorvancli::ErrorReturn error;
    std::strcpy(error.text, "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): ReadFile() read 10 instead of 44!!!");
    error.osError = 31;
    const sorvancli::CommandFailure shortHeader = sorvancli::ExportFailure("burn", EN_WIN32_ERROR, error);
    EXPECT_STREQ(shortHeader.what(), "could not burn: the file ended before the data it should hold");
    ASSERT_EQ(shortHeader.Details().size(), 2u);
    EXPECT_EQ(shortHeader.Details()[1], "OS error 31 (ERROR_GEN_FAILURE: fewer bytes than asked for could be read)");
    EXPECT_EQ(shortHeader.Details()[1].find("Too many links"), std::string::npos);

    error.osError = ENOSPC;
    const sorvancli::CommandFailure full = sorvancli::ExportFailure("write the image", EN_WIN32_ERROR, error);
    EXPECT_STREQ(full.what(), "could not write the image: no space left on device");
    EXPECT_EQ(full.Details()[1], "OS error 28 (ENOSPC: No space left on device)");
}

TEST(ErrorDescription, AdviceOnlyWhereItIsTrue)
{
    sorvancli::ErrorReturn error;
    const auto underrun = sorvancli::ExportFailure("burn", EN_BUFFER_UNDERRUN, error);
    EXPECT_NE(underrun.Details().back().find("lower write speed"), std::string::npos);
    for (int32_t status : { EN_WIN32_ERROR, EN_UNEXPECTED_RESULT, EN_CANCELLED, EN_SCSI_COMMAND_FAILED }) {
        const auto other = sorvancli::ExportFailure("burn", status, error);
        for (const std::string& line : other.Details())
            EXPECT_EQ(line.find("speed"), std::string::npos) << status << ": " << line;
    }
}

// Failures that cannot be brought about on purpose through the tool (a
// source deleted or cut short by another program while it is read), from
// the library's own texts: the file is named first, the library's text
// stays out of the message and its default details.
struct LibraryTextCase {
    const char* name;
    int32_t status;
    int32_t osError;
    const char* libraryText;
    const char* action;
    const char* sentence;
};

void PrintTo(const LibraryTextCase& c, std::ostream* os) { *os << c.name; }

class FailuresFromLibraryTexts : public ::testing::TestWithParam<LibraryTextCase> { };

TEST_P(FailuresFromLibraryTexts, NameTheFileFirst)
{
    const LibraryTextCase& c = GetParam();
    sorvancli::ErrorReturn error;
    std::strcpy(error.text, c.libraryText);
    error.osError = c.osError;
    const sorvancli::CommandFailure failure = sorvancli::ExportFailure(c.action, c.status, error);
    EXPECT_STREQ(failure.what(), c.sentence);
    for (const std::string& line : failure.Details()) {
        EXPECT_EQ(line.find("CSorvan_"), std::string::npos) << line;
        EXPECT_EQ(line.find("!!!"), std::string::npos) << line;
    }
    EXPECT_NE(failure.JsonMembers().find(c.libraryText), std::string::npos) << failure.JsonMembers();
}

INSTANTIATE_TEST_SUITE_P(Rows, FailuresFromLibraryTexts,
    ::testing::Values(LibraryTextCase { "SourceDeletedWhileMastering", EN_WIN32_ERROR, ENOENT,
                          "CSorvan_UnLockedDiskFile::Open(): CreateFile( 'u/g4.bin' ) failed, status 2!!!", "write the image",
                          "could not write the image: the file 'u/g4.bin' cannot be opened: no such file or directory" },
        LibraryTextCase { "SourceCutShortWhileBurning", EN_UNEXPECTED_RESULT, 0,
            "CSorvan_DiskFile::RealRead(): 'tree/a.bin' changed size while being read!!!", "burn",
            "could not burn: the file 'tree/a.bin' changed size while it was read (was it written to?)" },
        LibraryTextCase { "OutputFolderGone", EN_WIN32_ERROR, EACCES,
            "CSorvan_CdvdBurnerGrabber::GrabTrack(): CreateFile( 'out/t1.wav' ) failed, status 13!!!", "grab track 1",
            "could not grab track 1: the file 'out/t1.wav' cannot be opened: permission denied" }),
    [](const auto& info) { return std::string(info.param.name); });

// The reasons libiscsi and the library give for an iSCSI drive that has
// no adapter, each told as what the user can act on.
struct IscsiCase {
    const char* name;
    const char* problem;
    const char* sentence;
};

void PrintTo(const IscsiCase& c, std::ostream* os) { *os << c.name; }

class IscsiProblems : public ::testing::TestWithParam<IscsiCase> { };

TEST_P(IscsiProblems, AreToldApart) { EXPECT_EQ(sorvancli::IscsiProblemSentence(GetParam().problem), GetParam().sentence); }

INSTANTIATE_TEST_SUITE_P(Rows, IscsiProblems,
    ::testing::Values(IscsiCase { "NoIscsiInThisBuild",
                          "SORVAN_DEVICES entry 1 \"iscsi://h/iqn.x:t/0\": iSCSI devices are not supported (built without libiscsi)",
                          "this build of sorvan cannot use iSCSI drives: it was built without libiscsi (libiscsi-dev)" },
        IscsiCase { "Refused",
            "SORVAN_DEVICES entry 1 \"iscsi://10.0.0.5:3261/iqn.x:t/0\": cannot connect to 10.0.0.5:3261: Connect failed with errno : "
            "Connection refused(111)",
            "nothing accepts iSCSI connections at 10.0.0.5:3261 (connection refused): check the address and the port (3260 unless the URL "
            "says otherwise)" },
        IscsiCase { "TimedOut", "SORVAN_DEVICES entry 1 \"iscsi://10.0.0.5/iqn.x:t/0\": no answer from 10.0.0.5 within 10 s",
            "10.0.0.5 does not answer (the connection timed out): check the address, and that the target is running and reachable" },
        IscsiCase { "NoSuchTarget",
            "SORVAN_DEVICES entry 1 \"iscsi://10.0.0.5/iqn.x:t/0\": cannot log in to 10.0.0.5: Failed to log in to target. Status: Target "
            "not found(515)",
            "the iSCSI target at 10.0.0.5 has no target of that name: check the target's IQN in the URL" },
        IscsiCase { "NoSuchLun",
            "SORVAN_DEVICES entry 1 \"iscsi://10.0.0.5/iqn.x:t/7\": cannot log in to 10.0.0.5: TestUnitReady failed with SENSE "
            "KEY:ILLEGAL_REQUEST(5) ASCQ:LOGICAL_UNIT_NOT_SUPPORTED(0x2500)",
            "the iSCSI target at 10.0.0.5 has no such LUN: check the number at the end of the URL" },
        IscsiCase { "ChapRefused",
            "SORVAN_DEVICES entry 1 \"iscsi://me%***@10.0.0.5/iqn.x:t/0\": cannot log in to 10.0.0.5: Failed to log in to target. Status: "
            "Authentication failure(513)",
            "the iSCSI target at 10.0.0.5 refused the CHAP login: check the user and password (the URL's, or LIBISCSI_CHAP_PASSWORD)" },
        IscsiCase { "NotIscsi", "SORVAN_DEVICES entry 1 \"/dev/sg9\": cannot open: No such file or directory", "" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
