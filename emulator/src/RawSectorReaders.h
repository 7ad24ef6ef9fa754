#pragma once
// The whole raw sectors of a list of ranges of a CD (READ CD, byte 9 F8h:
// sync, header, user data, EDC and ECC; no sub-channel), read by a few
// drives over the same disc file at once, each on a thread of its own, and
// handed over in the order of the list. Building a raw sector (its EDC and
// ECC above all) costs more than copying it, and the sectors of different
// ranges do not depend on each other: while the caller writes out one
// range, the next ones are being built.
//
//     RawSectorReaders readers(disc, knobs, ranges);
//     if (!readers.Start(&error)) ...
//     for (const auto& range : ranges) {
//         const uint8_t* sectors = readers.Next(&failedLba);
//         if (!sectors) ... // the read of the range at *failedLba failed
//         ... range.count * 2352 bytes ...
//     }
//
// Memory is two ranges per drive whatever the disc's size: a reader that
// gets ahead waits until the caller has taken what it read before. Where no
// thread can be started, the ranges are read as the caller asks for them.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sorvanvr/VirtualDrive.h"

namespace sorvanvr {

class RawSectorReaders {
public:
    static constexpr uint32_t kMaxSectors = 448; // of one range
    struct Range {
        int32_t lba = 0;
        uint32_t count = 0; // 1 to kMaxSectors
    };

    RawSectorReaders(std::string discPath, const DriveKnobs& knobs, std::vector<Range> ranges);
    // Stops the readers after the range each is reading.
    ~RawSectorReaders();
    RawSectorReaders(const RawSectorReaders&) = delete;
    RawSectorReaders& operator=(const RawSectorReaders&) = delete;

    // Loads the disc into the drives and starts reading; false (*error says
    // why) when the disc cannot be loaded.
    bool Start(std::string* error);
    // The sectors of the next range of the list, valid until the next call;
    // null when its read failed (*failedLba is its first LBA) or every range
    // was handed over.
    const uint8_t* Next(int32_t* failedLba);

private:
    enum class State : uint8_t { Free, Read, Failed };
    struct Slot {
        std::vector<uint8_t> bytes;
        size_t range = 0;
        State state = State::Free;
    };
    bool ReadRange(VirtualDrive& drive, const Range& range, uint8_t* out);
    void Run(size_t reader);

    const std::string discPath_;
    const DriveKnobs knobs_;
    const std::vector<Range> ranges_;
    std::vector<std::unique_ptr<VirtualDrive>> drives_;
    std::vector<Slot> slots_; // range i goes into slot i % slots_.size()
    size_t next_ = 0;         // the range Next hands over
    bool holding_ = false;    // the caller holds the slot of range next_ - 1
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_; // empty: ranges read on the caller's thread
};

} // namespace sorvanvr
