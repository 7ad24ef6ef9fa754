/*
 * Connects a virtual drive, through a hooked drive and a virtual backend, to a device handle and
 * collects what comes back. OpenHandle builds this and registers the running test in a static
 * pointer, through which the static callback finds its fixture. The callback copies the values
 * behind an event's pointers and stores them under a mutex; the query methods hand out copies, or
 * search the drive's log for commands. TearDown takes it all apart again, beginning with the
 * handle.
 */
#pragma once
// The base of the tests that drive a device handle over a virtual recorder
// through the public interface: a scratch directory for the test's files,
// the recorder behind a hooked drive, the handle, the events it raised (with
// the values their pointers addressed) and the commands the drive received.
// A derived fixture puts a medium into `drive` and calls OpenHandle.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ExportCall.h"
#include "HookedDrive.h"
#include "Pattern.h"
#include "ScratchDir.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/VirtualDrive.h"

namespace sorvantest {

using Bytes = std::vector<uint8_t>;

// One event as the callback saw it.
struct Event {
    int32_t code;
    // Both values are widened to 64 bits from whatever type the event uses, and stay 0 for a code
    // the callback does not decode.
    int64_t first = 0;
    int64_t second = 0;
};

class RecorderTest : public ::testing::Test {
protected:
    explicit RecorderTest(const std::string& scratchPrefix = "sorvan-recorder")
        : m_scratch(scratchPrefix)
    {
    }

    void TearDown() override
    {
        // The handle goes first, while adapter, drive and fixture still exist, so an event raised
        // on the way down still finds its test. It is null when the test never opened one.
        if (handle)
            Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
        Current() = nullptr;
        hooked.reset();
        drive.reset();
    }

    // Puts `drive` behind the hooked drive as the only adapter and opens the
    // handle on it (write cache in MB, 0: the default); the drive's log
    // starts empty after that.
    void OpenHandle(int32_t cacheSizeInMB)
    {
        // Made anew here from `drive`, which must be set by now. A test can therefore place its
        // before and after hooks only once OpenHandle has returned.
        hooked = std::make_shared<HookedDrive>(drive);
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(hooked) });
        // Set before the handle is created, so that events raised during the creation are recorded
        // too.
        Current() = this;
        ErrorReturn created;
        // A failing ASSERT leaves only OpenHandle and not the test that called it.
        ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(&handle, created.text, int32_t(sizeof(created.text)), &created.osError, &created.failure,
                      &RecorderTest::Callback, 0x5EED, 0, 0, 0, 0, cacheSizeInMB),
            EN_SUCCESS)
            << created.Text();
        // Drops the commands sent while opening, so a test counts only those it caused itself.
        drive->ClearLog();
    }
    CSorvan_CdvdBurnerGrabber* Object() { return CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle); }

    // --- files -------------------------------------------------------------
    const ScratchDir& Scratch() const { return m_scratch; }
    std::string Path(const std::string& name) const { return m_scratch.Path(name); }
    // The full name is needed: inside the class, plain Pattern would mean this method, which would
    // call itself.
    static Bytes Pattern(size_t size, uint32_t seed) { return sorvantest::Pattern(size, seed); }
    std::string WriteFile(const std::string& name, const Bytes& bytes) { return m_scratch.Write(name, bytes); }

    // --- what happened -----------------------------------------------------
    std::vector<int32_t> Codes()
    {
        // The callback may store an event from another thread while a test asks, hence the lock
        // and the copy.
        std::lock_guard<std::mutex> g(m_eventsMutex);
        std::vector<int32_t> codes;
        for (const Event& e : m_events)
            codes.push_back(e.code);
        return codes;
    }
    std::vector<Event> EventsOf(int32_t code)
    {
        std::lock_guard<std::mutex> g(m_eventsMutex);
        std::vector<Event> found;
        for (const Event& e : m_events)
            if (e.code == code)
                found.push_back(e);
        return found;
    }
    void ClearEvents()
    {
        std::lock_guard<std::mutex> g(m_eventsMutex);
        m_events.clear();
    }
    // Picks commands by the first byte of the command block, the operation code, in the order of
    // the log.
    std::vector<sorvanvr::LogEntry> Commands(uint8_t opcode)
    {
        std::vector<sorvanvr::LogEntry> found;
        for (const auto& entry : drive->Log())
            if (entry.cdb[0] == opcode)
                found.push_back(entry);
        return found;
    }
    std::vector<uint8_t> Opcodes()
    {
        std::vector<uint8_t> codes;
        for (const auto& entry : drive->Log())
            codes.push_back(entry.cdb[0]);
        return codes;
    }

    void* handle = nullptr;
    std::shared_ptr<sorvanvr::VirtualDrive> drive;
    std::shared_ptr<HookedDrive> hooked;
    // Runs inside the callback, after the event was recorded.
    std::function<void(const Event&)> onEvent;

private:
    // A local static behind a function lets the header hold the pointer without a separate
    // definition; the returned reference makes it assignable. There is one for the whole program,
    // so one fixture at a time can receive events.
    static RecorderTest*& Current()
    {
        static RecorderTest* current = nullptr;
        return current;
    }
    static void Callback(int32_t code, uint32_t, void* first, void* second)
    {
        RecorderTest* self = Current();
        // With no fixture registered the event is dropped.
        if (!self)
            return;
        Event e { code };
        // The pointers are followed here, during the call, and each case must read the exact type
        // its event passes.
        switch (code) {
        case SORVAN_EVENT_SIZE_KNOWN:
        case SORVAN_EVENT_GRAB_PROGRESS:
        case SORVAN_EVENT_WRITE_PROGRESS:
            e.first = *static_cast<int64_t*>(first);
            e.second = *static_cast<int64_t*>(second);
            break;
        case SORVAN_EVENT_CACHE_FILLING:
            e.first = *static_cast<int32_t*>(first);
            break;
        case SORVAN_EVENT_DRIVE_BUFFER:
            e.first = *static_cast<uint32_t*>(first);
            e.second = *static_cast<uint32_t*>(second);
            break;
        case SORVAN_EVENT_CD_TRACK_BEGIN:
        case SORVAN_EVENT_CD_TRACK_END:
        case SORVAN_EVENT_DVD_PART_CREATED:
        case SORVAN_EVENT_DVD_PART_DONE:
            e.first = *static_cast<int32_t*>(first);
            e.second = *static_cast<int32_t*>(second);
            break;
        case SORVAN_EVENT_VERIFY_PROGRESS:
            e.first = *static_cast<int64_t*>(first);
            e.second = *static_cast<int64_t*>(second);
            break;
        case SORVAN_EVENT_RUN_OUT_LEFT_OUT:
        case SORVAN_EVENT_BLOCK_REPLACED:
            e.first = *static_cast<int32_t*>(first);
            // Read as unsigned, unlike the first value, so that numbers from 80000000h up stay
            // positive in the 64-bit field.
            e.second = *static_cast<uint32_t*>(second);
            break;
        case SORVAN_EVENT_CHUNK_REREAD:
            e.first = *static_cast<int32_t*>(first);
            // The second pointer is only tested, never followed: -1 records that it was set, 0
            // that it was null.
            e.second = second ? -1 : 0;
            break;
        case SORVAN_EVENT_BURN_CANCELLED:
            e.first = *static_cast<int32_t*>(first);
            e.second = *static_cast<int64_t*>(second);
            break;
        default:
            break;
        }
        {
            // The lock ends with this block, before onEvent runs. The mutex is not recursive, so a
            // handler calling Codes or ClearEvents under it would deadlock.
            std::lock_guard<std::mutex> g(self->m_eventsMutex);
            self->m_events.push_back(e);
        }
        if (self->onEvent)
            self->onEvent(e);
    }

    ScratchDir m_scratch;
    std::mutex m_eventsMutex;
    std::vector<Event> m_events;
};

} // namespace sorvantest
