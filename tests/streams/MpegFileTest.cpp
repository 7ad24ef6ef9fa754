#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "ToolRunner.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_MPEG12DiskFile.h"
#include "streams/CSorvan_MPEG12ZeroFile.h"

using namespace streamtest;

namespace {

constexpr size_t Unit = 2332;
constexpr size_t Piece = 2324;

const Bytes AudioSub = { 0x01, 0x01, 0x64, 0x7F };
const Bytes VideoSub = { 0x01, 0x01, 0x62, 0x0F };
const Bytes EmptySub = { 0x01, 0x00, 0x60, 0x00 };

Bytes SubHeaderOf(const UCHAR* p__Unit) { return Bytes(p__Unit, p__Unit + 4); }

// A piece: the given leading bytes, the rest a pattern without start codes.
Bytes MakePiece(const Bytes& p__Lead, unsigned p__Seed)
{
    Bytes p = Pattern(Piece, p__Seed);
    for (auto& b : p)
        b |= 0x80;
    std::copy(p__Lead.begin(), p__Lead.end(), p.begin());
    return p;
}

Bytes Mpeg1PackThen(const Bytes& p__After)
{
    Bytes l__Lead = { 0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91 };
    l__Lead.insert(l__Lead.end(), p__After.begin(), p__After.end());
    return l__Lead;
}

Bytes Mpeg2PackThen(const Bytes& p__After)
{
    Bytes l__Lead = { 0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8 };
    l__Lead.insert(l__Lead.end(), p__After.begin(), p__After.end());
    return l__Lead;
}

struct PieceCase {
    const char* Name;
    Bytes Lead;
    Bytes Expected;
};

TEST(MPEG12DiskFile, SubHeaderChosenFromTheFirstPacketOfEachPiece)
{
    const PieceCase l__Cases[] = {
        { "MPEG-1 pack, audio packet C0", Mpeg1PackThen({ 0x00, 0x00, 0x01, 0xC0, 0x08, 0xF0 }), AudioSub },
        { "MPEG-1 pack, audio packet C1", Mpeg1PackThen({ 0x00, 0x00, 0x01, 0xC1 }), AudioSub },
        { "MPEG-1 pack, third audio stream C2", Mpeg1PackThen({ 0x00, 0x00, 0x01, 0xC2 }), VideoSub },
        { "MPEG-1 pack, video packet", Mpeg1PackThen({ 0x00, 0x00, 0x01, 0xE0 }), VideoSub },
        { "MPEG-1 pack, padding packet", Mpeg1PackThen({ 0x00, 0x00, 0x01, 0xBE }), VideoSub },
        { "MPEG-1 pack, system header listing audio first",
            Mpeg1PackThen({ 0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF, 0xC0, 0xC0, 0x20 }), AudioSub },
        { "MPEG-1 pack, system header listing video first",
            Mpeg1PackThen({ 0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x91, 0x01, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E }), VideoSub },
        { "MPEG-2 pack, audio packet", Mpeg2PackThen({ 0x00, 0x00, 0x01, 0xC0 }), AudioSub },
        { "MPEG-2 pack, video packet", Mpeg2PackThen({ 0x00, 0x00, 0x01, 0xE0 }), VideoSub },
        { "no pack start", { 0x00, 0x00, 0x01, 0xE0, 0x07, 0xEC }, EmptySub },
        { "almost a pack start", { 0x00, 0x00, 0x01, 0xBB }, EmptySub },
        { "zeros", Bytes(20, 0), EmptySub },
    };
    ScratchDir l__Dir;
    Bytes l__File;
    for (size_t i = 0; i < std::size(l__Cases); ++i) {
        const Bytes p = MakePiece(l__Cases[i].Lead, static_cast<unsigned>(i));
        l__File.insert(l__File.end(), p.begin(), p.end());
    }
    CSorvan_MPEG12DiskFile l__Link(l__Dir.Write("cases.mpg", l__File).c_str());
    ASSERT_EQ(l__Link.GetSizeInUCHARs(), std::size(l__Cases) * Unit);
    Bytes l__Got(l__Link.GetSizeInUCHARs());
    l__Link.Read(l__Got.size(), l__Got.data());
    for (size_t i = 0; i < std::size(l__Cases); ++i) {
        SCOPED_TRACE(l__Cases[i].Name);
        const UCHAR* u = l__Got.data() + i * Unit;
        EXPECT_EQ(SubHeaderOf(u), l__Cases[i].Expected);
        EXPECT_EQ(SubHeaderOf(u + 4), l__Cases[i].Expected);
        EXPECT_TRUE(std::equal(u + 8, u + Unit, l__File.begin() + i * Piece));
    }
}

TEST(MPEG12DiskFile, ShortLastPieceIsNeverDelivered)
{
    ScratchDir l__Dir;
    const Bytes l__File = Pattern(10 * Piece + 100, 6);
    CSorvan_MPEG12DiskFile l__Link(l__Dir.Write("m.mpg", l__File).c_str());
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), 23320u);
    EXPECT_TRUE(l__Link.GetIsVideoStuff());
    EXPECT_FALSE(l__Link.GetIsAudioStuff());

    Bytes l__Got(23320);
    EXPECT_EQ(l__Link.Read(23320, l__Got.data()), &l__Link);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(std::equal(l__Got.begin() + i * Unit + 8, l__Got.begin() + (i + 1) * Unit, l__File.begin() + i * Piece));
    UCHAR b[Unit];
    const CaughtFailure f = Catch([&] { l__Link.Read(Unit, b); });
    EXPECT_EQ(f.status, EN_INTERNAL_ERROR) << "the 100-byte tail is not a unit";
}

TEST(MPEG12DiskFile, ReadsOfAnySizeGiveTheSameUnits)
{
    // Up to 26 units fit one pass of the work buffer; larger requests are
    // served in pieces and must not differ from unit-by-unit reads.
    ScratchDir l__Dir;
    Bytes l__File;
    for (unsigned i = 0; i < 100; ++i) {
        const Bytes p = MakePiece(i % 3 == 0 ? Mpeg1PackThen({ 0, 0, 1, 0xC0 })
                : i % 3 == 1                 ? Mpeg1PackThen({ 0, 0, 1, 0xE0 })
                                             : Bytes {},
            i);
        l__File.insert(l__File.end(), p.begin(), p.end());
    }
    const std::string l__Path = l__Dir.Write("m.mpg", l__File);

    CSorvan_MPEG12DiskFile l__One(l__Path.c_str());
    Bytes l__Reference(100 * Unit);
    for (size_t i = 0; i < 100; ++i)
        l__One.Read(Unit, l__Reference.data() + i * Unit);

    struct Case {
        std::vector<size_t> Units;
    } const l__Cases[] = { { { 100 } }, { { 26, 26, 26, 22 } }, { { 27, 53, 20 } }, { { 25, 1, 52, 22 } } };
    for (const Case& c : l__Cases) {
        CSorvan_MPEG12DiskFile l__Link(l__Path.c_str());
        Bytes l__Got(100 * Unit, 0xEE);
        size_t l__Done = 0;
        for (size_t n : c.Units) {
            l__Link.Read(n * Unit, l__Got.data() + l__Done);
            l__Done += n * Unit;
        }
        EXPECT_EQ(l__Got, l__Reference) << "first read of " << c.Units[0] << " units";
    }
}

TEST(MPEG12ZeroFile, ThirtyFillerUnits)
{
    CSorvan_MPEG12ZeroFile l__Link(69960);
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), 69960u);
    EXPECT_TRUE(l__Link.GetIsVideoStuff());
    EXPECT_FALSE(l__Link.GetIsAudioStuff());
    // Stale bytes in the destination must not survive.
    Bytes l__Got(69960, 0x5A);
    l__Link.Read(Unit * 26, l__Got.data());
    l__Link.Read(Unit * 4, l__Got.data() + Unit * 26);
    const Bytes l__Head = { 0x01, 0x00, 0x60, 0x00, 0x01, 0x00, 0x60, 0x00 };
    for (size_t u = 0; u < 30; ++u) {
        EXPECT_TRUE(std::equal(l__Head.begin(), l__Head.end(), l__Got.begin() + u * Unit)) << "unit " << u;
        EXPECT_TRUE(std::all_of(l__Got.begin() + u * Unit + 8, l__Got.begin() + (u + 1) * Unit, [](UCHAR b) { return b == 0; }));
    }
    LONG l__Budget = 16;
    EXPECT_EQ(l__Link.SeekToBeginUnsafe(&l__Budget), nullptr);
    EXPECT_EQ(l__Link.GetPositionInUCHARs(), 0u);
}

// Program streams made by ffmpeg; the expected subheader of each piece comes
// from parsing its pack properly: MPEG-1 or MPEG-2 pack header (with its
// stuffing), then the first stream listed by a system header or the first
// packet's stream identifier.
class FfmpegStream : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!ToolExists("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    static Bytes Expected(const UCHAR* p)
    {
        static const UCHAR Pack[4] = { 0, 0, 1, 0xBA };
        if (memcmp(p, Pack, 4) != 0)
            return EmptySub;
        const bool l__Mpeg2 = (p[4] >> 6) == 1;
        const size_t o = l__Mpeg2 ? 14 + (p[13] & 7) : 12;
        EXPECT_TRUE(p[o] == 0 && p[o + 1] == 0 && p[o + 2] == 1) << "a pack is followed by a start code";
        const UCHAR l__Id = p[o + 3] == 0xBB ? p[o + 12] : p[o + 3];
        return l__Id == 0xC0 || l__Id == 0xC1 ? AudioSub : VideoSub;
    }
    ScratchDir m__Dir;
};

TEST_P(FfmpegStream, EveryUnitCarriesThePieceAndTheSubHeaderOfItsPack)
{
    const std::string l__Path = m__Dir.Path("movie.mpg");
    const bool l__Svcd = std::string(GetParam()) == "pal-svcd";
    ASSERT_TRUE(RunTool({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        l__Svcd ? "testsrc=size=480x576:rate=25" : "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100", "-t", "2", "-target", GetParam(), l__Path }));
    const Bytes l__File = ReadWholeFile(l__Path);
    ASSERT_GT(l__File.size(), 30 * Piece);

    CSorvan_MPEG12DiskFile l__Link(l__Path.c_str());
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&l__Link);
    l__Chain.SeekToBegin();
    const size_t l__Units = l__File.size() / Piece;
    ASSERT_EQ(l__Link.GetSizeInUCHARs(), l__Units * Unit);

    // The recorder's reads: whole sectors of 2332 bytes, at most 61440 bytes.
    Bytes l__Got(l__Units * Unit);
    for (size_t l__Done = 0; l__Done < l__Units;) {
        const size_t n = std::min<size_t>(61440 / Unit, l__Units - l__Done);
        l__Chain.Read(n * Unit, l__Got.data() + l__Done * Unit);
        l__Done += n;
    }
    EXPECT_TRUE(l__Chain.GetCurrentIsVideoStuff());

    size_t l__Audio = 0, l__Video = 0;
    for (size_t i = 0; i < l__Units; ++i) {
        const UCHAR* u = l__Got.data() + i * Unit;
        const UCHAR* p = l__File.data() + i * Piece;
        const Bytes l__Want = Expected(p);
        ASSERT_EQ(SubHeaderOf(u), l__Want) << "unit " << i;
        ASSERT_EQ(SubHeaderOf(u + 4), l__Want) << "unit " << i;
        ASSERT_EQ(memcmp(u + 8, p, Piece), 0) << "unit " << i;
        l__Audio += l__Want == AudioSub;
        l__Video += l__Want == VideoSub;
    }
    EXPECT_GT(l__Audio, 10u);
    EXPECT_GT(l__Video, 10u);
}

INSTANTIATE_TEST_SUITE_P(Targets, FfmpegStream, ::testing::Values("pal-vcd", "pal-svcd"),
    [](const auto& info) { return std::string(info.param) == "pal-vcd" ? "Mpeg1Vcd" : "Mpeg2Svcd"; });

} // namespace
