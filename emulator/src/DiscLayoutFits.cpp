// Whether a layout read from a disc file is one the recorder can serve. A
// disc file may come from anyone: its records carry valid checksums and
// still describe tracks outside the slots, sessions numbered 255 or a DVD
// profile over CD slots. Every command handler assumes the rules below, so
// they are checked once, when the file is opened and before each commit.
#include <string>

#include "sorvanvr/DiscLayout.h"

namespace sorvanvr {

SlotGeometry SlotGeometry::For(Profile profile, int32_t capacity)
{
    bool cd = IsCd(profile);
    SlotGeometry g;
    g.slotSize = cd ? 2352 : 2048;
    g.slotBase = cd ? -kPregap : 0;
    g.slotCount = uint32_t(int64_t(capacity) + (cd ? kPregap : 0));
    return g;
}

namespace {
    bool Modeled(Profile p)
    {
        switch (p) {
        case Profile::CdRom:
        case Profile::CdR:
        case Profile::CdRw:
        case Profile::DvdRom:
        case Profile::DvdR:
        case Profile::DvdRam:
        case Profile::DvdRwRestricted:
        case Profile::DvdRwSequential:
        case Profile::DvdPlusRw:
        case Profile::DvdPlusR:
            return true;
        default:
            return false;
        }
    }

    bool Refuse(std::string* why, const std::string& text)
    {
        if (why)
            *why = text;
        return false;
    }

    std::string TrackName(const TrackRecord& t) { return "track " + std::to_string(unsigned(t.number)); }
} // namespace

bool DiscLayout::Fits(const SlotGeometry& g, std::string* why) const
{
    if (!Modeled(profile))
        return Refuse(why, "unknown profile " + std::to_string(unsigned(profile)));
    if (capacity <= 0 || capacity > MaximumCapacity(profile))
        return Refuse(why, "a " + MediaName(profile) + " cannot hold " + std::to_string(capacity) + " blocks");
    if (!(g == SlotGeometry::For(profile, capacity)))
        return Refuse(why,
            "a " + MediaName(profile) + " of " + std::to_string(capacity) + " blocks needs "
                + std::to_string(SlotGeometry::For(profile, capacity).slotCount) + " slots of "
                + std::to_string(SlotGeometry::For(profile, capacity).slotSize) + " bytes, the file has " + std::to_string(g.slotCount)
                + " of " + std::to_string(g.slotSize));
    bool cd = IsCd(profile);
    // The run-out blocks of a CD track that ends at the capacity lie past it.
    const int64_t lowest = g.slotBase;
    const int64_t highest = int64_t(capacity) + (cd ? kRunOut : 0);
    auto inside = [&](int64_t lba) { return lba >= lowest && lba <= highest; };

    if (sessions.size() > 99)
        return Refuse(why, std::to_string(sessions.size()) + " sessions");
    if (tracks.size() > 99)
        return Refuse(why, std::to_string(tracks.size()) + " tracks");
    if (!tracks.empty() && sessions.empty())
        return Refuse(why, "tracks without a session");
    for (size_t i = 0; i < sessions.size(); ++i) {
        const SessionRecord& s = sessions[i];
        std::string name = "session " + std::to_string(unsigned(s.number));
        if (s.number != i + 1)
            return Refuse(why, name + " in place " + std::to_string(i + 1));
        if (s.format != 0x00 && s.format != 0x10 && s.format != 0x20)
            return Refuse(why, name + " has format " + std::to_string(unsigned(s.format)));
        if (!s.closed && i + 1 < sessions.size())
            return Refuse(why, name + " is open but not the last");
        if (s.nextAllowed && !s.closed)
            return Refuse(why, name + " allows a next session but is open");
        if (s.closed && (s.leadOut < 0 || !inside(s.leadOut)))
            return Refuse(why, name + " has its lead-out at " + std::to_string(s.leadOut));
    }

    int64_t previousEnd = lowest; // exclusive end of the previous track's extent
    for (size_t i = 0; i < tracks.size(); ++i) {
        const TrackRecord& t = tracks[i];
        std::string name = TrackName(t);
        if (t.number < 1 || t.number > 99 || (i > 0 && t.number != tracks[i - 1].number + 1))
            return Refuse(why, name + " in place " + std::to_string(i + 1));
        if (t.session < 1 || t.session > sessions.size() || (i > 0 && t.session < tracks[i - 1].session))
            return Refuse(why, name + " in session " + std::to_string(unsigned(t.session)));
        if (t.control > 0x0F)
            return Refuse(why, name + " has control " + std::to_string(unsigned(t.control)));
        if (t.status == TrackStatus::Invisible && i + 1 < tracks.size())
            return Refuse(why, name + " is open but not the last");
        bool open = t.status == TrackStatus::Invisible;
        int64_t extentEnd = open ? t.end : t.fixedEnd;
        if (!inside(t.pregapStart) || !inside(t.start) || !inside(t.end) || !inside(extentEnd))
            return Refuse(why, name + " lies outside the disc");
        if (t.pregapStart > t.start || t.start > t.end || t.end > extentEnd || (open && t.end > capacity))
            return Refuse(why, name + " runs backwards");
        if (t.pregapStart < previousEnd)
            return Refuse(why, name + " overlaps the track before it");
        if (t.indices.size() > 98)
            return Refuse(why, name + " has " + std::to_string(t.indices.size()) + " indices");
        int64_t index = t.start;
        for (int32_t ix : t.indices) {
            if (ix <= index || ix >= extentEnd)
                return Refuse(why, name + " has an index at " + std::to_string(ix));
            index = ix;
        }
        const SessionRecord& s = sessions[t.session - 1];
        if (s.closed && extentEnd > s.leadOut)
            return Refuse(why, name + " runs past the lead-out of its session");
        if (t.session > 1 && (i == 0 || tracks[i - 1].session != t.session)) {
            const SessionRecord& before = sessions[t.session - 2];
            if (!before.closed || t.pregapStart < before.leadOut)
                return Refuse(why, name + " starts before the session before it ends");
        }
        previousEnd = extentEnd;
    }
    if (cdText.size() % kCdTextPackSize != 0 || cdText.size() > kMaxCdTextPacks * kCdTextPackSize)
        return Refuse(why, "CD-TEXT of " + std::to_string(cdText.size()) + " bytes");
    if (!cdText.empty() && !cd)
        return Refuse(why, "CD-TEXT on a " + MediaName(profile));
    return true;
}

} // namespace sorvanvr
