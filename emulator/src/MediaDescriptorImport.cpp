// A pressed disc from a grabbed image: a media descriptor file (".xmd") and
// its data files. Read from the format itself, every offset and count
// checked against the file before it is used (the descriptor is outside
// input), and the data files looked up beside the descriptor by their plain
// names only.
//
// Descriptor (little-endian): "MEDIA DESCRIPTOR" at 0, the medium type at 18
// (00h CD, 10h DVD), the session count at 20, the offset of the first
// session descriptor at 80. A session descriptor (24 bytes): end LBA + 1 at
// 4, the session number at 8, its track-descriptor count at 10 and their
// offset at 20. A track descriptor (80 bytes): the mode at 0 (0 for entries
// that are no track; E9h audio, EAh Mode 1, ECh/EDh Mode 2 on a CD), the
// full-TOC bytes ADR/CONTROL .. PFRAME at 2-11, at 12 the offset of the
// track's Indexes block (CD: pre-gap and length) or the sector count (DVD),
// the sector size at 16, the first LBA at 36, the byte offset in the data at
// 40, the number of data files at 48 and the offset of the first file
// descriptor at 52. A file descriptor (16 bytes) holds the offset of its
// file's name at 0.
//
// A CD image holds 2448-byte sectors: 2352 main bytes, then 96 bytes of raw
// interleaved P-W. The pre-gaps between tracks are not in the descriptor;
// they are where the sub-channel Q (CRC sound) carries the next track's
// number at index 0, and index marks past 1 come from the Q as well.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "sorvanvr/CdSector.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"

#include "PartialFile.h"

namespace sorvanvr {

namespace {

    // Returns false in every case, so a caller can set the message and leave in one statement. A
    // null error pointer just drops the text.
    bool Fail(std::string* error, const std::string& text)
    {
        if (error)
            *error = text;
        return false;
    }

    // Holds the whole descriptor in memory. The integer reads do no bounds check of their own, so
    // each offset taken from the file must pass has() first; name() checks its offset itself.
    class Reader {
    public:
        explicit Reader(std::vector<uint8_t> b)
            : bytes(std::move(b))
        {
        }
        // Compares by subtraction, since at + n could wrap for a huge offset and appear to fit.
        bool has(uint64_t at, uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
        // Reads n bytes, at most 4, from the highest down: the bytes 90 09 give 0990h, which is
        // 2448.
        uint32_t le(uint64_t at, int n) const
        {
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = v << 8 | bytes[size_t(at) + size_t(i)];
            return v;
        }
        uint64_t le64(uint64_t at) const { return uint64_t(le(at + 4, 4)) << 32 | le(at, 4); }
        // A NUL-terminated plain file name at the offset, or empty.
        std::string name(uint64_t at) const
        {
            if (at >= bytes.size())
                return {};
            auto begin = bytes.begin() + long(at);
            auto end = std::find(begin, bytes.end(), uint8_t(0));
            if (end == bytes.end())
                return {};
            std::string n(begin, end);
            // A name with a separator, or one that is a directory reference, counts as no name, so
            // the lookup stays beside the descriptor. Callers treat the empty result as an error.
            if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.find('\\') != std::string::npos)
                return {};
            return n;
        }
        std::vector<uint8_t> bytes;
    };

    // One real track of a CD image. The first address and the length count sectors, while the
    // offset counts bytes in the data file.
    struct ImageTrack {
        uint8_t number = 0;
        uint8_t session = 0;
        uint8_t mode = 0;
        uint8_t control = 0;
        int32_t first = 0;
        uint32_t length = 0;
        uint64_t offset = 0;
        std::string file;
    };

    // Gathers the Q channel from 96 interleaved bytes, each of which carries one bit of every
    // channel, with Q in bit 6. The bits fill q from the top down: byte 9 of the input lands in
    // q[1] as 40h. True only for a sound CRC and ADR 1, the form that carries track and index;
    // other forms hold things such as the catalog number.
    bool QOf(const uint8_t* pw, uint8_t q[12])
    {
        std::memset(q, 0, 12);
        for (int n = 0; n < 96; ++n)
            if (pw[n] & 0x40)
                q[n / 8] = uint8_t(q[n / 8] | 0x80 >> (n % 8));
        return (q[0] & 0x0F) == 1 && cd::CheckQ(q);
    }

    // Works in two stages: it first collects and checks all tracks from the descriptor, then
    // copies the sectors and corrects the track boundaries from their Q. The output is created
    // only after the whole descriptor has been accepted.
    bool ImportCdImage(
        const Reader& r, const std::filesystem::path& dir, const std::string& mdsPath, const std::string& discPath, std::string* error)
    {
        const uint32_t sessions = r.le(20, 2);
        const uint32_t sessionAt = r.le(80, 4);
        // Limits the count as well as the range, because session numbers are kept in one byte and
        // a CD has at most 99.
        if (sessions == 0 || sessions > 99 || !r.has(sessionAt, uint64_t(sessions) * 24))
            return Fail(error, mdsPath + ": the session descriptors lie outside the file");
        std::vector<ImageTrack> tracks;
        std::vector<SessionRecord> sessionRecords;
        for (uint32_t i = 0; i < sessions; ++i) {
            const uint64_t s = sessionAt + 24ull * i;
            const uint32_t count = r.le(s + 10, 1);
            const uint32_t trackAt = r.le(s + 20, 4);
            if (!r.has(trackAt, uint64_t(count) * 80))
                return Fail(error, mdsPath + ": the track descriptors of session " + std::to_string(i + 1) + " lie outside the file");
            SessionRecord rec;
            // Sessions are numbered by their order in the table; the number field at 8 is not
            // read.
            rec.number = uint8_t(i + 1);
            rec.closed = true;
            rec.leadOut = int32_t(r.le(s + 4, 4));
            // Each session but the last was followed by another one.
            rec.nextAllowed = i + 1 < sessions;
            sessionRecords.push_back(rec);
            for (uint32_t k = 0; k < count; ++k) {
                const uint64_t t = trackAt + 80ull * k;
                const uint8_t mode = uint8_t(r.le(t, 1));
                const uint8_t point = uint8_t(r.le(t + 4, 1));
                // Besides tracks, the table lists the TOC's own entries, such as points A0h to
                // A2h, which lie above 99.
                if (mode == 0 || point < 1 || point > 99)
                    continue;
                if (r.le(t + 16, 2) != 2448 || r.le(t + 48, 4) != 1)
                    return Fail(error, mdsPath + ": track " + std::to_string(point) + " is not one file of 2448-byte sectors");
                const uint32_t indexesAt = r.le(t + 12, 4), fileAt = r.le(t + 52, 4);
                // These two offsets come from the file too, so their targets are checked before
                // the length and the name offset are read from them.
                if (!r.has(indexesAt, 8) || !r.has(fileAt, 16))
                    return Fail(error, mdsPath + ": track " + std::to_string(point) + " points outside the file");
                ImageTrack it;
                it.number = point;
                it.session = uint8_t(i + 1);
                it.mode = mode;
                it.control = uint8_t(r.le(t + 2, 1) & 0x0F);
                // An address of 80000000h or more turns negative here and is caught by the test
                // for first < 0 below.
                it.first = int32_t(r.le(t + 36, 4));
                it.length = r.le(indexesAt + 4, 4);
                it.offset = r.le64(t + 40);
                it.file = r.name(r.le(fileAt, 4));
                if (it.file.empty())
                    return Fail(error, mdsPath + ": track " + std::to_string(point) + " names no plain data file");
                // The sum is taken in 64 bits, because a length near 2^32 would wrap and seem to
                // fit.
                if (it.first < 0 || it.length == 0 || int64_t(it.first) + it.length > 449850)
                    return Fail(error, mdsPath + ": track " + std::to_string(point) + " does not fit a CD");
                tracks.push_back(it);
            }
        }
        if (tracks.empty())
            return Fail(error, mdsPath + ": no tracks");
        // Everything after this relies on address order: the overlap test and the pre-gap search
        // look at the next element, and the last record must hold the highest end. The records
        // built below keep the same indices as tracks.
        std::sort(tracks.begin(), tracks.end(), [](const ImageTrack& a, const ImageTrack& b) { return a.first < b.first; });
        // Gaps between tracks are allowed, and so is a track that starts exactly where the one
        // before ends.
        for (size_t i = 0; i + 1 < tracks.size(); ++i)
            if (int64_t(tracks[i].first) + tracks[i].length > tracks[i + 1].first)
                return Fail(error,
                    mdsPath + ": tracks " + std::to_string(tracks[i].number) + " and " + std::to_string(tracks[i + 1].number) + " overlap");

        DiscLayout d;
        d.profile = Profile::CdRom;
        d.status = DiscStatus::Complete;
        d.appendable = false;
        d.sessions = sessionRecords;
        std::vector<TrackRecord> records;
        for (const ImageTrack& it : tracks) {
            TrackRecord t;
            t.number = it.number;
            t.session = it.session;
            t.mode = it.mode == 0xE9 ? TrackMode::Audio : it.mode == 0xEA ? TrackMode::Mode1 : TrackMode::Mode2;
            t.control = it.control;
            t.modeFixed = true;
            // The first track gets the standard 150-block pre-gap before LBA 0. Later ones start
            // out with none, until the Q of the sectors shows where it begins.
            t.pregapStart = records.empty() ? -150 : it.first;
            t.start = it.first;
            t.end = t.fixedEnd = it.first + int32_t(it.length);
            t.status = TrackStatus::Complete;
            records.push_back(t);
        }
        int32_t leadOut = 0;
        for (const auto& s : d.sessions)
            leadOut = std::max(leadOut, s.leadOut);
        // The highest lead-out of all sessions becomes the capacity, so it must cover the last
        // track and stay within CD addressing.
        if (leadOut < records.back().end || leadOut > 449850)
            return Fail(error, mdsPath + ": the lead-out does not follow the last track");
        // One Mode 2 track is enough to give its session format 20h, the XA disc type in a CD's
        // table of contents.
        for (auto& s : d.sessions)
            for (const auto& t : records)
                if (t.session == s.number && t.mode == TrackMode::Mode2)
                    s.format = 0x20;
        d.capacity = leadOut;

        // The sectors, and from their Q where each later track's pre-gap starts.
        d.tracks = records;
        PartialFile partial(discPath);
        if (partial.targetExists())
            return Fail(error, "cannot create " + discPath + ": File exists");
        // The first commit is deferred because the pre-gap starts and index marks are known only
        // once all sectors have been read.
        auto f = DiscFile::Create(partial.path(), d, error, DiscFile::FirstCommit::Deferred);
        if (!f)
            return false;
        partial.created();
        // Keeps one open stream per file name, since several tracks usually share a data file.
        std::map<std::string, std::unique_ptr<std::ifstream>> files;
        std::vector<uint8_t> sector(2448);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const ImageTrack& it = tracks[i];
            auto& in = files[it.file];
            if (!in) {
                in = std::make_unique<std::ifstream>(dir / it.file, std::ios::binary);
                if (!*in)
                    return Fail(error, "cannot open " + (dir / it.file).string());
            }
            // A stream with a failure bit set ignores seekg, so the state is cleared before moving
            // to this track's offset.
            in->clear();
            in->seekg(std::streamoff(it.offset));
            for (uint32_t k = 0; k < it.length; ++k) {
                // A short data file fails the whole import instead of leaving a track partly
                // filled.
                if (!in->read(reinterpret_cast<char*>(sector.data()), 2448))
                    return Fail(error, (dir / it.file).string() + " ends inside track " + std::to_string(it.number));
                const int32_t lba = it.first + int32_t(k);
                uint8_t q[12];
                // A sector whose Q is damaged or of another form only gives no position; it is
                // still copied below.
                if (QOf(sector.data() + 2352, q)) {
                    const uint8_t tno = cd::FromBcd(q[1]), index = cd::FromBcd(q[2]);
                    // The next track's pre-gap inside this track's range.
                    if (i + 1 < tracks.size() && tno == tracks[i + 1].number && index == 0) {
                        // Say track 1 covers 0 to 9999 and track 2 starts at 10000. When the Q
                        // first shows track 2, index 0 at 9850, track 1 ends at 9850 and the
                        // pre-gap of track 2 starts there. The minimum keeps that address for the
                        // pre-gap sectors that follow.
                        TrackRecord& next = records[i + 1];
                        records[i].end = records[i].fixedEnd = std::min(records[i].end, lba);
                        next.pregapStart = std::min(next.pregapStart, lba);
                    }
                    if (tno == it.number && index >= 2 && index <= 99) {
                        // The first mark belongs to index 2, since index 1 is the track's start.
                        // Further sectors of the same index add nothing. If index 4 appears before
                        // 2 and 3 were seen, three marks are added at this address, so positions
                        // in the list still match index numbers.
                        auto& marks = records[i].indices;
                        while (marks.size() + 2 <= index)
                            marks.push_back(lba);
                    }
                }
                // Stores the full 2448 bytes, sub-channel included, at the sector's own address,
                // even when it has just been assigned to the next track's pre-gap.
                if (!f->writeSlots(lba, 1, sector.data()))
                    return Fail(error, "cannot write " + discPath);
            }
        }
        // The layout still holds the copy made before the sectors were read, so the corrected
        // records must replace it before the commit.
        d.tracks = records;
        if (!f->commit(d))
            return Fail(error, "cannot write " + discPath);
        // The disc file is released before done() is called on it.
        f.reset();
        return partial.done(error);
    }

    // Takes one track from the first session descriptor and joins its data files in the order
    // listed. All sizes are checked before the output is created.
    bool ImportDvdImage(
        const Reader& r, const std::filesystem::path& dir, const std::string& mdsPath, const std::string& discPath, std::string* error)
    {
        const uint32_t sessionAt = r.le(80, 4);
        if (!r.has(sessionAt, 24))
            return Fail(error, mdsPath + ": the session descriptor lies outside the file");
        const uint32_t trackAt = r.le(sessionAt + 20, 4);
        if (!r.has(trackAt, 80))
            return Fail(error, mdsPath + ": the track descriptor lies outside the file");
        // On a DVD the field at 12 is the sector count itself, not an offset as on a CD.
        const uint32_t sectors = r.le(trackAt + 12, 4);
        const uint32_t parts = r.le(trackAt + 48, 4);
        const uint32_t fileAt = r.le(trackAt + 52, 4);
        // The upper bound works out to 2147481600, so the casts of sectors to int32_t below cannot
        // overflow.
        if (r.le(trackAt + 16, 2) != 2048 || sectors == 0 || sectors > 0x7FFFFFFF / 2048 * 2048)
            return Fail(error, mdsPath + ": the track is not a DVD track of 2048-byte sectors");
        if (parts == 0 || parts > 100000 || !r.has(fileAt, uint64_t(parts) * 16))
            return Fail(error, mdsPath + ": the file descriptors lie outside the file");
        std::vector<std::filesystem::path> names;
        uint64_t bytes = 0;
        for (uint32_t j = 0; j < parts; ++j) {
            const std::string n = r.name(r.le(fileAt + 16ull * j, 4));
            if (n.empty())
                return Fail(error, mdsPath + ": data file " + std::to_string(j) + " has no plain name");
            std::error_code ec;
            const uint64_t size = std::filesystem::file_size(dir / n, ec);
            // Each part must end on a sector boundary, because the copy loop takes whole sectors
            // and would drop a remainder.
            if (ec || size % 2048 != 0)
                return Fail(error, "cannot use " + (dir / n).string() + " as a part of 2048-byte sectors");
            bytes += size;
            names.push_back(dir / n);
        }
        // The sum must match exactly, so a missing, cut or surplus part is found before anything
        // is written.
        if (bytes != uint64_t(sectors) * 2048)
            return Fail(error,
                mdsPath + ": the data files hold " + std::to_string(bytes / 2048) + " sectors, the track " + std::to_string(sectors));

        DiscLayout d;
        d.profile = Profile::DvdRom;
        d.capacity = int32_t(sectors);
        d.status = DiscStatus::Complete;
        d.appendable = false;
        SessionRecord s;
        s.closed = true;
        s.leadOut = int32_t(sectors);
        d.sessions.push_back(s);
        TrackRecord t;
        t.mode = TrackMode::Mode1;
        t.modeFixed = true;
        t.end = t.fixedEnd = int32_t(sectors);
        t.status = TrackStatus::Complete;
        d.tracks.push_back(t);
        PartialFile partial(discPath);
        if (partial.targetExists())
            return Fail(error, "cannot create " + discPath + ": File exists");
        auto f = DiscFile::Create(partial.path(), d, error, DiscFile::FirstCommit::Deferred);
        if (!f)
            return false;
        partial.created();
        const uint32_t chunk = 256;
        // A buffer of 256 sectors, 512 KiB, read at a time.
        std::vector<uint8_t> data(size_t(chunk) * 2048);
        int32_t lba = 0;
        for (const auto& name : names) {
            std::ifstream in(name, std::ios::binary);
            while (in) {
                in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
                // The last read of a file usually comes up short and sets the end state, but the
                // sectors it did deliver are still handled. A file that ends on a full buffer
                // gives one more read with n = 0.
                const uint32_t n = uint32_t(in.gcount() / 2048);
                if (n == 0)
                    break;
                // Blocks of zeros stay holes.
                for (uint32_t i = 0; i < n; ++i) {
                    const uint8_t* b = data.data() + size_t(i) * 2048;
                    // Writes sector by sector so that a single zero block inside a chunk can be
                    // left out.
                    if (std::any_of(b, b + 2048, [](uint8_t v) { return v != 0; }) && !f->writeSlots(lba + int32_t(i), 1, b))
                        return Fail(error, "cannot write " + discPath);
                }
                // Advances over skipped zero blocks too and carries on from file to file, so each
                // part follows directly on the one before.
                lba += int32_t(n);
            }
        }
        // Catches a file that could not be opened or gave fewer sectors than its size promised,
        // since neither stops the loop above.
        if (lba != int32_t(sectors))
            return Fail(error, "cannot read the data files of " + mdsPath);
        if (!f->commit(d))
            return Fail(error, "cannot write " + discPath);
        f.reset();
        return partial.done(error);
    }

} // namespace

// Checks the descriptor's size, signature and medium type, then hands over to the CD or DVD
// import. Returns false with a message in *error on failure.
bool ImportMediaDescriptor(const std::string& mdsPath, Profile media, const std::string& discPath, std::string* error)
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(mdsPath, ec);
    if (ec)
        return Fail(error, "cannot open " + mdsPath);
    // Tested before reading, since the whole file is loaded into memory: at most 64 MiB.
    if (size > 64u << 20)
        return Fail(error, mdsPath + " is too large for a media descriptor");
    std::ifstream in(mdsPath, std::ios::binary);
    Reader r(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    // The 88 bytes cover every header field read later, up to the session offset at 80, so the
    // importers read those without another check. A file that could not be read gives no bytes and
    // fails here as well.
    if (!r.has(0, 88) || std::memcmp(r.bytes.data(), "MEDIA DESCRIPTOR", 16) != 0)
        return Fail(error, mdsPath + " is not a media descriptor file");
    const uint8_t type = uint8_t(r.le(18, 1));
    if (type != 0x00 && type != 0x10)
        return Fail(error, mdsPath + ": unknown medium type " + std::to_string(type));
    const Profile described = type == 0x10 ? Profile::DvdRom : Profile::CdRom;
    // The caller's medium has to agree with the descriptor; it is not switched silently.
    if (media != described)
        return Fail(error,
            mdsPath + " describes a " + (type == 0x10 ? std::string("DVD: use --media dvd-rom") : std::string("CD: use --media cd-rom")));
    // Empty for a bare file name, which makes the data files relative to the current directory,
    // like the descriptor itself.
    const std::filesystem::path dir = std::filesystem::path(mdsPath).parent_path();
    return type == 0x10 ? ImportDvdImage(r, dir, mdsPath, discPath, error) : ImportCdImage(r, dir, mdsPath, discPath, error);
}

} // namespace sorvanvr
