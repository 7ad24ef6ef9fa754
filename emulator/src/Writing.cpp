// Recording: WRITE(10) under the write parameters page, track reservation,
// SYNCHRONIZE CACHE, CLOSE TRACK/SESSION, session-at-once cue sheets,
// BLANK and FORMAT UNIT.
#include <algorithm>
#include <cstring>

#include "DriveImpl.h"
#include "sorvanvr/CdSector.h"

namespace sorvanvr {

namespace {
    // Data block types of page 05h the drive records, with the bytes per block
    // the host sends (MMC write parameters page, data block type codes).
    struct BlockType {
        uint8_t code;
        TrackMode mode;
        uint32_t size;
    };
    constexpr BlockType kBlockTypes[] = {
        { 0, TrackMode::Audio, 2352 }, { 8, TrackMode::Mode1, 2048 }, { 9, TrackMode::Mode2Formless, 2336 },
        { 10, TrackMode::Mode2, 2048 }, // Form 1, sub-header from the page
        { 11, TrackMode::Mode2, 2056 }, // Form 1, sub-header in the data
        { 12, TrackMode::Mode2, 2324 }, // Form 2, sub-header from the page
        { 13, TrackMode::Mode2, 2332 }, // Form 1/2, sub-header in the data
    };
    const BlockType* FindBlockType(uint8_t code)
    {
        for (const auto& b : kBlockTypes)
            if (b.code == code)
                return &b;
        return nullptr;
    }

    // Cue sheet data forms (MMC SEND CUE SHEET): bytes per block from the host;
    // 0 when the drive generates the data itself.
    struct DataForm {
        uint8_t code;
        TrackMode mode;
        uint32_t size;
    };
    constexpr DataForm kDataForms[] = {
        { 0x00, TrackMode::Audio, 2352 },
        { 0x01, TrackMode::Audio, 0 },
        { 0x10, TrackMode::Mode1, 2048 },
        { 0x11, TrackMode::Mode1, 2352 }, // raw: sync, header, user data, EDC/ECC
        { 0x14, TrackMode::Mode1, 0 },
        { 0x20, TrackMode::Mode2, 2336 },
        { 0x21, TrackMode::Mode2, 2352 }, // raw
        { 0x24, TrackMode::Mode2, 0 },
    };
    const DataForm* FindDataForm(uint8_t code)
    {
        for (const auto& f : kDataForms)
            if (f.code == (code & 0x3F))
                return &f;
        return nullptr;
    }

    int32_t MsfLba(uint8_t m, uint8_t s, uint8_t f) { return cd::MsfToLba(m, s, f); }

    // The packs a lead-in repeats: those before the first pack comes round
    // again (all of them when it never does).
    std::vector<uint8_t> LeadInPackRun(const std::vector<uint8_t>& packs)
    {
        const size_t n = packs.size() / kCdTextPackSize;
        size_t period = n;
        for (size_t i = 1; i < n; ++i)
            if (std::equal(packs.begin(), packs.begin() + kCdTextPackSize, packs.begin() + std::ptrdiff_t(i * kCdTextPackSize))) {
                period = i;
                break;
            }
        period = std::min(period, kMaxCdTextPacks);
        return std::vector<uint8_t>(packs.begin(), packs.begin() + std::ptrdiff_t(period * kCdTextPackSize));
    }
} // namespace

// Lays out one block in its slot the way the raw sector holds it; sync,
// header, EDC and ECC are produced when the sector is read raw. Every byte
// of the slot is written: what the block does not fill is zero.
void VirtualDrive::Impl::fillSlot(
    uint8_t* slot, int32_t lba, TrackMode mode, uint32_t blockSize, const uint8_t* src, const uint8_t sub[4]) const
{
    uint32_t slotSize = disc->slotSize();
    uint32_t filled = slotSize;
    if (slotSize == 2048) {
        std::memcpy(slot, src, 2048);
        return;
    }
    switch (mode) {
    case TrackMode::Audio:
        std::memcpy(slot, src, 2352);
        break;
    case TrackMode::Mode1:
        // A raw block brings its own sync, header, EDC and ECC: the user
        // data is kept, and the sector is made from it when read.
        cd::WriteSyncAndHeader(lba, 1, slot);
        std::memcpy(slot + 16, blockSize == 2352 ? src + 16 : src, 2048);
        filled = 16 + 2048;
        break;
    case TrackMode::Mode2Formless:
        cd::WriteSyncAndHeader(lba, 2, slot);
        std::memcpy(slot + 16, src, 2336);
        break;
    case TrackMode::Mode2:
        cd::WriteSyncAndHeader(lba, 2, slot);
        if (blockSize == 2352) {
            std::memcpy(slot + 16, src + 16, 2336);
        } else if (blockSize == 2048 || blockSize == 2324) {
            std::memcpy(slot + 16, sub, 4);
            std::memcpy(slot + 20, sub, 4);
            std::memcpy(slot + 24, src, blockSize);
            filled = 24 + blockSize;
        } else {
            filled = 16 + std::min<uint32_t>(blockSize, 2336);
            std::memcpy(slot + 16, src, filled - 16);
        }
        break;
    }
    std::memset(slot + filled, 0, slotSize - filled);
}

void VirtualDrive::Impl::openNextTrack(int32_t pregapStart, uint8_t session)
{
    TrackRecord n;
    n.number = uint8_t(layout.tracks.empty() ? 1 : layout.tracks.back().number + 1);
    n.session = session;
    n.pregapStart = pregapStart;
    n.start = IsCd(layout.profile) ? pregapStart + kPregap : pregapStart;
    n.end = n.start;
    n.status = TrackStatus::Invisible;
    if (n.start < layout.capacity && n.number <= 99)
        layout.tracks.push_back(n);
}

// Closes the track data is going to. A CD track-at-once track ends with two
// run-out blocks and the next track begins after its 150-block pre-gap; a
// reserved DVD track is padded to its reserved size.
void VirtualDrive::Impl::closeOpenTrack()
{
    TrackRecord* t = layout.openTrack();
    if (!t || t->end == t->start)
        return;
    bool cd = IsCd(layout.profile);
    bool wasInvisible = t->status == TrackStatus::Invisible;
    if (t->status == TrackStatus::Reserved) {
        if (!cd)
            t->end = t->fixedEnd;
    } else {
        t->fixedEnd = t->end + (cd ? kRunOut : 0);
    }
    t->status = TrackStatus::Complete;
    uint8_t session = t->session;
    int32_t next = t->fixedEnd;
    if (wasInvisible)
        openNextTrack(next, session);
    dirty = true;
}

// Writes lead-in and lead-out of the open session. With multi-session
// allowed a new session follows after the lead-out, a lead-in and a pre-gap.
void VirtualDrive::Impl::closeSession(bool allowNext)
{
    if (layout.sessions.empty() || layout.sessions.back().closed)
        return;
    closeOpenTrack();
    SessionRecord& s = layout.sessions.back();
    // Drop the empty invisible track the closure leaves behind.
    auto& tr = layout.tracks;
    tr.erase(std::remove_if(tr.begin(), tr.end(),
                 [&](const TrackRecord& t) { return t.session == s.number && t.status == TrackStatus::Invisible && t.end == t.start; }),
        tr.end());
    int32_t leadOut = 0;
    for (const auto& t : tr)
        if (t.session == s.number)
            leadOut = std::max(leadOut, t.fixedEnd);
    s.leadOut = leadOut;
    s.closed = true;
    bool cd = IsCd(layout.profile);
    int32_t leadOutLength = s.number == 1 ? kFirstLeadOut : kLaterLeadOut;
    int32_t nextStart = cd ? leadOut + leadOutLength + kLeadIn : leadOut;
    bool wantNext = cd ? multiSession() == 3 : (layout.profile == Profile::DvdPlusR || multiSession() == 3);
    s.nextAllowed = allowNext && wantNext && nextStart + (cd ? kPregap : 0) < layout.capacity && s.number < 99;
    if (s.nextAllowed) {
        SessionRecord n;
        n.number = uint8_t(s.number + 1);
        uint8_t sn = n.number;
        layout.sessions.push_back(n);
        openNextTrack(nextStart, sn);
        layout.status = DiscStatus::Incomplete;
        layout.appendable = true;
    } else {
        layout.status = DiscStatus::Complete;
        layout.appendable = false;
    }
    dirty = true;
}

// Closes whatever is open and leaves no room for a further session.
void VirtualDrive::Impl::finalizeDisc()
{
    if (!layout.sessions.empty() && !layout.sessions.back().closed) {
        closeOpenTrack();
        uint8_t n = layout.sessions.back().number;
        bool hasData = false;
        for (const auto& t : layout.tracks)
            if (t.session == n && t.status == TrackStatus::Complete)
                hasData = true;
        if (hasData || layout.sessions.size() == 1) {
            closeSession(false);
        } else {
            // An empty appendable session: finalising only closes the disc.
            layout.sessions.pop_back();
            auto& tr = layout.tracks;
            tr.erase(std::remove_if(tr.begin(), tr.end(), [&](const TrackRecord& t) { return t.session == n; }), tr.end());
            layout.sessions.back().nextAllowed = false;
        }
    }
    layout.status = DiscStatus::Complete;
    layout.appendable = false;
    dirty = true;
}

// ---------------------------------------------------------------------------

Sense VirtualDrive::Impl::write10(Command& c)
{
    int32_t lba = int32_t(c.be(2, 4));
    uint32_t blocks = c.be(7, 2);
    Profile p = profile();
    if (IsPressed(p))
        return sense::CannotWriteMediumIncompatibleFormat;
    if (blocks == 0)
        return sense::NoSense;
    bool cd = IsCd(p);
    uint8_t sub[4];
    subHeader(sub);
    const bool test = testWrite() && !IsRandomWritable(p) && p != Profile::DvdPlusR;

    // Per-block mode and size, and the track each block belongs to.
    std::vector<TrackMode> modes(blocks, TrackMode::Mode1);
    std::vector<uint32_t> sizes(blocks, 2048);
    TrackRecord* target = nullptr;
    bool sao = cd && !cue.empty();

    if (IsRandomWritable(p)) {
        if (!layout.formatted)
            return sense::CannotWriteMediumIncompatibleFormat;
        if (lba < 0 || int64_t(lba) + blocks > layout.capacity)
            return sense::LbaOutOfRange;
    } else if (sao) {
        if (writeType() != 2)
            return sense::CommandSequenceError;
        if (testWrite() != saoTest)
            return sense::CommandSequenceError; // the cue sheet was sent for the other kind of run
        if (lba != saoNext)
            return sense::InvalidAddressForWrite;
        if (saoLeadInRw && lba < saoLeadInStart + kLeadIn)
            return writeLeadIn(c, lba, blocks);
        if (int64_t(lba) + blocks > saoLeadOut)
            return sense::LbaOutOfRange;
        for (uint32_t i = 0; i < blocks; ++i) {
            int32_t a = lba + int32_t(i);
            const CueEntry* e = nullptr;
            for (const auto& ce : cue)
                if (ce.tno >= 1 && ce.tno <= 99 && ce.lba <= a)
                    e = &ce;
            const DataForm* f = e ? FindDataForm(e->dataForm) : nullptr;
            if (!f || f->size == 0)
                return sense::IllegalModeForThisTrack;
            modes[i] = f->mode;
            sizes[i] = f->size;
        }
    } else {
        target = layout.openTrack();
        if (!target)
            return sense::CommandSequenceError; // nothing left to record on
        const BlockType* bt = FindBlockType(cd ? dataBlockType() : 8);
        if (!bt)
            return sense::IllegalModeForThisTrack;
        if (cd && writeType() != 1)
            return sense::IllegalModeForThisTrack; // packet or session-at-once without a cue sheet
        if (!cd && IsDvd(p) && (p == Profile::DvdR || p == Profile::DvdRwSequential)) {
            if (writeType() == 2 && target->status != TrackStatus::Reserved && !test)
                return sense::CommandSequenceError; // disc-at-once needs RESERVE TRACK first
            if (writeType() != 0 && writeType() != 2)
                return sense::IllegalModeForThisTrack;
        }
        TrackMode mode = bt->mode;
        uint8_t control = cd ? uint8_t(trackMode() & 0x0F) : 0x04;
        if ((control & 0x04) ? mode == TrackMode::Audio : mode != TrackMode::Audio)
            return sense::IllegalModeForThisTrack;
        if (target->modeFixed && (target->mode != mode || ((target->control ^ control) & 0x04)))
            return sense::IllegalModeForThisTrack;
        int32_t limit = target->status == TrackStatus::Reserved ? target->fixedEnd : layout.capacity;
        if (test) {
            if (lba < target->end || int64_t(lba) + blocks > limit)
                return sense::InvalidAddressForWrite;
        } else {
            if (lba != target->end)
                return sense::InvalidAddressForWrite;
            if (int64_t(lba) + blocks > limit)
                return sense::LbaOutOfRange;
        }
        for (uint32_t i = 0; i < blocks; ++i) {
            modes[i] = mode;
            sizes[i] = bt->size;
        }
        if (!test && !target->modeFixed) {
            target->mode = mode;
            target->control = control;
            target->modeFixed = true;
        }
    }

    uint64_t bytes = 0;
    for (uint32_t s : sizes)
        bytes += s;
    if (!c.data || c.direction != Direction::Out || c.dataLength < bytes)
        return sense::InvalidFieldInCdb;

    // A failing block: the blocks before it are recorded, then 3/0C/00.
    uint32_t good = blocks;
    if (knobs.failWriteAt >= lba && int64_t(knobs.failWriteAt) < int64_t(lba) + blocks)
        good = uint32_t(knobs.failWriteAt - lba);

    if (!test && !(sao && saoTest) && good > 0) {
        // Blocks of 2048 user bytes go straight from the host's buffer to
        // the file when the file keeps user bytes end to end: the drive
        // makes a Mode 1 sector's sync, header, EDC and ECC when it is read.
        bool userOnly = disc->userBytesContiguous();
        for (uint32_t i = 0; i < good && userOnly; ++i)
            userOnly = modes[i] == TrackMode::Mode1 && sizes[i] == 2048;
        if (userOnly) {
            if (!disc->writeUserBytes(lba, good, c.data))
                return sense::WriteError;
        } else {
            uint32_t slotSize = disc->slotSize();
            if (slotWrite.size() < size_t(good) * slotSize)
                slotWrite.resize(size_t(good) * slotSize);
            const uint8_t* src = c.data;
            for (uint32_t i = 0; i < good; ++i) {
                fillSlot(slotWrite.data() + size_t(i) * slotSize, lba + int32_t(i), modes[i], sizes[i], src, sub);
                src += sizes[i];
            }
            if (!disc->writeSlots(lba, good, slotWrite.data()))
                return sense::WriteError;
        }
    }
    if (!test && !(sao && saoTest) && !knobs.miswritten.empty()) {
        // A miswritten block: its first user byte recorded inverted.
        uint32_t slotSize = disc->slotSize();
        std::vector<uint8_t> slot(slotSize);
        for (auto it = knobs.miswritten.lower_bound(lba); it != knobs.miswritten.end() && *it < lba + int32_t(good); ++it) {
            size_t i = size_t(*it - lba);
            size_t user = 0;
            if (slotSize != 2048)
                user = modes[i] == TrackMode::Audio ? 0 : modes[i] == TrackMode::Mode2 ? 24 : 16;
            if (!disc->readSlots(*it, 1, slot.data()))
                return sense::WriteError;
            slot[user] ^= 0xFF;
            if (!disc->writeSlots(*it, 1, slot.data()))
                return sense::WriteError;
        }
    }
    uint64_t goodBytes = 0;
    for (uint32_t i = 0; i < good; ++i)
        goodBytes += sizes[i];
    c.transferred = uint32_t(goodBytes);
    modelWrite(goodBytes);

    bool firstInTrack = false;
    if (sao) {
        saoNext = lba + int32_t(good);
        firstInTrack = !saoTest && !saoInstalled && good > 0;
        if (firstInTrack)
            installCueLayout();
        if (!saoTest) {
            for (uint32_t i = 0; i < good; ++i) {
                int32_t a = lba + int32_t(i);
                for (auto& t : layout.tracks)
                    if (t.status == TrackStatus::Reserved && a >= t.pregapStart && a < t.fixedEnd)
                        t.end = std::max(t.end, std::max(a + 1, t.start));
            }
            layout.status = DiscStatus::Incomplete;
            dirty = true;
        }
    } else if (target && !test) {
        firstInTrack = target->end == target->start;
        target->end = lba + int32_t(good);
        if (!IsRandomWritable(p))
            layout.status = DiscStatus::Incomplete;
        dirty = true;
    } else if (IsRandomWritable(p)) {
        dirty = true;
    }
    // What the laser wrote stays written: the first blocks of a track (or
    // of a session-at-once layout) are committed at once, the rest every
    // few megabytes. A write-once disc of a process killed mid-burn then
    // holds an open session up to about where it stopped.
    if (dirty && goodBytes > 0 && !IsRandomWritable(p)) {
        writtenSinceCommit += goodBytes;
        if ((firstInTrack || writtenSinceCommit >= kCommitEveryBytes) && !commit())
            return sense::WriteError;
    }
    if (good < blocks)
        return sense::WriteError;
    return sense::NoSense;
}

// The lead-in of a session-at-once write whose cue sheet asked for the
// host's R-W sub-channel: 96 bytes a block, four packs of 24 six-bit
// symbols each; the drive records the packs as they come. The blocks must
// end where the first pre-gap begins.
Sense VirtualDrive::Impl::writeLeadIn(Command& c, int32_t lba, uint32_t blocks)
{
    if (int64_t(lba) + blocks > int64_t(saoLeadInStart) + kLeadIn)
        return sense::IllegalModeForThisTrack; // the lead-in and the pre-gap take different data
    const uint64_t bytes = uint64_t(blocks) * 96;
    if (!c.data || c.direction != Direction::Out || c.dataLength < bytes)
        return sense::InvalidFieldInCdb;
    for (uint32_t b = 0; b < blocks; ++b)
        for (int q = 0; q < 4 && saoLeadInPacks.size() < 4 * kMaxCdTextPacks * kCdTextPackSize; ++q) {
            const uint8_t* sym = c.data + size_t(b) * 96 + size_t(q) * 24;
            for (int g = 0; g < 6; ++g) {
                const uint8_t* s4 = sym + g * 4;
                saoLeadInPacks.push_back(uint8_t(((s4[0] & 0x3F) << 2) | ((s4[1] & 0x3F) >> 4)));
                saoLeadInPacks.push_back(uint8_t(((s4[1] & 0x0F) << 4) | ((s4[2] & 0x3F) >> 2)));
                saoLeadInPacks.push_back(uint8_t(((s4[2] & 0x03) << 6) | (s4[3] & 0x3F)));
            }
        }
    c.transferred = uint32_t(bytes);
    modelWrite(bytes);
    saoNext = lba + int32_t(blocks);
    return sense::NoSense;
}

// MMC RESERVE TRACK: gives the invisible track a fixed size; a new
// invisible track follows it.
Sense VirtualDrive::Impl::reserveTrack(Command& c)
{
    Profile p = profile();
    if (!IsRecordable(p) || IsRandomWritable(p))
        return sense::CannotWriteMediumIncompatibleFormat;
    if (c.at(1) & 0x01)
        return sense::InvalidFieldInCdb; // reservation by address not offered
    uint32_t size = c.be(5, 4);
    TrackRecord* t = layout.openTrack();
    if (!t || t->status != TrackStatus::Invisible || t->end != t->start)
        return sense::CommandSequenceError;
    if (size == 0)
        return sense::InvalidFieldInCdb;
    if (int64_t(t->start) + size > layout.capacity)
        return sense::LbaOutOfRange;
    if (testWrite())
        return sense::NoSense;
    bool cd = IsCd(p);
    t->status = TrackStatus::Reserved;
    t->fixedEnd = t->start + int32_t(size);
    if (cd) {
        const BlockType* bt = FindBlockType(dataBlockType());
        if (bt) {
            t->mode = bt->mode;
            t->control = uint8_t(trackMode() & 0x0F);
            t->modeFixed = true;
        }
    }
    uint8_t session = t->session;
    int32_t next = t->fixedEnd + (cd ? kRunOut : 0);
    openNextTrack(next, session);
    dirty = true;
    commit();
    return sense::NoSense;
}

// SYNCHRONIZE CACHE: records what the buffer holds. On a CD written track
// at once it also closes the track; after a whole session-at-once layout,
// or a DVD-R written disc at once, it closes the session.
Sense VirtualDrive::Impl::synchronizeCache(Command& c)
{
    flushBuffer();
    Profile p = profile();
    if (IsCd(p) && !cue.empty()) {
        if (saoNext >= saoLeadOut) {
            if (!saoTest) {
                for (auto& t : layout.tracks)
                    if (t.status == TrackStatus::Reserved) {
                        t.end = t.fixedEnd;
                        t.status = TrackStatus::Complete;
                    }
                layout.sessions.back().format = saoFormat;
                if (saoLeadInRw && layout.sessions.size() == 1)
                    layout.cdText = LeadInPackRun(saoLeadInPacks);
                closeSession();
            }
            cue.clear();
            saoTracks.clear();
        }
    } else if (IsCd(p) && writeType() == 1 && !testWrite()) {
        TrackRecord* t = layout.openTrack();
        if (t && t->status == TrackStatus::Invisible && t->end > t->start)
            closeOpenTrack();
    } else if ((p == Profile::DvdR || p == Profile::DvdRwSequential) && writeType() == 2 && !testWrite()) {
        TrackRecord* t = layout.openTrack();
        if (t && t->status == TrackStatus::Reserved && t->end > t->start)
            finalizeDisc();
    }
    if (dirty && !commit())
        return sense::WriteError;
    return sense::NoSense;
}

// MMC CLOSE TRACK/SESSION, close function in byte 2 bits 0-2.
Sense VirtualDrive::Impl::closeTrackSession(Command& c)
{
    uint8_t fn = c.at(2) & 0x07;
    Profile p = profile();
    if (IsPressed(p))
        return sense::CannotWriteMediumIncompatibleFormat;
    if (IsRandomWritable(p)) {
        if (fn == 1 || fn == 2 || fn == 3)
            return sense::NoSense; // nothing buffered: the medium is formatted
        return sense::InvalidFieldInCdb;
    }
    if (testWrite() && !IsDvd(p))
        return sense::NoSense;
    bool open = !layout.sessions.empty() && !layout.sessions.back().closed;
    auto sessionHasData = [&] {
        if (!open)
            return false;
        for (const auto& t : layout.tracks)
            if (t.session == layout.sessions.back().number && (t.end > t.start))
                return true;
        return false;
    };
    switch (fn) {
    case 1:
        closeOpenTrack();
        break;
    case 2:
    case 3:
        if (!sessionHasData())
            return sense::CommandSequenceError; // nothing recorded to close
        // The lead-in written now says what the session holds: the session
        // format of the write parameters page (CD-DA/CD-ROM, CD-I, CD-ROM XA).
        if (IsCd(p)) {
            uint8_t format = sessionFormat();
            layout.sessions.back().format = (format == 0x10 || format == 0x20) ? format : 0x00;
        }
        closeSession();
        break;
    case 5:
    case 6:
        if (p != Profile::DvdPlusR)
            return sense::InvalidFieldInCdb;
        if (!open && layout.status == DiscStatus::Complete)
            return sense::NoSense;
        if (layout.lastRecorded() == 0 && !sessionHasData())
            return sense::CommandSequenceError; // a blank disc has nothing to finalise
        finalizeDisc();
        break;
    default:
        return sense::InvalidFieldInCdb;
    }
    if (dirty && !commit())
        return sense::WriteError;
    return sense::NoSense;
}

// MMC SEND CUE SHEET: the whole session's layout for session-at-once.
Sense VirtualDrive::Impl::sendCueSheet(Command& c)
{
    Profile p = profile();
    if (!IsCd(p) || IsPressed(p))
        return sense::CannotWriteMediumIncompatibleFormat;
    if (writeType() != 2)
        return sense::CommandSequenceError;
    uint32_t len = c.be(6, 3);
    if (len == 0 || len % 8 != 0 || len > c.dataLength || !c.data)
        return sense::ParameterListLengthError;
    TrackRecord* open = layout.openTrack();
    if (!open || open->status != TrackStatus::Invisible || open->end != open->start)
        return sense::CommandSequenceError; // only onto an empty session

    std::vector<CueEntry> entries;
    // Media catalog number (ADR 2: two entries before the lead-in, N1..N7
    // and N8..N13 with a zero byte) and ISRC (ADR 3: two entries before the
    // track's first one, TNO then I1..I6 and I7..I12) carry characters, not
    // times; the lead-in and the sub-channel of the program area carry them.
    std::string catalog;
    int catalogParts = 0;
    std::vector<std::pair<uint8_t, std::string>> isrcs;
    std::string isrc;
    int isrcParts = 0;
    uint8_t isrcTrack = 0;
    uint8_t pendingIsrc = 0;
    auto digit = [](uint8_t ch) { return ch >= '0' && ch <= '9'; };
    for (uint32_t i = 0; i < len; i += 8) {
        const uint8_t* e = c.data + i;
        uint8_t adr = e[0] & 0x0F;
        if (adr == 2) {
            if (!entries.empty() || catalogParts >= 2)
                return sense::InvalidFieldInParameterList;
            for (int k = 1; k <= 7; ++k) {
                if (catalogParts == 1 && k == 7) {
                    if (e[k] != 0)
                        return sense::InvalidFieldInParameterList;
                } else if (!digit(e[k])) {
                    return sense::InvalidFieldInParameterList;
                } else {
                    catalog.push_back(char(e[k]));
                }
            }
            ++catalogParts;
            continue;
        }
        if (adr == 3) {
            if (entries.empty() || e[1] < 1 || e[1] > 99 || (isrcParts == 1 && e[1] != isrcTrack))
                return sense::InvalidFieldInParameterList;
            for (int k = 2; k <= 7; ++k) {
                size_t at = isrc.size();
                bool ok = at < 5 ? (digit(e[k]) || (e[k] >= 'A' && e[k] <= 'Z')) : digit(e[k]);
                if (!ok)
                    return sense::InvalidFieldInParameterList;
                isrc.push_back(char(e[k]));
            }
            isrcTrack = e[1];
            if (++isrcParts == 2) {
                isrcs.emplace_back(isrcTrack, isrc);
                pendingIsrc = isrcTrack;
                isrc.clear();
                isrcParts = 0;
            }
            continue;
        }
        if (catalogParts == 1 || isrcParts == 1)
            return sense::InvalidFieldInParameterList; // half a code
        // An ISRC belongs to the track whose entry follows it.
        if (pendingIsrc != 0 && e[1] != pendingIsrc)
            return sense::InvalidFieldInParameterList;
        pendingIsrc = 0;
        if (e[5] > 99 || e[6] > 59 || e[7] > 74)
            return sense::InvalidFieldInParameterList;
        CueEntry ce { e[0], e[1], e[2], e[3], e[4], MsfLba(e[5], e[6], e[7]) };
        if (!FindDataForm(ce.dataForm))
            return sense::InvalidFieldInParameterList;
        entries.push_back(ce);
    }
    // Lead-in first, lead-out last; track numbers ascend from the open one,
    // indices ascend within a track, addresses never go back.
    if (entries.size() < 3 || entries.front().tno != 0 || entries.back().tno != 0xAA || entries.back().index != 1)
        return sense::InvalidFieldInParameterList;
    // The drive makes the lead-in and lead-out itself: their data forms
    // are ones the host sends nothing for, and the lead-in is index 0.
    for (const CueEntry* edge : { &entries.front(), &entries.back() }) {
        const DataForm* f = FindDataForm(edge->dataForm);
        if (!f || f->size != 0)
            return sense::InvalidFieldInParameterList;
    }
    if (entries.front().index != 0)
        return sense::InvalidFieldInParameterList;
    // Sub-channel data forms: only the lead-in's R-W from the host (40h, as
    // CD-TEXT is written); every other entry has the drive make it.
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].dataForm & 0xC0)
            return sense::InvalidFieldInParameterList;
    const uint8_t leadInSub = entries.front().dataForm & 0xC0;
    if (leadInSub != 0x00 && leadInSub != 0x40)
        return sense::InvalidFieldInParameterList;
    std::vector<TrackRecord> tracks;
    uint8_t expect = open->number;
    int32_t prev = INT32_MIN;
    for (size_t i = 1; i + 1 < entries.size(); ++i) {
        const CueEntry& e = entries[i];
        if (e.lba < prev)
            return sense::InvalidFieldInParameterList;
        prev = e.lba;
        const DataForm* f = FindDataForm(e.dataForm);
        bool audio = !(e.ctlAdr & 0x40);
        if (!f || f->size == 0 || (audio != (f->mode == TrackMode::Audio)))
            return sense::InvalidFieldInParameterList;
        if (tracks.empty() || tracks.back().number != e.tno) {
            if (e.tno != expect || e.tno > 99)
                return sense::InvalidFieldInParameterList;
            if (e.index > 1)
                return sense::InvalidFieldInParameterList;
            TrackRecord t;
            t.number = e.tno;
            t.session = open->session;
            t.mode = f->mode;
            t.control = uint8_t(e.ctlAdr >> 4);
            t.modeFixed = true;
            t.pregapStart = e.lba;
            t.start = e.index == 1 ? e.lba : INT32_MIN;
            t.status = TrackStatus::Reserved;
            tracks.push_back(t);
            ++expect;
        } else {
            TrackRecord& t = tracks.back();
            if (e.index == 1 && t.start == INT32_MIN)
                t.start = e.lba;
            else if (e.index >= 2 && t.start != INT32_MIN && e.index == t.indices.size() + 2)
                t.indices.push_back(e.lba);
            else
                return sense::InvalidFieldInParameterList;
        }
    }
    if (tracks.empty())
        return sense::InvalidFieldInParameterList;
    int32_t leadOut = entries.back().lba;
    if (leadOut < prev || leadOut > layout.capacity)
        return sense::InvalidFieldInParameterList;
    if (tracks.front().pregapStart != open->pregapStart)
        return sense::InvalidFieldInParameterList; // must start where the session's program area does
    // The first track's data follows a pre-gap of at least two seconds, and
    // so does a track whose kind (audio or data) differs from the one
    // before it; between tracks of one kind the pre-gap may be 0.
    if (tracks.front().start != INT32_MIN && tracks.front().start - tracks.front().pregapStart < kPregap)
        return sense::InvalidFieldInParameterList;
    for (size_t i = 1; i < tracks.size(); ++i)
        if ((tracks[i].mode == TrackMode::Audio) != (tracks[i - 1].mode == TrackMode::Audio) && tracks[i].start != INT32_MIN
            && tracks[i].start - tracks[i].pregapStart < kPregap)
            return sense::InvalidFieldInParameterList;
    if (catalogParts == 2)
        saoCatalog = catalog;
    else
        saoCatalog.clear();
    for (const auto& [number, code] : isrcs) {
        bool found = false;
        for (auto& t : tracks)
            if (t.number == number) {
                if (t.mode != TrackMode::Audio || !t.isrc.empty())
                    return sense::InvalidFieldInParameterList;
                t.isrc = code;
                found = true;
            }
        if (!found)
            return sense::InvalidFieldInParameterList;
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].start == INT32_MIN)
            return sense::InvalidFieldInParameterList;
        tracks[i].fixedEnd = i + 1 < tracks.size() ? tracks[i + 1].pregapStart : leadOut;
        tracks[i].end = tracks[i].start;
    }

    cue = entries;
    saoTracks = tracks;
    saoNext = tracks.front().pregapStart;
    // With R-W for the lead-in, writing starts at the lead-in's first block.
    saoLeadInRw = leadInSub == 0x40;
    saoLeadInStart = tracks.front().pregapStart - kLeadIn;
    saoLeadInPacks.clear();
    if (saoLeadInRw)
        saoNext = saoLeadInStart;
    saoLeadOut = leadOut;
    // The disc type the TOC gives the session is the session format of the
    // write parameters page, whatever the first track is.
    saoFormat = sessionFormat();
    saoTest = testWrite();
    saoInstalled = false;
    return sense::NoSense;
}

// The tracks of the cue sheet replace the session's invisible track once
// the first block is recorded; until then the disc is as it was.
void VirtualDrive::Impl::installCueLayout()
{
    TrackRecord* open = layout.openTrack();
    uint8_t session = open ? open->session : uint8_t(layout.sessions.size());
    auto& tr = layout.tracks;
    tr.erase(std::remove_if(tr.begin(), tr.end(), [](const TrackRecord& t) { return t.status == TrackStatus::Invisible; }), tr.end());
    for (auto t : saoTracks) {
        t.session = session;
        tr.push_back(t);
    }
    if (!saoCatalog.empty())
        layout.catalog = saoCatalog;
    saoInstalled = true;
    dirty = true;
}

void VirtualDrive::Impl::blankMedium(bool full)
{
    Profile p = layout.profile == Profile::DvdRwRestricted ? Profile::DvdRwSequential : layout.profile;
    if (full)
        disc->discard(disc->slotBase(), disc->slotCount());
    layout = DiscLayout::Blank(p, layout.capacity);
    cue.clear();
    dirty = true;
}

// MMC BLANK: full (0) or minimal (1) blanking of CD-RW and DVD-RW.
Sense VirtualDrive::Impl::blank(Command& c)
{
    Profile p = profile();
    if (!IsErasable(p))
        return sense::CannotWriteMediumIncompatibleFormat;
    uint8_t type = c.at(1) & 0x07;
    if (type > 1)
        return sense::InvalidFieldInCdb;
    if (!testWrite()) {
        blankMedium(type == 0);
        if (!commit())
            return sense::WriteError;
    }
    if (c.at(1) & 0x10) {
        enterBusy(MediumState::Blanking, knobs.immediateBusyCommands);
    }
    return sense::NoSense;
}

void VirtualDrive::Impl::formatMedium()
{
    disc->discard(disc->slotBase(), disc->slotCount());
    DiscLayout d;
    d.profile = layout.profile;
    d.capacity = layout.capacity;
    d.formatted = true;
    d.appendable = false;
    d.status = DiscStatus::Others;
    SessionRecord s;
    s.closed = true;
    s.leadOut = d.capacity;
    d.sessions.push_back(s);
    TrackRecord t;
    t.status = TrackStatus::Complete;
    t.pregapStart = t.start = 0;
    t.end = t.fixedEnd = d.capacity;
    t.modeFixed = true;
    d.tracks.push_back(t);
    layout = d;
    dirty = true;
}

// MMC FORMAT UNIT with a format list: DVD+RW (type 26h), DVD-RAM (00h),
// DVD-RW to restricted overwrite (00h, 10h, 15h).
Sense VirtualDrive::Impl::formatUnit(Command& c)
{
    Profile p = profile();
    bool fmtData = c.at(1) & 0x10;
    uint8_t code = c.at(1) & 0x07;
    if (!fmtData || code != 1)
        return sense::InvalidFieldInCdb;
    if (c.dataLength < 12 || !c.data || c.direction != Direction::Out)
        return sense::ParameterListLengthError;
    const uint8_t* d = c.data;
    bool immed = d[1] & 0x02;
    if (wire::GetBe(d + 2, 2) != 8)
        return sense::InvalidFieldInParameterList;
    uint32_t blocks = wire::GetBe(d + 4, 4);
    uint8_t type = d[8] >> 2;
    switch (p) {
    case Profile::DvdPlusRw:
        if (type != 0x26)
            return sense::InvalidFieldInParameterList;
        formatMedium();
        break;
    case Profile::DvdRam:
        if (type != 0x00 || (blocks != 0xFFFFFFFF && blocks > uint32_t(layout.capacity)))
            return sense::InvalidFieldInParameterList;
        formatMedium();
        break;
    case Profile::DvdRwSequential:
    case Profile::DvdRwRestricted:
        // Full (00h, 10h) and quick (15h) formats all make the medium
        // restricted overwrite; BLANK takes it back to sequential recording.
        if (type == 0x00 || type == 0x10 || type == 0x15) {
            layout.profile = Profile::DvdRwRestricted;
            formatMedium();
        } else {
            return sense::InvalidFieldInParameterList;
        }
        break;
    default:
        return sense::CannotWriteMediumIncompatibleFormat;
    }
    if (!commit())
        return sense::WriteError;
    resetWriteParameters();
    if (immed) {
        enterBusy(MediumState::Formatting, knobs.immediateBusyCommands);
    }
    return sense::NoSense;
}

} // namespace sorvanvr
