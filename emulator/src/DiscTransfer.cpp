#include "sorvanvr/DiscTransfer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <stdexcept>

#include "sorvanvr/CdSector.h"
#include "sorvanvr/CueSheet.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/VirtualDrive.h"

#include "PartialFile.h"
#include "RawSectorReaders.h"

namespace sorvanvr {

namespace {

    // One CD-TEXT item of the lead-in's packs (type 80h title, 81h performer,
    // 82h songwriter; track 0 the album) for a cue sheet, in ISO 8859-1 as
    // CD-TEXT has it and as cue sheet readers take it; empty when
    // absent. The packs of the type hold the texts of the album and of each
    // track one after the other, each ending in a NUL; a pack's track number
    // is that of the text its first byte belongs to. Characters a cue sheet
    // line cannot carry become blanks.
    std::string CdTextItem(const std::vector<uint8_t>& packs, uint8_t type, uint8_t track)
    {
        std::string latin;
        for (size_t at = 0; at + kCdTextPackSize <= packs.size(); at += kCdTextPackSize) {
            const uint8_t* p = &packs[at];
            if (p[0] != type || (p[3] & 0x70) != 0)
                continue;
            unsigned current = p[1] & 0x7F;
            for (int i = 4; i < 16 && current <= track; ++i) {
                if (p[i] == 0) {
                    if (current == track)
                        goto done;
                    ++current;
                } else if (current == track) {
                    latin += char(p[i]);
                }
            }
        }
    done:
        for (char& c : latin) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F || c == '"')
                c = ' ';
        }
        return latin;
    }
    bool Fail(std::string* error, const std::string& text)
    {
        if (error)
            *error = text;
        return false;
    }

    DiscLayout PressedLayout(Profile media, int32_t blocks, uint8_t sessionFormat)
    {
        DiscLayout d;
        d.profile = media;
        d.capacity = blocks;
        d.status = DiscStatus::Complete;
        d.formatted = false;
        d.appendable = false;
        SessionRecord s;
        s.closed = true;
        s.leadOut = blocks;
        s.format = sessionFormat;
        d.sessions.push_back(s);
        return d;
    }

    // Sends one command to a drive and reports whether it succeeded.
    bool Cdb(VirtualDrive& d, std::initializer_list<uint8_t> cdb, uint8_t* data, uint32_t length, uint32_t* got = nullptr)
    {
        std::vector<uint8_t> c(cdb);
        Answer a = d.Execute(c.data(), uint8_t(c.size()), length ? Direction::In : Direction::None, data, length);
        if (got)
            *got = a.transferred;
        return a.status == 0;
    }

    bool LoadDrive(VirtualDrive& d, const std::string& discPath, std::string* error)
    {
        if (!d.InsertDisc(discPath, error, DiscFile::Access::ReadOnly))
            return false;
        uint8_t none = 0;
        Cdb(d, { 0, 0, 0, 0, 0, 0 }, &none, 0); // the load's unit attention
        return true;
    }

    // True when `name`, taken relative to `folder`, resolves (links followed)
    // to a place inside it.
    bool InsideFolder(const std::filesystem::path& folder, const std::string& name)
    {
        std::filesystem::path relative(name);
        if (relative.empty() || relative.is_absolute() || relative.has_root_name())
            return false;
        std::error_code ec;
        std::filesystem::path root = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, ec);
        if (ec)
            return false;
        std::filesystem::path target = std::filesystem::weakly_canonical(root / relative, ec);
        if (ec)
            return false;
        auto r = root.begin(), t = target.begin();
        for (; r != root.end(); ++r, ++t)
            if (t == target.end() || *r != *t)
                return false;
        return t != target.end();
    }

    // The volume space size of an ISO 9660 primary volume descriptor at block
    // 16 (bytes 80-83, little-endian half), or 0 when there is none.
    int32_t IsoVolumeBlocks(VirtualDrive& d)
    {
        std::vector<uint8_t> pvd(2048);
        if (!Cdb(d, { 0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0 }, pvd.data(), 2048))
            return 0;
        if (pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0)
            return 0;
        uint32_t blocks = uint32_t(pvd[80]) | uint32_t(pvd[81]) << 8 | uint32_t(pvd[82]) << 16 | uint32_t(pvd[83]) << 24;
        return blocks > uint32_t(INT32_MAX) ? 0 : int32_t(blocks);
    }

    int32_t TrackReadEnd(const TrackRecord& t) { return t.status == TrackStatus::Complete ? t.fixedEnd : t.end; }
} // namespace

bool ImportIso(const std::string& isoPath, Profile media, const std::string& discPath, std::string* error)
{
    if (media != Profile::CdRom && media != Profile::DvdRom)
        return Fail(error, "an ISO image becomes a cd-rom or a dvd-rom");
    std::ifstream in(isoPath, std::ios::binary);
    if (!in)
        return Fail(error, "cannot open " + isoPath);
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(isoPath, ec);
    if (ec || size == 0 || size % 2048 != 0)
        return Fail(error, isoPath + " is not a whole number of 2048-byte blocks");
    uint64_t blocks = size / 2048;
    bool cd = media == Profile::CdRom;
    if (blocks > uint64_t(cd ? 449850 : 0x7FFFFFFF / 2048 * 2048))
        return Fail(error, isoPath + " is too large for a " + MediaName(media));
    DiscLayout d = PressedLayout(media, int32_t(blocks), 0x00);
    TrackRecord t;
    t.mode = TrackMode::Mode1;
    t.control = 4;
    t.modeFixed = true;
    t.pregapStart = cd ? -150 : 0;
    t.start = 0;
    t.end = t.fixedEnd = int32_t(blocks);
    t.status = TrackStatus::Complete;
    d.tracks.push_back(t);
    d.parityStored = cd;
    // The layout is committed once the sectors it describes are on disk.
    PartialFile partial(discPath);
    if (partial.targetExists())
        return Fail(error, "cannot create " + discPath + ": File exists");
    auto f = DiscFile::Create(partial.path(), d, error, DiscFile::FirstCommit::Deferred);
    if (!f)
        return false;
    partial.created();
    const uint32_t chunk = 256;
    std::vector<uint8_t> data(chunk * 2048), slots(chunk * f->slotSize());
    for (uint64_t lba = 0; lba < blocks; lba += chunk) {
        uint32_t n = uint32_t(std::min<uint64_t>(chunk, blocks - lba));
        if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(n) * 2048))
            return Fail(error, "cannot read " + isoPath);
        const uint8_t* src = data.data();
        if (cd) {
            // Each slot the whole Mode 1 sector, encoded once here: a pressed
            // disc never changes, so raw reads hand it out as it is.
            for (uint32_t i = 0; i < n; ++i)
                cd::EncodeMode1(int32_t(lba + i), data.data() + size_t(i) * 2048, slots.data() + size_t(i) * 2352);
            src = slots.data();
        }
        if (!f->writeSlots(int32_t(lba), n, src))
            return Fail(error, "cannot write " + discPath);
    }
    if (!f->commit(d))
        return Fail(error, "cannot write " + discPath);
    f.reset();
    return partial.done(error);
}

bool ImportCue(const std::string& cuePath, const std::string& discPath, std::string* error)
{
    std::ifstream in(cuePath, std::ios::binary);
    if (!in)
        return Fail(error, "cannot open " + cuePath);
    std::stringstream text;
    text << in.rdbuf();
    cue::Sheet sheet;
    std::string why;
    if (!cue::Parse(text.str(), &sheet, &why))
        return Fail(error, cuePath + ": " + why);
    std::filesystem::path base = std::filesystem::path(cuePath).parent_path();

    // Lay the tracks out: the first file's frame 0 is LBA 0 (the first
    // track's 150-block pre-gap lies before it, and what the file holds
    // before track 1's INDEX 01 is more of that pre-gap), as the export,
    // cd-info and cdrdao read a sheet; PREGAP and POSTGAP add blocks that
    // are in no file.
    struct Piece {
        std::string file;
        cue::TrackMode mode;
        int64_t fileFrame; // first frame of the piece in its file
        int32_t lba;       // where it goes
        int32_t frames;
    };
    std::vector<Piece> pieces;
    DiscLayout d = PressedLayout(Profile::CdRom, 0, 0x00);
    int32_t gapFrames = 0; // frames not in any file so far
    int64_t fileBase = 0;  // frames of all earlier files
    bool xa = false;
    struct Pending {
        TrackRecord track;
        size_t file;
        int64_t lastFrame; // first frame past the track's data in its file
    };
    std::vector<Pending> laid;
    for (size_t fi = 0; fi < sheet.files.size(); ++fi) {
        const cue::File& file = sheet.files[fi];
        if (file.type != "BINARY")
            return Fail(error, cuePath + ": only BINARY files can be imported, not " + file.type);
        // The sheet names files beside itself: an absolute name, one that
        // climbs out of the folder or a link leading out is refused, and the
        // message names the line only, so that it tells nothing of the file.
        std::filesystem::path p = base / file.name;
        if (!InsideFolder(base, file.name))
            return Fail(error, cuePath + ": line " + std::to_string(file.line) + ": FILE must name a file in the cue sheet's own folder");
        std::error_code ec;
        uint64_t bytes = std::filesystem::file_size(p, ec);
        if (ec)
            return Fail(error, "cannot open " + p.string());
        int64_t fileFrames = -1;
        for (size_t ti = 0; ti < file.tracks.size(); ++ti) {
            const cue::Track& ct = file.tracks[ti];
            int size = cue::SectorSize(ct.mode);
            if (fileFrames < 0) {
                if (bytes % uint64_t(size) != 0)
                    return Fail(error, p.string() + " is not a whole number of " + std::to_string(size) + "-byte sectors");
                fileFrames = int64_t(bytes / uint64_t(size));
            }
            const cue::Index* i0 = nullptr;
            const cue::Index* i1 = nullptr;
            for (const auto& ix : ct.indices) {
                if (ix.number == 0)
                    i0 = &ix;
                if (ix.number == 1)
                    i1 = &ix;
            }
            if (!i1)
                return Fail(error, cuePath + ": track " + std::to_string(ct.number) + " has no INDEX 01");
            gapFrames += ct.pregap;
            auto lbaOf = [&](int32_t pos) { return int32_t(fileBase + pos + gapFrames); };
            TrackRecord t;
            t.number = ct.number;
            t.session = 1;
            t.mode = ct.mode == cue::TrackMode::Audio                                              ? TrackMode::Audio
                : (ct.mode == cue::TrackMode::Mode1_2048 || ct.mode == cue::TrackMode::Mode1_2352) ? TrackMode::Mode1
                                                                                                   : TrackMode::Mode2;
            if (t.mode == TrackMode::Mode2)
                xa = true;
            t.control = uint8_t((t.mode == TrackMode::Audio ? 0 : 4) | (ct.flags.dcp ? 2 : 0) | (ct.flags.preEmphasis ? 1 : 0)
                | (ct.flags.fourChannel ? 8 : 0));
            t.modeFixed = true;
            t.start = lbaOf(i1->position);
            t.pregapStart = (i0 ? lbaOf(i0->position) : t.start) - ct.pregap;
            t.isrc = ct.isrc;
            if (laid.empty())
                t.pregapStart = -150;
            for (const auto& ix : ct.indices)
                if (ix.number >= 2)
                    t.indices.push_back(lbaOf(ix.position));
            t.status = TrackStatus::Complete;
            int64_t dataFrom = i0 ? i0->position : i1->position;
            if (laid.empty())
                dataFrom = 0;
            int64_t dataTo = ti + 1 < file.tracks.size()
                ? [&] {
                      const auto& nx = file.tracks[ti + 1];
                      int32_t p0 = nx.indices.front().position;
                      return int64_t(p0);
                  }()
                : fileFrames;
            if (dataTo < dataFrom)
                return Fail(error, cuePath + ": track " + std::to_string(ct.number) + " runs backwards");
            int32_t firstLba = lbaOf(int32_t(dataFrom));
            if (firstLba < -150)
                return Fail(error, cuePath + ": track 1 starts too late in its file");
            pieces.push_back(Piece { p.string(), ct.mode, dataFrom, firstLba, int32_t(dataTo - dataFrom) });
            t.end = t.fixedEnd = lbaOf(int32_t(dataTo)) + ct.postgap;
            gapFrames += ct.postgap;
            laid.push_back(Pending { t, fi, dataTo });
        }
        if (fileFrames < 0)
            fileFrames = 0;
        fileBase += fileFrames;
    }
    if (laid.empty())
        return Fail(error, cuePath + ": no tracks");
    for (size_t i = 0; i + 1 < laid.size(); ++i)
        laid[i].track.end = laid[i].track.fixedEnd = std::min(laid[i].track.fixedEnd, laid[i + 1].track.pregapStart);
    int32_t leadOut = laid.back().track.fixedEnd;
    if (leadOut <= 0 || leadOut > 449850)
        return Fail(error, cuePath + ": the image does not fit a CD");
    d.capacity = leadOut;
    d.sessions[0].leadOut = leadOut;
    d.sessions[0].format = xa ? 0x20 : 0x00;
    d.catalog = sheet.catalog;
    for (auto& l : laid)
        d.tracks.push_back(l.track);
    // The layout is committed once the sectors it describes are on disk.
    PartialFile partial(discPath);
    if (partial.targetExists())
        return Fail(error, "cannot create " + discPath + ": File exists");
    auto f = DiscFile::Create(partial.path(), d, error, DiscFile::FirstCommit::Deferred);
    if (!f)
        return false;
    partial.created();
    for (const Piece& pc : pieces) {
        std::ifstream bin(pc.file, std::ios::binary);
        int size = cue::SectorSize(pc.mode);
        bin.seekg(std::streamoff(pc.fileFrame * size));
        std::vector<uint8_t> sector(static_cast<size_t>(size));
        std::vector<uint8_t> slot(2352);
        for (int32_t i = 0; i < pc.frames; ++i) {
            if (!bin.read(reinterpret_cast<char*>(sector.data()), size))
                return Fail(error, "cannot read " + pc.file);
            int32_t lba = pc.lba + i;
            std::fill(slot.begin(), slot.end(), 0);
            switch (pc.mode) {
            case cue::TrackMode::Audio:
            case cue::TrackMode::Mode1_2352:
            case cue::TrackMode::Mode2_2352:
                std::memcpy(slot.data(), sector.data(), 2352);
                break;
            case cue::TrackMode::Mode1_2048:
                cd::WriteSyncAndHeader(lba, 1, slot.data());
                std::memcpy(slot.data() + 16, sector.data(), 2048);
                break;
            case cue::TrackMode::Mode2_2336:
                cd::WriteSyncAndHeader(lba, 2, slot.data());
                std::memcpy(slot.data() + 16, sector.data(), 2336);
                break;
            }
            if (!f->writeSlots(lba, 1, slot.data()))
                return Fail(error, "cannot write " + discPath);
        }
    }
    if (!f->commit(d))
        return Fail(error, "cannot write " + discPath);
    f.reset();
    return partial.done(error);
}

bool ExportIso(const std::string& discPath, const std::string& isoPath, std::string* error)
{
    VirtualDrive d;
    if (!LoadDrive(d, discPath, error))
        return false;
    DiscLayout layout = d.Layout();
    int32_t from = 0, to = 0;
    if (IsRandomWritable(layout.profile)) {
        if (!layout.formatted)
            return Fail(error, discPath + " is not formatted");
        // The whole medium is readable, but only what was written is worth
        // exporting: up to the last block written, or further when the file
        // system on it says its volume is larger.
        to = std::min(layout.capacity, std::max(d.WrittenEnd(), IsoVolumeBlocks(d)));
        if (to <= 0)
            return Fail(error, discPath + " has nothing recorded");
    } else {
        const TrackRecord* data = nullptr;
        for (const auto& t : layout.tracks)
            if (t.mode != TrackMode::Audio && t.mode != TrackMode::Mode2Formless && t.end > t.start) {
                data = &t;
                break;
            }
        if (!data)
            return Fail(error, discPath + " has no data track");
        from = data->start;
        to = data->end;
    }
    std::ofstream out(isoPath, std::ios::binary | std::ios::trunc);
    if (!out)
        return Fail(error, "cannot create " + isoPath);
    // Blocks of zeros become holes of the image: the file is sparse where
    // the disc is. The blocks between two holes go out in one write.
    constexpr int32_t kBlocksPerRead = 512;
    std::vector<uint8_t> buf(size_t(kBlocksPerRead) * 2048);
    static const std::vector<uint8_t> zeros(2048, 0);
    for (int32_t lba = from; lba < to; lba += kBlocksPerRead) {
        uint16_t n = uint16_t(std::min(kBlocksPerRead, to - lba));
        uint32_t a = uint32_t(lba);
        if (!Cdb(d, { 0x28, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, uint8_t(n >> 8), uint8_t(n), 0 },
                buf.data(), uint32_t(n) * 2048))
            return Fail(error, "cannot read block " + std::to_string(lba) + " of " + discPath);
        for (uint16_t i = 0; i < n;) {
            const uint8_t* block = buf.data() + size_t(i) * 2048;
            const bool hole = std::memcmp(block, zeros.data(), 2048) == 0;
            uint16_t run = 1;
            while (i + run < n && (std::memcmp(block + size_t(run) * 2048, zeros.data(), 2048) == 0) == hole)
                ++run;
            if (hole)
                out.seekp(std::streamoff(run) * 2048, std::ios::cur);
            else
                out.write(reinterpret_cast<const char*>(block), std::streamsize(run) * 2048);
            i = uint16_t(i + run);
        }
    }
    out.close();
    if (!out)
        return Fail(error, "cannot write " + isoPath);
    std::error_code ec;
    std::filesystem::resize_file(isoPath, uint64_t(to - from) * 2048, ec); // a trailing hole
    if (ec)
        return Fail(error, "cannot write " + isoPath);
    return true;
}

bool ExportCue(const std::string& discPath, const std::string& cuePath, std::string* error)
{
    // The run-out blocks of track-at-once data tracks go into the bin as the
    // zero sectors the disc file holds for them, so that every later track
    // keeps its address; a drive would fail to read them.
    DriveKnobs knobs;
    knobs.readableRunOut = true;
    VirtualDrive d(knobs);
    if (!LoadDrive(d, discPath, error))
        return false;
    DiscLayout layout = d.Layout();
    if (!IsCd(layout.profile))
        return Fail(error, discPath + " is not a CD");
    // One cue sheet lays its tracks out end to end from LBA 0: the lead-out
    // and lead-in between two sessions have no place in it, and leaving them
    // out would move every later track. Such a disc is refused.
    std::set<uint8_t> recordedSessions;
    for (const auto& t : layout.tracks)
        if (TrackReadEnd(t) > t.start)
            recordedSessions.insert(t.session);
    if (recordedSessions.size() > 1)
        return Fail(error,
            discPath + " holds " + std::to_string(recordedSessions.size())
                + " sessions: a cue sheet cannot give the tracks after the first session their addresses "
                  "(export --iso writes the first data track)");
    std::filesystem::path cue = cuePath;
    std::filesystem::path bin = cue;
    bin.replace_extension(".bin");
    std::ofstream out(bin, std::ios::binary | std::ios::trunc);
    if (!out)
        return Fail(error, "cannot create " + bin.string());

    cue::Sheet sheet;
    cue::File file;
    file.name = bin.filename().string();
    int64_t frame = 0;
    // About a mebibyte of raw sectors per READ CD and per write.
    constexpr int32_t kSectorsPerRead = int32_t(RawSectorReaders::kMaxSectors);
    std::vector<RawSectorReaders::Range> ranges;
    bool first = true;
    uint8_t previousSession = 0;
    for (const auto& t : layout.tracks) {
        int32_t end = TrackReadEnd(t);
        if (end <= t.start)
            continue;
        // The file begins at LBA 0, where the first track's INDEX 01 is
        // unless a longer pre-gap than the 150 blocks every disc has puts
        // it later: that part of the pre-gap is in the file, as INDEX 00.
        // Later tracks bring their whole pre-gap.
        int32_t from = first ? (t.pregapStart <= 0 && t.start > 0 ? 0 : t.start) : t.pregapStart;
        cue::Track ct;
        ct.number = t.number;
        ct.mode = t.mode == TrackMode::Audio ? cue::TrackMode::Audio
            : t.mode == TrackMode::Mode1     ? cue::TrackMode::Mode1_2352
                                             : cue::TrackMode::Mode2_2352;
        ct.flags.dcp = t.control & 0x02;
        ct.flags.preEmphasis = t.mode == TrackMode::Audio && (t.control & 0x01);
        ct.flags.fourChannel = t.mode == TrackMode::Audio && (t.control & 0x08);
        ct.isrc = t.isrc;
        ct.title = CdTextItem(layout.cdText, 0x80, t.number);
        ct.performer = CdTextItem(layout.cdText, 0x81, t.number);
        ct.songwriter = CdTextItem(layout.cdText, 0x82, t.number);
        if (from < t.start)
            ct.indices.push_back(cue::Index { 0, int32_t(frame) });
        ct.indices.push_back(cue::Index { 1, int32_t(frame + (t.start - from)) });
        uint8_t n = 2;
        for (int32_t ix : t.indices)
            ct.indices.push_back(cue::Index { n++, int32_t(frame + (ix - from)) });
        file.tracks.push_back(ct);
        for (int32_t lba = from; lba < end; lba += kSectorsPerRead)
            ranges.push_back({ lba, uint32_t(std::min(kSectorsPerRead, end - lba)) });
        frame += end - from;
        first = false;
        previousSession = t.session;
    }
    (void)previousSession;
    if (file.tracks.empty())
        return Fail(error, discPath + " has nothing recorded");
    // The sectors are built by a few drives at once while the bin is written.
    RawSectorReaders readers(discPath, knobs, ranges);
    if (!readers.Start(error))
        return false;
    for (const auto& range : ranges) {
        int32_t failed = range.lba;
        const uint8_t* sectors = readers.Next(&failed);
        if (!sectors)
            return Fail(error, "cannot read sector " + std::to_string(failed) + " of " + discPath);
        out.write(reinterpret_cast<const char*>(sectors), std::streamsize(range.count) * 2352);
    }
    out.close();
    if (!out)
        return Fail(error, "cannot write " + bin.string());
    sheet.files.push_back(file);
    sheet.catalog = layout.catalog;
    sheet.title = CdTextItem(layout.cdText, 0x80, 0);
    sheet.performer = CdTextItem(layout.cdText, 0x81, 0);
    sheet.songwriter = CdTextItem(layout.cdText, 0x82, 0);
    std::string text;
    try {
        text = cue::Write(sheet);
    } catch (const std::invalid_argument& e) {
        return Fail(error, std::string("the disc cannot be described by a cue sheet: ") + e.what());
    }
    std::ofstream c(cue, std::ios::binary | std::ios::trunc);
    c << text;
    c.close();
    if (!c)
        return Fail(error, "cannot write " + cue.string());
    return true;
}

} // namespace sorvanvr
