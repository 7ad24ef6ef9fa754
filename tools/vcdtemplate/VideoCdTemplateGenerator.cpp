// Writes the data track templates of a Video CD 2.0 ("VCD.ISO") and of a
// Super Video CD 1.0 ("SVCD.ISO"): 598 sectors of 2048 bytes each, an ISO
// 9660 file system with the control files the two formats require, laid
// out so that the library's data track classes can patch them in place:
//
//   sector 16        primary volume descriptor ("CD-XA001" at byte 1024)
//   sector 17        volume descriptor set terminator
//   sector 18..      root directory, then its subdirectories in name order,
//                    then the type L and type M path tables
//   sector 150       INFO.VCD / INFO.SVD
//   sector 151       ENTRIES.VCD / ENTRIES.SVD (one entry: the movie)
//   sector 211       TRACKS.SVD (Super Video CD only)
//   sector 212       SEARCH.DAT (Super Video CD only, no scan points)
//
//   Video CD:        / CDI EXT MPEGAV VCD; MPEGAV (sector 21) holds
//                    AVSEQ01.DAT, its record at byte 96 of the sector
//   Super Video CD:  / EXT MPEG2 SVCD; MPEG2 (sector 20) holds AVSEQ01.MPG,
//                    its record at byte 96
//
// The MPEG file's record states the track written by session-at-once: the
// data track at LBA 0..597, the MPEG track after a pre-gap of 152 sectors
// at LBA 750, and its movie after 30 filler units, at LBA 780, where the
// entry point is. Every directory record carries the CD-ROM XA system use
// field; the MPEG file is marked Mode 2 Form 2, file number 1, as the
// sub-headers of its sectors are.
//
//   sorvan_vcdtemplate vcd|svcd OUTPUT

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t SectorSize = 2048;
constexpr size_t TemplateSectors = 598;
constexpr uint32_t MpegTrackStart = 750; // LBA of the MPEG track (session-at-once)
constexpr uint32_t FillerUnits = 30;     // before the movie and after it
constexpr uint32_t TracksSector = 211;
constexpr uint32_t SearchSector = 212;

// XA attributes: owner/group/world read and execute, and the kind.
constexpr uint16_t XaDirectory = 0x8D55;
constexpr uint16_t XaForm1File = 0x0D55;
constexpr uint16_t XaForm2File = 0x1555;

// One fixed recording time, so that every build writes the same bytes:
// 2000-01-01 00:00:00 UTC.
const uint8_t RecordingTime[7] = { 100, 1, 1, 0, 0, 0, 0 };
const char VolumeTime[] = "2000010100000000";

using Image = std::vector<uint8_t>;

uint8_t* At(Image& image, uint32_t sector, size_t offset = 0) { return image.data() + sector * SectorSize + offset; }

void Le16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Be16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void Le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void Be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * (3 - i)));
}
void Both16(uint8_t* p, uint16_t v)
{
    Le16(p, v);
    Be16(p + 2, v);
}
void Both32(uint8_t* p, uint32_t v)
{
    Le32(p, v);
    Be32(p + 4, v);
}
// A text field padded with spaces.
void Text(uint8_t* p, size_t size, const char* text)
{
    memset(p, ' ', size);
    memcpy(p, text, std::min(size, strlen(text)));
}
uint8_t Bcd(uint32_t v) { return uint8_t((v / 10 % 10) * 16 + v % 10); }
// Minute, second and frame in BCD of an LBA, counted from 00:02:00.
void Msf(uint8_t* p, uint32_t lba)
{
    const uint32_t frames = lba + 150;
    p[0] = Bcd(frames / 4500);
    p[1] = Bcd(frames / 75 % 60);
    p[2] = Bcd(frames % 75);
}

struct Entry {
    std::string name; // ISO 9660 identifier ("\0" and "\1" for . and ..)
    uint32_t extent;
    uint32_t size;
    bool directory;
    uint16_t xaAttributes;
    uint8_t xaFileNumber;
};

size_t RecordLength(const Entry& e)
{
    const size_t n = e.name.size();
    return 33 + n + (n % 2 == 0 ? 1 : 0) + 14;
}

// Writes a directory record with its XA system use field; returns its length.
size_t WriteRecord(uint8_t* p, const Entry& e)
{
    const size_t length = RecordLength(e);
    memset(p, 0, length);
    p[0] = uint8_t(length);
    Both32(p + 2, e.extent);
    Both32(p + 10, e.size);
    memcpy(p + 18, RecordingTime, 7);
    p[25] = e.directory ? 0x02 : 0x00;
    Both16(p + 28, 1);
    p[32] = uint8_t(e.name.size());
    memcpy(p + 33, e.name.data(), e.name.size());
    uint8_t* xa = p + length - 14;
    Be16(xa + 4, e.xaAttributes);
    xa[6] = 'X';
    xa[7] = 'A';
    xa[8] = e.xaFileNumber;
    return length;
}

struct Directory {
    std::string name; // empty for the root
    uint32_t sector;
    std::vector<Entry> files; // in name order
};

Entry DirectoryEntry(const std::string& name, uint32_t sector) { return { name, sector, SectorSize, true, XaDirectory, 0 }; }

void WriteDirectory(Image& image, const Directory& dir, uint32_t rootSector, const std::vector<Directory>& subdirectories)
{
    uint8_t* p = At(image, dir.sector);
    size_t at = 0;
    at += WriteRecord(p + at, DirectoryEntry(std::string(1, '\0'), dir.sector));
    at += WriteRecord(p + at, DirectoryEntry(std::string(1, '\1'), rootSector));
    for (const Directory& sub : subdirectories)
        at += WriteRecord(p + at, DirectoryEntry(sub.name, sub.sector));
    for (const Entry& file : dir.files)
        at += WriteRecord(p + at, file);
}

// The path table of the root and its subdirectories, either byte order.
std::vector<uint8_t> PathTable(uint32_t rootSector, const std::vector<Directory>& subdirectories, bool bigEndian)
{
    std::vector<uint8_t> table;
    auto add = [&](const std::string& name, uint32_t sector) {
        const size_t at = table.size();
        table.resize(at + 8 + name.size() + name.size() % 2, 0);
        table[at] = uint8_t(name.size());
        if (bigEndian) {
            Be32(&table[at + 2], sector);
            Be16(&table[at + 6], 1);
        } else {
            Le32(&table[at + 2], sector);
            Le16(&table[at + 6], 1);
        }
        memcpy(&table[at + 8], name.data(), name.size());
    };
    add(std::string(1, '\0'), rootSector);
    for (const Directory& sub : subdirectories)
        add(sub.name, sub.sector);
    return table;
}

void WritePrimaryVolumeDescriptor(
    Image& image, const char* volume, uint32_t pathTableSize, uint32_t lSector, uint32_t mSector, uint32_t rootSector)
{
    uint8_t* p = At(image, 16);
    p[0] = 1;
    memcpy(p + 1, "CD001", 5);
    p[6] = 1;
    Text(p + 8, 32, "CD-RTOS CD-BRIDGE");
    Text(p + 40, 32, volume);
    Both32(p + 80, TemplateSectors);
    Both16(p + 120, 1);
    Both16(p + 124, 1);
    Both16(p + 128, SectorSize);
    Both32(p + 132, pathTableSize);
    Le32(p + 140, lSector);
    Be32(p + 148, mSector);
    // The root's record in the descriptor has no system use field.
    uint8_t* root = p + 156;
    root[0] = 34;
    Both32(root + 2, rootSector);
    Both32(root + 10, SectorSize);
    memcpy(root + 18, RecordingTime, 7);
    root[25] = 0x02;
    Both16(root + 28, 1);
    root[32] = 1;
    Text(p + 190, 128, volume);
    Text(p + 318, 128, "");
    Text(p + 446, 128, "SORVAN");
    Text(p + 574, 128, "");
    Text(p + 702, 37, "");
    Text(p + 739, 37, "");
    Text(p + 776, 37, "");
    memcpy(p + 813, VolumeTime, 16);
    memcpy(p + 830, VolumeTime, 16);
    memset(p + 847, '0', 16);
    memset(p + 864, '0', 16);
    p[881] = 1;
    memcpy(p + 1024, "CD-XA001", 8);

    uint8_t* t = At(image, 17);
    t[0] = 0xFF;
    memcpy(t + 1, "CD001", 5);
    t[6] = 1;
}

// The disc information record: format, version, album and volume numbering;
// no PBC, no segments.
void WriteInfo(Image& image, const char* id, uint8_t version)
{
    uint8_t* p = At(image, 150);
    memcpy(p, id, 8);
    p[8] = version;
    p[9] = 0;             // system profile tag
    Text(p + 10, 16, ""); // album identifier
    Be16(p + 26, 1);      // volume count
    Be16(p + 28, 1);      // volume number
}

// One entry point: the first sector of the movie in track 2.
void WriteEntries(Image& image, const char* id, uint8_t version)
{
    uint8_t* p = At(image, 151);
    memcpy(p, id, 8);
    p[8] = version;
    p[9] = 0;
    Be16(p + 10, 1);
    p[12] = Bcd(2);
    Msf(p + 13, MpegTrackStart + FillerUnits);
}

Image Build(bool super)
{
    Image image(TemplateSectors * SectorSize, 0);
    const uint32_t rootSector = 18;
    const uint32_t emptyMovieSize = 2 * FillerUnits * SectorSize;

    std::vector<Directory> subdirectories;
    if (super) {
        subdirectories = {
            { "EXT", 19, {} },
            { "MPEG2", 20, { { "AVSEQ01.MPG;1", MpegTrackStart, emptyMovieSize, false, XaForm2File, 1 } } },
            { "SVCD", 21,
                { { "ENTRIES.SVD;1", 151, SectorSize, false, XaForm1File, 0 }, { "INFO.SVD;1", 150, SectorSize, false, XaForm1File, 0 },
                    { "SEARCH.DAT;1", SearchSector, 13, false, XaForm1File, 0 },
                    { "TRACKS.SVD;1", TracksSector, SectorSize, false, XaForm1File, 0 } } },
        };
    } else {
        subdirectories = {
            { "CDI", 19, {} },
            { "EXT", 20, {} },
            { "MPEGAV", 21, { { "AVSEQ01.DAT;1", MpegTrackStart, emptyMovieSize, false, XaForm2File, 1 } } },
            { "VCD", 22,
                { { "ENTRIES.VCD;1", 151, SectorSize, false, XaForm1File, 0 }, { "INFO.VCD;1", 150, SectorSize, false, XaForm1File, 0 } } },
        };
    }
    const uint32_t lSector = subdirectories.back().sector + 1;
    const uint32_t mSector = lSector + 1;

    WriteDirectory(image, { "", rootSector, {} }, rootSector, subdirectories);
    for (const Directory& sub : subdirectories)
        WriteDirectory(image, sub, rootSector, {});
    const std::vector<uint8_t> l = PathTable(rootSector, subdirectories, false);
    const std::vector<uint8_t> m = PathTable(rootSector, subdirectories, true);
    memcpy(At(image, lSector), l.data(), l.size());
    memcpy(At(image, mSector), m.data(), m.size());
    WritePrimaryVolumeDescriptor(image, super ? "SUPERVCD" : "VIDEOCD", uint32_t(l.size()), lSector, mSector, rootSector);

    if (super) {
        WriteInfo(image, "SUPERVCD", 1);
        WriteEntries(image, "ENTRYVCD", 1);
        // One MPEG track; its playing time and its content: one MPEG audio
        // stream, NTSC video (as the PAL flag of INFO.SVD, clear), both set
        // per disc.
        uint8_t* t = At(image, TracksSector);
        memcpy(t, "TRACKSVD", 8);
        t[8] = 1;
        t[10] = 1;
        t[14] = 0x01 | (3 << 2);
        // The scan point table header: no points, 0.5 s apart.
        uint8_t* s = At(image, SearchSector);
        memcpy(s, "SEARCHSV", 8);
        s[8] = 1;
        Be16(s + 10, 0);
        s[12] = 1;
    } else {
        WriteInfo(image, "VIDEO_CD", 2);
        WriteEntries(image, "ENTRYVCD", 2);
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "vcd") != 0 && strcmp(argv[1], "svcd") != 0)) {
        fprintf(stderr, "usage: %s vcd|svcd OUTPUT\n", argv[0]);
        return 2;
    }
    const Image image = Build(strcmp(argv[1], "svcd") == 0);
    // Written beside the output and renamed: a stopped build leaves no
    // short template behind.
    const std::string partial = std::string(argv[2]) + ".part";
    FILE* f = fopen(partial.c_str(), "wb");
    if (!f || fwrite(image.data(), 1, image.size(), f) != image.size() || fclose(f) != 0) {
        fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], partial.c_str(), strerror(errno));
        return 1;
    }
#if defined(_WIN32)
    // rename() does not replace a file there: the old template goes first.
    remove(argv[2]);
#endif
    if (rename(partial.c_str(), argv[2]) != 0) {
        fprintf(stderr, "%s: cannot rename %s to %s: %s\n", argv[0], partial.c_str(), argv[2], strerror(errno));
        return 1;
    }
    return 0;
}
