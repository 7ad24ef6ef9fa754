// The data tracks patch their template with the disc's values and nothing
// else: MPEG data length, labels, volume numbering, the PAL flag, the
// Super Video CD playing time; the Ex variants present the image as Mode 2
// Form 1 sectors; the MPEG track's start is moved in every field that names
// it.

#include <gtest/gtest.h>

#include "DataTrackTestSupport.h"
#include "videocd/CSorvan_SVCDDATATrack.h"
#include "videocd/CSorvan_SVCDDATATrackEx.h"
#include "videocd/CSorvan_VCDDATATrack.h"
#include "videocd/CSorvan_VCDDATATrackEx.h"

using namespace vcdtest;

namespace {

struct Patch {
    size_t at;
    Bytes bytes;
};

Bytes Apply(Bytes p__Image, const std::vector<Patch>& p__Patches)
{
    p__Image.resize(ImageSize);
    for (const Patch& p : p__Patches)
        std::copy(p.bytes.begin(), p.bytes.end(), p__Image.begin() + long(p.at));
    return p__Image;
}

Bytes Padded(const std::string& p__Text, size_t p__Size, unsigned char p__Fill)
{
    Bytes b = Text(p__Text.substr(0, p__Size));
    b.resize(p__Size, p__Fill);
    return b;
}

constexpr size_t Pvd = 16 * 2048;
constexpr size_t Info = 150 * 2048;
constexpr size_t Entries = 151 * 2048;
constexpr size_t Tracks = 211 * 2048;

// The patches of a disc labelled so, of volume count/number, over an MPEG
// file of data length dataLength (no sequence header).
std::vector<Patch> LabelPatches(
    long p__Record, unsigned long p__DataLength, const std::string& p__Label, unsigned p__Count, unsigned p__Number)
{
    const unsigned long d = p__DataLength;
    return {
        { size_t(p__Record) + 10, { uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24) } },
        { size_t(p__Record) + 14, { uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d) } },
        { Pvd + 40, Padded(p__Label, 32, 0) },
        { Pvd + 190, Padded(p__Label, 128, 0) },
        { Info + 10, Padded(p__Label, 16, ' ') },
        { Info + 26, { uint8_t(p__Count >> 8), uint8_t(p__Count), uint8_t(p__Number >> 8), uint8_t(p__Number) } },
    };
}

class DataTrack : public ::testing::Test {
protected:
    ScratchDir scratch;
};

} // namespace

TEST_F(DataTrack, TemplateOfExactlyTheImageSizeIsTakenAndALongerOneInPart)
{
    for (size_t extra : { size_t(0), size_t(5000) }) {
        const Bytes tmpl = Pattern(ImageSize + extra, unsigned(extra + 3));
        const std::string path = scratch.Write("T" + std::to_string(extra) + ".ISO", tmpl);
        const std::string mpeg = scratch.WriteMpeg("m.mpg", 10 * 2324 + 100);
        CSorvan_VCDDATATrack track(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), VcdRecord);
        ULONGLONG size = 0;
        EXPECT_EQ(*track.GetSizeInUCHARs(&size), ImageSize) << extra;
        EXPECT_EQ(track.GetMPEG12SizeInUCHARs(), 10 * 2324 + 100);
        EXPECT_EQ(ReadStream(track, 26 * 2048), Apply(tmpl, LabelPatches(VcdRecord, 143360, "MOVIE", 1, 1))) << extra;
    }
}

TEST_F(DataTrack, TemplateOneByteShortIsRefusedWithItsSize)
{
    const std::string path = scratch.Write("SHORT.ISO", Pattern(ImageSize - 1));
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 2324);
    for (int svcd = 0; svcd < 2; ++svcd) {
        const CaughtFailure f = Catch([&] {
            if (svcd)
                CSorvan_SVCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), SvcdRecord);
            else
                CSorvan_VCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), VcdRecord);
        });
        ASSERT_TRUE(f.thrown);
        EXPECT_EQ(f.status, EN_OUT_OF_MEMORY);
        EXPECT_EQ(f.text,
            "\nCSorvan_VCDDATATrack::CSorvan_VCDDATATrack(): l__LARGE_INTEGER__DATATrackSizeInUCHARs is 1224703 instead of at least "
            "1224704!!!\n");
    }
}

TEST_F(DataTrack, DataLengthCoversTheMovieAndSixtyFillerUnitsBothEndian)
{
    struct Case {
        size_t mpegSize;
        unsigned long dataLength;
    } cases[] = {
        { 10 * 2324 + 100, 143360 }, // (10 + 60) * 2048
        { 100 * 2324, 327680 },      // (100 + 60) * 2048
        { 0, 122880 },               // the fillers alone
        { 2323, 122880 },            // less than a unit
    };
    const std::string path = GeneratedTemplate("VCD.ISO");
    for (const Case& c : cases) {
        const std::string mpeg = scratch.WriteMpeg("m.mpg", c.mpegSize);
        CSorvan_VCDDATATrack track(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), VcdRecord);
        const unsigned char* record = track.GetImage() + VcdRecord;
        EXPECT_EQ(Le32(record + 10), c.dataLength) << c.mpegSize;
        EXPECT_EQ(Be32(record + 14), c.dataLength) << c.mpegSize;
    }
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 10 * 2324 + 100);
    CSorvan_VCDDATATrack track(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), VcdRecord);
    EXPECT_EQ(Slice(track.GetImage() + VcdRecord + 10, 8), (Bytes { 0x00, 0x30, 0x02, 0x00, 0x00, 0x02, 0x30, 0x00 }));
}

TEST_F(DataTrack, LabelAndVolumesGoToTheirFieldsAndNothingElseChanges)
{
    struct Case {
        std::string label;
        unsigned count, number;
        Bytes volumeBytes;
    } cases[] = {
        { "MOVIE", 1, 1, { 0x00, 0x01, 0x00, 0x01 } },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ", 3, 2, { 0x00, 0x03, 0x00, 0x02 } }, // 40 characters
        { "", 0x1234, 0xABCD, { 0x12, 0x34, 0xAB, 0xCD } },
        { "EXACTLY16CHARSAB", 1, 1, { 0x00, 0x01, 0x00, 0x01 } },
    };
    const Bytes tmpl = Pattern(ImageSize, 9);
    const std::string path = scratch.Write("P.ISO", tmpl);
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 10 * 2324 + 100);
    for (const Case& c : cases) {
        CSorvan_VCDDATATrack track(mpeg.c_str(), c.label.c_str(), USHORT(c.count), USHORT(c.number), path.c_str(), VcdRecord);
        const Bytes image(track.GetImage(), track.GetImage() + ImageSize);
        EXPECT_EQ(Slice(&image[Info + 26], 4), c.volumeBytes) << c.label;
        EXPECT_EQ(Slice(&image[Pvd + 40], 32), Padded(c.label, 32, 0)) << c.label;
        EXPECT_EQ(Slice(&image[Pvd + 190], 128), Padded(c.label, 128, 0)) << c.label;
        EXPECT_EQ(Slice(&image[Info + 10], 16), Padded(c.label, 16, ' ')) << c.label;
        EXPECT_EQ(image, Apply(tmpl, LabelPatches(VcdRecord, 143360, c.label, c.count, c.number))) << c.label;
    }
}

TEST_F(DataTrack, SuperVideoCdPlayingTimeCountsTenMebibytesAMinute)
{
    struct Case {
        size_t mpegSize;
        Bytes time; // sector 211 bytes 11..13
    } cases[] = {
        { 52428800, { 0x05, 0x00, 0x00 } },
        { 0, { 0x00, 0x00, 0x00 } },
        { 2 * 10485760 + 10485760 / 2, { 0x02, 0x30, 0x00 } },
        { 12 * 10485760 + 10485759, { 0x12, 0x59, 0x00 } },
    };
    const Bytes tmpl = Pattern(ImageSize, 5);
    const std::string path = scratch.Write("S.ISO", tmpl);
    for (const Case& c : cases) {
        const std::string mpeg = scratch.WriteMpeg("m.mpg", c.mpegSize);
        CSorvan_SVCDDATATrack track(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), SvcdRecord);
        const unsigned long length = (c.mpegSize / 2324 + 60) * 2048;
        std::vector<Patch> patches = LabelPatches(SvcdRecord, length, "MOVIE", 1, 1);
        patches.push_back({ Tracks + 11, c.time });
        EXPECT_EQ(Bytes(track.GetImage(), track.GetImage() + ImageSize), Apply(tmpl, patches)) << c.mpegSize;
    }
}

TEST_F(DataTrack, PictureRateOfTheMovieSetsThePalFlags)
{
    struct Case {
        unsigned rate; // 0: no sequence header
        int info;      // INFO bit 0, -1 untouched
        int video;     // TRACKS.SVD video kind, -1 untouched
    } cases[] = { { 3, 1, 7 }, { 6, 1, 7 }, { 4, 0, 3 }, { 5, 0, 3 }, { 1, 0, 3 }, { 8, 0, 3 }, { 9, -1, -1 }, { 0, -1, -1 } };
    const Bytes tmpl = Pattern(ImageSize, 7);
    const std::string path = scratch.Write("S.ISO", tmpl);
    for (const Case& c : cases) {
        const std::string mpeg = scratch.WriteMpeg("m.mpg", 50 * 2324, c.rate);
        CSorvan_SVCDDATATrack track(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), SvcdRecord);
        const unsigned char info = track.GetImage()[Info + 30];
        const unsigned char content = track.GetImage()[Tracks + 14];
        EXPECT_EQ(info & 0xFE, tmpl[Info + 30] & 0xFE) << c.rate;
        EXPECT_EQ(content & 0xE3, tmpl[Tracks + 14] & 0xE3) << c.rate;
        EXPECT_EQ(int(info & 1), c.info >= 0 ? c.info : int(tmpl[Info + 30] & 1)) << c.rate;
        EXPECT_EQ(int(content >> 2 & 7), c.video >= 0 ? c.video : int(tmpl[Tracks + 14] >> 2 & 7)) << c.rate;
    }
}

TEST_F(DataTrack, ExTracksPresentEverySectorAsMode2Form1)
{
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 10 * 2324 + 100);
    for (int svcd = 0; svcd < 2; ++svcd) {
        const std::string path = GeneratedTemplate(svcd ? "SVCD.ISO" : "VCD.ISO");
        std::unique_ptr<CSorvan_VCDDATATrack> track;
        if (svcd)
            track.reset(new CSorvan_SVCDDATATrackEx(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), SvcdRecord));
        else
            track.reset(new CSorvan_VCDDATATrackEx(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), VcdRecord));
        ULONGLONG size = 0;
        EXPECT_EQ(*track->GetSizeInUCHARs(&size), 1396928u);
        // 26 sectors at a time, as the recorder asks.
        const Bytes stream = ReadStream(*track, 26 * 2336);
        ASSERT_EQ(stream.size(), 1396928u);
        const Bytes head = { 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00 };
        for (size_t i = 0; i < 598; ++i) {
            const unsigned char* s = &stream[i * 2336];
            ASSERT_EQ(Slice(s, 8), head) << i;
            ASSERT_EQ(Slice(s + 8, 2048), Slice(track->GetImage() + i * 2048, 2048)) << i;
            ASSERT_EQ(Slice(s + 2056, 280), Bytes(280, 0)) << i;
        }
    }
}

TEST_F(DataTrack, MpegTrackStartIsMovedInTheRecordAndTheEntryPoint)
{
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 10 * 2324 + 100);
    for (int svcd = 0; svcd < 2; ++svcd) {
        const long record = svcd ? SvcdRecord : VcdRecord;
        const std::string path = GeneratedTemplate(svcd ? "SVCD.ISO" : "VCD.ISO");
        std::unique_ptr<CSorvan_VCDDATATrack> track;
        if (svcd)
            track.reset(new CSorvan_SVCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), record));
        else
            track.reset(new CSorvan_VCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), record));
        const Bytes before(track->GetImage(), track->GetImage() + ImageSize);
        // As written session-at-once: track 2 at 750, the movie at 780 =
        // 00:12:30.
        EXPECT_EQ(track->GetMpegTrackStart(), 750);
        EXPECT_EQ(Slice(&before[record + 2], 8), (Bytes { 0xEE, 0x02, 0, 0, 0, 0, 0x02, 0xEE }));
        EXPECT_EQ(Slice(&before[Entries + 10], 6), (Bytes { 0x00, 0x01, 0x02, 0x00, 0x12, 0x30 }));

        struct Case {
            long lba;
            Bytes extent, entry;
        } cases[] = {
            { 757, { 0xF5, 0x02, 0, 0, 0, 0, 0x02, 0xF5 }, { 0x02, 0x00, 0x12, 0x37 } },   // 937 = 00:12:37
            { 11400, { 0x88, 0x2C, 0, 0, 0, 0, 0x2C, 0x88 }, { 0x02, 0x02, 0x34, 0x30 } }, // 11580 = 02:34:30
            { 750, { 0xEE, 0x02, 0, 0, 0, 0, 0x02, 0xEE }, { 0x02, 0x00, 0x12, 0x30 } },
        };
        for (const Case& c : cases) {
            track->SetMpegTrackStart(c.lba);
            EXPECT_EQ(track->GetMpegTrackStart(), c.lba);
            std::vector<Patch> patches = { { size_t(record) + 2, c.extent }, { Entries + 12, c.entry } };
            EXPECT_EQ(Bytes(track->GetImage(), track->GetImage() + ImageSize), Apply(before, patches)) << c.lba;
        }
        for (long bad : { -1L, 449820L }) {
            const CaughtFailure f = Catch([&] { track->SetMpegTrackStart(bad); });
            EXPECT_EQ(f.status, EN_INVALID_PARAMETER) << bad;
            EXPECT_EQ(Bytes(track->GetImage(), track->GetImage() + ImageSize), before) << bad;
        }
        track->SetMpegTrackStart(449819); // 99:59:74 for the movie
        EXPECT_EQ(Slice(track->GetImage() + Entries + 12, 4), (Bytes { 0x02, 0x99, 0x59, 0x74 }));
    }
}

TEST_F(DataTrack, BadInputFailsAndLeavesNothing)
{
    const std::string path = GeneratedTemplate("VCD.ISO");
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 2324);
    // A missing MPEG file: the disk link's failure.
    CaughtFailure f = Catch([&] { CSorvan_VCDDATATrack(scratch.Path("none.mpg").c_str(), "MOVIE", 1, 1, path.c_str(), VcdRecord); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.extra, 2u);
    EXPECT_NE(f.text.find("CSorvan_DiskFile::CSorvan_DiskFile(): CreateFile( '" + scratch.Path("none.mpg") + "' ) failed, status 2!!!"),
        std::string::npos)
        << f.text;
    // A record offset the patches would write outside the image.
    for (long offset : { -1L, long(ImageSize) - 33 }) {
        f = Catch([&] { CSorvan_VCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), offset); });
        EXPECT_EQ(f.status, EN_INVALID_PARAMETER) << offset;
    }
    CSorvan_VCDDATATrack last(mpeg.c_str(), nullptr, 1, 1, path.c_str(), long(ImageSize) - 34);
    EXPECT_EQ(Slice(last.GetImage() + Info + 10, 16), Bytes(16, ' ')) << "no label: an empty one";
}
