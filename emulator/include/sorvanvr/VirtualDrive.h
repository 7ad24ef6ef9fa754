#pragma once
// A software MMC CD/DVD recorder. Tests create drives directly or through
// OpenDevice(), set knobs, insert media, send CDBs and read the command log.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sorvanvr/Device.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscLayout.h"
#include "sorvanvr/Media.h"
#include "sorvanvr/Sense.h"

namespace sorvanvr {

// Where the time model gets "now" and how it waits. Tests inject one that
// only advances when told to.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual uint64_t nowMicros() = 0;
    virtual void sleepMicros(uint64_t us) = 0;
};
std::shared_ptr<TimeSource> SystemTimeSource();

// An answer a drive gives instead of executing a command, a fixed number of
// times (e.g. 2/04/08 three times, then normal service).
struct ScriptedAnswer {
    uint8_t opcode = 0;    // the command it applies to
    uint8_t status = 0x02; // 0x02 CHECK CONDITION or 0x08 BUSY
    Sense sense;           // for CHECK CONDITION
    uint32_t times = 1;
};

struct DriveKnobs {
    std::string vendor = "SORVAN";      // INQUIRY bytes 8-15
    std::string product = "VIRTUAL RW"; // 16-31
    std::string revision = "1.00";      // 32-35
    uint32_t bufferKiB = 2048;          // drive buffer size
    bool capabilitiesPage = true;       // page 2Ah answered
    bool bufferUnderrunPage = true;     // page 30h answered
    // The rate the drive records at: by default the medium's rated write
    // speed (MediumWriteSpeed), so a CD-R takes as long as on a drive;
    // 0 records at once (an instant drive, for tests that burn a lot). SET
    // CD SPEED and SET STREAMING slow it down further.
    static constexpr uint32_t kMediumWriteSpeed = UINT32_MAX;
    uint32_t writeSpeedKBps = kMediumWriteSpeed;
    uint32_t readSpeedKBps = 0;        // 0 = unlimited
    uint32_t maxWriteSpeedKBps = 7056; // maxima reported in page 2Ah (7056 kB/s: CD 40x)
    uint32_t maxReadSpeedKBps = 7056;
    bool completesPending = false;      // CompletesPending()
    uint32_t notReadyAfterLoad = 0;     // commands answered 2/04/01 after a load
    uint32_t immediateBusyCommands = 2; // commands answered not ready after an
                                        // immediate FORMAT UNIT or BLANK
    std::set<int32_t> unreadable;       // READ answers 3/11/00
    std::set<int32_t> corrupted;        // READ CD returns a bad EDC (audio: spoilt samples)
    // READ CD returns these sectors spoilt differently on each of their
    // first jitterReads reads, then as they are (a drive whose reads
    // wander, as CD audio reads do without error correction).
    std::set<int32_t> jittery;
    uint32_t jitterReads = 2;
    // WRITE records these blocks with their first user byte inverted; they
    // read back without an error, differing from what was sent.
    std::set<int32_t> miswritten;
    // The two run-out blocks that close a track-at-once data track hold no
    // sector a drive can decode: READ(10) and READ CD answer 3/11/00 there,
    // as drives do. Set, they read as zero sectors of the track's mode.
    bool readableRunOut = false;
    int32_t failWriteAt = INT32_MIN; // a WRITE covering it answers 3/0C/00
    // The command log: by default the last kBriefLogCommands commands
    // without their data; with fullLog the last 200,000 with the first
    // 4 KiB of what the host sent.
    bool fullLog = false;
    static constexpr size_t kBriefLogCommands = 1024;
};

struct LogEntry {
    std::vector<uint8_t> cdb;
    Direction direction = Direction::None;
    uint32_t dataLength = 0;
    uint8_t status = 0;
    Sense sense;
    uint32_t transferred = 0;
    std::vector<uint8_t> dataOut; // what the host sent (its first 4 KiB; only with DriveKnobs::fullLog)
};

class VirtualDrive : public Device {
public:
    explicit VirtualDrive(DriveKnobs knobs = {});
    ~VirtualDrive() override;

    Answer Execute(const uint8_t* cdb, uint8_t cdbLength, Direction direction, uint8_t* data, uint32_t dataLength) override;
    bool CompletesPending() const override;

    // Media. A disc file is opened (and created blank with the given media
    // and capacity when missing); the tray closes on it.
    bool InsertDisc(const std::string& path, Profile media, int32_t capacity, std::string* error);
    bool InsertDisc(const std::string& path, std::string* error); // existing file only
    // An existing file with the access asked for; on a read-only disc every
    // command that would record answers 7/27/00 (write protected).
    bool InsertDisc(const std::string& path, std::string* error, DiscFile::Access access);
    // A disc living in memory only (a temporary file that is removed).
    bool InsertBlank(Profile media, int32_t capacity = 0, std::string* error = nullptr);
    void RemoveDisc(); // tray opens, no medium
    bool TrayOpen() const;
    bool HasMedium() const;
    Profile CurrentProfile() const;
    DiscLayout Layout() const;
    std::string DiscPath() const;

    // Knobs.
    DriveKnobs Knobs() const;
    void SetKnobs(const DriveKnobs& k);
    void Script(const ScriptedAnswer& a);
    void SetTimeSource(std::shared_ptr<TimeSource> t);

    // Command log, oldest first (see DriveKnobs::fullLog).
    std::vector<LogEntry> Log() const;
    void ClearLog();

    // Bytes read back by READ(10)/READ CD style access for tests and export:
    // user data of one block (2048 bytes for data, 2352 for audio).
    bool ReadUserBlock(int32_t lba, std::vector<uint8_t>* out) const;
    // The exclusive end of the blocks ever written to the disc, from the
    // holes of its file: what a random-writable disc holds is no longer
    // than that. 0 without a disc.
    int32_t WrittenEnd() const;

    // Keeps the drive's own state with the disc file, as a drive keeps it
    // until it is reset whichever host program talks to it: write
    // parameters (page 05h), buffer-underrun protection (page 30h), the
    // speeds set, the tray and its lock. The state the file holds is taken
    // up at once and at every InsertDisc. The drives of the registry (one
    // per disc path) do this; a drive made for one export does not.
    void KeepStateWithDisc();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace sorvanvr
