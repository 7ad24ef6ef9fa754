// The virtual disc file outlives the drive and the process that wrote it, and
// a writer killed mid-way leaves the last committed state.
#include "DriveHarness.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>

#include "sorvanvr/DiscFile.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class DiscFileTest : public DriveTest { };

TEST_F(DiscFileTest, BurnedDiscReadsBackInANewDrive)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 30, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    Bytes tocBefore = Send(*drive, ReadToc(2, true), 4096).data;
    drive.reset();

    sorvanvr::VirtualDrive again;
    std::string err;
    ASSERT_TRUE(again.InsertDisc(Path("disc.svd"), &err)) << err;
    EXPECT_EQ(Send(again, TestUnitReady()).sense(), "6/28/00") << "a load reports the medium change once";
    EXPECT_TRUE(Send(again, TestUnitReady()).good());
    EXPECT_EQ(again.CurrentProfile(), Profile::CdR);
    EXPECT_EQ(Send(again, ReadToc(2, true), 4096).data, tocBefore);
    EXPECT_EQ(Send(again, Read10(0, 30), 61440).data, Pattern(0, 30, 2048));
    EXPECT_EQ(Send(again, ReadDiscInfo(), 4096).data[2] & 0x03, 2) << "complete";
}

TEST_F(DiscFileTest, WriterKilledMidTrackLeavesTheLastCommittedLayout)
{
    std::string path = Path("disc.svd");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        sorvanvr::VirtualDrive d;
        std::string err;
        if (!d.InsertDisc(path, Profile::CdR, 0, &err))
            ::_exit(2);
        Send(d, TestUnitReady());
        SetWriteParams(d, {});
        SendOut(d, Write10(0, 20), Pattern(0, 20, 2048));
        Send(d, SyncCache()); // track 1 is committed here
        for (int32_t lba = 172;; lba += 10) {
            SendOut(d, Write10(lba, 10), Pattern(lba, 10, 2048));
            if (lba == 172 + 2100) {
                char c = 'k';
                if (::write(ready[1], &c, 1) != 1)
                    ::_exit(3);
            }
        }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    sorvanvr::VirtualDrive d;
    std::string err;
    ASSERT_TRUE(d.InsertDisc(path, &err)) << err;
    Send(d, TestUnitReady());
    Result t1 = Send(d, ReadTrackInfo(1, 1), 4096);
    ASSERT_TRUE(t1.good());
    EXPECT_EQ(Be(t1.data, 24, 4), 22u);
    // Track 2 was committed at its first WRITE (10 blocks) and again once
    // 4 MiB more had been written: the disc holds it up to there at least,
    // an open track of an open session, as a disc the laser wrote on.
    Result open = Send(d, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(open.data[2], 2);
    EXPECT_EQ(open.data[6] & 0x40, 0) << "not blank";
    const uint32_t nwa = Be(open.data, 12, 4);
    EXPECT_GE(nwa, 172u + 10u + 2048u) << "the writes of track 2 up to its last commit are part of the disc";
    EXPECT_EQ(Send(d, ReadDiscInfo(), 4096).data[2] & 0x03, 1) << "incomplete";
    EXPECT_EQ(Send(d, Read10(0, 20), 40960).data, Pattern(0, 20, 2048));
    ASSERT_TRUE(SetWriteParams(d, {}).good());
    ASSERT_TRUE(Send(d, CloseTrackSession(1)).good());
    EXPECT_EQ(Send(d, Read10(172 + 2000, 20), 40960).data, Pattern(172 + 2000, 20, 2048));
}

TEST_F(DiscFileTest, EjectKeepsWhatAnOpenTrackHolds)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 10, 2048).good());
    ASSERT_TRUE(Send(*drive, { 0x1B, 0, 0, 0, 0x02, 0 }).good());
    drive.reset();

    sorvanvr::VirtualDrive again;
    std::string err;
    ASSERT_TRUE(again.InsertDisc(Path("disc.svd"), &err)) << err;
    Send(again, TestUnitReady());
    Result open = Send(again, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(open.data[2], 1);
    EXPECT_EQ(open.data[6] & 0x40, 0) << "not blank";
    EXPECT_EQ(Be(open.data, 12, 4), 10u) << "writing goes on where it stopped";
    ASSERT_TRUE(Send(again, CloseTrackSession(1)).good());
    EXPECT_EQ(Send(again, Read10(0, 10), 20480).data, Pattern(0, 10, 2048));
}

TEST_F(DiscFileTest, TornCommitRecordFallsBackToThePreviousState)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 10, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    auto sizeAfterFirst = std::filesystem::file_size(Path("disc.svd"));
    ASSERT_TRUE(WriteBlocks(162, 10, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    auto sizeAfterSecond = std::filesystem::file_size(Path("disc.svd"));
    ASSERT_GT(sizeAfterSecond, sizeAfterFirst);
    drive.reset();

    // Cut the last record in half, as a crash during its write would.
    std::filesystem::resize_file(Path("disc.svd"), sizeAfterFirst + (sizeAfterSecond - sizeAfterFirst) / 2);
    std::string err;
    auto f = sorvanvr::DiscFile::Open(Path("disc.svd"), &err);
    ASSERT_TRUE(f) << err;
    ASSERT_EQ(f->layout().tracks.size(), 2u);
    EXPECT_EQ(f->layout().tracks[1].start, 162);
    EXPECT_EQ(f->layout().tracks[1].status, sorvanvr::TrackStatus::Invisible);

    // A flipped byte inside the record is caught by its checksum too.
    std::fstream io(Path("disc.svd"), std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(sizeAfterFirst - 12)); // inside the payload, past any padding
    io.put('\x5A');
    io.close();
    f = sorvanvr::DiscFile::Open(Path("disc.svd"), &err);
    ASSERT_TRUE(f) << err;
    EXPECT_EQ(f->layout().tracks.size(), 1u) << "back to the blank disc";
}

TEST_F(DiscFileTest, RejectsFilesThatAreNotDiscs)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        { "empty", "" },
        { "text", "hello, this is not a disc" },
        { "bad-magic", std::string(4096, 'x') },
    };
    for (const auto& c : cases) {
        std::ofstream(Path(c.name), std::ios::binary) << c.content;
        std::string err;
        EXPECT_FALSE(sorvanvr::DiscFile::Open(Path(c.name), &err)) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
    }
    std::string err;
    EXPECT_FALSE(sorvanvr::DiscFile::Open(Path("missing"), &err));
}

} // namespace
