/*
 * Answers questions about a medium from its Profile: its family, how it can be written, its size
 * in blocks, its write speed and its name. IsDvd and IsRecordable are defined by exclusion, so a
 * new profile missing from the CD and pressed lists counts as a recordable DVD. One table serves
 * both directions of the name conversion.
 */
#include "sorvanvr/Media.h"

namespace sorvanvr {

namespace {
    struct MediaEntry {
        Profile profile;
        const char* name;
    };
    constexpr MediaEntry kMedia[] = {
        { Profile::None, "none" },
        { Profile::CdRom, "cd-rom" },
        { Profile::CdR, "cd-r" },
        { Profile::CdRw, "cd-rw" },
        { Profile::DvdRom, "dvd-rom" },
        { Profile::DvdR, "dvd-r" },
        { Profile::DvdRam, "dvd-ram" },
        { Profile::DvdRwRestricted, "dvd-rw-ro" },
        { Profile::DvdRwSequential, "dvd-rw" },
        { Profile::DvdPlusRw, "dvd+rw" },
        { Profile::DvdPlusR, "dvd+r" },
        { Profile::DdcdRom, "ddcd-rom" },
        { Profile::DdcdR, "ddcd-r" },
        { Profile::DdcdRw, "ddcd-rw" },
    };
} // namespace

bool IsCd(Profile p)
{
    switch (p) {
    case Profile::CdRom:
    case Profile::CdR:
    case Profile::CdRw:
    case Profile::DdcdRom:
    case Profile::DdcdR:
    case Profile::DdcdRw:
        return true;
    default:
        return false;
    }
}

bool IsDvd(Profile p) { return p != Profile::None && !IsCd(p); }

bool IsPressed(Profile p) { return p == Profile::CdRom || p == Profile::DvdRom || p == Profile::DdcdRom; }

bool IsRecordable(Profile p) { return p != Profile::None && !IsPressed(p); }

// DVD+RW and DVD-RAM are left out: they are overwritten in place and belong to IsRandomWritable.
// DvdRwRestricted is in both.
bool IsErasable(Profile p)
{
    return p == Profile::CdRw || p == Profile::DdcdRw || p == Profile::DvdRwSequential || p == Profile::DvdRwRestricted;
}

bool IsRandomWritable(Profile p) { return p == Profile::DvdPlusRw || p == Profile::DvdRam || p == Profile::DvdRwRestricted; }

int32_t DefaultCapacity(Profile p)
{
    if (p == Profile::None)
        return 0;
    // In blocks; for a CD, 74 minutes x 60 seconds x 75 blocks = 333000.
    return IsCd(p) ? 333000 : 2295104;
}

// For a CD, 100 minutes of addresses (450000) less the 150 blocks before LBA 0.
int32_t MaximumCapacity(Profile p) { return IsCd(p) ? 449850 : 100000000; }

uint32_t RatedWriteSpeedKBps(Profile p)
{
    switch (p) {
    case Profile::CdR:
    case Profile::DdcdR:
        return 7056;
    case Profile::CdRw:
    case Profile::DdcdRw:
        return 1764;
    case Profile::DvdR:
    case Profile::DvdPlusR:
        return 22160;
    case Profile::DvdRwRestricted:
    case Profile::DvdRwSequential:
        return 8310;
    case Profile::DvdPlusRw:
        return 11080;
    case Profile::DvdRam:
        return 6925;
    // Pressed media and an empty drive have no write speed.
    default:
        return 0;
    }
}

std::string MediaName(Profile p)
{
    for (const auto& m : kMedia)
        if (m.profile == p)
            return m.name;
    return "unknown";
}

// The match is exact and case-sensitive. "unknown" is not in the table, so it does not convert
// back.
std::optional<Profile> ParseMediaName(const std::string& name)
{
    for (const auto& m : kMedia)
        if (name == m.name)
            return m.profile;
    return std::nullopt;
}

} // namespace sorvanvr
