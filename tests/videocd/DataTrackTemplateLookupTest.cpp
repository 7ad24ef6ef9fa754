// Where a data track finds its template: the current directory first, then
// the library's data folders; a place without the file is passed over, a
// file that is there but cannot be read is not; the failure of a template
// found nowhere says where it was looked for.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DataTrackTestSupport.h"
#include "videocd/CSorvan_VCDDATATrack.h"
#include "videocd/VideoCdTemplate.h"

using namespace vcdtest;

namespace {

class TemplateLookup : public ::testing::Test {
protected:
    TemplateLookup()
        : mpeg(scratch.WriteMpeg("m.mpg", 10 * 2324))
    {
        std::filesystem::create_directory(scratch.Path("cwd"));
    }
    ScratchDir scratch;
    std::string mpeg;
};

} // namespace

TEST_F(TemplateLookup, TemplateFoundNowhereFailsWithTheDiskLinkAndThePlacesTried)
{
    WorkingDirectory here(scratch.Path("cwd"));
    const std::vector<std::string> places = sorvan::videocd::TemplatePlaces("NOSUCH.ISO");
    ASSERT_GE(places.size(), 3u);
    EXPECT_EQ(places.front(), "NOSUCH.ISO");
    EXPECT_NE(std::find(places.begin(), places.end(), GeneratedTemplate("NOSUCH.ISO")), places.end());

    const CaughtFailure f = Catch([&] { CSorvan_VCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, "NOSUCH.ISO", VcdRecord); });
    ASSERT_TRUE(f.thrown);
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.extra, 2u);
    EXPECT_EQ(
        f.text.rfind("CSorvan_DiskFile::CSorvan_DiskFile(): CreateFile( 'NOSUCH.ISO' ) failed, status 2!!! Tried: 'NOSUCH.ISO'", 0), 0u)
        << f.text;
    for (const std::string& place : places)
        EXPECT_NE(f.text.find("'" + place + "'"), std::string::npos) << place << " in " << f.text;
    EXPECT_EQ(f.text.substr(f.text.size() - 3), "!!!");
}

TEST_F(TemplateLookup, CurrentDirectoryComesBeforeTheDataFolders)
{
    WorkingDirectory here(scratch.Path("cwd"));
    const Bytes mine = Pattern(ImageSize, 4);
    scratch.Write("cwd/VCD.ISO", mine);
    {
        CSorvan_VCDDATATrack track(mpeg.c_str(), "MOVIE", 1, 1, "VCD.ISO", VcdRecord);
        EXPECT_EQ(Slice(track.GetImage(), 2048), Slice(mine.data(), 2048));
        EXPECT_EQ(Slice(track.GetImage() + 21 * 2048, 96), Slice(mine.data() + 21 * 2048, 96));
    }
    // Without one here, the build's own.
    std::filesystem::remove(scratch.Path("cwd/VCD.ISO"));
    const Bytes built = ReadWholeFile(GeneratedTemplate("VCD.ISO"));
    ASSERT_EQ(built.size(), ImageSize);
    CSorvan_VCDDATATrack track(mpeg.c_str(), "MOVIE", 1, 1, "VCD.ISO", VcdRecord);
    EXPECT_EQ(Slice(track.GetImage() + 21 * 2048, 96), Slice(built.data() + 21 * 2048, 96));
}

TEST_F(TemplateLookup, NameWithAFolderIsTheOnlyPlace)
{
    const std::string path = scratch.Path("cwd/sub/VCD.ISO");
    EXPECT_EQ(sorvan::videocd::TemplatePlaces(path.c_str()), std::vector<std::string> { path });
    const CaughtFailure f = Catch([&] { CSorvan_VCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, path.c_str(), VcdRecord); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.text, "CSorvan_DiskFile::CSorvan_DiskFile(): CreateFile( '" + path + "' ) failed, status 2!!! Tried: '" + path + "'!!!");
}

TEST_F(TemplateLookup, TemplateThatCannotBeReadIsNotPassedOver)
{
    // A folder where the template should be: the user meant that one.
    WorkingDirectory here(scratch.Path("cwd"));
    std::filesystem::create_directory(scratch.Path("cwd/VCD.ISO"));
    const CaughtFailure f = Catch([&] { CSorvan_VCDDATATrack(mpeg.c_str(), "MOVIE", 1, 1, "VCD.ISO", VcdRecord); });
    ASSERT_TRUE(f.thrown);
    EXPECT_NE(f.status, EN_SUCCESS);
    EXPECT_EQ(f.text.find("Tried:"), std::string::npos) << f.text;
}
