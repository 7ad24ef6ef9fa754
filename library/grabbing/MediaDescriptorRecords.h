#pragma once
// The records of the media descriptor file (".xmd") that describes a grabbed
// disc image: its sessions, its tracks (every full-TOC entry of a CD), where
// each track's sectors lie in the data files, the data files' names and, for
// a DVD, the disc's physical structures.
//
// Every number is little-endian; the records follow each other without gaps
// and are zero-filled before their fields are set. Byte positions are given
// as BP(first, last), counted from 0.

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"
#include "scsi/UserBlockSize.h"

namespace sorvan {

inline constexpr char MediaDescriptorSignature[16] = { 'M', 'E', 'D', 'I', 'A', ' ', 'D', 'E', 'S', 'C', 'R', 'I', 'P', 'T', 'O', 'R' };
inline constexpr uint8_t MediumTypeCd = 0x00;
inline constexpr uint8_t MediumTypeDvd = 0x10;

// The file header, at offset 0.
struct MEDIA_DESCRIPTOR {
    char signature[16];           // BP(0, 15)   "MEDIA DESCRIPTOR", no terminator
    uint8_t version;              // BP(16)      1
    uint8_t revision;             // BP(17)      0
    uint8_t mediumType;           // BP(18)      00h CD, 10h DVD
    uint8_t reserved19;           // BP(19)
    LE16 sessions;                // BP(20, 21)  number of sessions
    uint8_t value22;              // BP(22)      2
    uint8_t reserved23[7];        // BP(23, 29)
    LE16 value30;                 // BP(30, 31)  0
    uint8_t reserved32[12];       // BP(32, 43)
    LE32 endOffset;               // BP(44, 47)  DVD: end of the file (set at the end of the grab)
    uint8_t reserved48[16];       // BP(48, 63)
    LE32 layerDescriptorOffset;   // BP(64, 67)  DVD: 88
    uint8_t reserved68[12];       // BP(68, 79)
    LE32 sessionDescriptorOffset; // BP(80, 83) 88 (CD), 88 + 4100 L (DVD)
    LE32 value84;                 // BP(84, 87)  0
};
static_assert(sizeof(MEDIA_DESCRIPTOR) == 88);
static_assert(offsetof(MEDIA_DESCRIPTOR, sessions) == 20);
static_assert(offsetof(MEDIA_DESCRIPTOR, value30) == 30);
static_assert(offsetof(MEDIA_DESCRIPTOR, endOffset) == 44);
static_assert(offsetof(MEDIA_DESCRIPTOR, layerDescriptorOffset) == 64);
static_assert(offsetof(MEDIA_DESCRIPTOR, sessionDescriptorOffset) == 80);

// One per session, session 1 first.
struct SESSION_DESCRIPTOR {
    LE32 firstLba;              // BP(0, 3)    signed: first LBA (-150 for the disc's first track)
    LE32 endLba;                // BP(4, 7)    signed: last LBA of the last track + 1
    LE16 sessionNumber;         // BP(8, 9)
    uint8_t trackDescriptors;   // BP(10)      TRACK_DESCRIPTORs of the session
    uint8_t value11;            // BP(11)      3
    LE16 firstTrack;            // BP(12, 13)
    LE16 lastTrack;             // BP(14, 15)
    LE32 value16;               // BP(16, 19)  0
    LE32 trackDescriptorOffset; // BP(20, 23)  offset of the session's first TRACK_DESCRIPTOR
};
static_assert(sizeof(SESSION_DESCRIPTOR) == 24);
static_assert(offsetof(SESSION_DESCRIPTOR, trackDescriptors) == 10);
static_assert(offsetof(SESSION_DESCRIPTOR, trackDescriptorOffset) == 20);

// Track modes of a CD track entry: bits 3, 5, 6 and 7 set, the low three
// bits the mode code.
inline constexpr uint8_t TrackModeAudio = 0xE9;
inline constexpr uint8_t TrackModeMode1 = 0xEA;
inline constexpr uint8_t TrackModeMode2Form1 = 0xEC;
inline constexpr uint8_t TrackModeOtherData = 0xED;
inline constexpr uint8_t TrackModeDvd = 0x02;
inline constexpr uint8_t SubChannelInterleaved96 = 0x08;

// One per full-TOC descriptor (CD), or the one track of a DVD.
struct TRACK_DESCRIPTOR {
    uint8_t mode;              // BP(0)       E9h/EAh/ECh/EDh (CD track), 02h (DVD), 0 (non-track)
    uint8_t subChannel;        // BP(1)       08h: 96 interleaved P-W bytes after each sector
    uint8_t adrControl;        // BP(2)       full-TOC descriptor bytes 1-10 from here
    uint8_t tno;               // BP(3)
    uint8_t point;             // BP(4)
    uint8_t min;               // BP(5)
    uint8_t sec;               // BP(6)
    uint8_t frame;             // BP(7)
    uint8_t zero;              // BP(8)
    uint8_t pmin;              // BP(9)
    uint8_t psec;              // BP(10)
    uint8_t pframe;            // BP(11)
    LE32 indexesOffset;        // BP(12, 15)  CD: offset of the Indexes block; DVD: number of sectors
    LE16 sectorSize;           // BP(16, 17)  2448 (CD), 2048 (DVD)
    uint8_t value18;           // BP(18)      2 (CD track entry)
    uint8_t reserved19[17];    // BP(19, 35)
    LE32 firstLba;             // BP(36, 39)  signed
    LE64 dataOffset;           // BP(40, 47)  byte offset of the track in the data file(s)
    LE32 dataFiles;            // BP(48, 51)  number of data files
    LE32 fileDescriptorOffset; // BP(52, 55)  offset of the (first) FILE_DESCRIPTOR
    uint8_t reserved56[24];    // BP(56, 79)
};
static_assert(sizeof(TRACK_DESCRIPTOR) == 80);
static_assert(offsetof(TRACK_DESCRIPTOR, adrControl) == 2);
static_assert(offsetof(TRACK_DESCRIPTOR, pframe) == 11);
static_assert(offsetof(TRACK_DESCRIPTOR, indexesOffset) == 12);
static_assert(offsetof(TRACK_DESCRIPTOR, sectorSize) == 16);
static_assert(offsetof(TRACK_DESCRIPTOR, firstLba) == 36);
static_assert(offsetof(TRACK_DESCRIPTOR, dataOffset) == 40);
static_assert(offsetof(TRACK_DESCRIPTOR, dataFiles) == 48);
static_assert(offsetof(TRACK_DESCRIPTOR, fileDescriptorOffset) == 52);

// One per CD track, in record order.
struct Indexes {
    LE32 pregap; // BP(0, 3)    150 for the first track of the record, else 0
    LE32 length; // BP(4, 7)    last LBA - first LBA + 1
};
static_assert(sizeof(Indexes) == 8);

// One per CD track, or one per DVD data file.
struct FILE_DESCRIPTOR {
    LE32 nameOffset; // BP(0, 3)    offset of the data file's name
    LE32 value4;     // BP(4, 7)    0
    LE32 sectors;    // BP(8, 11)   CD: the track's length; DVD: 0
    LE32 value12;    // BP(12, 15)  0
};
static_assert(sizeof(FILE_DESCRIPTOR) == 16);

// One per DVD layer: the copyright bytes, the disc manufacturing information
// and the physical format information with the fields carried over.
struct LAYER_DESCRIPTOR {
    uint8_t copyrightProtection; // BP(0)       READ DVD STRUCTURE 01h byte 4
    uint8_t regionManagement;    // BP(1)       01h byte 5
    uint8_t reserved2[2];        // BP(2, 3)
    uint8_t manufacturing[2048]; // BP(4, 2051) 04h bytes 4-2051
    uint8_t bookType;            // BP(2052)    00h byte 4 (book type, part version)
    uint8_t discSize;            // BP(2053)    00h byte 5 (disc size, maximum rate)
    uint8_t layers;              // BP(2054)    00h byte 6, bit 7 cleared
    uint8_t density;             // BP(2055)    00h byte 7
    uint8_t reserved2056;        // BP(2056)
    uint8_t dataStart[3];        // BP(2057, 2059) 00h bytes 9-11
    uint8_t reserved2060;        // BP(2060)
    uint8_t dataEnd[3];          // BP(2061, 2063) 00h bytes 13-15
    uint8_t reserved2064;        // BP(2064)
    uint8_t layer0End[3];        // BP(2065, 2067) 00h bytes 17-19
    uint8_t bca;                 // BP(2068)    bit 7: 00h byte 20 bit 7
    uint8_t reserved2069[2031];  // BP(2069, 4099)
};
static_assert(sizeof(LAYER_DESCRIPTOR) == 4100);
static_assert(offsetof(LAYER_DESCRIPTOR, manufacturing) == 4);
static_assert(offsetof(LAYER_DESCRIPTOR, bookType) == 2052);
static_assert(offsetof(LAYER_DESCRIPTOR, dataStart) == 2057);
static_assert(offsetof(LAYER_DESCRIPTOR, layer0End) == 2065);
static_assert(offsetof(LAYER_DESCRIPTOR, bca) == 2068);

// Sizes of a CD raw sector in the data file and of a DVD one.
inline constexpr uint32_t RawSectorInFile = 2448;

} // namespace sorvan
