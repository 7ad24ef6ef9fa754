// Exports say only what is true of the disc and no more: an ISO image of a
// rewritable DVD holds what was recorded (not the whole medium), and a disc
// of several sessions is not squeezed into one cue sheet.
#include "DriveHarness.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "sorvanvr/DiscTransfer.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class ExportExtent : public DriveTest {
protected:
    void Format()
    {
        Bytes list = { 0, 0x80, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0x26 << 2, 0, 0, 0 };
        ASSERT_TRUE(SendOut(*drive, { 0x04, 0x11, 0, 0, 0, 0 }, list).good());
    }
    Bytes ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ExportExtent, AnIsoOfARewritableDvdHoldsWhatWasRecorded)
{
    Load(Profile::DvdPlusRw); // 4.7 GB
    Format();
    ASSERT_TRUE(WriteBlocks(0, 30, 2048).good());
    drive.reset();
    std::string err;
    ASSERT_TRUE(sorvanvr::ExportIso(Path("disc.svd"), Path("out.iso"), &err)) << err;
    EXPECT_EQ(std::filesystem::file_size(Path("out.iso")), 30u * 2048) << "not the 4.7 GB of the medium";
    EXPECT_EQ(ReadAll(Path("out.iso")), Pattern(0, 30, 2048));
}

TEST_F(ExportExtent, AVolumeLargerThanWhatWasWrittenIsExportedWholeAndSparse)
{
    Load(Profile::DvdPlusRw, 100000);
    Format();
    // A primary volume descriptor of 4000 blocks, of which 17 are written.
    Bytes blocks = Pattern(0, 17, 2048);
    uint8_t* pvd = blocks.data() + 16 * 2048;
    std::fill(pvd, pvd + 2048, 0);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    pvd[80] = 0xA0; // 4000 = 0FA0h, both-endian
    pvd[81] = 0x0F;
    pvd[86] = 0x0F;
    pvd[87] = 0xA0;
    ASSERT_TRUE(SendOut(*drive, Write10(0, 17), blocks).good());
    drive.reset();
    std::string err;
    ASSERT_TRUE(sorvanvr::ExportIso(Path("disc.svd"), Path("out.iso"), &err)) << err;
    ASSERT_EQ(std::filesystem::file_size(Path("out.iso")), 4000u * 2048);
    Bytes all = ReadAll(Path("out.iso"));
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 17 * 2048), blocks);
    EXPECT_EQ(std::count(all.begin() + 17 * 2048, all.end(), 0), 3983 * 2048);
    struct stat st { };
    ASSERT_EQ(::stat(Path("out.iso").c_str(), &st), 0);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1000u * 2048) << "the zeros are holes";
}

TEST_F(ExportExtent, ADiscOfTwoSessionsIsNotPutIntoOneCueSheet)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, { .multi = 3 }).good());
    ASSERT_TRUE(WriteBlocks(0, 20, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    std::string err;
    // Only the first session recorded: the cue is true.
    sorvanvr::DiscLayout one = drive->Layout();
    ASSERT_EQ(one.sessions.size(), 2u);
    drive.reset();
    ASSERT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("one.cue"), &err)) << err;

    Load(Profile::CdR);
    int32_t next = drive->Layout().tracks.back().start;
    ASSERT_TRUE(SetWriteParams(*drive, { .multi = 3 }).good());
    ASSERT_TRUE(WriteBlocks(next, 20, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    drive.reset();
    EXPECT_FALSE(sorvanvr::ExportCue(Path("disc.svd"), Path("two.cue"), &err));
    EXPECT_NE(err.find("2 sessions"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(Path("two.cue")));
}

} // namespace
