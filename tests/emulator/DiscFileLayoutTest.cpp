// The two data layouts of a CD disc file: whole 2352-byte slots (version 1,
// files made before) and user bytes apart from the rest of each slot
// (version 2, every CD file made now). Both record and read the same
// sectors; the second stores a Mode 1 track at 2048 bytes a block.
#include "DriveHarness.h"

#include <fstream>
#include <sys/stat.h>

#include "sorvanvr/DiscFile.h"

using namespace vrtest;
using sorvanvr::DiscLayout;
using sorvanvr::Profile;

namespace {

uint32_t HeaderVersion(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    uint8_t b[4] = {};
    in.seekg(8);
    in.read(reinterpret_cast<char*>(b), 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Rewrites the version field of a header and its CRC.
void SetHeaderVersion(const std::string& path, uint32_t version)
{
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t h[44];
    io.read(reinterpret_cast<char*>(h), sizeof h);
    for (int i = 0; i < 4; ++i)
        h[8 + i] = uint8_t(version >> (8 * i));
    uint32_t crc = sorvanvr::Crc32(h, 40);
    for (int i = 0; i < 4; ++i)
        h[40 + i] = uint8_t(crc >> (8 * i));
    io.seekp(0);
    io.write(reinterpret_cast<const char*>(h), sizeof h);
}

// A blank CD-R file of the given version (1: made the way older files were).
void MakeBlankCd(const std::string& path, uint32_t version, int32_t capacity)
{
    std::string err;
    auto f = sorvanvr::DiscFile::Create(path, DiscLayout::Blank(Profile::CdR, capacity), &err);
    ASSERT_TRUE(f) << err;
    ASSERT_EQ(f->version(), 2u) << "new CD files keep user bytes apart";
    f.reset();
    if (version != 2)
        SetHeaderVersion(path, version);
}

int32_t NextWritable(sorvanvr::Device& d)
{
    Result r = Send(d, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_TRUE(r.good()) << r.sense();
    return int32_t(Be(r.data, 12, 4));
}

class DiscFileLayout : public DriveTest {
protected:
    // Three track-at-once tracks (Mode 1, Mode 2 Form 1, audio) on a disc of
    // the given version; every written sector read back raw, then the Mode 1
    // track's user data.
    std::vector<Bytes> BurnAndReadBack(uint32_t version)
    {
        std::vector<Bytes> sectors;
        const std::string path = Path("v" + std::to_string(version) + ".svd");
        MakeBlankCd(path, version, 20000);
        sorvanvr::VirtualDrive d;
        std::string err;
        EXPECT_TRUE(d.InsertDisc(path, &err)) << err;
        Send(d, TestUnitReady());
        struct Track {
            WriteParams page;
            uint32_t blockSize;
            uint16_t blocks;
        };
        WriteParams mode1;
        WriteParams form1;
        form1.blockType = 10;
        form1.sessionFormat = 0x20;
        form1.sub[2] = 0x08;
        WriteParams audio;
        audio.trackMode = 0;
        audio.blockType = 0;
        const Track tracks[] = { { mode1, 2048, 61 }, { form1, 2048, 33 }, { audio, 2352, 27 } };
        std::vector<std::pair<int32_t, uint16_t>> ranges;
        for (const Track& t : tracks) {
            EXPECT_TRUE(SetWriteParams(d, t.page).good());
            int32_t lba = NextWritable(d);
            ranges.emplace_back(lba, t.blocks);
            // In pieces of 30 and what is left, as a host sends them.
            for (uint16_t done = 0; done < t.blocks;) {
                uint16_t n = std::min<uint16_t>(30, uint16_t(t.blocks - done));
                Result w = SendOut(d, Write10(lba + done, n), Pattern(lba + done, n, t.blockSize));
                EXPECT_TRUE(w.good()) << w.sense();
                done = uint16_t(done + n);
            }
            EXPECT_TRUE(Send(d, SyncCache()).good());
        }
        EXPECT_TRUE(Send(d, CloseTrackSession(2)).good());
        for (const auto& [lba, blocks] : ranges)
            for (uint16_t i = 0; i < blocks; ++i) {
                Result r = Send(d, ReadCd(lba + i, 1, 0xF8), 2352);
                EXPECT_TRUE(r.good()) << "LBA " << lba + i << ": " << r.sense();
                sectors.push_back(r.data);
            }
        Result user = Send(d, Read10(ranges[0].first, ranges[0].second), uint32_t(ranges[0].second) * 2048);
        EXPECT_TRUE(user.good()) << user.sense();
        EXPECT_EQ(user.data, Pattern(ranges[0].first, ranges[0].second, 2048));
        sectors.push_back(user.data);
        EXPECT_EQ(HeaderVersion(path), version) << "writing keeps the file's layout";
        return sectors;
    }
};

TEST_F(DiscFileLayout, BothLayoutsRecordAndReadTheSameSectors)
{
    std::vector<Bytes> whole = BurnAndReadBack(1);
    std::vector<Bytes> apart = BurnAndReadBack(2);
    ASSERT_EQ(whole.size(), apart.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(whole[i], apart[i]) << "sector " << i;
    // The Mode 1 sectors carry their user data behind a header naming them.
    EXPECT_EQ(Bytes(whole[0].begin() + 16, whole[0].begin() + 2064), Pattern(0, 1, 2048));
    EXPECT_EQ(whole[0][15], 0x01) << "Mode 1";
}

TEST_F(DiscFileLayout, AMode1TrackTakesTwoKilobytesABlock)
{
    const std::string path = Path("disc.svd");
    MakeBlankCd(path, 2, 20000);
    sorvanvr::VirtualDrive d;
    std::string err;
    ASSERT_TRUE(d.InsertDisc(path, &err)) << err;
    Send(d, TestUnitReady());
    ASSERT_TRUE(SetWriteParams(d, {}).good());
    constexpr int32_t kBlocks = 3000;
    for (int32_t lba = 0; lba < kBlocks; lba += 30)
        ASSERT_TRUE(SendOut(d, Write10(lba, 30), Pattern(lba, 30, 2048)).good());
    ASSERT_TRUE(Send(d, SyncCache()).good());
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The header, the journal and a page either side at most besides the data.
    EXPECT_LE(uint64_t(st.st_blocks) * 512, uint64_t(kBlocks) * 2048 + 6 * 4096);
    EXPECT_EQ(d.WrittenEnd(), kBlocks);
}

TEST_F(DiscFileLayout, HeadersOfUnknownLayoutsAreRefused)
{
    struct Case {
        const char* name;
        Profile media;
        uint32_t version;
        const char* error;
    } const cases[] = {
        { "version 3", Profile::CdR, 3, "unsupported virtual disc version 3: " },
        { "version 0", Profile::CdR, 0, "unsupported virtual disc version 0: " },
        { "DVD slots with CD user bytes apart", Profile::DvdR, 2, "damaged virtual disc header: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string("disc-") + std::to_string(c.version) + ".svd");
        std::filesystem::remove(path);
        std::string err;
        auto f = sorvanvr::DiscFile::Create(path, DiscLayout::Blank(c.media, 20000), &err);
        ASSERT_TRUE(f) << err;
        f.reset();
        SetHeaderVersion(path, c.version);
        f = sorvanvr::DiscFile::Open(path, &err);
        EXPECT_FALSE(f);
        EXPECT_EQ(err, c.error + path);
    }
    // A DVD file is made as before, whole slots of 2048 bytes.
    std::string err;
    auto dvd = sorvanvr::DiscFile::Create(Path("dvd.svd"), DiscLayout::Blank(Profile::DvdR, 20000), &err);
    ASSERT_TRUE(dvd) << err;
    EXPECT_EQ(dvd->version(), 1u);
}

} // namespace
