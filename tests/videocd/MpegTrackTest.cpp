// The MPEG track of a Video CD as the recorder reads it: sizes, the filler
// units on both sides of the movie, the units in between, the 2336-byte
// presentation for session-at-once, and the session-at-once track list of
// a Video CD.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/CSorvan_Exception.h"
#include "videocd/CSorvan_MPEG12Track.h"
#include "videocd/CSorvan_MPEG12TrackEx.h"
#include "videocd/CSorvan_VideoCdBurn.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t Unit = 2332;
constexpr size_t Piece = 2324;
constexpr size_t Sector = 2336;
const Bytes FillerSubHeader = { 0x01, 0x00, 0x60, 0x00, 0x01, 0x00, 0x60, 0x00 };

class MpegTrack : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/sorvan-mpegtrack-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // count pieces: piece 0 an MPEG-1 pack followed by a video packet, the
    // others a pattern without start codes; then tail bytes that make no
    // whole piece.
    std::string WriteMpeg(size_t pieces, size_t tail = 0)
    {
        m_content.assign(pieces * Piece + tail, 0);
        uint32_t x = 12345;
        for (auto& b : m_content) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16) | 0x80;
        }
        if (pieces > 0) {
            const uint8_t lead[] = { 0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91, 0x00, 0x00, 0x01, 0xE0 };
            memcpy(m_content.data(), lead, sizeof(lead));
        }
        const std::string path = (m_dir / "movie.mpg").string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(m_content.data()), std::streamsize(m_content.size()));
        return path;
    }

    static uint64_t SizeOf(CSorvan_FileChain& track)
    {
        ULONGLONG size = 0;
        track.GetSizeInUCHARs(&size);
        return size;
    }

    // The whole stream, read in requests of the given size.
    static Bytes ReadAll(CSorvan_FileChain& track, size_t request)
    {
        const uint64_t size = SizeOf(track);
        Bytes all(size);
        for (uint64_t at = 0; at < size; at += request)
            track.Read(std::min<uint64_t>(request, size - at), all.data() + at);
        return all;
    }

    std::filesystem::path m_dir;
    Bytes m_content;
};

TEST_F(MpegTrack, HundredPiecesGiveHundredSixtyUnitsAndSectors)
{
    const std::string path = WriteMpeg(100);
    CSorvan_MPEG12Track plain(path.c_str());
    CSorvan_MPEG12TrackEx ex(path.c_str());
    EXPECT_EQ(SizeOf(plain), 160u * Unit);
    EXPECT_EQ(SizeOf(plain), 373120u);
    EXPECT_EQ(SizeOf(ex), 160u * Sector);
    EXPECT_EQ(SizeOf(ex), 373760u);
    EXPECT_EQ(plain.GetMovieUnits(), 100u);
}

TEST_F(MpegTrack, FillerUnitsAroundTheMovieUnits)
{
    // A tail shorter than a piece is never delivered.
    const std::string path = WriteMpeg(100, 1000);
    CSorvan_MPEG12Track track(path.c_str());
    ASSERT_EQ(SizeOf(track), 160u * Unit);
    // The writer's requests: 26 units at a time.
    const Bytes all = ReadAll(track, 26 * Unit);
    for (size_t unit : { size_t(0), size_t(29), size_t(130), size_t(159) }) {
        SCOPED_TRACE("filler unit " + std::to_string(unit));
        const uint8_t* u = all.data() + unit * Unit;
        EXPECT_EQ(Bytes(u, u + 8), FillerSubHeader);
        EXPECT_EQ(std::count(u + 8, u + Unit, 0), std::ptrdiff_t(Piece));
    }
    // Unit 31 is the file's first piece, under the subheader of its video
    // packet; every movie unit holds its piece.
    const uint8_t* first = all.data() + 30 * Unit;
    EXPECT_EQ(Bytes(first, first + 8), Bytes({ 0x01, 0x01, 0x62, 0x0F, 0x01, 0x01, 0x62, 0x0F }));
    for (size_t piece = 0; piece < 100; ++piece) {
        const uint8_t* u = all.data() + (30 + piece) * Unit;
        ASSERT_EQ(memcmp(u + 8, m_content.data() + piece * Piece, Piece), 0) << "piece " << piece;
    }
    // No pack starts in the other pieces.
    const uint8_t* second = all.data() + 31 * Unit;
    EXPECT_EQ(Bytes(second, second + 8), FillerSubHeader);
}

TEST_F(MpegTrack, ExSectorsAreTheUnitsWithRoomForTheEdc)
{
    const std::string path = WriteMpeg(100);
    CSorvan_MPEG12Track plain(path.c_str());
    CSorvan_MPEG12TrackEx ex(path.c_str());
    const Bytes units = ReadAll(plain, 26 * Unit);
    // More than one work buffer per request, and a remainder of a sector
    // that is ignored.
    Bytes sectors(160 * Sector, 0xEE);
    ex.Read(70 * Sector + 100, sectors.data());
    ex.Read(90 * Sector, sectors.data() + 70 * Sector);
    EXPECT_EQ(sectors[70 * Sector], 0x01) << "the remainder of the first request was not delivered";
    for (size_t i = 0; i < 160; ++i) {
        const uint8_t* s = sectors.data() + i * Sector;
        ASSERT_EQ(memcmp(s, units.data() + i * Unit, Unit), 0) << "sector " << i;
        ASSERT_EQ(Bytes(s + Unit, s + Sector), Bytes(4, 0)) << "sector " << i;
    }
}

TEST_F(MpegTrack, RewoundStreamReadsTheSameAgain)
{
    const std::string path = WriteMpeg(40);
    CSorvan_MPEG12Track track(path.c_str());
    const Bytes once = ReadAll(track, 26 * Unit);
    track.SeekToBegin();
    EXPECT_EQ(ReadAll(track, 13 * Unit), once);
}

TEST_F(MpegTrack, MissingFileFailsWithTheDiskLinksOwnFailure)
{
    const std::string path = (m_dir / "absent.mpg").string();
    for (bool ex : { false, true }) {
        CSorvan_Exception* failure = nullptr;
        try {
            std::unique_ptr<CSorvan_MPEG12Track> track(
                ex ? new CSorvan_MPEG12TrackEx(path.c_str()) : new CSorvan_MPEG12Track(path.c_str()));
        } catch (CSorvan_Exception* e) {
            failure = e;
        }
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->GetStatus(), EN_WIN32_ERROR);
        EXPECT_EQ(failure->m__ULONG_PTR__Extra, ULONG_PTR(ENOENT));
        EXPECT_NE(std::string(failure->GetText()).find("CSorvan_DiskFile::"), std::string::npos) << failure->GetText();
        delete failure;
    }
}

TEST(VideoCdSessionTrackList, TwoXaRecordsTheSecondWithTwoMoreSectorsOfPregap)
{
    auto list = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>();
    memset(list.get(), 0xA5, sizeof(*list));
    CSorvan_VideoCdBurn::FillSessionTrackList(list.get());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(list.get());
    // count 2, little-endian
    EXPECT_EQ(Bytes(bytes, bytes + 4), Bytes({ 2, 0, 0, 0 }));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        const uint8_t* r = bytes + 4 + 286 * k;
        EXPECT_EQ(r[0], 0);                                                           // audio
        EXPECT_EQ(r[1], 1);                                                           // XA
        EXPECT_EQ(Bytes(r + 6, r + 10), Bytes({ uint8_t(k == 1 ? 2 : 0), 0, 0, 0 })); // extra pre-gap
        EXPECT_EQ(Bytes(r + 10, r + 14), Bytes(4, 0));                                // post-gap
        EXPECT_EQ(r[14], 0);                                                          // no file name
    }
    // The rest of the list is zero.
    EXPECT_EQ(size_t(std::count(bytes + 4 + 2 * 286, bytes + sizeof(*list), 0)), sizeof(*list) - 4 - 2 * 286);
}

} // namespace
