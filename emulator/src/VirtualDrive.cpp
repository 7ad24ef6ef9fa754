// The recorder's frame: command dispatch, readiness and unit attention,
// scripted answers, the command log, media handling and the time model.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "DriveImpl.h"

namespace sorvanvr {

namespace {
    class SystemClock : public TimeSource {
    public:
        uint64_t nowMicros() override
        {
            return uint64_t(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
        }
        void sleepMicros(uint64_t us) override { std::this_thread::sleep_for(std::chrono::microseconds(us)); }
    };

    // With the full log, parameter lists (pages, cue sheets, format lists) are
    // kept whole and of the data a WRITE carries only the start; the brief log
    // keeps no data. Either is a ring: the oldest entries go first.
    constexpr size_t kLoggedDataOut = 4096;
    constexpr size_t kFullLogCommands = 200000;

    // Drive state kept with the disc: "DRV1", the current page 05h and page 30h
    // (a length byte and the page bytes each, length 0 when absent), read and
    // write speed (big-endian), then a flags byte: bit 0 tray open, bit 1
    // medium removal prevented.
    constexpr char kStateTag[4] = { 'D', 'R', 'V', '1' };
} // namespace

std::shared_ptr<TimeSource> SystemTimeSource()
{
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

void LbaToMsf(int32_t lba, uint8_t* m, uint8_t* s, uint8_t* f)
{
    int64_t x;
    if (lba >= -150 && lba < 450000 - 150)
        x = int64_t(lba) + 150;
    else if (lba >= -45150 && lba <= -151)
        x = int64_t(lba) + 450150;
    else {
        *m = *s = *f = 0xFF;
        return;
    }
    *m = uint8_t(x / 4500);
    *s = uint8_t((x % 4500) / 75);
    *f = uint8_t(x % 75);
}

// ---------------------------------------------------------------------------
// Dispatch

const std::array<VirtualDrive::Impl::Handler, 256>& VirtualDrive::Impl::table()
{
    static const std::array<Handler, 256> t = [] {
        std::array<Handler, 256> h {};
        h[0x00] = &Impl::testUnitReady;
        h[0x03] = &Impl::requestSense;
        h[0x04] = &Impl::formatUnit;
        h[0x12] = &Impl::inquiry;
        h[0x1B] = &Impl::startStopUnit;
        h[0x1E] = &Impl::preventAllow;
        h[0x23] = &Impl::readFormatCapacities;
        h[0x25] = &Impl::readCapacity;
        h[0x28] = &Impl::read10;
        h[0x2A] = &Impl::write10;
        h[0x35] = &Impl::synchronizeCache;
        h[0x43] = &Impl::readToc;
        h[0x46] = &Impl::getConfiguration;
        h[0x51] = &Impl::readDiscInformation;
        h[0x52] = &Impl::readTrackInformation;
        h[0x53] = &Impl::reserveTrack;
        h[0x54] = &Impl::sendOpcInformation;
        h[0x55] = &Impl::modeSelect10;
        h[0x5A] = &Impl::modeSense10;
        h[0x5B] = &Impl::closeTrackSession;
        h[0x5C] = &Impl::readBufferCapacity;
        h[0x5D] = &Impl::sendCueSheet;
        h[0xA1] = &Impl::blank;
        h[0xAD] = &Impl::readDvdStructure;
        h[0xB6] = &Impl::setStreaming;
        h[0xBB] = &Impl::setCdSpeed;
        h[0xBE] = &Impl::readCd;
        return h;
    }();
    return t;
}

bool VirtualDrive::Impl::skipsUnitAttention(uint8_t op) { return op == 0x12 || op == 0x03 || op == 0x46; }

// Commands after which the drive's own state may differ.
bool VirtualDrive::Impl::changesDriveState(uint8_t op)
{
    return op == 0x04 || op == 0x1B || op == 0x1E || op == 0x55 || op == 0xA1 || op == 0xB6 || op == 0xBB;
}

// Commands that record on the medium: a write-protected one refuses them.
bool VirtualDrive::Impl::recordsOnMedium(uint8_t op)
{
    switch (op) {
    case 0x04:
    case 0x2A:
    case 0x53:
    case 0x54:
    case 0x5B:
    case 0x5D:
    case 0xA1:
        return true;
    default:
        return false;
    }
}

bool VirtualDrive::Impl::needsMedium(uint8_t op)
{
    switch (op) {
    case 0x00:
    case 0x04:
    case 0x25:
    case 0x28:
    case 0x2A:
    case 0x35:
    case 0x43:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x5B:
    case 0x5D:
    case 0xA1:
    case 0xAD:
    case 0xBE:
        return true;
    default:
        return false;
    }
}

VirtualDrive::Impl::Impl(DriveKnobs k)
    : knobs(std::move(k))
    , clock(SystemTimeSource())
{
    resetPages();
}

VirtualDrive::Impl::~Impl() { ejectMedium(); }

Answer VirtualDrive::Impl::execute(const uint8_t* cdb, uint8_t len, Direction dir, uint8_t* data, uint32_t dataLength)
{
    Command c;
    c.cdb = cdb;
    c.cdbLength = cdb ? len : 0;
    c.direction = dir;
    c.data = data;
    c.dataLength = data ? dataLength : 0;

    Sense s;
    uint8_t op = c.at(0);
    bool scripted = false;
    for (auto& a : scripts) {
        if (a.opcode == op && a.times > 0) {
            --a.times;
            c.status = a.status;
            s = a.status == 0x02 ? a.sense : Sense {};
            scripted = true;
            break;
        }
    }
    if (!scripted) {
        if (c.cdbLength == 0) {
            s = sense::InvalidCommandOperationCode;
        } else if (unitAttention && !skipsUnitAttention(op)) {
            unitAttention = false;
            attentionDelivered = true;
            s = sense::NotReadyToReadyChange;
        } else if (needsMedium(op) && state != MediumState::Ready) {
            s = stateSense();
            if (busyCommands > 0 && --busyCommands == 0)
                state = MediumState::Ready;
        } else if (recordsOnMedium(op) && table()[op] && disc && disc->readOnly()) {
            s = sense::NoSenseWriteProtected;
        } else if (Handler h = table()[op]) {
            s = (this->*h)(c);
        } else {
            s = sense::InvalidCommandOperationCode;
        }
        c.status = s.ok() ? 0x00 : 0x02;
    }

    Answer a;
    a.status = c.status;
    a.transferred = c.transferred;
    if (a.status == 0x02) {
        a.sense[0] = 0x70;
        a.sense[2] = s.key;
        a.sense[7] = 10;
        a.sense[12] = s.asc;
        a.sense[13] = s.ascq;
    }

    LogEntry e;
    e.cdb.assign(cdb, cdb + c.cdbLength);
    e.direction = dir;
    e.dataLength = c.dataLength;
    e.status = a.status;
    e.sense = a.status == 0x02 ? s : Sense {};
    e.transferred = a.transferred;
    if (knobs.fullLog && dir == Direction::Out && c.data)
        e.dataOut.assign(c.data, c.data + std::min<size_t>(c.dataLength, kLoggedDataOut));
    record(std::move(e));
    if (keepState && (changesDriveState(op) || attentionDelivered))
        saveDriveState();
    attentionDelivered = false;
    return a;
}

void VirtualDrive::Impl::record(LogEntry&& e)
{
    size_t limit = knobs.fullLog ? kFullLogCommands : DriveKnobs::kBriefLogCommands;
    if (log.size() < limit) {
        if (logNext != 0) { // the limit grew: straighten the ring first
            log = orderedLog();
            logNext = 0;
        }
        log.push_back(std::move(e));
        return;
    }
    if (log.size() > limit) { // the limit shrank
        log = orderedLog();
        log.erase(log.begin(), log.end() - ptrdiff_t(limit - 1));
        log.push_back(std::move(e));
        logNext = 0;
        return;
    }
    log[logNext] = std::move(e);
    logNext = (logNext + 1) % limit;
}

std::vector<LogEntry> VirtualDrive::Impl::orderedLog() const
{
    std::vector<LogEntry> v;
    v.reserve(log.size());
    for (size_t i = 0; i < log.size(); ++i)
        v.push_back(log[(logNext + i) % log.size()]);
    return v;
}

std::vector<uint8_t> VirtualDrive::Impl::driveState() const
{
    std::vector<uint8_t> v(kStateTag, kStateTag + 4);
    for (uint8_t code : { uint8_t(0x05), uint8_t(0x30) }) {
        auto it = pages.find(code);
        if (it == pages.end() || it->second.current.size() > 255) {
            v.push_back(0);
            continue;
        }
        v.push_back(uint8_t(it->second.current.size()));
        v.insert(v.end(), it->second.current.begin(), it->second.current.end());
    }
    v.push_back(uint8_t(readSpeed >> 8));
    v.push_back(uint8_t(readSpeed));
    v.push_back(uint8_t(writeSpeed >> 8));
    v.push_back(uint8_t(writeSpeed));
    // A drive reports the medium change of a load once, to whichever host
    // asks first: a later program on the same disc finds it reported.
    v.push_back(uint8_t((trayOpen() ? 0x01 : 0) | (locked ? 0x02 : 0) | (unitAttention ? 0 : 0x04)));
    return v;
}

// Takes up the state the disc file keeps; anything that does not read as
// this drive's pages (another length, bits the page cannot hold) is left
// at its default.
void VirtualDrive::Impl::restoreDriveState()
{
    if (!disc)
        return;
    const std::vector<uint8_t>& v = disc->driveState();
    if (v.size() < 4 || std::memcmp(v.data(), kStateTag, 4) != 0)
        return;
    size_t at = 4;
    std::map<uint8_t, std::vector<uint8_t>> staged;
    for (uint8_t code : { uint8_t(0x05), uint8_t(0x30) }) {
        if (at >= v.size())
            return;
        size_t n = v[at++];
        if (at + n > v.size())
            return;
        std::vector<uint8_t> page(v.begin() + ptrdiff_t(at), v.begin() + ptrdiff_t(at + n));
        at += n;
        auto it = pages.find(code);
        if (n == 0 || it == pages.end() || page.size() != it->second.current.size() || page[0] != code)
            continue;
        bool fits = true;
        for (size_t i = 2; i < page.size(); ++i)
            fits = fits && ((page[i] ^ it->second.defaults[i]) & ~it->second.changeable[i]) == 0;
        if (fits)
            staged[code] = std::move(page);
    }
    if (at + 5 != v.size())
        return;
    for (auto& [code, page] : staged)
        pages[code].current = std::move(page);
    uint16_t r = uint16_t(v[at] << 8 | v[at + 1]);
    uint16_t w = uint16_t(v[at + 2] << 8 | v[at + 3]);
    readSpeed = (r == 0xFFFF || r >= knobs.maxReadSpeedKBps) ? 0xFFFF : r;
    writeSpeed = (w == 0xFFFF || w >= knobs.maxWriteSpeedKBps) ? 0xFFFF : w;
    locked = v[at + 4] & 0x02;
    if (v[at + 4] & 0x04)
        unitAttention = false;
    if (v[at + 4] & 0x01) {
        state = MediumState::TrayOpen; // the disc lies in the open tray: a load brings it back
        busyCommands = 0;
    }
    refreshCapabilities();
}

void VirtualDrive::Impl::saveDriveState()
{
    if (disc && !disc->readOnly())
        disc->saveDriveState(driveState());
}

Sense VirtualDrive::Impl::reply(Command& c, const std::vector<uint8_t>& bytes, uint32_t allocationLength)
{
    uint32_t n = std::min<uint32_t>({ uint32_t(bytes.size()), allocationLength, c.dataLength });
    if (n && c.data)
        std::memcpy(c.data, bytes.data(), n);
    c.transferred = n;
    return sense::NoSense;
}

// ---------------------------------------------------------------------------
// Media

void VirtualDrive::Impl::insertLoaded()
{
    unitAttention = true;
    state = MediumState::Ready;
    enterBusy(MediumState::BecomingReady, knobs.notReadyAfterLoad);
    cue.clear();
    bufferFill = 0;
    resetWriteParameters();
}

void VirtualDrive::Impl::ejectMedium()
{
    // Like a drive that empties its buffer before the tray opens: what was
    // written stays, an open track stays open.
    if (disc && dirty)
        commit();
    disc.reset();
    if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
        tempPath.clear();
    }
    layout = DiscLayout {};
    state = MediumState::TrayOpen;
    busyCommands = 0;
    cue.clear();
}

void VirtualDrive::Impl::enterBusy(MediumState busy, uint32_t commands)
{
    if (commands == 0)
        return;
    state = busy;
    busyCommands = commands;
    busyTotal = commands;
}

Sense VirtualDrive::Impl::stateSense() const
{
    switch (state) {
    case MediumState::TrayOpen:
        return sense::MediumNotPresentTrayOpen;
    case MediumState::NoMedium:
        return sense::MediumNotPresentTrayClosed;
    case MediumState::BecomingReady:
        return sense::NotReadyBecomingReady;
    case MediumState::Formatting:
        return sense::NotReadyFormatInProgress;
    case MediumState::Blanking:
        return sense::NotReadyOperationInProgress;
    case MediumState::Ready:
        return sense::NoSense;
    }
    return sense::NoSense;
}

bool VirtualDrive::Impl::commit()
{
    if (!disc || disc->readOnly())
        return false;
    if (!disc->commit(layout))
        return false;
    dirty = false;
    writtenSinceCommit = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Time model: the drive records from its buffer at the write rate; a WRITE
// waits only for room in the buffer, SYNCHRONIZE CACHE until it is empty.

uint32_t VirtualDrive::Impl::effectiveWriteRate() const
{
    uint32_t r = knobs.writeSpeedKBps;
    if (r == DriveKnobs::kMediumWriteSpeed) {
        // The medium's rating, as far as the drive goes; a medium without
        // one (nothing to write) keeps the drive's maximum.
        const uint32_t rated = RatedWriteSpeedKBps(profile());
        r = rated ? std::min<uint32_t>(rated, knobs.maxWriteSpeedKBps) : knobs.maxWriteSpeedKBps;
    }
    if (r && writeSpeed != 0xFFFF && writeSpeed > 0)
        r = std::min<uint32_t>(r, writeSpeed);
    return r;
}

uint32_t VirtualDrive::Impl::effectiveReadRate() const
{
    uint32_t r = knobs.readSpeedKBps;
    if (r && readSpeed != 0xFFFF && readSpeed > 0)
        r = std::min<uint32_t>(r, readSpeed);
    return r;
}

void VirtualDrive::Impl::drainBuffer()
{
    uint32_t rate = effectiveWriteRate();
    uint64_t now = clock->nowMicros();
    if (rate == 0) {
        bufferFill = 0;
    } else if (now > bufferAt) {
        uint64_t drained = (now - bufferAt) * rate / 1000; // kB/s = bytes per ms
        bufferFill = drained >= bufferFill ? 0 : bufferFill - drained;
    }
    bufferAt = now;
}

void VirtualDrive::Impl::modelWrite(uint64_t bytes)
{
    uint32_t rate = effectiveWriteRate();
    drainBuffer();
    if (rate == 0)
        return;
    uint64_t cap = std::max<uint64_t>(bufferBytes(), bytes);
    if (bufferFill + bytes > cap) {
        uint64_t excess = bufferFill + bytes - cap;
        clock->sleepMicros((excess * 1000 + rate - 1) / rate);
        drainBuffer();
    }
    bufferFill = std::min<uint64_t>(bufferFill + bytes, cap);
}

void VirtualDrive::Impl::flushBuffer()
{
    uint32_t rate = effectiveWriteRate();
    drainBuffer();
    if (rate && bufferFill) {
        clock->sleepMicros((bufferFill * 1000 + rate - 1) / rate);
        drainBuffer();
    }
    bufferFill = 0;
}

void VirtualDrive::Impl::modelRead(uint64_t bytes)
{
    if (uint32_t rate = effectiveReadRate())
        clock->sleepMicros(bytes * 1000 / rate);
}

// ---------------------------------------------------------------------------
// Simple commands

Sense VirtualDrive::Impl::testUnitReady(Command&) { return sense::NoSense; }

// REQUEST SENSE reports the drive's present condition: no medium, or a
// medium still becoming ready, being formatted or blanked. The latter two
// carry their progress (sense-key specific bytes, in 65536ths), and each
// poll counts as one of the commands the busy state lasts, as a TEST UNIT
// READY does, so a host that polls with REQUEST SENSE alone sees it end.
Sense VirtualDrive::Impl::requestSense(Command& c)
{
    std::vector<uint8_t> r(18, 0);
    r[0] = 0x70;
    r[7] = 10;
    if (!hasMedium()) {
        r[2] = 0x02;
        r[12] = 0x3A;
        r[13] = trayOpen() ? 0x02 : 0x01;
    } else if (state != MediumState::Ready) {
        Sense s = stateSense();
        r[2] = s.key;
        r[12] = s.asc;
        r[13] = s.ascq;
        if (state == MediumState::Formatting || state == MediumState::Blanking) {
            uint32_t done = busyTotal > busyCommands ? busyTotal - busyCommands : 0;
            uint32_t progress = busyTotal ? uint32_t(uint64_t(done) * 65536 / busyTotal) : 0;
            progress = std::min<uint32_t>(progress, 0xFFFF);
            r[15] = 0x80; // SKSV: progress indication follows
            r[16] = uint8_t(progress >> 8);
            r[17] = uint8_t(progress);
        }
        if (busyCommands > 0 && --busyCommands == 0)
            state = MediumState::Ready;
    }
    return reply(c, r, c.at(4));
}

// SPC INQUIRY: standard data, peripheral type 05h (CD/DVD), removable.
Sense VirtualDrive::Impl::inquiry(Command& c)
{
    if (c.at(1) & 0x01)
        return sense::InvalidFieldInCdb; // no vital product data pages
    if (c.at(2) != 0)
        return sense::InvalidFieldInCdb;
    std::vector<uint8_t> r(96, 0);
    r[0] = 0x05;
    r[1] = 0x80;
    r[2] = 0x05;
    r[3] = 0x02;
    r[4] = uint8_t(r.size() - 5);
    auto put = [&](size_t at, size_t n, const std::string& s) {
        for (size_t i = 0; i < n; ++i)
            r[at + i] = i < s.size() ? uint8_t(s[i]) : uint8_t(' ');
    };
    put(8, 8, knobs.vendor);
    put(16, 16, knobs.product);
    put(32, 4, knobs.revision);
    return reply(c, r, c.be(3, 2));
}

// MMC START STOP UNIT: LoEj with Start loads, without it ejects; a locked
// tray refuses to open.
Sense VirtualDrive::Impl::startStopUnit(Command& c)
{
    bool loej = c.at(4) & 0x02;
    bool start = c.at(4) & 0x01;
    if (!loej)
        return sense::NoSense; // spin up or down: nothing to model
    if (start) {
        if (trayOpen() && disc)
            insertLoaded();
        else if (trayOpen())
            state = MediumState::NoMedium;
        return sense::NoSense;
    }
    if (locked)
        return sense::MediumRemovalPrevented;
    if (disc) {
        flushBuffer();
        if (dirty)
            commit();
        state = MediumState::TrayOpen; // the disc stays in the tray: a load brings it back
        busyCommands = 0;
        cue.clear();
    } else {
        state = MediumState::TrayOpen;
    }
    return sense::NoSense;
}

Sense VirtualDrive::Impl::preventAllow(Command& c)
{
    uint8_t p = c.at(4) & 0x03;
    if (p & 0x02)
        return sense::InvalidFieldInCdb; // persistent prevent is not offered
    locked = p & 0x01;
    return sense::NoSense;
}

// MMC SET CD SPEED: speeds in kB/s, FFFFh for the maximum.
Sense VirtualDrive::Impl::setCdSpeed(Command& c)
{
    uint16_t r = uint16_t(c.be(2, 2));
    uint16_t w = uint16_t(c.be(4, 2));
    readSpeed = (r == 0xFFFF || r >= knobs.maxReadSpeedKBps) ? 0xFFFF : r;
    writeSpeed = (w == 0xFFFF || w >= knobs.maxWriteSpeedKBps) ? 0xFFFF : w;
    return sense::NoSense;
}

// MMC SET STREAMING, performance descriptor (type 0): the read and write
// rates asked for, as size (kB) over time (ms); a zero time or size leaves
// that rate as it is, and the drive does not go faster than its maximum.
Sense VirtualDrive::Impl::setStreaming(Command& c)
{
    if (c.at(8) != 0)
        return sense::InvalidFieldInCdb; // only the performance descriptor
    uint32_t len = c.be(9, 2);
    if (len == 0)
        return sense::NoSense;
    if (len < 28 || len > c.dataLength || !c.data || c.direction != Direction::Out)
        return sense::ParameterListLengthError;
    const uint8_t* d = c.data;
    auto rate = [](uint32_t sizeKB, uint32_t timeMs, uint32_t maximum, uint16_t current) -> uint16_t {
        if (!sizeKB || !timeMs)
            return current;
        const uint64_t kbps = uint64_t(sizeKB) * 1000 / timeMs;
        return kbps >= maximum || kbps >= 0xFFFF ? 0xFFFF : uint16_t(std::max<uint64_t>(kbps, 1));
    };
    if (d[0] & 0x04) // RDD: back to the drive's defaults
        readSpeed = writeSpeed = 0xFFFF;
    else {
        readSpeed = rate(wire::GetBe(d + 12, 4), wire::GetBe(d + 16, 4), knobs.maxReadSpeedKBps, readSpeed);
        writeSpeed = rate(wire::GetBe(d + 20, 4), wire::GetBe(d + 24, 4), knobs.maxWriteSpeedKBps, writeSpeed);
    }
    return sense::NoSense;
}

// MMC READ BUFFER CAPACITY, byte form: buffer length and blank length.
Sense VirtualDrive::Impl::readBufferCapacity(Command& c)
{
    if (c.at(1) & 0x01)
        return sense::InvalidFieldInCdb; // block form not offered
    drainBuffer();
    uint32_t len = bufferBytes();
    uint32_t fill = uint32_t(std::min<uint64_t>(bufferFill, len));
    wire::ByteWriter w;
    w.be16(10);
    w.zeros(2);
    w.be32(len);
    w.be32(len - fill);
    return reply(c, w.bytes(), c.be(7, 2));
}

// MMC SEND OPC INFORMATION: calibrate (DoOPC) or take a parameter list.
Sense VirtualDrive::Impl::sendOpcInformation(Command& c)
{
    if (!IsRecordable(profile()))
        return sense::CannotWriteMediumIncompatibleFormat;
    uint32_t len = c.be(7, 2);
    if (len > c.dataLength)
        return sense::ParameterListLengthError;
    return sense::NoSense;
}

// ---------------------------------------------------------------------------
// Public face

VirtualDrive::VirtualDrive(DriveKnobs knobs)
    : impl_(std::make_unique<Impl>(std::move(knobs)))
{
}
VirtualDrive::~VirtualDrive() = default;

Answer VirtualDrive::Execute(const uint8_t* cdb, uint8_t cdbLength, Direction direction, uint8_t* data, uint32_t dataLength)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->execute(cdb, cdbLength, direction, data, dataLength);
}

bool VirtualDrive::CompletesPending() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->knobs.completesPending;
}

bool VirtualDrive::InsertDisc(const std::string& path, Profile media, int32_t capacity, std::string* error)
{
    std::string err;
    std::unique_ptr<DiscFile> f;
    if (::access(path.c_str(), F_OK) == 0) {
        f = DiscFile::Open(path, &err);
    } else {
        if (!IsRecordable(media)) {
            err = "a " + MediaName(media) + " disc cannot be created blank: " + path;
        } else {
            if (capacity <= 0)
                capacity = DefaultCapacity(media);
            f = DiscFile::Create(path, DiscLayout::Blank(media, capacity), &err);
        }
    }
    if (!f) {
        if (error)
            *error = err;
        return false;
    }
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->ejectMedium();
    impl_->layout = f->layout();
    impl_->disc = std::move(f);
    impl_->insertLoaded();
    if (impl_->keepState)
        impl_->restoreDriveState();
    return true;
}

bool VirtualDrive::InsertDisc(const std::string& path, std::string* error) { return InsertDisc(path, error, DiscFile::Access::Automatic); }

bool VirtualDrive::InsertDisc(const std::string& path, std::string* error, DiscFile::Access access)
{
    std::string err;
    auto f = DiscFile::Open(path, &err, access);
    if (!f) {
        if (error)
            *error = err;
        return false;
    }
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->ejectMedium();
    impl_->layout = f->layout();
    impl_->disc = std::move(f);
    impl_->insertLoaded();
    if (impl_->keepState)
        impl_->restoreDriveState();
    return true;
}

void VirtualDrive::KeepStateWithDisc()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->keepState = true;
    impl_->restoreDriveState();
}

bool VirtualDrive::InsertBlank(Profile media, int32_t capacity, std::string* error)
{
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/sorvanvr-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        if (error)
            *error = "cannot create a temporary disc file";
        return false;
    }
    ::close(fd);
    ::unlink(buf.data());
    std::string path(buf.data());
    if (!InsertDisc(path, media, capacity, error))
        return false;
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->tempPath = path;
    return true;
}

void VirtualDrive::RemoveDisc()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->ejectMedium();
    impl_->unitAttention = true;
}

bool VirtualDrive::TrayOpen() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->trayOpen();
}

bool VirtualDrive::HasMedium() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->hasMedium();
}

Profile VirtualDrive::CurrentProfile() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->profile();
}

DiscLayout VirtualDrive::Layout() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->layout;
}

std::string VirtualDrive::DiscPath() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->disc ? impl_->disc->path() : std::string();
}

int32_t VirtualDrive::WrittenEnd() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->disc ? std::max(impl_->disc->lastWrittenSlotEnd(), 0) : 0;
}

DriveKnobs VirtualDrive::Knobs() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->knobs;
}

void VirtualDrive::SetKnobs(const DriveKnobs& k)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->knobs = k;
    impl_->refreshCapabilities();
}

void VirtualDrive::Script(const ScriptedAnswer& a)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->scripts.push_back(a);
}

void VirtualDrive::SetTimeSource(std::shared_ptr<TimeSource> t)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->clock = t ? std::move(t) : SystemTimeSource();
    impl_->bufferAt = impl_->clock->nowMicros();
}

std::vector<LogEntry> VirtualDrive::Log() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->orderedLog();
}

void VirtualDrive::ClearLog()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->log.clear();
    impl_->logNext = 0;
}

} // namespace sorvanvr
