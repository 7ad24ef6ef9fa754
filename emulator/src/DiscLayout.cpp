#include "sorvanvr/DiscLayout.h"

#include <algorithm>
#include <cstring>

#include "WireFields.h"

namespace sorvanvr {

TrackRecord* DiscLayout::openTrack()
{
    for (auto& t : tracks)
        if (t.status != TrackStatus::Complete)
            return &t;
    return nullptr;
}

const TrackRecord* DiscLayout::openTrack() const { return const_cast<DiscLayout*>(this)->openTrack(); }

const TrackRecord* DiscLayout::track(uint8_t number) const
{
    for (const auto& t : tracks)
        if (t.number == number)
            return &t;
    return nullptr;
}

int32_t DiscLayout::lastRecorded() const
{
    int32_t end = 0;
    for (const auto& t : tracks)
        if (t.end > t.start || t.status == TrackStatus::Complete)
            end = std::max(end, t.status == TrackStatus::Complete ? t.fixedEnd : t.end);
    return end;
}

int32_t DiscLayout::readableEnd() const
{
    if (IsRandomWritable(profile))
        return formatted ? capacity : 0;
    int32_t end = lastRecorded();
    for (const auto& s : sessions)
        if (s.closed)
            end = std::max(end, s.leadOut);
    return end;
}

DiscLayout DiscLayout::Blank(Profile profile, int32_t capacity)
{
    DiscLayout d;
    d.profile = profile;
    d.capacity = capacity;
    d.status = DiscStatus::Empty;
    d.formatted = false;
    d.appendable = true;
    d.sessions.push_back(SessionRecord {});
    if (IsRandomWritable(profile)) {
        // Unformatted: nothing to address until FORMAT UNIT.
        d.sessions.clear();
        return d;
    }
    TrackRecord t;
    t.pregapStart = IsCd(profile) ? -kPregap : 0;
    t.start = 0;
    t.end = 0;
    t.mode = TrackMode::Mode1;
    t.control = 4;
    d.tracks.push_back(t);
    return d;
}

// Payload: "LAY1", then little-endian fields in the order below.
std::vector<uint8_t> DiscLayout::Serialize() const
{
    wire::ByteWriter w;
    w.raw("LAY1", 4);
    auto le = [&](size_t n, uint64_t v) {
        size_t at = w.reserve(n);
        wire::PutLe(w.bytes().data() + at, n, v);
    };
    le(2, uint16_t(profile));
    le(4, uint32_t(capacity));
    le(1, uint8_t(status));
    le(1, formatted);
    le(1, appendable);
    le(2, sessions.size());
    for (const auto& s : sessions) {
        le(1, s.number);
        le(1, s.closed);
        le(1, s.format);
        le(4, uint32_t(s.leadOut));
        le(1, s.nextAllowed);
    }
    le(2, tracks.size());
    for (const auto& t : tracks) {
        le(1, t.number);
        le(1, t.session);
        le(1, uint8_t(t.mode));
        le(1, t.control);
        le(1, t.modeFixed);
        le(4, uint32_t(t.pregapStart));
        le(4, uint32_t(t.start));
        le(4, uint32_t(t.end));
        le(4, uint32_t(t.fixedEnd));
        le(1, uint8_t(t.status));
        le(1, t.indices.size());
        for (int32_t i : t.indices)
            le(4, uint32_t(i));
    }
    // Catalog number and ISRCs follow as a tagged tail, which layouts
    // without them leave out: a reader that knows no tail ignores it.
    bool codes = !catalog.empty();
    for (const auto& t : tracks)
        codes = codes || !t.isrc.empty();
    if (codes) {
        w.raw("ISC1", 4);
        std::string mcn = catalog;
        mcn.resize(13, '\0');
        w.raw(mcn.data(), 13);
        for (const auto& t : tracks) {
            std::string isrc = t.isrc;
            isrc.resize(12, '\0');
            w.raw(isrc.data(), 12);
        }
    }
    // Files without CD-TEXT keep the form they always had.
    if (!cdText.empty()) {
        w.raw("CDT1", 4);
        le(4, cdText.size());
        w.raw(reinterpret_cast<const char*>(cdText.data()), cdText.size());
    }
    // Stored parity is a tail without payload, absent when false.
    if (parityStored)
        w.raw("PAR1", 4);
    return w.bytes();
}

namespace {
    class Reader {
    public:
        explicit Reader(const std::vector<uint8_t>& b)
            : b_(b)
        {
        }
        bool ok() const { return ok_; }
        size_t position() const { return pos_; }
        uint32_t le(size_t n)
        {
            if (pos_ + n > b_.size()) {
                ok_ = false;
                return 0;
            }
            uint32_t v = wire::GetLe(b_.data() + pos_, n);
            pos_ += n;
            return v;
        }

    private:
        const std::vector<uint8_t>& b_;
        size_t pos_ = 0;
        bool ok_ = true;
    };
} // namespace

bool DiscLayout::Deserialize(const std::vector<uint8_t>& bytes, DiscLayout* out)
{
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "LAY1")
        return false;
    std::vector<uint8_t> rest(bytes.begin() + 4, bytes.end());
    Reader r(rest);
    DiscLayout d;
    d.profile = Profile(r.le(2));
    d.capacity = int32_t(r.le(4));
    uint32_t st = r.le(1);
    if (st > 3)
        return false;
    d.status = DiscStatus(st);
    d.formatted = r.le(1) != 0;
    d.appendable = r.le(1) != 0;
    uint32_t ns = r.le(2);
    if (ns > 255)
        return false;
    for (uint32_t i = 0; i < ns && r.ok(); ++i) {
        SessionRecord s;
        s.number = uint8_t(r.le(1));
        s.closed = r.le(1) != 0;
        s.format = uint8_t(r.le(1));
        s.leadOut = int32_t(r.le(4));
        s.nextAllowed = r.le(1) != 0;
        d.sessions.push_back(s);
    }
    uint32_t nt = r.le(2);
    if (nt > 255)
        return false;
    for (uint32_t i = 0; i < nt && r.ok(); ++i) {
        TrackRecord t;
        t.number = uint8_t(r.le(1));
        t.session = uint8_t(r.le(1));
        uint32_t mode = r.le(1);
        if (mode > 3)
            return false;
        t.mode = TrackMode(mode);
        t.control = uint8_t(r.le(1));
        t.modeFixed = r.le(1) != 0;
        t.pregapStart = int32_t(r.le(4));
        t.start = int32_t(r.le(4));
        t.end = int32_t(r.le(4));
        t.fixedEnd = int32_t(r.le(4));
        uint32_t ts = r.le(1);
        if (ts > 2)
            return false;
        t.status = TrackStatus(ts);
        uint32_t ni = r.le(1);
        for (uint32_t k = 0; k < ni && r.ok(); ++k)
            t.indices.push_back(int32_t(r.le(4)));
        d.tracks.push_back(t);
    }
    if (!r.ok())
        return false;
    size_t used = 4 + r.position();
    if (bytes.size() >= used + 4 && std::string(bytes.begin() + long(used), bytes.begin() + long(used) + 4) == "ISC1") {
        used += 4;
        if (bytes.size() < used + 13 + 12 * d.tracks.size())
            return false;
        auto text = [&](size_t n) {
            std::string v(bytes.begin() + long(used), bytes.begin() + long(used + n));
            used += n;
            v.resize(strnlen(v.c_str(), n));
            return v;
        };
        d.catalog = text(13);
        for (auto& t : d.tracks)
            t.isrc = text(12);
    }
    // CD-TEXT follows as a tail of its own.
    if (bytes.size() >= used + 8 && std::string(bytes.begin() + long(used), bytes.begin() + long(used) + 4) == "CDT1") {
        const uint32_t n = wire::GetLe(bytes.data() + used + 4, 4);
        used += 8;
        if (n % kCdTextPackSize != 0 || n > kMaxCdTextPacks * kCdTextPackSize || bytes.size() < used + n)
            return false;
        d.cdText.assign(bytes.begin() + long(used), bytes.begin() + long(used + n));
        used += n;
    }
    if (bytes.size() >= used + 4 && std::string(bytes.begin() + long(used), bytes.begin() + long(used) + 4) == "PAR1") {
        used += 4;
        d.parityStored = true;
    }
    *out = std::move(d);
    return true;
}

} // namespace sorvanvr
