// A pressed disc from a media descriptor and its data files: each way a
// descriptor can be wrong (it is outside input) is refused with its own
// message, before a disc file is left behind; the crafted descriptors the
// rows spoil import when left as they are.
#include "DriveHarness.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "sorvanvr/DiscTransfer.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

// Stores the low n bytes of v at offset at, least significant byte first. The builders lay out
// descriptors with it, and the table rows reuse it to overwrite single fields in a finished one.
// PutLe(b, 80, 4, 88) writes 58 00 00 00. Keep n at 8 or less: a larger one would shift a 64-bit
// value by its full width or more, which is undefined.
void PutLe(Bytes& b, size_t at, size_t n, uint64_t v)
{
    // Growth is zero-filled and the buffer is not shrunk here, so records can be written in
    // whatever order suits and the gaps between them read as zero.
    if (b.size() < at + n)
        b.resize(at + n, 0);
    for (size_t i = 0; i < n; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Copies the name with its terminating zero, hence the + 1 in both sizes. A row may put a longer
// name over the crafted one: "../d.xmf" needs 9 bytes where "d.xmf" took 6, and the buffer grows
// to hold it.
void PutName(Bytes& b, size_t at, const std::string& name)
{
    if (b.size() < at + name.size() + 1)
        b.resize(at + name.size() + 1, 0);
    std::memcpy(b.data() + at, name.c_str(), name.size() + 1);
}

// Offsets of the crafted descriptors' records.
constexpr size_t kSession = 88, kTrack = 112, kCdIndexes = 272, kCdFiles = 296, kCdName = 320;
// A DVD descriptor has one 80-byte track record, so its file record can start at 112 + 80 = 192,
// where a two-track CD descriptor has its second track.
constexpr size_t kDvdFiles = 192, kDvdName = 208;

// A CD descriptor: one session of one Mode 1 track of 300 sectors of 2448
// bytes in "d.xmf" (and, with two, a second track of 100 after it).
Bytes CdDescriptor(bool twoTracks = false)
{
    // Only the 88-byte header is allocated here; the session record starts right behind it, and
    // the writes below extend the buffer.
    Bytes b(88, 0);
    // Exactly the 16 characters of the signature, without the literal's terminator.
    std::memcpy(b.data(), "MEDIA DESCRIPTOR", 16);
    PutLe(b, 16, 1, 1);
    PutLe(b, 18, 1, 0x00);
    PutLe(b, 20, 2, 1);
    PutLe(b, 80, 4, kSession);
    // The session's lead-out, which has to agree with the end of the last track: 300 sectors, or
    // 300 + 100 with two tracks.
    PutLe(b, kSession + 4, 4, twoTracks ? 400 : 300);
    PutLe(b, kSession + 8, 2, 1);
    PutLe(b, kSession + 10, 1, twoTracks ? 2 : 1);
    PutLe(b, kSession + 20, 4, kTrack);
    for (int k = 0; k < (twoTracks ? 2 : 1); ++k) {
        // Track records are 80 bytes apart: 112 and 192, ending at 272 where the index blocks
        // begin.
        const size_t t = kTrack + 80 * size_t(k);
        PutLe(b, t + 0, 1, 0xEA);
        PutLe(b, t + 2, 1, 0x14);
        PutLe(b, t + 4, 1, uint64_t(k + 1));
        PutLe(b, t + 12, 4, kCdIndexes + 8 * size_t(k));
        PutLe(b, t + 16, 2, 2448);
        PutLe(b, t + 36, 4, k == 0 ? 0 : 300);
        // Where the track's data begins in the data file, in bytes. Both tracks share "d.xmf", so
        // the second starts after the first one's 300 sectors, at 300 * 2448 = 734400.
        PutLe(b, t + 40, 8, k == 0 ? 0 : 300ull * 2448);
        PutLe(b, t + 48, 4, 1);
        PutLe(b, t + 52, 4, kCdFiles);
    }
    // The Indexes blocks: pre-gap, then length.
    PutLe(b, kCdIndexes + 4, 4, 300);
    // Blocks are 8 bytes each, so the second track's length sits at 8 + 4. With one track no
    // record points at this block and it stays zero.
    PutLe(b, kCdIndexes + 12, 4, twoTracks ? 100 : 0);
    // The file record holds the offset of the name, not the name itself.
    PutLe(b, kCdFiles, 4, kCdName);
    PutName(b, kCdName, "d.xmf");
    return b;
}

// A DVD descriptor: one track of 16 sectors in "v.xmf".
Bytes DvdDescriptor()
{
    Bytes b(88, 0);
    std::memcpy(b.data(), "MEDIA DESCRIPTOR", 16);
    PutLe(b, 16, 1, 1);
    PutLe(b, 18, 1, 0x10);
    PutLe(b, 20, 2, 1);
    PutLe(b, 80, 4, kSession);
    PutLe(b, kSession + 20, 4, kTrack);
    PutLe(b, kTrack + 0, 1, 0x02);
    // In a DVD track this field is the sector count itself; in a CD track the same offset points
    // to an index block.
    PutLe(b, kTrack + 12, 4, 16);
    PutLe(b, kTrack + 16, 2, 2048);
    PutLe(b, kTrack + 48, 4, 1);
    PutLe(b, kTrack + 52, 4, kDvdFiles);
    PutLe(b, kDvdFiles, 4, kDvdName);
    PutName(b, kDvdName, "v.xmf");
    return b;
}

// One row of the table: a valid descriptor, one way to spoil it, and the text the refusal must
// contain.
struct ImportCase {
    const char* name;
    bool dvd;
    // Called without a check, and an empty std::function throws, so a row that changes nothing
    // here passes Keep.
    std::function<void(Bytes& descriptor, Profile& media)> spoil;
    const char* message;                                         // empty: the import works
    std::function<void(const std::string& dir)> files = nullptr; // changes to the data files
};

// Lets GoogleTest show a failing row by its name instead of dumping the struct's bytes. It is
// found through the type's namespace, so it must stay beside ImportCase.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class MediaDescriptorImport : public DriveTest, public ::testing::WithParamInterface<ImportCase> { };

TEST_P(MediaDescriptorImport, RefusesEachWrongDescriptorWithItsOwnMessage)
{
    const ImportCase& c = GetParam();
    const std::string dir = scratch.Root();
    // The row's name picks the layout: a CD row with "Overlap" in its name gets two tracks.
    // Renaming such a row would change what it tests.
    Bytes descriptor = c.dvd ? DvdDescriptor() : CdDescriptor(std::string(c.name).find("Overlap") != std::string::npos);
    Profile media = c.dvd ? Profile::DvdRom : Profile::CdRom;
    // Runs after the matching profile is chosen, so that a row can also swap the profile and ask
    // for the wrong medium.
    c.spoil(descriptor, media);
    const std::string xmd = Path("image.xmd");
    {
        std::ofstream out(xmd, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(descriptor.data()), std::streamsize(descriptor.size()));
    }
    {
        std::ofstream data(Path(c.dvd ? "v.xmf" : "d.xmf"), std::ios::binary | std::ios::trunc);
        // 400 sectors cover the two-track layout exactly and leave 100 spare with one track. The
        // DVD file holds exactly its track's 16.
        const Bytes sectors(c.dvd ? 16 * 2048 : 400 * 2448, 0x11);
        data.write(reinterpret_cast<const char*>(sectors.data()), std::streamsize(sectors.size()));
    }
    // Must follow the writing above, since the rows unlink or truncate files that have to exist by
    // then.
    if (c.files)
        c.files(dir);
    std::string err;
    const bool imported = sorvanvr::ImportMediaDescriptor(xmd, media, Path("disc.svd"), &err);
    // Rows that import end here; the checks below demand that no disc exists.
    if (!*c.message) {
        EXPECT_TRUE(imported) << err;
        return;
    }
    EXPECT_FALSE(imported);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(Path("disc.svd"))) << "nothing is left behind";
    // The staging file an import fills before the disc gets its name must be gone as well.
    EXPECT_FALSE(std::filesystem::exists(Path(".disc.svd.partial"))) << "nothing is left behind";
}

void Keep(Bytes&, Profile&) { }

// The AsCrafted rows show that the unspoiled layouts import, so a refusal elsewhere comes from the
// row's own change. Values sit just past a limit where they can: a second track at 299 starts
// inside the first, which covers 0 to 299; 15 * 2048 + 1000 bytes is no whole number of sectors;
// TooLarge is one byte over 64 MiB. The start 449800 puts the track's end at 450100. Row names
// become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Descriptors, MediaDescriptorImport,
    ::testing::Values(ImportCase { "CdAsCrafted", false, Keep, "" },
        ImportCase { "CdOverlapAsCraftedWithTwoTracks", false, [](Bytes& b, Profile&) { PutLe(b, kTrack + 80 + 36, 4, 300); }, "" },
        ImportCase { "DvdAsCrafted", true, Keep, "" },
        ImportCase { "NotADescriptor", false, [](Bytes& b, Profile&) { b[0] = 'X'; }, "is not a media descriptor file" },
        ImportCase { "ShorterThanAHeader", false, [](Bytes& b, Profile&) { b.resize(60); }, "is not a media descriptor file" },
        ImportCase { "UnknownMediumType", false, [](Bytes& b, Profile&) { b[18] = 0x05; }, "unknown medium type 5" },
        ImportCase { "CdImportedAsADvd", false, [](Bytes&, Profile& m) { m = Profile::DvdRom; }, "describes a CD: use --media cd-rom" },
        ImportCase { "DvdImportedAsACd", true, [](Bytes&, Profile& m) { m = Profile::CdRom; }, "describes a DVD: use --media dvd-rom" },
        ImportCase { "NoSessions", false, [](Bytes& b, Profile&) { PutLe(b, 20, 2, 0); }, "the session descriptors lie outside the file" },
        ImportCase { "SessionsPastTheEnd", false, [](Bytes& b, Profile&) { PutLe(b, 80, 4, 100000); },
            "the session descriptors lie outside the file" },
        ImportCase { "TracksPastTheEnd", false, [](Bytes& b, Profile&) { PutLe(b, kSession + 20, 4, 5000); },
            "the track descriptors of session 1 lie outside the file" },
        ImportCase { "SectorsOfAnotherSize", false, [](Bytes& b, Profile&) { PutLe(b, kTrack + 16, 2, 2352); },
            "track 1 is not one file of 2448-byte sectors" },
        ImportCase { "TwoDataFiles", false, [](Bytes& b, Profile&) { PutLe(b, kTrack + 48, 4, 2); },
            "track 1 is not one file of 2448-byte sectors" },
        ImportCase {
            "IndexesPastTheEnd", false, [](Bytes& b, Profile&) { PutLe(b, kTrack + 12, 4, 99999); }, "track 1 points outside the file" },
        ImportCase { "FileDescriptorPastTheEnd", false, [](Bytes& b, Profile&) { PutLe(b, kTrack + 52, 4, 99999); },
            "track 1 points outside the file" },
        ImportCase { "DataFileOutsideTheFolder", false, [](Bytes& b, Profile&) { PutName(b, kCdName, "../d.xmf"); },
            "track 1 names no plain data file" },
        ImportCase { "TrackOfNoSectors", false, [](Bytes& b, Profile&) { PutLe(b, kCdIndexes + 4, 4, 0); }, "track 1 does not fit a CD" },
        ImportCase {
            "TrackPastTheLargestCd", false, [](Bytes& b, Profile&) { PutLe(b, kTrack + 36, 4, 449800); }, "track 1 does not fit a CD" },
        ImportCase { "NoTracks", false, [](Bytes& b, Profile&) { b[kTrack] = 0; }, "no tracks" },
        ImportCase { "TracksOverlap", false, [](Bytes& b, Profile&) { PutLe(b, kTrack + 80 + 36, 4, 299); }, "tracks 1 and 2 overlap" },
        ImportCase { "LeadOutBeforeTheTrackEnds", false, [](Bytes& b, Profile&) { PutLe(b, kSession + 4, 4, 100); },
            "the lead-out does not follow the last track" },
        ImportCase { "DataFileMissing", false, Keep, "cannot open", [](const std::string& dir) { ::unlink((dir + "/d.xmf").c_str()); } },
        ImportCase { "DataFileShort", false, Keep, "ends inside track 1",
            [](const std::string& dir) { ::truncate((dir + "/d.xmf").c_str(), 200 * 2448); } },
        ImportCase { "DvdSessionPastTheEnd", true, [](Bytes& b, Profile&) { PutLe(b, 80, 4, 99999); },
            "the session descriptor lies outside the file" },
        ImportCase { "DvdTrackPastTheEnd", true, [](Bytes& b, Profile&) { PutLe(b, kSession + 20, 4, 99999); },
            "the track descriptor lies outside the file" },
        ImportCase { "DvdSectorsOfAnotherSize", true, [](Bytes& b, Profile&) { PutLe(b, kTrack + 16, 2, 2352); },
            "the track is not a DVD track of 2048-byte sectors" },
        ImportCase { "DvdTrackOfNoSectors", true, [](Bytes& b, Profile&) { PutLe(b, kTrack + 12, 4, 0); },
            "the track is not a DVD track of 2048-byte sectors" },
        ImportCase {
            "DvdNoDataFiles", true, [](Bytes& b, Profile&) { PutLe(b, kTrack + 48, 4, 0); }, "the file descriptors lie outside the file" },
        ImportCase { "DvdFileDescriptorsPastTheEnd", true, [](Bytes& b, Profile&) { PutLe(b, kTrack + 52, 4, 99999); },
            "the file descriptors lie outside the file" },
        ImportCase {
            "DvdDataFileInAFolder", true, [](Bytes& b, Profile&) { PutName(b, kDvdName, "a/v.xmf"); }, "data file 0 has no plain name" },
        ImportCase { "DvdPartOfHalfSectors", true, Keep, "as a part of 2048-byte sectors",
            [](const std::string& dir) { ::truncate((dir + "/v.xmf").c_str(), 15 * 2048 + 1000); } },
        ImportCase { "DvdPartsShorterThanTheTrack", true, [](Bytes& b, Profile&) { PutLe(b, kTrack + 12, 4, 17); },
            "the data files hold 16 sectors, the track 17" },
        ImportCase { "TooLarge", false, [](Bytes& b, Profile&) { b.resize((64u << 20) + 1, 0); }, "is too large for a media descriptor" }),
    [](const ::testing::TestParamInfo<ImportCase>& i) { return std::string(i.param.name); });

} // namespace
