// Preparing the drive for writing: the write parameters page, track
// information from the capacity, and the flush with its per-drive waits.

#include <gtest/gtest.h>

#include <ostream>

#include "DriveApiFixture.h"
#include "core/CSorvan_Exception.h"
#include "device/DriveQuirks.h"

namespace {

using namespace driveapi;
using fakedrive::Command;

// Runs work and turns a thrown CSorvan_Exception into its status, so that a test can compare
// results with EXPECT_EQ. The library throws pointers, hence the catch by pointer; a null pointer
// gives EN_UNKNOWN_ERROR, and a normal return gives EN_SUCCESS. Exceptions of another type pass
// through to the test framework.
template <typename Work> LONG StatusOf(Work&& work)
{
    try {
        work();
    } catch (CSorvan_Exception* e) {
        // The status is copied out before Discard is handed the exception, because e must not be
        // read after that.
        const LONG status = e ? e->GetStatus() : EN_UNKNOWN_ERROR;
        CSorvan_Exception::Discard(e);
        return status;
    }
    return EN_SUCCESS;
}

TEST_F(DriveApi, WriteParametersChangeOnlyTheNamedFields)
{
    Open();
    // A copy taken before the call. The expected page is built from it, so a byte that changes
    // without being named by an argument fails the final comparison.
    const Bytes before = drive->pages[0x05];
    ASSERT_EQ(StatusOf([&] { Object()->SetWriteParameters(2, 10, 5, 1, 1, 0x20, 0x11, 0x22, 0x33, 0x44, 1); }), EN_SUCCESS);
    auto log = drive->Log();
    ASSERT_EQ(log.size(), 3u);
    // MODE SENSE(10) for page 05h with an allocation length of 1000h. The 08h in byte 1 asks for
    // no block descriptors, so the page starts right after the 8-byte header.
    EXPECT_EQ(log[0].cdb, (Bytes { 0x5A, 0x08, 0x05, 0, 0, 0, 0, 0x10, 0x00, 0 }));
    EXPECT_EQ(log[1].cdb, (Bytes { 0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0 })) << "8 + 2 + page length 32h";
    EXPECT_EQ(log[2].cdb, log[0].cdb) << "read back once more";

    const Bytes& sent = log[1].dataOut;
    ASSERT_EQ(sent.size(), 60u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8), Bytes(8, 0)) << "header zeroed";
    Bytes expected = before;
    expected[0] = 0x05;
    expected[2] = 0x32; // LS_V, test write, write type 2 (BUFE off)
    // The upper two bits hold multi-session and the lower four the track mode: C0h | 05h = C5h.
    // Bits 4 and 5 are carried over from the drive's page, which the next test shows.
    expected[3] = 0xC5; // multi-session 11b, track mode 5
    expected[4] = 0x0A;
    // The last argument asks for a link size: 1 stores 16 here and sets the 20h bit of byte 2,
    // while 0 stores zero and leaves that bit clear.
    expected[5] = 16;
    expected[8] = 0x20;
    expected[48] = 0x11, expected[49] = 0x22, expected[50] = 0x33, expected[51] = 0x44;
    EXPECT_EQ(Bytes(sent.begin() + 8, sent.end()), expected);
}

TEST_F(DriveApi, WriteParametersWithoutMultiSessionOrLinkSize)
{
    // The old byte is F0h. Clearing the multi-session bits leaves 30h, and track mode 4 makes it
    // 34h. Starting from zero would not show whether bits 4 and 5 are kept.
    drive->pages[0x05][3] = 0xC0 | 0x30; // multi-session set, Copy and FP bits set
    // A stale link size in the drive's page, so that the zero expected below has to be written by
    // the call.
    drive->pages[0x05][5] = 7;
    Open();
    ASSERT_EQ(StatusOf([&] { Object()->SetWriteParameters(1, 8, 4, 0, 0, 0, 0, 0, 0, 0, 0); }), EN_SUCCESS);
    const auto selects = drive->Log(0x55);
    ASSERT_EQ(selects.size(), 1u);
    const Bytes& sent = selects[0].dataOut;
    EXPECT_EQ(sent[8 + 2], 0x01);
    EXPECT_EQ(sent[8 + 3], 0x34) << "multi-session cleared, bits 4 and 5 kept";
    EXPECT_EQ(sent[8 + 5], 0) << "no link size";
}

TEST_F(DriveApi, AMissingWriteParametersPagePropagates)
{
    drive->pages.erase(0x05);
    Open();
    EXPECT_EQ(StatusOf([&] { Object()->SetWriteParameters(1, 8, 4, 0, 0, 0, 0, 0, 0, 0, 0); }), EN_SCSI_COMMAND_FAILED);
    // The failed MODE SENSE ends the call before a MODE SELECT goes out, so no page is made up
    // when there is none to start from.
    EXPECT_TRUE(drive->Log(0x55).empty());
}

TEST_F(DriveApi, TrackInformationIsParsedFromItsBigEndianFields)
{
    // Track number in byte 2, the blank flag as 40h of byte 6, the valid-address flag as bit 0 of
    // byte 7, the next writable address in bytes 12 to 15 and the free blocks in bytes 16 to 19.
    // The four bytes without an initializer are zero.
    const uint8_t data[24] = { 0, 34, 7, 1, 0, 0x04, 0x41, 0x01, 0, 0, 0, 0, 0x00, 0x00, 0x12, 0x34, 0x00, 0x05, 0x00, 0x00 };
    // Starting values that differ from the expected results, so an output left unwritten is
    // noticed.
    BOOLEAN blank = 9, nwaValid = 9;
    LONG freeBlocks = -1, nwa = -1;
    UCHAR track = 0;
    CSorvan_CdvdBurnerGrabber::ParseTrackInformation(data, &blank, &nwaValid, &freeBlocks, &nwa, &track);
    EXPECT_EQ(blank, 1);
    EXPECT_EQ(nwaValid, 1);
    EXPECT_EQ(nwa, 0x1234);
    EXPECT_EQ(freeBlocks, 0x50000);
    EXPECT_EQ(track, 7);
}

TEST_F(DriveApi, TrackInformationFromTheCapacity)
{
    // The READ CAPACITY reply: the last block address 00223A6Fh, then the block length 800h
    // (2048), both big-endian.
    drive->Answer(0x25, { 0x00, 0x22, 0x3A, 0x6F, 0, 0, 0x08, 0 });
    Open();
    uint8_t buffer[32];
    // The buffer is larger than the record and filled with a marker, so a write past byte 23 shows
    // up.
    memset(buffer, 0xEE, sizeof(buffer));
    ASSERT_EQ(StatusOf([&] { Object()->MakeTrackInformationFromCapacity(buffer); }), EN_SUCCESS);
    // The layout ParseTrackInformation reads: track 1 in byte 2, 41h and 01h marking it blank with
    // a valid address, and address 0 in bytes 12 to 15.
    const uint8_t expected[24] = { 0, 24, 1, 1, 0, 0, 0x41, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x22, 0x3A, 0x6F, 0, 0, 0, 0 };
    EXPECT_EQ(0, memcmp(buffer, expected, 24));
    EXPECT_EQ(buffer[24], 0xEE) << "only 24 bytes are written";
}

// One drive identity and medium with the flush expected for it. The strings are padded with spaces
// to 8 and 16 characters, as INQUIRY returns them.
struct FlushCase {
    const char* what;
    const char* vendor;
    const char* product;
    uint16_t profile;
    uint8_t syncByte1; // 02h with IMMED
    ULONGLONG pauseMs; // the drive's pause after flushing
    size_t discInformationPolls;
};

// GoogleTest finds this by argument-dependent lookup and prints the description instead of the raw
// bytes of the struct.
void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.what; }

class SynchronizeAndWaitReady : public DriveApi, public ::testing::WithParamInterface<FlushCase> { };

TEST_P(SynchronizeAndWaitReady, FlushesWithTheDrivesWait)
{
    const FlushCase& c = GetParam();
    // The identity is set before Open, because creating the handle sends INQUIRY.
    drive->vendor = c.vendor;
    drive->product = c.product;
    drive->profile = c.profile;
    Open();
    // The pause is measured as a difference, so time slept while opening does not count.
    const ULONGLONG before = clock.GetSleptMilliseconds();
    ASSERT_EQ(StatusOf([&] { Object()->SynchronizeAndWaitReady(); }), EN_SUCCESS);
    auto log = drive->Log();
    ASSERT_GE(log.size(), 3u);
    // The profile is asked for first, since the flush depends on it: a DVD-RAM gets no disc
    // information poll, and a DVD-R gets a second attempt.
    EXPECT_EQ(log[0].opcode(), 0x46);
    // With IMMED the drive answers before the flush is done. The drives that need the pause are
    // sent the command without it.
    EXPECT_EQ(log[1].cdb, (Bytes { 0x35, c.syncByte1, 0, 0, 0, 0, 0, 0, 0, 0 })) << c.what;
    EXPECT_EQ(clock.GetSleptMilliseconds() - before, c.pauseMs) << c.what;
    EXPECT_EQ(drive->Log(0x51).size(), c.discInformationPolls) << c.what;
    EXPECT_EQ(drive->Log(0x00).size(), 1u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Drives, SynchronizeAndWaitReady,
    ::testing::Values(FlushCase { "an ordinary drive", "PLEXTOR ", "CD-R   PX-W4824A", 0x0009, 0x02, 0, 1 },
        FlushCase { "TEAC 56S", "TEAC    ", "CD-W56S         ", 0x0009, 0x00, 15000, 1 },
        FlushCase { "MITSUMI 4802", "MITSUMI ", "CR-4802TE       ", 0x0009, 0x00, 15000, 1 },
        FlushCase { "Memorex Twelve MAXX", "Memorex ", "Twelve MAXX 1040", 0x0009, 0x00, 15000, 1 },
        FlushCase { "vendor matches case-sensitively", "teac    ", "CD-W56S         ", 0x0009, 0x02, 0, 1 },
        FlushCase { "vendor alone is not enough", "TEAC    ", "CD-W540E        ", 0x0009, 0x02, 0, 1 },
        FlushCase { "DVD-RAM polls no disc information", "PLEXTOR ", "DVDR   PX-712A  ", 0x0012, 0x02, 0, 0 }));

TEST_F(DriveApi, ADvdRGetsASecondFlush)
{
    drive->profile = 0x0011;
    Open();
    int syncs = 0;
    // The handler fails the first flush and accepts later ones. It captures syncs by reference, so
    // the counter must outlive its use.
    drive->On(0x35, [&](const Command&, uint8_t*, uint32_t) {
        return ++syncs == 1 ? fakedrive::CheckCondition(fakedrive::sense::kWriteError) : fakedrive::Good();
    });
    EXPECT_EQ(StatusOf([&] { Object()->SynchronizeAndWaitReady(); }), EN_SUCCESS);
    EXPECT_EQ(syncs, 2);

    // Refuse has to replace the counting handler; otherwise the next flush, with syncs at 3, would
    // be answered with Good.
    drive->Refuse(0x35);
    EXPECT_EQ(StatusOf([&] { Object()->SynchronizeAndWaitReady(); }), EN_SCSI_COMMAND_FAILED) << "the second failure propagates";
}

TEST_F(DriveApi, AFailedFlushOnACdPropagatesAtOnce)
{
    Open();
    drive->Refuse(0x35);
    EXPECT_EQ(StatusOf([&] { Object()->SynchronizeAndWaitReady(); }), EN_SCSI_COMMAND_FAILED);
    // One flush and no TEST UNIT READY: unlike on a DVD-R, the error leaves the call without a
    // retry or a wait.
    EXPECT_EQ(drive->Log(0x35).size(), 1u);
    EXPECT_TRUE(drive->Log(0x00).empty());
}

TEST(DriveQuirkTable, RowsAreKeyedOnVendorAndProduct)
{
    EXPECT_EQ(sorvan::FindDriveQuirk("TEAC    ", "CD-W56S         ")->m__DWORD__FlushPauseMs, 15000u);
    EXPECT_EQ(sorvan::FindDriveQuirk("MITSUMI ", "CR-4802TE       ")->m__BOOLEAN__EjectAfterWriteParameters, 1);
    EXPECT_EQ(sorvan::FindDriveQuirk("TEAC    ", "CR-4802TE       "), nullptr);
    EXPECT_EQ(sorvan::FindDriveQuirk("", ""), nullptr);
    // The loop variable is a reference, so the addresses compared are those of the table's rows.
    // Two rows with the same vendor and product would fail here, as one lookup cannot return both.
    for (const sorvan::DriveQuirk& q : sorvan::DriveQuirkTable)
        EXPECT_EQ(sorvan::FindDriveQuirk(q.m__PCSTR__Vendor, q.m__PCSTR__Product), &q);
}

TEST_F(DriveApi, FormattingWaitsWithoutRealTime)
{
    drive->profile = 0x001A;
    Open();
    // Both polled commands keep answering that the drive is becoming ready, so the two waits run
    // to their limits.
    const auto becomingReady
        = [](const Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(fakedrive::sense::kBecomingReady); };
    drive->On(0x51, becomingReady);
    drive->On(0x00, becomingReady);
    ASSERT_EQ(StatusOf([&] { Object()->FormatDvdPlusRw(); }), EN_SUCCESS) << "waiting never fails";
    EXPECT_EQ(drive->Log(0x51).size(), 720u);
    EXPECT_EQ(drive->Log(0x00).size(), 720u);
    // Two waits of 720 polls at 5000 ms come to 7,200,000 ms. The fake clock adds the time up
    // instead of letting it pass.
    EXPECT_EQ(clock.GetSleptMilliseconds(), 2ull * 720 * 5000);
    EXPECT_EQ(events.codes, (std::vector<int32_t> { 19, 20 }));
}

} // namespace
