#include <gtest/gtest.h>

#include <cstring>

#include "core/ExportBoundary.h"

namespace {

struct Outputs {
    char text[16];
    int32_t osError = -77;
    ScsiFailureInfo failure;
    Outputs()
    {
        memset(text, 'Z', sizeof(text));
        memset(&failure, 0xEE, sizeof(failure));
    }
    sorvan::ErrorReturn Er(int32_t length) { return { text, length, &osError, &failure }; }
};

TEST(ExportBoundary, SuccessTouchesOnlyTheFailureRecord)
{
    Outputs o;
    EXPECT_EQ(sorvan::RunExport(o.Er(16), [] {}), EN_SUCCESS);
    EXPECT_EQ(o.text[0], 'Z');
    EXPECT_EQ(o.osError, -77);
    ScsiFailureInfo zero {};
    EXPECT_EQ(memcmp(&o.failure, &zero, sizeof(zero)), 0);
}

TEST(ExportBoundary, TextFollowsStrncpy)
{
    struct Case {
        int32_t length;
        const char* expected; // bytes compared over 'length'
        bool terminated;
    } cases[] = {
        { 0, "", false },
        { 4, "abcd", false },
        { 10, "abcdefg\0\0\0", true },
    };
    for (const auto& c : cases) {
        Outputs o;
        LONG r = sorvan::RunExport(o.Er(c.length), [] { CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "abcdefg"); });
        EXPECT_EQ(r, EN_INTERNAL_ERROR);
        EXPECT_EQ(memcmp(o.text, c.expected, c.length), 0) << c.length;
        EXPECT_EQ(o.text[c.length], 'Z') << "wrote past errorTextLength " << c.length;
        EXPECT_EQ(o.osError, -77);
    }
}

TEST(ExportBoundary, Win32ErrorSetsOsError)
{
    Outputs o;
    EXPECT_EQ(
        sorvan::RunExport(o.Er(16), [] { CSorvan_Exception::Throw(EN_WIN32_ERROR, 31, "f, status %ld!!!", LONG(31)); }), EN_WIN32_ERROR);
    EXPECT_EQ(o.osError, 31);
    EXPECT_STREQ(o.text, "f, status 31!!!");
}

TEST(ExportBoundary, ScsiFailureRecordIsCopied)
{
    Outputs o;
    LONG r = sorvan::RunExport(o.Er(16), [] {
        ScsiFailureInfo* info = AllocateScsiFailureInfo();
        info->isPresent = 1;
        info->cdbLength = 10;
        info->cdb[0] = 0x2A;
        info->senseLength = 14;
        CSorvan_Exception::Throw(EN_SCSI_COMMAND_FAILED, reinterpret_cast<ULONG_PTR>(info), "c!!!");
    });
    EXPECT_EQ(r, EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(o.failure.isPresent, 1);
    EXPECT_EQ(o.failure.cdbLength, 10);
    EXPECT_EQ(o.failure.cdb[0], 0x2A);
    EXPECT_EQ(o.osError, -77);
}

// Only EN_WIN32_ERROR reaches osError, whatever extra value another code
// carries; every status comes back as it was thrown.
TEST(ExportBoundary, OnlyWin32ErrorWritesOsError)
{
    const LONG codes[] = { EN_INVALID_PARAMETER, EN_INTERNAL_ERROR, EN_OUT_OF_MEMORY, EN_ASPI_ERROR, EN_DEVICE_NOT_READY,
        EN_WRONG_DEVICE_TYPE, EN_UNEXPECTED_RESULT, EN_BUFFER_UNDERRUN, EN_CANCELLED, EN_NAME_TOO_LONG };
    for (LONG code : codes) {
        Outputs o;
        EXPECT_EQ(sorvan::RunExport(o.Er(16), [code] { CSorvan_Exception::Throw(code, 99, "m!!!"); }), code);
        EXPECT_EQ(o.osError, -77) << code;
        EXPECT_STREQ(o.text, "m!!!");
        ScsiFailureInfo zero {};
        EXPECT_EQ(memcmp(&o.failure, &zero, sizeof(zero)), 0) << code;
    }
}

// The record reaches the caller whole, all 54 bytes in place.
TEST(ExportBoundary, ScsiFailureRecordArrivesByteForByte)
{
    Outputs o;
    ScsiFailureInfo expected;
    for (size_t i = 0; i < sizeof(expected); ++i)
        reinterpret_cast<uint8_t*>(&expected)[i] = static_cast<uint8_t>(i + 1);
    LONG r = sorvan::RunExport(o.Er(16), [&] {
        ScsiFailureInfo* info = AllocateScsiFailureInfo();
        memcpy(info, &expected, sizeof(expected));
        CSorvan_Exception::Throw(EN_SCSI_COMMAND_FAILED, reinterpret_cast<ULONG_PTR>(info), "c!!!");
    });
    EXPECT_EQ(r, EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(memcmp(&o.failure, &expected, sizeof(expected)), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&o.failure)[53], 54);
}

TEST(ExportBoundary, ScsiFailureWithoutRecordLeavesZeros)
{
    Outputs o;
    EXPECT_EQ(sorvan::RunExport(o.Er(16), [] { CSorvan_Exception::Throw(EN_SCSI_COMMAND_FAILED, 0, "c!!!"); }), EN_SCSI_COMMAND_FAILED);
    ScsiFailureInfo zero {};
    EXPECT_EQ(memcmp(&o.failure, &zero, sizeof(zero)), 0);
}

TEST(ExportBoundary, NullExceptionIsUnknownErrorWithNoOutput)
{
    Outputs o;
    CSorvan_Exception::InjectAllocationFailures(1);
    EXPECT_EQ(sorvan::RunExport(o.Er(16), [] { CSorvan_Exception::Throw(EN_WIN32_ERROR, 5, "x"); }), EN_UNKNOWN_ERROR);
    EXPECT_EQ(o.text[0], 'Z');
    EXPECT_EQ(o.osError, -77);
}

} // namespace
