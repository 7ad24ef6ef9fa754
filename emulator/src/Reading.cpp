// Reading: READ(10) of user data and READ CD of raw sectors with their
// sub-channel.
#include <algorithm>
#include <cstring>

#include "DriveImpl.h"
#include "sorvanvr/CdSector.h"

namespace sorvanvr {

namespace {
    enum class SectorKind { Audio, Mode1, Form1, Form2, Formless, Dvd };

    // Exclusive end of what can be read of a track: what was written, and for a
    // complete track its run-out blocks.
    int32_t ReadEnd(const TrackRecord& t) { return t.status == TrackStatus::Complete ? t.fixedEnd : t.end; }

    const TrackRecord* ReadableTrack(const DiscLayout& d, int64_t lba)
    {
        for (const auto& t : d.tracks)
            if (lba >= t.pregapStart && lba < ReadEnd(t))
                return &t;
        return nullptr;
    }

    // The run-out blocks of a closed track-at-once data track: written as link
    // blocks, never as sectors of the track.
    bool InDataRunOut(const TrackRecord& t, int32_t lba)
    {
        return t.status == TrackStatus::Complete && t.mode != TrackMode::Audio && lba >= t.end && lba < t.fixedEnd;
    }

    SectorKind KindOf(const TrackRecord& t, const uint8_t* slot, bool cd)
    {
        if (!cd)
            return SectorKind::Dvd;
        switch (t.mode) {
        case TrackMode::Audio:
            return SectorKind::Audio;
        case TrackMode::Mode1:
            return SectorKind::Mode1;
        case TrackMode::Mode2Formless:
            return SectorKind::Formless;
        case TrackMode::Mode2:
            return (slot[18] & 0x20) ? SectorKind::Form2 : SectorKind::Form1;
        }
        return SectorKind::Mode1;
    }
} // namespace

bool VirtualDrive::Impl::unreadableRunOut(int32_t lba) const
{
    if (knobs.readableRunOut || !IsCd(layout.profile))
        return false;
    const TrackRecord* t = ReadableTrack(layout, lba);
    return t && InDataRunOut(*t, lba);
}

bool VirtualDrive::Impl::loadSlot(int32_t lba, uint8_t* slot) const { return loadSlots(lba, 1, slot); }

bool VirtualDrive::Impl::loadSlots(int32_t lba, uint32_t count, uint8_t* slots) const
{
    if (!disc)
        return false;
    int64_t fileEnd = int64_t(disc->slotBase()) + disc->slotCount();
    int64_t end = int64_t(lba) + count;
    uint32_t inFile = end <= fileEnd ? count : lba >= fileEnd ? 0 : uint32_t(fileEnd - lba);
    if (inFile > 0 && !disc->readSlots(lba, inFile, slots))
        return false;
    if (inFile < count) {
        // Nothing is ever recorded there: only the run-out past the capacity.
        if (!IsCd(layout.profile) || lba < disc->slotBase() || end > fileEnd + kRunOut)
            return false;
        std::memset(slots + size_t(inFile) * disc->slotSize(), 0, size_t(count - inFile) * disc->slotSize());
    }
    return true;
}

// The sector as the disc carries it: sync, header, data and the EDC/ECC the
// recorder computes from the stored data. Without `parity` the EDC and ECC
// bytes are left zero: for a selection that leaves them out. False when
// nothing can be read.
bool VirtualDrive::Impl::synthRaw(int32_t lba, uint8_t raw[2352], const uint8_t* loaded, bool parity) const
{
    const TrackRecord* t = ReadableTrack(layout, lba);
    if (!t || !IsCd(layout.profile))
        return false;
    uint8_t own[2352];
    const uint8_t* slot = loaded;
    if (!slot) {
        if (!loadSlot(lba, own))
            return false;
        slot = own;
    }
    const SectorKind kind = KindOf(*t, slot, true);
    if (!parity && kind != SectorKind::Audio && kind != SectorKind::Formless && kind != SectorKind::Dvd) {
        // What the encoders write, less the EDC and ECC: the sub-header is
        // its first copy twice, as they write it.
        if (kind == SectorKind::Mode1) {
            cd::WriteSyncAndHeader(lba, 1, raw);
            std::memcpy(raw + 16, slot + 16, cd::kUserSize);
            std::memset(raw + 16 + cd::kUserSize, 0, 2352 - 16 - cd::kUserSize);
        } else {
            const size_t user = kind == SectorKind::Form1 ? cd::kUserSize : cd::kForm2UserSize;
            cd::WriteSyncAndHeader(lba, 2, raw);
            std::memcpy(raw + 16, slot + 16, 4);
            std::memcpy(raw + 20, slot + 16, 4);
            std::memcpy(raw + 24, slot + 24, user);
            std::memset(raw + 24 + user, 0, 2352 - 24 - user);
        }
        return true;
    }
    switch (kind) {
    case SectorKind::Audio:
        std::memcpy(raw, slot, 2352);
        break;
    case SectorKind::Mode1:
        // A slot the recorder encoded when it pressed the disc, and that
        // nothing has changed since, is the sector itself; pressing stores
        // the track's sectors, not its pre-gap.
        if (disc && disc->parityStored() && lba >= t->start && lba < t->end && disc->contains(lba))
            std::memcpy(raw, slot, 2352);
        else
            cd::EncodeMode1(lba, slot + 16, raw);
        break;
    case SectorKind::Form1:
        cd::EncodeMode2Form1(lba, slot + 16, slot + 24, raw);
        break;
    case SectorKind::Form2:
        cd::EncodeMode2Form2(lba, slot + 16, slot + 24, raw);
        break;
    case SectorKind::Formless:
        cd::EncodeMode2Formless(lba, slot + 16, raw);
        break;
    case SectorKind::Dvd:
        return false;
    }
    return true;
}

// True when every sector of the range is a recorded Mode 1 sector (between
// its track's start and end) of a disc file whose slots hold them whole,
// none of them made unreadable.
bool VirtualDrive::Impl::storedSectors(int32_t lba, uint32_t blocks) const
{
    if (!disc || !disc->parityStored() || disc->slotSize() != 2352 || !disc->contains(lba)
        || !disc->contains(int32_t(int64_t(lba) + blocks - 1)))
        return false;
    const auto unreadable = knobs.unreadable.lower_bound(lba);
    if (unreadable != knobs.unreadable.end() && *unreadable < lba + int32_t(blocks))
        return false;
    for (const auto& t : layout.tracks) {
        const int64_t from = std::max<int64_t>(lba, t.pregapStart), to = std::min<int64_t>(int64_t(lba) + blocks, ReadEnd(t));
        if (from < to && (t.mode != TrackMode::Mode1 || from < t.start || to > t.end))
            return false; // not a Mode 1 track, or its pre-gap or run-out, never stored
    }
    return true;
}

// READ(10): 2048-byte user blocks of data tracks (Mode 1, Mode 2 Form 1,
// DVD). Audio and Form 2 sectors answer 05/64/00.
Sense VirtualDrive::Impl::read10(Command& c)
{
    int32_t lba = int32_t(c.be(2, 4));
    uint32_t blocks = c.be(7, 2);
    if (c.at(1) & 0x01)
        return sense::InvalidFieldInCdb; // relative addressing
    if (blocks == 0)
        return sense::NoSense;
    bool cd = IsCd(layout.profile);
    bool random = IsRandomWritable(layout.profile);
    if (lba < (cd ? -150 : 0) || (random && (!layout.formatted || int64_t(lba) + blocks > layout.capacity)))
        return sense::LbaOutOfRange;
    if (!random) {
        for (uint32_t i = 0; i < blocks; ++i)
            if (!ReadableTrack(layout, int64_t(lba) + i))
                return sense::LbaOutOfRange;
    }
    if (uint64_t(blocks) * 2048 > c.dataLength || !c.data)
        return sense::InvalidFieldInCdb;
    uint32_t slotSize = disc->slotSize();
    if (!cd && slotSize == 2048) {
        // A DVD slot is the user block: the blocks go from the file straight
        // into the host's buffer, up to the first that cannot be read.
        uint32_t readable = 0;
        while (readable < blocks && !knobs.unreadable.count(lba + int32_t(readable)))
            ++readable;
        if (readable > 0 && !loadSlots(lba, readable, c.data)) {
            std::memset(c.data, 0, size_t(readable) * 2048);
            return sense::UnrecoveredReadError;
        }
        c.transferred = readable * 2048;
        if (readable < blocks)
            return sense::UnrecoveredReadError;
        modelRead(c.transferred);
        return sense::NoSense;
    }
    slotRun.resize(size_t(blocks) * slotSize);
    if (!loadSlots(lba, blocks, slotRun.data()))
        return sense::UnrecoveredReadError;
    for (uint32_t i = 0; i < blocks; ++i) {
        int32_t a = lba + int32_t(i);
        const uint8_t* slot = slotRun.data() + size_t(i) * slotSize;
        if (knobs.unreadable.count(a) || unreadableRunOut(a))
            return sense::UnrecoveredReadError;
        const uint8_t* user = slot;
        if (cd) {
            const TrackRecord* t = ReadableTrack(layout, a);
            switch (KindOf(*t, slot, true)) {
            case SectorKind::Mode1:
                user = slot + 16;
                break;
            case SectorKind::Form1:
                user = slot + 24;
                break;
            default:
                return sense::IllegalModeForThisTrack;
            }
        }
        std::memcpy(c.data + size_t(i) * 2048, user, 2048);
        c.transferred += 2048;
    }
    modelRead(c.transferred);
    return sense::NoSense;
}

// READ CD: the fields byte 9 selects, in the order a raw sector holds them,
// then the C2 error field and the sub-channel byte 10 selects.
Sense VirtualDrive::Impl::readCd(Command& c)
{
    if (!IsCd(layout.profile))
        return sense::IllegalModeForThisTrack;
    uint8_t expected = (c.at(1) >> 2) & 0x07;
    int32_t lba = int32_t(c.be(2, 4));
    uint32_t blocks = c.be(6, 3);
    uint8_t flags = c.at(9);
    uint8_t sub = c.at(10) & 0x07;
    bool sync = flags & 0x80;
    uint8_t headers = (flags >> 5) & 0x03;
    bool user = flags & 0x10;
    bool edc = flags & 0x08;
    uint8_t errors = (flags >> 1) & 0x03;
    if (expected > 5 || errors == 3 || (sub != 0 && sub != 1 && sub != 2 && sub != 4))
        return sense::InvalidFieldInCdb;
    if (blocks == 0)
        return sense::NoSense;
    for (uint32_t i = 0; i < blocks; ++i)
        if (!ReadableTrack(layout, int64_t(lba) + i))
            return sense::LbaOutOfRange;

    // Whole Mode 1 sectors of a pressed disc that stores them whole (see
    // synthRaw): the slots go from the file straight into the host's buffer.
    if (flags == 0xF8 && sub == 0 && (expected == 0 || expected == 2) && storedSectors(lba, blocks) && c.data
        && uint64_t(blocks) * 2352 <= c.dataLength) {
        if (!disc->readSlots(lba, blocks, c.data)) {
            std::memset(c.data, 0, size_t(blocks) * 2352);
            return sense::UnrecoveredReadError;
        }
        for (auto it = knobs.corrupted.lower_bound(lba); it != knobs.corrupted.end() && *it < lba + int32_t(blocks); ++it)
            c.data[size_t(*it - lba) * 2352 + 2064] ^= 0xFF; // its EDC, as below
        c.transferred = blocks * 2352;
        modelRead(c.transferred);
        return sense::NoSense;
    }

    // The slots of the whole range in one read when they are all in the
    // file (else sector by sector, which finds the one that fails); the
    // buffers are the drive's own, kept from command to command.
    const uint32_t slotSize = disc->slotSize();
    slotRun.resize(size_t(blocks) * slotSize);
    const bool inRun = loadSlots(lba, blocks, slotRun.data());
    // The answer is built in the host's buffer itself; a selection that
    // would run past it is refused as before.
    uint8_t* const dst = c.data;
    const size_t room = c.data ? c.dataLength : 0;
    size_t used = 0;
    bool overflow = false;
    // The EDC and ECC are computed only when they are asked for; a whole
    // raw sector is built in the host's buffer where there is room for it.
    const bool parity = edc;
    const bool whole = flags == 0xF8;
    for (uint32_t i = 0; i < blocks; ++i) {
        int32_t a = lba + int32_t(i);
        const TrackRecord* t = ReadableTrack(layout, a);
        uint8_t own[2352];
        const bool inPlace = whole && dst && used + 2352 <= room;
        uint8_t* const raw = inPlace ? dst + used : own;
        const uint8_t* slot = inRun ? slotRun.data() + size_t(i) * slotSize : nullptr;
        if (knobs.unreadable.count(a) || unreadableRunOut(a) || !synthRaw(a, raw, slot, parity)) {
            c.transferred = uint32_t(used);
            return sense::UnrecoveredReadError;
        }
        SectorKind k = KindOf(*t, raw, true);
        static constexpr SectorKind kExpected[]
            = { SectorKind::Audio, SectorKind::Audio, SectorKind::Mode1, SectorKind::Formless, SectorKind::Form1, SectorKind::Form2 };
        if (expected != 0 && kExpected[expected] != k)
            return sense::IllegalModeForThisTrack;
        if (k != SectorKind::Audio && sync && headers == 0)
            return sense::InvalidFieldInCdb; // sync alone is not a valid selection
        // A corrupted sector: data sectors fail their EDC; audio has none, so
        // the drive hands over spoilt samples and can only flag them as C2
        // errors.
        bool c2 = false;
        if (knobs.jittery.count(a)) {
            // Spoilt on the first reads, each time otherwise: a few samples
            // through the sector, varying with the read.
            const uint32_t read = jitterCounts[a]++;
            if (read < knobs.jitterReads)
                for (size_t at = 4 * (read + 1); at < 2352; at += 588)
                    raw[at] ^= uint8_t(0x5A + read);
        }
        if (knobs.corrupted.count(a)) {
            size_t at = k == SectorKind::Audio ? 0
                : k == SectorKind::Mode1       ? 2064
                : k == SectorKind::Form1       ? 2072
                : k == SectorKind::Form2       ? 2348
                                               : 2351;
            raw[at] ^= 0xFF;
            c2 = k == SectorKind::Audio;
        }
        auto put = [&](const uint8_t* from, size_t n) {
            if (used + n > room) {
                overflow = true;
                return;
            }
            std::memcpy(dst + used, from, n);
            used += n;
        };
        auto take = [&](size_t from, size_t to) { put(raw + from, to - from); };
        if (inPlace) {
            used += 2352; // every kind of sector: all its 2352 bytes
        } else if (k == SectorKind::Audio) {
            if (user)
                take(0, 2352);
        } else {
            if (sync)
                take(0, 12);
            if (headers & 1)
                take(12, 16);
            bool xa = k == SectorKind::Form1 || k == SectorKind::Form2;
            if ((headers & 2) && xa)
                take(16, 24);
            if (user) {
                switch (k) {
                case SectorKind::Mode1:
                    take(16, 2064);
                    break;
                case SectorKind::Form1:
                    take(24, 2072);
                    break;
                case SectorKind::Form2:
                    take(24, 2348);
                    break;
                case SectorKind::Formless:
                    take(16, 2352);
                    break;
                default:
                    break;
                }
            }
            if (edc) {
                switch (k) {
                case SectorKind::Mode1:
                    take(2064, 2352);
                    break;
                case SectorKind::Form1:
                    take(2072, 2352);
                    break;
                case SectorKind::Form2:
                    take(2348, 2352);
                    break;
                default:
                    break;
                }
            }
        }
        if (errors) {
            // C2 error pointers: one bit per main-channel byte, bit 7 first;
            // with 10b the OR of them all and a pad byte follow.
            uint8_t pointers[296] = {};
            if (c2) {
                pointers[0] = 0x80;
                if (errors == 2)
                    pointers[294] = 0x80;
            }
            put(pointers, errors == 1 ? 294 : 296);
        }
        if (sub) {
            cd::QFrame q {};
            bool inPregap = a < t->start;
            q.controlAdr = uint8_t((t->control & 0x0F) << 4 | 0x01);
            q.track = t->number;
            uint8_t index = 1;
            for (int32_t s : t->indices)
                if (a >= s)
                    ++index;
            q.index = inPregap ? 0 : index;
            q.relative = inPregap ? t->start - a : a - t->start;
            q.absolute = a + 150;
            // One frame in a hundred carries the catalog number (ADR 2) and
            // one the track's ISRC (ADR 3) in the program area, never a
            // pre-gap's; ADR 1 frames are in the others.
            uint8_t qb[12];
            bool coded = false;
            // Never on the first sector of an index: readers find index
            // points from the ADR 1 frames.
            bool indexStart = a == t->start;
            for (int32_t s : t->indices)
                indexStart = indexStart || a == s;
            if (!inPregap && !indexStart && !layout.catalog.empty() && q.absolute % 100 == 25 && a > t->start) {
                cd::BuildQCatalog(t->control, layout.catalog, q.absolute, qb);
                coded = true;
            } else if (!inPregap && !indexStart && !t->isrc.empty() && q.absolute % 100 == 75 && a > t->start) {
                cd::BuildQIsrc(t->control, t->isrc, q.absolute, qb);
                coded = true;
            }
            if (sub == 2) {
                uint8_t f[16];
                cd::FormatQ16(q, f, inPregap);
                if (coded)
                    std::memcpy(f, qb, 12);
                put(f, 16);
            } else if (sub == 1) {
                uint8_t pw[96];
                if (!coded)
                    cd::BuildQ(q, qb);
                cd::InterleavePW(qb, inPregap, pw);
                put(pw, 96);
            } else {
                static const uint8_t none[96] = {};
                put(none, 96); // R-W: no CD-TEXT or graphics
            }
        }
        if (overflow)
            return sense::InvalidFieldInCdb; // more than the host has room for
    }
    if (!c.data)
        return sense::InvalidFieldInCdb;
    c.transferred = uint32_t(used);
    modelRead(used);
    return sense::NoSense;
}

bool VirtualDrive::ReadUserBlock(int32_t lba, std::vector<uint8_t>* out) const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    const DiscLayout& d = impl_->layout;
    if (!impl_->disc)
        return false;
    bool random = IsRandomWritable(d.profile);
    const TrackRecord* t = random ? nullptr : ReadableTrack(d, lba);
    if (!random && !t)
        return false;
    std::vector<uint8_t> slot(impl_->disc->slotSize());
    if (!impl_->loadSlot(lba, slot.data()))
        return false;
    if (!IsCd(d.profile)) {
        out->assign(slot.begin(), slot.begin() + 2048);
        return true;
    }
    switch (KindOf(*t, slot.data(), true)) {
    case SectorKind::Audio:
        out->assign(slot.begin(), slot.end());
        return true;
    case SectorKind::Mode1:
        out->assign(slot.begin() + 16, slot.begin() + 2064);
        return true;
    case SectorKind::Form1:
        out->assign(slot.begin() + 24, slot.begin() + 2072);
        return true;
    case SectorKind::Form2:
        out->assign(slot.begin() + 24, slot.begin() + 2348);
        return true;
    case SectorKind::Formless:
        out->assign(slot.begin() + 16, slot.end());
        return true;
    default:
        return false;
    }
}

} // namespace sorvanvr
