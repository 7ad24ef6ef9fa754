/*
 * Deals a list of sector ranges out to reader threads in turn and returns the results in list
 * order. Start must come before Next: it loads the disc into one drive per reader, sizes the slots
 * and launches the threads. Run fills a slot, marks it under mutex_ and signals changed_; Next
 * waits for the slot of the range it is due and frees it on the following call. With no threads
 * running, Next reads on the first drive itself.
 */
#include "RawSectorReaders.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace sorvanvr {

namespace {
    // A few drives: each one takes a core while it builds sectors, and the
    // caller's thread writes what they built.
    size_t ReaderCount(size_t ranges)
    {
        const size_t cores = std::thread::hardware_concurrency();
        // The inner maxima keep the result at 1 or more, even when the core count is reported as 0
        // or the list is empty. With 4 cores and 10 ranges this gives min(3, 2, 10) = 2.
        return std::min<size_t>({ 3, std::max<size_t>(1, cores / 2), std::max<size_t>(1, ranges) });
    }
} // namespace

RawSectorReaders::RawSectorReaders(std::string discPath, const DriveKnobs& knobs, std::vector<Range> ranges)
    : discPath_(std::move(discPath))
    , knobs_(knobs)
    , ranges_(std::move(ranges))
{
}

RawSectorReaders::~RawSectorReaders()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that a reader about to wait cannot miss the wake-up.
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

bool RawSectorReaders::Start(std::string* error)
{
    const size_t readers = ReaderCount(ranges_.size());
    for (size_t r = 0; r < readers; ++r) {
        auto drive = std::make_unique<VirtualDrive>(knobs_);
        if (!drive->InsertDisc(discPath_, error, DiscFile::Access::ReadOnly))
            return false;
        const uint8_t tur[6] = {};
        drive->Execute(tur, 6, Direction::None, nullptr, 0); // the load's unit attention
        drives_.push_back(std::move(drive));
    }
    // Sized before any thread starts and not resized later, as readers and the caller keep
    // references into it. With 2 readers and 4 slots, reader 1 takes ranges 1, 3, 5 into slots 1,
    // 3, 1, so no two readers share a slot.
    slots_.resize(2 * readers);
    for (Slot& slot : slots_)
        slot.bytes.resize(size_t(kMaxSectors) * 2352);
    try {
        for (size_t r = 0; r < readers; ++r)
            threads_.emplace_back([this, r] { Run(r); });
    } catch (const std::system_error&) {
        // Not every thread could start: the caller's thread reads instead.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
        // The readers are joined, so no lock is needed. next_ is still 0, and Next starts over
        // from the first range.
        stop_ = false;
        for (Slot& slot : slots_)
            slot.state = State::Free;
    }
    return true;
}

bool RawSectorReaders::ReadRange(VirtualDrive& drive, const Range& range, uint8_t* out)
{
    const uint32_t a = uint32_t(range.lba), n = range.count;
    // The upper limit is what a slot's buffer holds.
    if (n == 0 || n > kMaxSectors)
        return false;
    const uint8_t cdb[12] = { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), uint8_t(n >> 16), uint8_t(n >> 8),
        uint8_t(n), 0xF8, 0, 0 };
    const Answer answer = drive.Execute(cdb, 12, Direction::In, out, n * 2352);
    // A short transfer counts as a failure too.
    return answer.status == 0 && answer.transferred == n * 2352;
}

void RawSectorReaders::Run(size_t reader)
{
    const size_t step = drives_.size();
    for (size_t i = reader; i < ranges_.size(); i += step) {
        Slot& slot = slots_[i % slots_.size()];
        {
            // The slot's last range (i - 2 * step, this reader's own) must
            // have been taken by the caller.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || slot.state == State::Free; });
            if (stop_)
                return;
        }
        // Read without the lock: the caller leaves a Free slot alone, and no other reader uses it.
        const bool read = ReadRange(*drives_[reader], ranges_[i], slot.bytes.data());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.range = i;
            slot.state = read ? State::Read : State::Failed;
        }
        changed_.notify_all();
        if (!read)
            return; // the caller stops at this range
    }
}

const uint8_t* RawSectorReaders::Next(int32_t* failedLba)
{
    if (slots_.empty())
        return nullptr;
    if (threads_.empty()) {
        if (next_ >= ranges_.size())
            return nullptr;
        const Range& range = ranges_[next_++];
        if (!ReadRange(*drives_[0], range, slots_[0].bytes.data())) {
            if (failedLba)
                *failedLba = range.lba;
            next_ = ranges_.size();
            return nullptr;
        }
        return slots_[0].bytes.data();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
        slots_[(next_ - 1) % slots_.size()].state = State::Free;
        holding_ = false;
        changed_.notify_all();
    }
    if (next_ >= ranges_.size())
        return nullptr;
    const size_t i = next_;
    Slot& slot = slots_[i % slots_.size()];
    changed_.wait(lock, [&] { return slot.state != State::Free && slot.range == i; });
    if (slot.state == State::Failed) {
        if (failedLba)
            *failedLba = ranges_[i].lba;
        // The failed reader has quit, so waiting for its later ranges would never end; further
        // calls return null and leave *failedLba alone.
        next_ = ranges_.size();
        return nullptr;
    }
    ++next_;
    holding_ = true;
    return slot.bytes.data();
}

} // namespace sorvanvr
