#pragma once
// The recorder's internals, shared by the files that implement its command
// groups. Everything here runs under Impl::mutex.

#include <array>
#include <mutex>
#include <map>
#include <vector>

#include "WireFields.h"
#include "sorvanvr/VirtualDrive.h"

namespace sorvanvr {

// One command in flight.
struct Command {
    const uint8_t* cdb = nullptr;
    uint8_t cdbLength = 0;
    Direction direction = Direction::None;
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    uint32_t transferred = 0;
    uint8_t status = 0;

    uint8_t at(size_t i) const { return i < cdbLength ? cdb[i] : 0; }
    uint32_t be(size_t i, size_t n) const
    {
        uint32_t v = 0;
        for (size_t k = 0; k < n; ++k)
            v = (v << 8) | at(i + k);
        return v;
    }
};

// One cue sheet entry as the drive keeps it (MMC SEND CUE SHEET).
struct CueEntry {
    uint8_t ctlAdr = 0;
    uint8_t tno = 0;
    uint8_t index = 0;
    uint8_t dataForm = 0;
    uint8_t scms = 0;
    int32_t lba = 0;
};

// Mode pages as the drive holds them: the page bytes from the page code on.
struct ModePage {
    std::vector<uint8_t> current;
    std::vector<uint8_t> defaults;
    std::vector<uint8_t> changeable;
};

struct VirtualDrive::Impl {
    using Handler = Sense (Impl::*)(Command&);

    explicit Impl(DriveKnobs k);
    ~Impl();

    Answer execute(const uint8_t* cdb, uint8_t len, Direction dir, uint8_t* data, uint32_t dataLength);

    // State.
    mutable std::mutex mutex;
    DriveKnobs knobs;
    std::shared_ptr<TimeSource> clock;
    std::unique_ptr<DiscFile> disc;
    DiscLayout layout;
    std::string tempPath; // removed on eject when the disc was temporary
    // The drive's medium state. Transitions: load (TrayOpen/NoMedium ->
    // BecomingReady or Ready), eject (any -> TrayOpen), an immediate FORMAT
    // UNIT or BLANK (Ready -> Formatting / Blanking), and the passing of the
    // commands a busy state lasts (-> Ready).
    enum class MediumState { TrayOpen, NoMedium, BecomingReady, Formatting, Blanking, Ready };
    MediumState state = MediumState::TrayOpen;
    uint32_t busyCommands = 0; // commands a busy state still answers
    uint32_t busyTotal = 0;    // commands the busy state began with (for its progress)
    void enterBusy(MediumState busy, uint32_t commands);
    Sense stateSense() const; // the not-ready answer of the current state
    bool locked = false;
    bool unitAttention = false;
    bool attentionDelivered = false; // by the command being executed
    std::vector<ScriptedAnswer> scripts;
    std::vector<LogEntry> log; // a ring once full: logNext is the oldest entry
    size_t logNext = 0;
    void record(LogEntry&& e);
    std::vector<LogEntry> orderedLog() const;
    // Drive state kept with the disc file (VirtualDrive::KeepStateWithDisc).
    bool keepState = false;
    std::vector<uint8_t> driveState() const;
    void restoreDriveState();
    void saveDriveState();
    static bool changesDriveState(uint8_t opcode);
    static bool recordsOnMedium(uint8_t opcode);
    std::map<uint8_t, ModePage> pages;
    std::vector<CueEntry> cue;          // session-at-once layout, empty when none sent
    std::vector<TrackRecord> saoTracks; // the tracks the cue sheet lays out
    int32_t saoNext = 0;                // next address session-at-once writing expects
    int32_t saoLeadOut = 0;
    uint8_t saoFormat = 0;
    std::string saoCatalog; // the cue sheet's media catalog number
    bool saoTest = false;
    bool saoInstalled = false;                // the cue's tracks are part of the layout
    std::map<int32_t, uint32_t> jitterCounts; // reads of each jittery sector so far
    bool saoLeadInRw = false;                 // the host writes the lead-in's R-W sub-channel (CD-TEXT), 96 bytes a block
    int32_t saoLeadInStart = 0;
    std::vector<uint8_t> saoLeadInPacks; // the packs of the lead-in so far (up to kMaxCdTextPacks)
    void installCueLayout();
    bool dirty = false; // layout changed since the last commit
    // Bytes recorded by WRITE since the last commit: what was written is
    // committed every kCommitEveryBytes, so a process killed mid-burn
    // leaves a disc holding it (an open session), as a real disc does.
    uint64_t writtenSinceCommit = 0;
    static constexpr uint64_t kCommitEveryBytes = 4u << 20;
    uint16_t readSpeed = 0xFFFF;
    uint16_t writeSpeed = 0xFFFF;
    // Time model: bytes in the drive buffer not yet recorded, as of bufferAt.
    uint64_t bufferFill = 0;
    uint64_t bufferAt = 0;

    // Helpers.
    Sense reply(Command& c, const std::vector<uint8_t>& bytes, uint32_t allocationLength);
    Sense requireMedium() const;
    bool trayOpen() const { return state == MediumState::TrayOpen; }
    bool hasMedium() const { return disc != nullptr && state != MediumState::TrayOpen && state != MediumState::NoMedium; }
    Profile profile() const { return hasMedium() ? layout.profile : Profile::None; }
    bool commit();
    void resetPages();
    void refreshCapabilities();
    void resetWriteParameters();
    void insertLoaded();
    void ejectMedium();
    uint32_t effectiveWriteRate() const;
    uint32_t effectiveReadRate() const;
    void drainBuffer();
    void modelWrite(uint64_t bytes);
    void modelRead(uint64_t bytes);
    bool storedSectors(int32_t lba, uint32_t blocks) const;
    void flushBuffer();
    uint32_t bufferBytes() const { return knobs.bufferKiB * 1024u; }

    // Write parameters (page 05h) in force.
    uint8_t writeType() const;
    bool testWrite() const;
    uint8_t dataBlockType() const;
    uint8_t trackMode() const;
    uint8_t multiSession() const;
    uint8_t sessionFormat() const;
    void subHeader(uint8_t out[4]) const;

    // Layout operations.
    void closeOpenTrack();
    void closeSession(bool allowNext = true);
    void finalizeDisc();
    void openNextTrack(int32_t start, uint8_t session);
    void formatMedium();
    void blankMedium(bool full);

    // Sector storage.
    void fillSlot(uint8_t* slot, int32_t lba, TrackMode mode, uint32_t blockSize, const uint8_t* src, const uint8_t sub[4]) const;
    bool loadSlot(int32_t lba, uint8_t* slot) const;
    // Slots of a readable range; the run-out blocks of a track that ends at
    // the capacity lie past the file's last slot and read as zero slots.
    bool loadSlots(int32_t lba, uint32_t count, uint8_t* slots) const;
    // The raw sector at lba from its slot (`slot`, or read here when null).
    bool synthRaw(int32_t lba, uint8_t raw[2352], const uint8_t* slot = nullptr, bool parity = true) const;
    std::vector<uint8_t> slotRun;   // READ CD: the slots of one command
    std::vector<uint8_t> slotWrite; // WRITE: the slots of one command
    // A run-out block of a track-at-once data track, which fails to read
    // unless the friendlier knob is set.
    bool unreadableRunOut(int32_t lba) const;

    // Command handlers.
    Sense testUnitReady(Command& c);
    Sense requestSense(Command& c);
    Sense inquiry(Command& c);
    Sense startStopUnit(Command& c);
    Sense preventAllow(Command& c);
    Sense modeSense10(Command& c);
    Sense modeSelect10(Command& c);
    Sense getConfiguration(Command& c);
    Sense readCapacity(Command& c);
    Sense readFormatCapacities(Command& c);
    Sense read10(Command& c);
    Sense readCd(Command& c);
    Sense readToc(Command& c);
    Sense readAtip(Command& c);
    Sense readDiscInformation(Command& c);
    Sense readTrackInformation(Command& c);
    Sense readDvdStructure(Command& c);
    Sense setCdSpeed(Command& c);
    Sense setStreaming(Command& c);
    Sense writeLeadIn(Command& c, int32_t lba, uint32_t blocks);
    Sense write10(Command& c);
    Sense reserveTrack(Command& c);
    Sense synchronizeCache(Command& c);
    Sense closeTrackSession(Command& c);
    Sense sendCueSheet(Command& c);
    Sense readBufferCapacity(Command& c);
    Sense sendOpcInformation(Command& c);
    Sense blank(Command& c);
    Sense formatUnit(Command& c);

    static const std::array<Handler, 256>& table();
    // Commands that report a pending unit attention (all but these three).
    static bool skipsUnitAttention(uint8_t opcode);
    // Commands that need a medium.
    static bool needsMedium(uint8_t opcode);
};

// MSF helpers (binary values) for an LBA, as MMC converts them.
void LbaToMsf(int32_t lba, uint8_t* m, uint8_t* s, uint8_t* f);
inline uint8_t Bcd(uint8_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

} // namespace sorvanvr
