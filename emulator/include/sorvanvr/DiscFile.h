#pragma once
// The virtual disc file: a fixed header, a sparse sector store with one slot
// per addressable block, and an append-only metadata journal after it.
//
//   offset 0     header (4096 bytes): magic "SVRDISC\0", version, slot size,
//                LBA of slot 0, slot count, data and journal offsets, CRC-32
//   dataOffset   slotCount slots of slotSize bytes (never-written slots are
//                holes and read as zeros)
//   journalOff   records: "SVRJ", sequence, payload length, CRC-32 of the
//                sequence, length and payload, then the payload (the
//                serialised DiscLayout), padded to 8 bytes
//
// A slot of 2352 bytes is the raw sector: sync and header (bytes 0-15),
// the 2048 bytes of a Mode 1 sector's user data (16-2063), and the rest
// (2064-2351). Version 1 files keep each slot whole, one after the other.
// Version 2 files (every CD file made now) keep the data area in two
// parts: first bytes 16-2063 of every slot, 2048 bytes each, then bytes
// 0-15 and 2064-2351 of every slot, 304 bytes each. A Mode 1 track, whose
// sync, header, EDC and ECC the drive computes when it reads, then fills
// only the first part, sector after sector, at 2048 bytes a block. Files of
// 2048-byte slots (DVD) are version 1. Both versions open; the journal
// starts at the same offset in both.
//
// A commit first makes the sector data durable, then appends one record and
// syncs again, so after a crash the last whole record is either the old or
// the new state; a torn record fails its CRC and is ignored. A file made by
// an import holds no record until its sectors are on disk: killed before,
// it opens as a file with no readable state, never as a finished disc.
//
// Bytes 2048..4095 of the header keep the state of the drive the disc sits
// in ("SVRS", payload length, CRC-32 of both, payload): a drive keeps its
// mode pages, speeds and tray until it is reset, whichever process talks to
// it. A torn or missing state reads as none.
//
// A layout that does not fit the geometry (see DiscLayout::Fits) is refused
// at open and never committed.
//
// One process at a time may change a disc: opening for writing takes an
// exclusive lock on the file, opening for reading a shared one, and an open
// that meets another process's lock fails at once. Opens within one process
// share the lock, as they share the drive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sorvanvr/DiscLayout.h"

namespace sorvanvr {

class DiscFile {
public:
    static constexpr uint32_t kVersion = 2;          // made for CD slots
    static constexpr uint32_t kWholeSlotVersion = 1; // every slot whole
    static constexpr uint64_t kHeaderSize = 4096;

    ~DiscFile();
    DiscFile(const DiscFile&) = delete;
    DiscFile& operator=(const DiscFile&) = delete;

    enum class Access : uint8_t {
        Automatic, // read-write, or read-only when the file cannot be written
        ReadOnly,
        ReadWrite,
    };
    enum class FirstCommit : uint8_t {
        Now,      // the layout is committed at once (a blank disc)
        Deferred, // nothing until commit(): the caller fills the slots first
    };

    // Creates a new file (fails if it exists) with the slots of the layout's
    // medium and capacity.
    static std::unique_ptr<DiscFile> Create(
        const std::string& path, const DiscLayout& layout, std::string* error, FirstCommit first = FirstCommit::Now);
    // Opens an existing file and loads its last committed layout.
    static std::unique_ptr<DiscFile> Open(const std::string& path, std::string* error, Access access = Access::Automatic);

    const std::string& path() const { return path_; }
    uint32_t slotSize() const { return slotSize_; }
    int32_t slotBase() const { return slotBase_; }
    uint32_t slotCount() const { return slotCount_; }
    bool contains(int32_t lba) const { return int64_t(lba) >= slotBase_ && int64_t(lba) < int64_t(slotBase_) + slotCount_; }
    SlotGeometry geometry() const { return SlotGeometry { slotSize_, slotBase_, slotCount_ }; }
    uint32_t version() const { return version_; }
    const DiscLayout& layout() const { return layout_; }
    uint64_t commits() const { return sequence_; }
    bool readOnly() const { return readOnly_; }

    // Whole-slot I/O; false on an OS failure or an address without a slot.
    bool readSlots(int32_t lba, uint32_t count, uint8_t* out) const;
    bool writeSlots(int32_t lba, uint32_t count, const uint8_t* in);
    // True when the 2048 user bytes of consecutive slots lie end to end in
    // the file (2048-byte slots, or a version 2 file of CD slots), so that
    // writeUserBytes can store them straight from a buffer of blocks.
    bool userBytesContiguous() const { return slotSize_ == 2048 || version_ == kVersion; }
    // Stores count blocks of 2048 bytes as the user bytes of their slots
    // (bytes 16-2063 of a CD slot), leaving the rest of each slot as it is;
    // false on an OS failure, an address without a slot, or a file whose
    // user bytes are not contiguous.
    bool writeUserBytes(int32_t lba, uint32_t count, const uint8_t* in);
    // Turns a range of slots back into holes (blanking, formatting).
    void discard(int32_t lba, uint32_t count);
    // True when every Mode 1 slot holds the whole sector the recorder
    // encoded from its bytes (DiscLayout::parityStored). A slot written or
    // discarded once the file has a record ends that: before the slot
    // changes, a record without it is committed, and no later commit of
    // this file object records it again.
    bool parityStored() const { return layout_.parityStored; }
    // Makes data durable, then records the layout as the new state. False
    // on an OS failure, on a read-only file and for a layout that does not
    // fit the slots (*why, when given, says why).
    bool commit(const DiscLayout& layout, std::string* why = nullptr);

    // The drive state kept with the disc (empty when none or damaged), and
    // a new one (false on a read-only file or an OS failure).
    const std::vector<uint8_t>& driveState() const { return driveState_; }
    bool saveDriveState(const std::vector<uint8_t>& state);
    static constexpr size_t kMaxDriveState = 2048 - 12;

    // The exclusive end of the slots holding anything recorded, found from
    // the file's holes (SEEK_DATA); slotBase() when all are holes.
    int32_t lastWrittenSlotEnd() const;

    struct Lock;

private:
    DiscFile() = default;
    bool loadJournal(std::string* error);
    // A version 2 file of CD slots: user bytes and the rest apart.
    bool split() const { return version_ == kVersion && slotSize_ == 2352; }
    bool slotIo(bool write, int32_t lba, uint32_t count, uint8_t* slots) const;
    bool zeroRange(uint64_t offset, uint64_t length);
    // Starts writing out what was stored since the last start, every few
    // megabytes, so that a commit waits only for the last of them.
    void startWriteback(uint64_t bytes);
    void loadDriveState();
    // Called before any slot changes; false when the record dropping stored
    // parity could not be committed (the slot must then stay as it is).
    bool beforeSlotChange();

    std::string path_;
    int fd_ = -1;
    bool readOnly_ = false;
    uint32_t version_ = 0;
    std::shared_ptr<Lock> lock_;
    std::vector<uint8_t> driveState_;
    uint32_t slotSize_ = 0;
    int32_t slotBase_ = 0;
    uint32_t slotCount_ = 0;
    uint64_t dataOffset_ = 0;
    uint64_t journalOffset_ = 0;
    uint64_t journalEnd_ = 0;
    uint64_t sequence_ = 0;
    uint64_t notWrittenBack_ = 0;
    bool slotsChanged_ = false; // since the first record, by this object
    DiscLayout layout_;
};

// CRC-32 (IEEE 802.3, reflected, polynomial EDB88320h) used by the file.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

} // namespace sorvanvr
