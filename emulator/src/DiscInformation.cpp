// READ TOC/PMA/ATIP, READ DISC INFORMATION, READ TRACK INFORMATION and
// READ DVD STRUCTURE: the layout as a drive reports it.
#include <algorithm>
#include <cstring>
#include <string>

#include "DriveImpl.h"

namespace sorvanvr {

namespace {
    void PutMsf(wire::ByteWriter& w, int32_t lba)
    {
        uint8_t m, s, f;
        LbaToMsf(lba, &m, &s, &f);
        w.u8(m);
        w.u8(s);
        w.u8(f);
    }

    void PutAddress(wire::ByteWriter& w, int32_t lba, bool msf)
    {
        if (msf) {
            w.u8(0);
            PutMsf(w, lba);
        } else {
            w.be32(uint32_t(lba));
        }
    }

    // Tracks that a TOC lists: complete tracks of closed sessions, and complete
    // tracks of the open session (drives take those from the PMA).
    std::vector<const TrackRecord*> TocTracks(const DiscLayout& d)
    {
        std::vector<const TrackRecord*> v;
        for (const auto& t : d.tracks)
            if (t.status == TrackStatus::Complete)
                v.push_back(&t);
        return v;
    }

    const SessionRecord* Session(const DiscLayout& d, uint8_t n)
    {
        for (const auto& s : d.sessions)
            if (s.number == n)
                return &s;
        return nullptr;
    }

    // Where the lead-out of a session's TOC lies: its real lead-out once
    // closed, else the end of its last complete track.
    int32_t LeadOutOf(const DiscLayout& d, uint8_t session)
    {
        const SessionRecord* s = Session(d, session);
        if (s && s->closed)
            return s->leadOut;
        int32_t end = 0;
        for (const auto& t : d.tracks)
            if (t.session == session && t.status == TrackStatus::Complete)
                end = std::max(end, t.fixedEnd);
        return end;
    }

    uint8_t TrackControl(const TrackRecord& t) { return t.control & 0x0F; }
} // namespace

// MMC READ TOC/PMA/ATIP formats 0 (TOC), 1 (session information), 5
// (CD-TEXT) and 2
// (full TOC). The data length counts every byte after itself.
Sense VirtualDrive::Impl::readToc(Command& c)
{
    bool msf = c.at(1) & 0x02;
    uint8_t format = c.at(2) & 0x0F;
    if (format == 0 && (c.at(9) & 0xC0))
        format = c.at(9) >> 6; // the older place of the format field
    uint8_t number = c.at(6);
    if (format == 4)
        return readAtip(c);
    auto tracks = TocTracks(layout);
    bool cd = IsCd(layout.profile);
    if (tracks.empty())
        return sense::InvalidFieldInCdb; // nothing recorded: no TOC
    wire::ByteWriter w;
    size_t lenAt = w.reserve(2);

    if (format == 0) {
        uint8_t first = tracks.front()->number, last = tracks.back()->number;
        if (number > last && number != 0xAA)
            return sense::InvalidFieldInCdb;
        w.u8(first);
        w.u8(last);
        for (const TrackRecord* t : tracks) {
            if (t->number < number || number == 0xAA)
                continue;
            w.u8(0);
            w.u8(uint8_t(0x10 | TrackControl(*t)));
            w.u8(t->number);
            w.u8(0);
            PutAddress(w, t->start, msf);
        }
        const TrackRecord* lastTrack = tracks.back();
        w.u8(0);
        w.u8(uint8_t(0x10 | TrackControl(*lastTrack)));
        w.u8(0xAA);
        w.u8(0);
        PutAddress(w, LeadOutOf(layout, lastTrack->session), msf);
    } else if (format == 1) {
        uint8_t lastSession = tracks.back()->session;
        const TrackRecord* firstOfLast = nullptr;
        for (const TrackRecord* t : tracks)
            if (t->session == lastSession) {
                firstOfLast = t;
                break;
            }
        w.u8(1);
        w.u8(lastSession);
        w.u8(0);
        w.u8(uint8_t(0x10 | TrackControl(*firstOfLast)));
        w.u8(firstOfLast->number);
        w.u8(0);
        PutAddress(w, firstOfLast->start, msf);
    } else if (format == 2) {
        if (!cd)
            return sense::InvalidFieldInCdb;
        uint8_t firstSession = tracks.front()->session, lastSession = tracks.back()->session;
        if (number > lastSession)
            return sense::InvalidFieldInCdb;
        w.u8(firstSession);
        w.u8(lastSession);
        auto descriptor = [&](uint8_t session, uint8_t adrCtl, uint8_t point, int32_t minLba, bool minIsAddress, uint8_t pm, uint8_t ps,
                              uint8_t pf, uint8_t zero = 0) {
            w.u8(session);
            w.u8(adrCtl);
            w.u8(0);
            w.u8(point);
            if (minIsAddress)
                PutMsf(w, minLba);
            else
                w.zeros(3);
            w.u8(zero);
            w.u8(pm);
            w.u8(ps);
            w.u8(pf);
        };
        for (int session = std::max<int>(firstSession, number); session <= lastSession; ++session) {
            const uint8_t s = uint8_t(session);
            std::vector<const TrackRecord*> st;
            for (const TrackRecord* t : tracks)
                if (t->session == s)
                    st.push_back(t);
            if (st.empty())
                continue;
            const SessionRecord* rec = Session(layout, s);
            uint8_t discType = rec ? rec->format : 0;
            uint8_t ctlFirst = TrackControl(*st.front()), ctlLast = TrackControl(*st.back());
            descriptor(s, uint8_t(0x10 | ctlFirst), 0xA0, 0, false, st.front()->number, discType, 0);
            descriptor(s, uint8_t(0x10 | ctlLast), 0xA1, 0, false, st.back()->number, 0, 0);
            uint8_t m, sec, f;
            LbaToMsf(LeadOutOf(layout, s), &m, &sec, &f);
            descriptor(s, uint8_t(0x10 | ctlLast), 0xA2, 0, false, m, sec, f);
            for (const TrackRecord* t : st) {
                LbaToMsf(t->start, &m, &sec, &f);
                descriptor(s, uint8_t(0x10 | TrackControl(*t)), t->number, 0, false, m, sec, f);
            }
            if (rec && rec->closed && rec->nextAllowed) {
                // B0h (ADR 5): start of the next possible program area, the
                // number of mode-5 pointers (B0h alone), and the last possible
                // lead-out.
                int32_t leadOutLength = s == 1 ? kFirstLeadOut : kLaterLeadOut;
                int32_t next = rec->leadOut + leadOutLength + kLeadIn;
                uint8_t lm, ls, lf;
                LbaToMsf(layout.capacity, &lm, &ls, &lf);
                descriptor(s, uint8_t(0x50 | ctlLast), 0xB0, next, true, lm, ls, lf, 1);
            }
        }
    } else if (format == 5) {
        // CD-TEXT: the packs of the lead-in; a disc without them has none
        // to give (as many drives answer).
        if (!cd || layout.cdText.empty())
            return sense::InvalidFieldInCdb;
        w.u8(0);
        w.u8(0);
        w.raw(layout.cdText.data(), layout.cdText.size());
    } else {
        return sense::InvalidFieldInCdb;
    }
    w.patchBe(lenAt, 2, w.size() - 2);
    return reply(c, w.bytes(), c.be(7, 2));
}

// READ TOC/PMA/ATIP format 4: the ATIP of a recordable CD, pressed into the
// groove before anything is written: disc type, start of the lead-in and the
// last possible start of the lead-out.
Sense VirtualDrive::Impl::readAtip(Command& c)
{
    Profile p = profile();
    if (p != Profile::CdR && p != Profile::CdRw)
        return sense::InvalidFieldInCdb;
    wire::ByteWriter w;
    size_t lenAt = w.reserve(2);
    w.zeros(2);
    w.u8(0xD0); // indicative writing power 5, reference speed 0
    w.u8(0x00);
    w.u8(p == Profile::CdRw ? 0xC0 : 0x80); // disc type: CD-RW or CD-R
    w.u8(0);
    PutMsf(w, -kPregap - kLeadIn); // start of the lead-in
    w.u8(0);
    PutMsf(w, layout.capacity); // last possible start of the lead-out
    w.u8(0);
    w.zeros(12); // A1, A2, A3 not given
    w.patchBe(lenAt, 2, w.size() - 2);
    return reply(c, w.bytes(), c.be(7, 2));
}

// MMC READ DISC INFORMATION, standard disc information (34 bytes).
Sense VirtualDrive::Impl::readDiscInformation(Command& c)
{
    if (c.at(1) & 0x07)
        return sense::InvalidFieldInCdb; // only the standard data type
    const DiscLayout& d = layout;
    bool cd = IsCd(d.profile);
    wire::ByteWriter w;
    size_t lenAt = w.reserve(2);
    uint8_t erasable = (IsErasable(d.profile) || d.profile == Profile::DvdPlusRw || d.profile == Profile::DvdRam) ? 0x10 : 0x00;
    // State of the last session: empty (00b) while nothing is recorded in
    // it, incomplete (01b) once something is, complete (11b) when closed.
    uint8_t sessionState = 0;
    const SessionRecord* last = d.sessions.empty() ? nullptr : &d.sessions.back();
    const TrackRecord* open = d.openTrack();
    if (last && last->closed) {
        sessionState = 3;
    } else if (last) {
        for (const auto& t : d.tracks)
            if (t.session == last->number && (t.end > t.start || t.status != TrackStatus::Invisible))
                sessionState = 1;
    }
    uint8_t status = uint8_t(d.status);
    w.u8(uint8_t(erasable | sessionState << 2 | status));
    uint8_t firstTrack = d.tracks.empty() ? 1 : d.tracks.front().number;
    uint8_t sessions = d.sessions.empty() ? 1 : d.sessionCount();
    uint8_t firstInLast = firstTrack, lastInLast = firstTrack;
    if (last) {
        bool found = false;
        for (const auto& t : d.tracks)
            if (t.session == last->number) {
                if (!found)
                    firstInLast = t.number;
                lastInLast = t.number;
                found = true;
            }
    }
    w.u8(firstTrack);
    w.u8(sessions);
    w.u8(firstInLast);
    w.u8(lastInLast);
    uint8_t flags = 0x20; // URU
    if (d.profile == Profile::DvdPlusRw)
        flags |= d.formatted ? 0x03 : 0x00;
    w.u8(flags);
    w.u8(cd ? (last ? last->format : 0) : 0xFF);
    w.zeros(3); // MSBs of the counts
    w.zeros(4); // disc identification
    bool complete = d.status == DiscStatus::Complete || d.status == DiscStatus::Others;
    if (complete || !open) {
        w.be32(0xFFFFFFFF);
        w.be32(0xFFFFFFFF);
    } else if (cd) {
        // Lead-in of the open session, and the last possible lead-out.
        int32_t leadIn = -kPregap - kLeadIn;
        if (d.sessions.size() > 1) {
            const SessionRecord& prev = d.sessions[d.sessions.size() - 2];
            leadIn = prev.leadOut + (prev.number == 1 ? kFirstLeadOut : kLaterLeadOut);
        }
        PutAddress(w, leadIn, true);
        PutAddress(w, d.capacity, true);
    } else {
        w.be32(0);
        w.be32(uint32_t(d.capacity));
    }
    w.zeros(8); // bar code
    w.u8(0);    // application code
    w.u8(0);    // no OPC tables
    w.patchBe(lenAt, 2, w.size() - 2);
    return reply(c, w.bytes(), c.be(7, 2));
}

// MMC READ TRACK INFORMATION by LBA, track number (FFh: the invisible or
// incomplete track) or session number.
Sense VirtualDrive::Impl::readTrackInformation(Command& c)
{
    uint8_t type = c.at(1) & 0x03;
    uint32_t address = c.be(2, 4);
    const DiscLayout& d = layout;
    const TrackRecord* t = nullptr;
    TrackRecord formattedTrack;
    if (IsRandomWritable(d.profile) || (IsPressed(d.profile) && IsDvd(d.profile) && d.tracks.empty())) {
        if (!d.formatted && IsRandomWritable(d.profile))
            return sense::InvalidFieldInCdb;
        formattedTrack.status = TrackStatus::Complete;
        formattedTrack.start = 0;
        formattedTrack.end = formattedTrack.fixedEnd = d.capacity;
    }
    auto pick = [&](const TrackRecord* r) { t = r; };
    if (formattedTrack.fixedEnd > 0) {
        if ((type == 1 && (address == 1 || address == 0xFF)) || (type == 2 && address == 1) || (type == 0 && int64_t(address) < d.capacity))
            pick(&formattedTrack);
    } else if (type == 0) {
        int32_t lba = int32_t(address);
        for (const auto& r : d.tracks) {
            int32_t last = r.status == TrackStatus::Invisible ? d.capacity : r.fixedEnd;
            if (lba >= r.pregapStart && lba < last)
                pick(&r);
        }
        if (!t)
            return sense::LbaOutOfRange;
    } else if (type == 1) {
        if (address == 0xFF)
            pick(d.openTrack());
        else if (address >= 1 && address <= 99)
            pick(d.track(uint8_t(address)));
    } else if (type == 2) {
        for (const auto& r : d.tracks)
            if (r.session == address) {
                pick(&r);
                break;
            }
    } else {
        return sense::InvalidFieldInCdb;
    }
    if (!t)
        return sense::InvalidFieldInCdb;

    bool invisible = t->status == TrackStatus::Invisible;
    bool reserved = t->status == TrackStatus::Reserved;
    bool blank = (invisible || reserved) && t->end == t->start;
    uint8_t ctl = t->control & 0x0F;
    uint8_t dataMode = 0x01;
    if (!t->modeFixed && invisible) {
        ctl = trackMode() & 0x0F;
        dataMode = 0x0F;
    } else if (t->mode == TrackMode::Mode2) {
        dataMode = 0x02;
    }
    bool incremental = IsDvd(d.profile) && !IsRandomWritable(d.profile) && !IsPressed(d.profile) && writeType() == 0;
    int32_t limit = invisible ? d.capacity : t->fixedEnd;
    bool nwaValid = (invisible || reserved) && t->end < limit;
    wire::ByteWriter w;
    size_t lenAt = w.reserve(2);
    w.u8(t->number);
    w.u8(t->session);
    w.u8(0);
    w.u8(ctl);
    w.u8(uint8_t((reserved ? 0x80 : 0) | (blank ? 0x40 : 0) | (incremental ? 0x20 : 0) | dataMode));
    w.u8(uint8_t((nwaValid ? 0x01 : 0) | (t->end > t->start ? 0x02 : 0)));
    w.be32(uint32_t(t->start));
    w.be32(nwaValid ? uint32_t(t->end) : 0);
    w.be32(nwaValid ? uint32_t(limit - t->end) : 0);
    w.be32(incremental ? 16 : 0);
    w.be32(uint32_t(limit - t->start));
    w.be32(t->end > t->start ? uint32_t(t->end - 1) : 0);
    w.u8(0);
    w.u8(0);
    w.zeros(2);
    w.patchBe(lenAt, 2, w.size() - 2);
    return reply(c, w.bytes(), c.be(7, 2));
}

// MMC READ DVD STRUCTURE formats 00h (physical), 01h (copyright) and 04h
// (manufacturing information); a CD answers 05/30/02.
Sense VirtualDrive::Impl::readDvdStructure(Command& c)
{
    Profile p = profile();
    uint8_t format = c.at(7);
    if (!IsDvd(p))
        return sense::CannotReadMediumIncompatibleFormat;
    if (c.at(6) != 0 && format < 0xC0)
        return sense::InvalidFieldInCdb; // a single layer
    wire::ByteWriter w;
    size_t lenAt = w.reserve(2);
    w.zeros(2);
    if (format == 0x00) {
        uint8_t book = 0x00, layerType = 0x01;
        switch (p) {
        case Profile::DvdRam:
            book = 0x1;
            layerType = 0x04;
            break;
        case Profile::DvdR:
            book = 0x2;
            layerType = 0x02;
            break;
        case Profile::DvdRwSequential:
        case Profile::DvdRwRestricted:
            book = 0x3;
            layerType = 0x04;
            break;
        case Profile::DvdPlusRw:
            book = 0x9;
            layerType = 0x04;
            break;
        case Profile::DvdPlusR:
            book = 0xA;
            layerType = 0x02;
            break;
        default:
            break;
        }
        std::vector<uint8_t> pf(2048, 0);
        pf[0] = uint8_t(book << 4 | 0x01);
        pf[1] = 0x02; // 120 mm, 10.08 Mbit/s
        pf[2] = layerType;
        pf[3] = 0x10;
        // A blank or open DVD+R reports the data area the disc can hold; a
        // finalised one, as a pressed disc, the end of what is recorded.
        const bool finalised = p == Profile::DvdPlusR && layout.status == DiscStatus::Complete;
        int32_t blocks = IsPressed(p) || finalised ? std::max(layout.readableEnd(), 1) : layout.capacity;
        wire::PutBe(&pf[4], 4, 0x030000);
        wire::PutBe(&pf[8], 4, 0x030000 + uint32_t(blocks) - 1);
        w.raw(pf.data(), pf.size());
    } else if (format == 0x01) {
        w.u8(0); // no copy protection
        w.u8(0); // all regions
        w.zeros(2);
    } else if (format == 0x04) {
        // Disc manufacturing information: a recordable disc carries its
        // maker's identification there; a pressed one nothing.
        std::vector<uint8_t> m(2048, 0);
        if (!IsPressed(p)) {
            static constexpr char kMaker[] = "SORVANVR";
            std::memcpy(m.data(), kMaker, sizeof(kMaker) - 1);
            std::string media = MediaName(p);
            std::memcpy(m.data() + 8, media.data(), std::min<size_t>(media.size(), 16));
        }
        w.raw(m.data(), m.size());
    } else {
        return sense::InvalidFieldInCdb;
    }
    w.patchBe(lenAt, 2, w.size() - 2);
    return reply(c, w.bytes(), c.be(8, 2));
}

} // namespace sorvanvr
