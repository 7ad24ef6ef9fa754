// The generated templates, patched for a disc, as independent readers see
// them: the ISO 9660 file system through isoinfo and xorriso, and the Video
// CD control files through vcd-info and vcdxrip, on a raw image of the data track and an
// MPEG track of filler units where the disc puts it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "DataTrackTestSupport.h"
#include "videocd/CSorvan_SVCDDATATrack.h"
#include "videocd/CSorvan_SVCDDATATrackEx.h"
#include "videocd/CSorvan_VCDDATATrack.h"
#include "videocd/CSorvan_VCDDATATrackEx.h"

using namespace vcdtest;

namespace {

bool HaveTool(const char* p__Name)
{
    const std::string l__Command = std::string("command -v ") + p__Name + " >/dev/null 2>&1";
    return system(l__Command.c_str()) == 0;
}

std::string RunTool(const std::string& p__Command)
{
    std::string l__Output;
    FILE* l__Pipe = popen((p__Command + " 2>&1").c_str(), "r");
    if (!l__Pipe)
        return l__Output;
    char l__Buffer[4096];
    size_t l__Got;
    while ((l__Got = fread(l__Buffer, 1, sizeof(l__Buffer), l__Pipe)) > 0)
        l__Output.append(l__Buffer, l__Got);
    pclose(l__Pipe);
    return l__Output;
}

unsigned char Bcd(unsigned v) { return static_cast<unsigned char>((v / 10 % 10) * 16 + v % 10); }

// A raw 2352-byte Mode 2 sector at an LBA: sync, header, then 2336 bytes.
void AppendRaw(Bytes& p__Disc, long p__Lba, const unsigned char* p__Mode2)
{
    static const unsigned char s__Sync[12] = { 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0 };
    p__Disc.insert(p__Disc.end(), s__Sync, s__Sync + 12);
    const unsigned f = unsigned(p__Lba + 150);
    const unsigned char l__Header[4] = { Bcd(f / 4500), Bcd(f / 75 % 60), Bcd(f % 75), 2 };
    p__Disc.insert(p__Disc.end(), l__Header, l__Header + 4);
    p__Disc.insert(p__Disc.end(), p__Mode2, p__Mode2 + 2336);
}

std::string Msf(long p__Lba)
{
    char l__Text[64];
    snprintf(l__Text, sizeof(l__Text), "%02ld:%02ld:%02ld", p__Lba / 4500, p__Lba / 75 % 60, p__Lba % 75);
    return l__Text;
}

// Writes name.bin / name.cue: the Ex data track at LBA 0, zero sectors up to
// the MPEG track at trackStart, and that track as 70 filler units.
std::string WriteDisc(const ScratchDir& p__Scratch, const std::string& p__Name, CSorvan_VCDDATATrack& p__ExTrack, long p__TrackStart)
{
    const Bytes l__Track1 = ReadStream(p__ExTrack, 26 * 2336);
    Bytes l__Disc;
    long l__Lba = 0;
    for (size_t l__At = 0; l__At < l__Track1.size(); l__At += 2336)
        AppendRaw(l__Disc, l__Lba++, &l__Track1[l__At]);
    const Bytes l__Zero(2336, 0);
    while (l__Lba < p__TrackStart)
        AppendRaw(l__Disc, l__Lba++, l__Zero.data());
    Bytes l__Filler(2336, 0);
    const unsigned char l__Sub[8] = { 0x01, 0x00, 0x60, 0x00, 0x01, 0x00, 0x60, 0x00 };
    std::copy(l__Sub, l__Sub + 8, l__Filler.begin());
    for (int i = 0; i < 70; ++i)
        AppendRaw(l__Disc, l__Lba++, l__Filler.data());
    p__Scratch.Write(p__Name + ".bin", l__Disc);
    const std::string l__Cue = "FILE \"" + p__Name
        + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
          "  TRACK 02 MODE2/2352\n    INDEX 00 "
        + Msf(598) + "\n    INDEX 01 " + Msf(p__TrackStart) + "\n";
    return p__Scratch.Write(p__Name + ".cue", Text(l__Cue));
}

class GeneratedTemplate : public ::testing::Test {
protected:
    ScratchDir scratch;
};

} // namespace

TEST_F(GeneratedTemplate, FileSystemListsTheControlFilesAndTheMovieWhereTheyAre)
{
    if (!HaveTool("xorriso") || !HaveTool("isoinfo"))
        GTEST_SKIP() << "xorriso or isoinfo not installed";
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 10 * 2324 + 100);
    struct Case {
        const char* name;
        long record;
        std::vector<std::string> files; // xorriso's "lba , blocks , size , 'path'"
    } cases[] = {
        { "VCD.ISO", VcdRecord,
            { "750 ,       70 ,   143360 , '/MPEGAV/AVSEQ01.DAT'", "151 ,        1 ,     2048 , '/VCD/ENTRIES.VCD'",
                "150 ,        1 ,     2048 , '/VCD/INFO.VCD'" } },
        { "SVCD.ISO", SvcdRecord,
            { "750 ,       70 ,   143360 , '/MPEG2/AVSEQ01.MPG'", "151 ,        1 ,     2048 , '/SVCD/ENTRIES.SVD'",
                "150 ,        1 ,     2048 , '/SVCD/INFO.SVD'", "212 ,        1 ,       13 , '/SVCD/SEARCH.DAT'",
                "211 ,        1 ,     2048 , '/SVCD/TRACKS.SVD'" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadWholeFile(vcdtest::GeneratedTemplate(c.name)).size(), ImageSize) << c.name;
        const bool svcd = c.record == SvcdRecord;
        std::unique_ptr<CSorvan_VCDDATATrack> track(svcd
                ? new CSorvan_SVCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, vcdtest::GeneratedTemplate(c.name).c_str(), c.record)
                : new CSorvan_VCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, vcdtest::GeneratedTemplate(c.name).c_str(), c.record));
        const std::string image = scratch.Write(c.name, ReadStream(*track, 26 * 2048));
        const std::string report = RunTool("xorriso -indev '" + image + "' -find / -exec report_lba --");
        for (const std::string& file : c.files)
            EXPECT_NE(report.find("File data lba:  0 ,      " + file), std::string::npos) << file << "\n" << report;
        const std::string pvd = RunTool("isoinfo -d -i '" + image + "'");
        EXPECT_NE(pvd.find("Volume id: MOVIE\n"), std::string::npos) << pvd;
        EXPECT_NE(pvd.find("System id: CD-RTOS CD-BRIDGE"), std::string::npos) << pvd;
        EXPECT_NE(pvd.find("Volume size is: 598"), std::string::npos) << pvd;
        // The record the patches address is the movie's.
        const unsigned char* record = track->GetImage() + c.record;
        EXPECT_EQ(Slice(record + 33, 13), Text(svcd ? "AVSEQ01.MPG;1" : "AVSEQ01.DAT;1"));
        EXPECT_EQ(Slice(record + 33 + 13 + 4, 5), (Bytes { 0x15, 0x55, 'X', 'A', 0x01 })) << "Mode 2 Form 2, file 1";
    }
}

TEST_F(GeneratedTemplate, VcdInfoReadsTheDiscValuesForEitherTrackStart)
{
    if (!HaveTool("vcd-info"))
        GTEST_SKIP() << "vcd-info not installed";
    struct Case {
        bool svcd;
        long trackStart; // 750: session-at-once; else moved as track-at-once may put it
        std::vector<std::string> expected;
    } cases[] = {
        { false, 750,
            { "VCD 2.0 detected", "volume id: `MOVIE'", "album id: `MOVIE'", "volume count: 2\n", "volume number: 1\n",
                "pal flags: 10000000", "[LSN    750]", "AVSEQ01.DAT;1", "ENTRY[00]: track#  1 (SEQUENCE[0]), LSN    780 (MSF 00:12:30)" } },
        { false, 757, { "VCD 2.0 detected", "[LSN    757]", "LSN    787 (MSF 00:12:37)", "  2: 00:12:07  000757  XA" } },
        { true, 750,
            { "SVCD detected", "volume id: `MOVIE'", "album id: `MOVIE'", "volume count: 2\n", "volume number: 1\n", "[LSN    750]",
                "AVSEQ01.MPG;1", "ENTRY[00]: track#  1 (SEQUENCE[0]), LSN    780 (MSF 00:12:30)",
                "track[00]: 05:00:00, audio: 1 stream, video: PAL stream", "scanpoints: 0" } },
        { true, 11400, { "SVCD detected", "[LSN  11400]", "LSN  11430 (MSF 02:34:30)" } },
    };
    // A PAL movie of 52,428,800 bytes: five minutes by the playing time rule.
    const std::string mpeg = scratch.WriteMpeg("m.mpg", 52428800, 3);
    for (const Case& c : cases) {
        const char* name = c.svcd ? "SVCD.ISO" : "VCD.ISO";
        std::unique_ptr<CSorvan_VCDDATATrack> track(c.svcd
                ? static_cast<CSorvan_VCDDATATrack*>(
                    new CSorvan_SVCDDATATrackEx(mpeg.c_str(), "MOVIE", 2, 1, vcdtest::GeneratedTemplate(name).c_str(), SvcdRecord))
                : new CSorvan_VCDDATATrackEx(mpeg.c_str(), "MOVIE", 2, 1, vcdtest::GeneratedTemplate(name).c_str(), VcdRecord));
        if (c.trackStart != 750)
            track->SetMpegTrackStart(c.trackStart);
        const std::string disc = "disc" + std::to_string(c.trackStart) + (c.svcd ? "s" : "v");
        const std::string cue = WriteDisc(scratch, disc, *track, c.trackStart);
        const std::string info = RunTool("cd '" + scratch.Root() + "' && vcd-info -B --cue-file '" + disc + ".cue'");
        for (const std::string& text : c.expected)
            EXPECT_NE(info.find(text), std::string::npos) << text << "\n" << info;
        EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
        EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
        if (c.trackStart != 750 || !HaveTool("vcdxrip"))
            continue;
        // vcdxrip's description of the disc.
        const std::string xml = disc + ".xml";
        RunTool("cd '" + scratch.Root() + "' && vcdxrip --norip --cue-file '" + disc + ".cue' -o '" + xml + "'");
        const Bytes description = ReadWholeFile(scratch.Path(xml));
        const std::string text(description.begin(), description.end());
        for (const char* field : { "<album-id>MOVIE</album-id>", "<volume-count>2</volume-count>", "<volume-number>1</volume-number>",
                 "<volume-id>MOVIE</volume-id>", "<system-id>CD-RTOS CD-BRIDGE</system-id>", "src=\"avseq01.mpg\"" })
            EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
        EXPECT_NE(text.find(c.svcd ? "class=\"svcd\" version=\"1.0\"" : "class=\"vcd\" version=\"2.0\""), std::string::npos) << text;
    }
}
