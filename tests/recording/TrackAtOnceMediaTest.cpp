// An ISO 9660 + Joliet image burned track-at-once on every recordable medium
// of the virtual recorder, read back and compared with the image; the
// medium-specific commands and events; a second session; a test write.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>

#include "BurnFixture.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    // One row of the media table at the end of the suite: the medium to attach and what a burn on
    // it is expected to send and raise, so the test body needs no branch by profile.
    struct MediumCase {
        // Becomes the suffix of the test's name, so it must be unique in the table and hold
        // letters, digits or underscores, as GoogleTest requires.
        const char* name;
        Profile media;
        std::vector<int32_t> formatEvents; // raised between events 4 and 5
        // True where the burn must send exactly one RESERVE TRACK command, false where it must
        // send none.
        bool reservesTrack;
        // The tracks the burn asked READ TRACK INFORMATION about, by number
        // (none where the track is made from the capacity).
        std::vector<uint32_t> trackInformationOf;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // MediumCase; without it a failing case is printed as raw bytes.
    void PrintTo(const MediumCase& c, std::ostream* os) { *os << c.name; }

    class TreeOnMedium : public BurnTest, public ::testing::WithParamInterface<MediumCase> {
    protected:
        // Covers the sizes where sector padding matters: less than one sector, 97 full sectors and
        // 1344 bytes over, 60 full sectors and 7 bytes over, and a file with no data at all. The
        // nested folder and the long name with spaces exercise the directory records.
        void MakeSource()
        {
            WriteFile("src/readme.txt", Pattern(1000, 1));
            WriteFile("src/A long file name for Joliet.bin", Pattern(200000, 2));
            WriteFile("src/sub/deeper/data.dat", Pattern(61440 * 2 + 7, 3));
            WriteFile("src/empty.txt", {});
        }
    };

    TEST_P(TreeOnMedium, ReadsBackAsTheImage)
    {
        const MediumCase& c = GetParam();
        Attach(c.media);
        MakeSource();
        void* tree = BuildTree(Path("src"));
        const Bytes image = ImageOf(tree);
        ASSERT_EQ(image.size() % 2048, 0u);
        // Rewinds the tree between taking its image and burning it. Tests that burn without
        // calling ImageOf first do without this step.
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SeekToBegin(tree, out.text, sizeof(out.text), &out.osError), EN_SUCCESS);

        // After the tree, the second number asks for a test write and the third for a
        // multi-session disc; the last two are the intervals in seconds of the progress and drive
        // buffer events. With 1 and 1 both kinds may come during the burn.
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 0, 0, 1, 1), EN_SUCCESS) << out.Text();
        const int64_t sectors = int64_t(image.size() / 2048);

        EXPECT_EQ(ReadBack(0, size_t(sectors)), image);
        // A successful burn leaves the disc loaded, and the later checks rely on the drive still
        // holding it.
        EXPECT_FALSE(drive->TrayOpen());
        EXPECT_EQ(out.failure.isPresent, 0);

        // Events 3 to 8 in order, with formatting (when the medium needs it)
        // before the reader starts.
        std::vector<int32_t> expected { 3, 4 };
        // For the unformatted DVD+RW the whole expected list becomes 3, 4, 19, 20, 5, 6, 7, 8; for
        // a CD-R nothing is inserted here.
        expected.insert(expected.end(), c.formatEvents.begin(), c.formatEvents.end());
        expected.insert(expected.end(), { 5, 6 });
        std::vector<int32_t> codes;
        // Codes 11 and 12 are the progress and drive buffer events. How many arrive depends on
        // elapsed time, so they are dropped and the remaining codes can be compared exactly, order
        // and count included.
        for (int32_t code : Codes())
            if (code != 11 && code != 12)
                codes.push_back(code);
        expected.insert(expected.end(), { 7, 8 });
        EXPECT_EQ(codes, expected);
        ASSERT_EQ(EventsOf(4).size(), 1u);
        // Event 4 carries the size of the track twice: first in bytes, second in 2048-byte
        // sectors.
        EXPECT_EQ(EventsOf(4)[0].first, int64_t(image.size()));
        EXPECT_EQ(EventsOf(4)[0].second, sectors);

        const auto reserves = Commands(kReserveTrack);
        if (c.reservesTrack) {
            ASSERT_EQ(reserves.size(), 1u);
            // The reservation size is big-endian in bytes 5 to 8 of the command. The top byte is
            // widened before the shift because a uint8_t would be promoted to a signed int, and a
            // shift by 24 could reach its sign bit.
            const uint32_t size = uint32_t(reserves[0].cdb[5]) << 24 | uint32_t(reserves[0].cdb[6]) << 16
                | uint32_t(reserves[0].cdb[7]) << 8 | reserves[0].cdb[8];
            // The expected reservation is one sector more than the image: an image of 500 sectors
            // must reserve 501.
            EXPECT_EQ(size, uint32_t(sectors) + 1);
        } else {
            EXPECT_TRUE(reserves.empty());
        }
        // The drive's cache is flushed once for the whole track, not after each write.
        EXPECT_EQ(Commands(kSynchronizeCache).size(), 1u);

        std::vector<uint32_t> asked;
        for (const auto& entry : Commands(kReadTrackInformation)) {
            // The low two bits of byte 1 say how the address field is to be read; 1 means a track
            // number, not a block address.
            EXPECT_EQ(entry.cdb[1] & 0x03, 1) << "addressed by track number";
            EXPECT_EQ(uint32_t(entry.cdb[7]) << 8 | entry.cdb[8], 4096u);
            // READ TRACK INFORMATION keeps its address field where WRITE (10) keeps the block
            // address, so the same helper yields the track number here.
            asked.push_back(Lba(entry));
        }
        // Comparing whole vectors also checks the number of queries: a second query for the same
        // track would fail, and so would any query on a DVD-RAM, whose list is empty.
        EXPECT_EQ(asked, c.trackInformationOf);
        Sorvan_Destroy(&tree);
    }

    // The rows fall into three groups. DVD-R and sequential DVD-RW reserve a track and then ask
    // about track 1; the CDs and DVD+R reserve nothing and ask about 0xFF; DVD+RW and DVD-RAM
    // raise formatting events and ask about no track.
    INSTANTIATE_TEST_SUITE_P(Media, TreeOnMedium,
        ::testing::Values(MediumCase { "CdR", Profile::CdR, {}, false, { 0xFF } },
            MediumCase { "CdRw", Profile::CdRw, {}, false, { 0xFF } }, MediumCase { "DvdR", Profile::DvdR, {}, true, { 1 } },
            MediumCase { "DvdRwSequential", Profile::DvdRwSequential, {}, true, { 1 } },
            MediumCase { "DvdPlusR", Profile::DvdPlusR, {}, false, { 0xFF } },
            MediumCase { "UnformattedDvdPlusRw", Profile::DvdPlusRw, { 19, 20 }, false, {} },
            MediumCase { "DvdRam", Profile::DvdRam, { 21, 22 }, false, {} }),
        [](const ::testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.name); });

    // Fixture for the tests without a parameter; each attaches the medium it needs itself.
    class TrackAtOnceDisc : public BurnTest { };

    // The burned CD-R closed: one complete session and track of the image's
    // size in the table of contents and the disc information.
    TEST_F(TrackAtOnceDisc, ClosedCdRHasTheTrackInItsTableOfContents)
    {
        Attach(Profile::CdR);
        WriteFile("src/file.bin", Pattern(300000, 9));
        void* tree = BuildTree(Path("src"));
        const Bytes image = ImageOf(tree);
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SeekToBegin(tree, out.text, sizeof(out.text), &out.osError), EN_SUCCESS);
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        // The burn writes the track but leaves the session open, so closing is a separate call.
        // The multi-session number was 0 in the burn, which is why the disc status below is 2 and
        // not 1.
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();

        TOC_INFORMATION toc {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, &toc), EN_SUCCESS) << out.Text();
        DISC_INFORMATION disc {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &disc), EN_SUCCESS) << out.Text();
        EXPECT_EQ(disc.isValid, 1);
        EXPECT_EQ(disc.discStatus, 2) << "complete";
        EXPECT_EQ(disc.numberOfSessions, 1);
        EXPECT_EQ(disc.lastTrackInLastSession, 1);

        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.sessions.size(), 1u);
        EXPECT_TRUE(layout.sessions[0].closed);
        ASSERT_EQ(layout.tracks.size(), 1u);
        EXPECT_EQ(layout.tracks[0].start, 0);
        // The end is exclusive: with the start at 0 it equals the number of sectors in the image.
        EXPECT_EQ(layout.tracks[0].end, int32_t(image.size() / 2048));
        EXPECT_EQ(ReadBack(0, image.size() / 2048), image);
        Sorvan_Destroy(&tree);
    }

    // An independent reader finds the Joliet names and the file contents on the
    // disc as burned.
    TEST_F(TrackAtOnceDisc, BurnedDiscReadsWithIsoinfo)
    {
        // A missing tool skips the test instead of failing it; the redirection keeps the shell's
        // output out of the test log.
        if (std::system("command -v isoinfo >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "isoinfo (genisoimage) not installed";
        Attach(Profile::CdR);
        // 123457 bytes fill 60 sectors and 577 bytes of another, so the extracted file matches
        // only if the reader cuts it at the recorded length and not at the sector's end.
        const Bytes data = Pattern(123457, 8);
        WriteFile("src/A long file name for Joliet.bin", data);
        void* tree = BuildTree(Path("src"));
        uint32_t high = 0;
        const uint64_t size = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree, &high) | uint64_t(high) << 32;
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        Sorvan_Destroy(&tree);

        // Copies the burned sectors to an ordinary file, which isoinfo can open as an image
        // without a drive.
        const std::string disc = WriteFile("disc.iso", ReadBack(0, size / 2048));
        const std::string extracted = Path("extracted.bin");
        // The -J option looks names up in the Joliet tree and -x writes the file to standard
        // output. The path starts with /src because the source folder itself is an entry in the
        // image, and the quotes protect the spaces in the name.
        const std::string command = "isoinfo -J -i '" + disc + "' -x '/src/A long file name for Joliet.bin;1' > '" + extracted + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(extracted, std::ios::binary);
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(back, data);
    }

    // DVD+R needs the track closed and then the session with the finalising
    // bit: the two closing commands.
    TEST_F(TrackAtOnceDisc, DvdPlusRIsClosedWithTwoCommands)
    {
        Attach(Profile::DvdPlusR);
        WriteFile("src/file.bin", Pattern(100000, 4));
        void* tree = BuildTree(Path("src"));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        // Drops the commands of the burn, so the count below covers CloseSession alone.
        drive->ClearLog();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();
        const auto closes = Commands(kCloseTrackSession);
        ASSERT_EQ(closes.size(), 2u);
        EXPECT_EQ(closes[0].cdb[2] & 0x07, 1) << "close the track";
        EXPECT_EQ(closes[1].cdb[2] & 0x07, 5) << "close the session, finalising";
        Sorvan_Destroy(&tree);
    }

    // A second session on a multi-session CD-R starts at the drive's next
    // writable address; the image built for it at that block reads back there
    // and the first session is untouched.
    TEST_F(TrackAtOnceDisc, SecondSessionIsAppendedToAMultiSessionCdR)
    {
        Attach(Profile::CdR);
        WriteFile("one/first.bin", Pattern(150000, 5));
        void* first = BuildTree(Path("one"));
        const Bytes firstImage = ImageOf(first);
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SeekToBegin(first, out.text, sizeof(out.text), &out.osError), EN_SUCCESS);
        // The third number is 1 here: the close that follows must leave the disc open for another
        // session.
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, first, 0, 0, 1, 0, 0), EN_SUCCESS) << out.Text();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();

        TRACK_INFORMATION next {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 0xFF, &next), EN_SUCCESS) << out.Text();
        ASSERT_EQ(next.isNextWritableAddressValid, 1);
        const int32_t nwa = next.nextWritableAddress;
        // Strictly greater, because the closing of a CD session puts its lead-out, and room for
        // the next lead-in, between the first track and the next writable address.
        ASSERT_GT(nwa, int32_t(firstImage.size() / 2048));

        WriteFile("two/second.bin", Pattern(90000, 6));
        // ISO 9660 stores absolute block numbers, so the second image has to be built for the
        // block where it will lie.
        void* second = BuildTree(Path("two"), nwa);
        const Bytes secondImage = ImageOf(second);
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SeekToBegin(second, out.text, sizeof(out.text), &out.osError), EN_SUCCESS);
        drive->ClearLog();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, second, 0, 0, 1, 0, 0), EN_SUCCESS) << out.Text();
        const auto writes = Commands(kWrite10);
        ASSERT_FALSE(writes.empty());
        // The start address is not an argument of the burn; the log, cleared just before, shows
        // that its first WRITE went to the address the drive had reported.
        EXPECT_EQ(Lba(writes[0]), uint32_t(nwa));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();

        EXPECT_EQ(ReadBack(nwa, secondImage.size() / 2048), secondImage);
        EXPECT_EQ(ReadBack(0, firstImage.size() / 2048), firstImage);
        const auto sessions = drive->Layout().sessions;
        // Counting closed sessions, not all of them, keeps the check independent of whether the
        // layout also lists an open one.
        EXPECT_EQ(std::count_if(sessions.begin(), sessions.end(), [](const sorvanvr::SessionRecord& r) { return r.closed; }), 2);
        Sorvan_Destroy(&first);
        Sorvan_Destroy(&second);
    }

    // Queries that set the write parameters page only to look (track
    // information, the write-mode probe) put it back: the multi-session choice
    // of the burn before them still decides the close, and the disc stays
    // appendable.
    TEST_F(TrackAtOnceDisc, QueriesBeforeTheCloseKeepAMultiSessionDiscAppendable)
    {
        Attach(Profile::CdR);
        WriteFile("one/first.bin", Pattern(100000, 8));
        void* first = BuildTree(Path("one"));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, first, 0, 0, 1, 0, 0), EN_SUCCESS) << out.Text();
        TRACK_INFORMATION track {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 1, &track), EN_SUCCESS) << out.Text();
        // The probe's four answers are not examined; it is called for its effect on the write
        // parameters page.
        uint8_t modes[4] = {};
        ASSERT_EQ(
            Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes, handle, out, &modes[0], &modes[1], &modes[2], &modes[3]), EN_SUCCESS)
            << out.Text();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();

        DISC_INFORMATION disc {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &disc), EN_SUCCESS) << out.Text();
        // Status 1 here against 2 in the closed CD-R test: the difference comes from the
        // multi-session number given to the burn.
        EXPECT_EQ(disc.discStatus, 1) << "incomplete: another session may follow";
        TRACK_INFORMATION next {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 0xFF, &next), EN_SUCCESS) << out.Text();
        EXPECT_EQ(next.isNextWritableAddressValid, 1);
        EXPECT_EQ(next.isBlank, 1);
        Sorvan_Destroy(&first);
    }

    // An image built for another block than the next writable address would
    // point its file system into the first track: refused before anything is
    // written, the disc left in the drive; built for the address, it burns.
    TEST_F(TrackAtOnceDisc, AnImageBuiltForAnotherStartThanTheNextWritableAddressIsRefused)
    {
        Attach(Profile::CdR);
        WriteFile("one/first.bin", Pattern(100000, 9));
        void* first = BuildTree(Path("one"));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, first, 0, 0, 1, 0, 0), EN_SUCCESS) << out.Text();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();
        TRACK_INFORMATION next {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 0xFF, &next), EN_SUCCESS) << out.Text();
        const int32_t nwa = next.nextWritableAddress;

        WriteFile("two/second.bin", Pattern(50000, 10));
        // Without a second argument the tree is built for block 0, the number the error text below
        // reports.
        void* wrong = BuildTree(Path("two"));
        drive->ClearLog();
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, wrong, 0, 0, 1, 0, 0), EN_INVALID_PARAMETER);
        EXPECT_EQ(out.Text(),
            "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): the image was built to start at block 0, the next writable address is "
                + std::to_string(nwa) + "!!!");
        EXPECT_TRUE(Commands(kWrite10).empty());
        EXPECT_TRUE(Commands(kSynchronizeCache).empty());
        // Unlike the buffer underrun of an empty stream, which opens the tray, this refusal keeps
        // the disc loaded for another try.
        EXPECT_FALSE(drive->TrayOpen()) << "not ejected";

        // Same source folder and same disc as the refused image; the start block is what differs,
        // so it alone decides the outcome.
        void* right = BuildTree(Path("two"), nwa);
        const Bytes image = ImageOf(right);
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SeekToBegin(right, out.text, sizeof(out.text), &out.osError), EN_SUCCESS);
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, right, 0, 0, 1, 0, 0), EN_SUCCESS) << out.Text();
        EXPECT_EQ(ReadBack(nwa, image.size() / 2048), image);
        Sorvan_Destroy(&first);
        Sorvan_Destroy(&wrong);
        Sorvan_Destroy(&right);
    }

    // A test write goes through every step but leaves the disc blank.
    TEST_F(TrackAtOnceDisc, TestWriteLeavesTheDiscBlank)
    {
        Attach(Profile::CdR);
        WriteFile("src/file.bin", Pattern(200000, 7));
        void* tree = BuildTree(Path("src"));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 1, 0, 0, 0), EN_SUCCESS) << out.Text();
        // A test write still sends the data to the drive, so WRITE commands must be in the log
        // although nothing stays on the disc.
        EXPECT_FALSE(Commands(kWrite10).empty());
        const sorvanvr::DiscLayout layout = drive->Layout();
        EXPECT_EQ(layout.status, sorvanvr::DiscStatus::Empty);
        // Either form counts as blank: no track in the layout, or a first track of zero length.
        EXPECT_TRUE(layout.tracks.empty() || layout.tracks[0].end == layout.tracks[0].start);
        TRACK_INFORMATION track {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 0xFF, &track), EN_SUCCESS) << out.Text();
        EXPECT_EQ(track.isBlank, 1);
        EXPECT_EQ(track.nextWritableAddress, 0);
        Sorvan_Destroy(&tree);
    }

} // namespace
} // namespace burntest
