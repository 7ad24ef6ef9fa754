#pragma once
// The media the recorder models, by MMC profile number.

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanvr {

enum class Profile : uint16_t {
    None = 0x0000,
    CdRom = 0x0008,
    CdR = 0x0009,
    CdRw = 0x000A,
    DvdRom = 0x0010,
    DvdR = 0x0011,
    DvdRam = 0x0012,
    DvdRwRestricted = 0x0013,
    DvdRwSequential = 0x0014,
    DvdPlusRw = 0x001A,
    DvdPlusR = 0x001B,
    DdcdRom = 0x0020,
    DdcdR = 0x0021,
    DdcdRw = 0x0022,
};

bool IsCd(Profile p); // CD family (including double-density CD)
bool IsDvd(Profile p);
bool IsRecordable(Profile p);     // anything the recorder can write to
bool IsErasable(Profile p);       // CD-RW and DVD-RW: BLANK applies
bool IsRandomWritable(Profile p); // DVD+RW, DVD-RAM, DVD-RW restricted overwrite
bool IsPressed(Profile p);        // CD-ROM, DVD-ROM, DDCD-ROM

// Default capacity in blocks: a 74-minute CD (333,000 blocks), a 4.7 GB DVD
// (2,295,104 blocks).
int32_t DefaultCapacity(Profile p);

// The most blocks a disc of this medium can hold: a CD's addresses end at
// 99:59:74; DVDs are held to 100,000,000 blocks.
int32_t MaximumCapacity(Profile p);

// "cd-r", "dvd+rw" ... as the CLI and the drive names spell them.
// The write speed a blank of this kind is rated for, in kB/s (CD-R 40x,
// CD-RW 10x, DVD-R and DVD+R 16x, DVD-RW 6x, DVD+RW 8x, DVD-RAM 5x); 0 for
// what cannot be written.
uint32_t RatedWriteSpeedKBps(Profile p);

std::string MediaName(Profile p);
std::optional<Profile> ParseMediaName(const std::string& name);

} // namespace sorvanvr
