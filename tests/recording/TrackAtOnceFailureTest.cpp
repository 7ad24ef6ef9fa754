// How a track-at-once burn fails: a track that is not blank, an invalid
// next writable address, a source that fails, a WRITE that fails, a cancel
// while the reader is reading, a reader that falls behind the drive, and
// the operating-system calls of the burn itself. Every failure after the
// write parameters ejects the disc; one after data was written flushes it
// first. The reader thread never outlives the burn.

#include <algorithm>
#include <condition_variable>
#include <ostream>
#include <thread>

#include "BurnFixture.h"
#include "SenseAnswers.h"
#include "core/ExportBoundary.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "streams/CSorvan_File.h"
#include "streams/CSorvan_FileChain.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    constexpr uint64_t kChunk = 61440;

    // A link of pattern bytes that lets the test act when the reader reaches a
    // position: fail there, cancel there, or wait there for a gate.
    class ScriptedLink : public CSorvan_File {
    public:
        explicit ScriptedLink(uint64_t size)
            : CSorvan_File(size)
        {
        }
        void RealRead(ULONGLONG count, PUCHAR buffer) override
        {
            const uint64_t position = GetPositionInUCHARs();
            if (onRead)
                onRead(position, count);
            for (ULONGLONG i = 0; i < count; ++i)
                buffer[i] = uint8_t((position + i) * 7 + 3);
            reads.fetch_add(1);
        }
        static Bytes Expected(uint64_t from, uint64_t count)
        {
            Bytes bytes(count);
            for (uint64_t i = 0; i < count; ++i)
                bytes[i] = uint8_t((from + i) * 7 + 3);
            return bytes;
        }
        std::function<void(uint64_t position, uint64_t count)> onRead;
        std::atomic<int> reads { 0 };
    };

    // Something one thread waits for and another opens.
    class Gate {
    public:
        void Open()
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_open = true;
            m_changed.notify_all();
        }
        void Wait()
        {
            std::unique_lock<std::mutex> g(m_mutex);
            m_changed.wait(g, [&] { return m_open; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_open = false;
    };

    class TrackAtOnceFailure : public BurnTest {
    protected:
        // These drives have no buffer-underrun protection (no page 30h, BUFE
        // clear), so a queue that runs empty before the last object is an
        // underrun. The protected writer has tests of its own.
        void Attach(Profile media, int32_t cacheSizeInMB = 4, sorvanvr::DriveKnobs knobs = {})
        {
            knobs.bufferUnderrunPage = false;
            BurnTest::Attach(media, cacheSizeInMB, knobs);
        }

        // Burns the chain through the same frame the exports use.
        int32_t Burn(CSorvan_FileChain& chain, BOOLEAN testWrite = 0)
        {
            return sorvan::RunExport(sorvan::ErrorReturn { out.text, int32_t(sizeof(out.text)), &out.osError, &out.failure },
                [&] { Object()->TrackAtOnce(&chain, 0, testWrite, 0, 0, 0, 1, 0, 0, 0, 0); });
        }
        LONG CacheObjects() { return Object()->m__PCSorvan_CacheManager->GetCount(); }
    };

    // A track information block that says the track is not blank: nothing is
    // written and the disc is ejected.
    TEST_F(TrackAtOnceFailure, TrackThatIsNotBlankIsRefused)
    {
        Attach(Profile::CdR);
        hooked->after = [](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer&) {
            if (cdb[0] == kReadTrackInformation)
                data[6] &= ~0x40;
        };
        const std::string file = WriteFile("track.iso", Pattern(kChunk * 2, 20));
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): Track is not blank!!!");
        EXPECT_TRUE(Commands(kWrite10).empty());
        ExpectEjectedWithoutFlush();
        EXPECT_EQ(Codes(), (std::vector<int32_t> { 3, 4 }));
    }

    // A drive without a disc: TEST UNIT READY fails, its failure is reported as
    // it stands, and nothing else reaches the drive (no write parameters, no
    // eject) nor the callback.
    TEST_F(TrackAtOnceFailure, DriveThatIsNotReadyIsLeftAlone)
    {
        Attach(Profile::CdR);
        drive->RemoveDisc();
        drive->ClearLog();
        const std::string file = WriteFile("track.iso", Pattern(kChunk * 2, 24));
        const int32_t status = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 1, 1);
        EXPECT_NE(status, EN_SUCCESS);
        EXPECT_NE(status, EN_UNEXPECTED_RESULT);
        EXPECT_FALSE(out.Text().empty());
        const std::vector<uint8_t> codes = Opcodes();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(std::count(codes.begin(), codes.end(), uint8_t(0x00)), std::ptrdiff_t(codes.size())) << "only TEST UNIT READY";
        EXPECT_TRUE(Codes().empty());
        EXPECT_EQ(Object()->m__HANDLE__CacheThread, nullptr);
    }

    // An eject that fails on the failure path is passed over: the burn's own
    // failure is the one reported.
    TEST_F(TrackAtOnceFailure, EjectFailureLeavesTheBurnFailureReported)
    {
        Attach(Profile::CdR);
        hooked->after = [](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer& answer) {
            if (cdb[0] == kReadTrackInformation)
                data[6] &= ~0x40;
            if (cdb[0] == kStartStopUnit)
                answer = sorvantest::CheckCondition(sorvantest::sense::kMediumRemovalPrevented);
        };
        const std::string file = WriteFile("track.iso", Pattern(kChunk, 26));
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): Track is not blank!!!");
        EXPECT_EQ(out.failure.isPresent, 0);
        EXPECT_FALSE(Commands(kStartStopUnit).empty()) << "the eject was tried";
        EXPECT_EQ(Object()->m__HANDLE__CacheThread, nullptr);
    }

    struct NwaCase {
        const char* name;
        Profile media;
        int32_t status;
    };
    void PrintTo(const NwaCase& c, std::ostream* os) { *os << c.name; }

    class InvalidNwa : public TrackAtOnceFailure, public ::testing::WithParamInterface<NwaCase> { };

    // Only a DVD-R burns on whatever address an invalid NWA field holds.
    TEST_P(InvalidNwa, FailsExceptOnDvdR)
    {
        Attach(GetParam().media);
        hooked->after = [](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer&) {
            if (cdb[0] == kReadTrackInformation)
                data[7] &= ~0x01;
        };
        const std::string file = WriteFile("track.iso", Pattern(kChunk * 2, 21));
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), GetParam().status)
            << out.Text();
        if (GetParam().status == EN_SUCCESS) {
            EXPECT_EQ(WriteLengths(), (std::vector<uint32_t> { 30, 30 }));
            EXPECT_FALSE(drive->TrayOpen());
        } else {
            EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): NWA not valid!!!");
            EXPECT_TRUE(Commands(kWrite10).empty());
            ExpectEjectedWithoutFlush();
        }
    }

    INSTANTIATE_TEST_SUITE_P(Media, InvalidNwa,
        ::testing::Values(NwaCase { "CdR", Profile::CdR, EN_UNEXPECTED_RESULT }, NwaCase { "CdRw", Profile::CdRw, EN_UNEXPECTED_RESULT },
            NwaCase { "DvdPlusR", Profile::DvdPlusR, EN_UNEXPECTED_RESULT }, NwaCase { "DvdR", Profile::DvdR, EN_SUCCESS },
            // Of the DVD-R family only the DVD-R itself is let through.
            NwaCase { "DvdRwSequential", Profile::DvdRwSequential, EN_UNEXPECTED_RESULT }),
        [](const ::testing::TestParamInfo<NwaCase>& info) { return std::string(info.param.name); });

    // A read failure of the source reaches the writer at the head of the queue
    // with the stream's own status, text and OS error.
    TEST_F(TrackAtOnceFailure, SourceReadFailureIsCarriedToTheWriter)
    {
        Attach(Profile::CdR);
        ScriptedLink link(kChunk * 10);
        link.onRead = [](uint64_t position, uint64_t) {
            if (position == kChunk * 5)
                CSorvan_Exception::Throw(EN_WIN32_ERROR, 5, "CSorvan_DiskFile::RealRead(): ReadFile() failed, status %ld!!!", LONG(5));
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        EXPECT_EQ(Burn(chain), EN_WIN32_ERROR);
        EXPECT_EQ(out.Text(), "CSorvan_DiskFile::RealRead(): ReadFile() failed, status 5!!!");
        EXPECT_EQ(out.osError, 5);
        EXPECT_TRUE(Commands(kWrite10).empty()) << "the failure is at the head of the queue";
        ExpectEjectedWithoutFlush();
    }

    // A WRITE the drive refuses: the transport's record reaches the caller,
    // the disc is flushed and ejected.
    TEST_F(TrackAtOnceFailure, WriteFailureAtAnAddressIsReportedWithItsRecord)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.failWriteAt = 45;
        Attach(Profile::CdR, 4, knobs);
        const std::string file = WriteFile("track.iso", Pattern(kChunk * 4, 22));
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_SCSI_COMMAND_FAILED);
        EXPECT_EQ(out.failure.isPresent, 1);
        EXPECT_EQ(out.failure.cdbLength, 10);
        EXPECT_EQ(out.failure.cdb[0], kWrite10);
        EXPECT_EQ(uint32_t(out.failure.cdb[2]) << 24 | uint32_t(out.failure.cdb[3]) << 16 | uint32_t(out.failure.cdb[4]) << 8
                | out.failure.cdb[5],
            30u);
        EXPECT_EQ(out.failure.senseLength, 14);
        EXPECT_EQ(out.failure.sense[2] & 0x0F, 3);
        EXPECT_EQ(out.failure.sense[12], 0x0C);
        EXPECT_EQ(out.failure.targetStatus, 2);
        EXPECT_EQ(WriteLengths(), (std::vector<uint32_t> { 30, 30 }));
        ExpectFlushedThenEjected();
    }

    // The flush after a failed WRITE fails too: the WRITE's failure, the cause,
    // is the one reported with its record, the flush's text follows it, and the
    // disc is still ejected.
    TEST_F(TrackAtOnceFailure, FlushFailureAfterAWriteFailureFollowsTheWritesInTheReport)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.failWriteAt = 45;
        Attach(Profile::CdR, 4, knobs);
        hooked->after = [](const uint8_t* cdb, uint8_t*, sorvanvr::Answer& answer) {
            if (cdb[0] != kSynchronizeCache)
                return;
            answer = sorvantest::CheckCondition(sorvantest::sense::kInternalTargetFailure);
        };
        const std::string file = WriteFile("track.iso", Pattern(kChunk * 4, 25));
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_SCSI_COMMAND_FAILED);
        EXPECT_EQ(out.failure.isPresent, 1);
        EXPECT_EQ(out.failure.cdb[0], kWrite10);
        EXPECT_EQ(out.failure.sense[2] & 0x0F, 3);
        EXPECT_EQ(out.failure.sense[12], 0x0C);
        const std::string text = out.Text();
        EXPECT_EQ(text,
            "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!! Then, flushing: SYNCHRONIZE CACHE (35h), "
            "sense 4/44/00, host adapter status 00h: CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!");
        EXPECT_EQ(WriteLengths(), (std::vector<uint32_t> { 30, 30 }));
        ExpectFlushedThenEjected();
    }

    // Cancel seen by the reader while the cache fills: the reader stops after
    // that chunk, and the writer stops before its first WRITE; a blank disc
    // needs no flush.
    TEST_F(TrackAtOnceFailure, CancelWhileTheCacheFillsWritesNothing)
    {
        Attach(Profile::CdR);
        ScriptedLink link(kChunk * 10);
        link.onRead = [&](uint64_t position, uint64_t) {
            if (position == kChunk * 2)
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        EXPECT_EQ(Burn(chain), EN_CANCELLED);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): Cancel set at sector 0!!!");
        EXPECT_TRUE(Commands(kWrite10).empty());
        ExpectEjectedWithoutFlush();
        EXPECT_EQ(link.reads.load(), 3) << "the reader stops after the chunk in which it saw the flag";
    }

    // Cancel while the reader refills the cache during writing: the writer
    // stops before its next WRITE, after what it has written; the disc is
    // flushed, then ejected. The reader is held inside its read until the
    // second WRITE has started, so that the writer has passed its check of the
    // flag before that WRITE.
    TEST_F(TrackAtOnceFailure, CancelDuringWritingFlushesWhatWasWritten)
    {
        Attach(Profile::CdR);
        const uint64_t objects = uint64_t(CacheObjects());
        Gate gate;
        ScriptedLink link(kChunk * (objects + 10));
        link.onRead = [&](uint64_t position, uint64_t) {
            if (position == kChunk * objects) {
                gate.Wait();
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
            }
        };
        int writes = 0;
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] == kWrite10 && ++writes == 2) {
                gate.Open();
                EXPECT_EQ(WaitForSingleObject(Object()->m__HANDLE__CacheThreadDead, 60000), WAIT_OBJECT_0);
            }
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        EXPECT_EQ(Burn(chain), EN_CANCELLED);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): Cancel set at sector 60!!!");
        EXPECT_EQ(WriteLengths(), (std::vector<uint32_t> { 30, 30 }));
        EXPECT_EQ(EventsOf(SORVAN_EVENT_BURN_CANCELLED).size(), 1u);
        ExpectFlushedThenEjected();
    }

    // A source slower than the drive: once writing has started the writer never
    // waits, so the queue running dry before the last object is an underrun
    // (the drive's own buffer may still hold data). The reader is held inside a
    // read until the writer has given up.
    TEST_F(TrackAtOnceFailure, SlowSourceAgainstAFastDriveIsABufferUnderrun)
    {
        Attach(Profile::CdR);
        const uint64_t objects = uint64_t(CacheObjects());
        Gate gate;
        std::atomic<bool> readDone { false };
        ScriptedLink link(kChunk * (objects + 5));
        link.onRead = [&](uint64_t position, uint64_t) {
            if (position == kChunk * objects) {
                gate.Wait();
                readDone = true;
            }
        };
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] == kSynchronizeCache)
                gate.Open();
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        EXPECT_EQ(Burn(chain), EN_BUFFER_UNDERRUN);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): BUFFER UNDERRUN!!!");
        EXPECT_EQ(Commands(kWrite10).size(), objects);
        ExpectFlushedThenEjected();
        EXPECT_TRUE(readDone);
        EXPECT_EQ(ReadBack(0, 30), ScriptedLink::Expected(0, kChunk));
    }

    // The reader is still inside a read when the stop's wait for it gives up:
    // the burn returns only after that read has returned, so the caller may
    // destroy the source as soon as it has the result. The read is let go only
    // once the burn is waiting for the reader's end (its second wait, which
    // fails too and is tried again), so nothing depends on how fast either
    // thread runs.
    TEST_F(TrackAtOnceFailure, ReaderStillReadingWhenTheStopWaitEndsIsWaitedFor)
    {
        Attach(Profile::CdR);
        const uint64_t objects = uint64_t(CacheObjects());
        Gate gate;
        std::atomic<bool> inRead { false };
        std::atomic<bool> readDone { false };
        std::atomic<bool> burnReturned { false };
        ScriptedLink link(kChunk * (objects + 5));
        link.onRead = [&](uint64_t position, uint64_t) {
            if (position == kChunk * objects) {
                inRead = true;
                gate.Wait();
                readDone = true;
            }
        };
        std::thread opener;
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] == kStartStopUnit && !opener.joinable()) {
                // The stop's wait for the reader ends at once, as if its time
                // were up, and so does its first wait for the reader's end.
                InjectWaitFailures(2, ETIMEDOUT);
                opener = std::thread([&] {
                    while (InjectedWaitFailuresLeft() > 0 && !burnReturned)
                        std::this_thread::yield();
                    gate.Open();
                });
            }
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        EXPECT_EQ(Burn(chain), EN_BUFFER_UNDERRUN);
        EXPECT_TRUE(inRead);
        EXPECT_TRUE(readDone) << "the burn returned while the reader was still reading the source";
        EXPECT_EQ(Object()->m__HANDLE__CacheThread, nullptr);
        burnReturned = true;
        if (opener.joinable())
            opener.join();
        gate.Open();
        InjectWaitFailures(0, 0);
    }

    // A track three times the cache, with a source that keeps up with the drive
    // (each WRITE waits until the reader has queued the object after the one
    // being written, or has ended): the objects go round the pool and the
    // track reads back whole, in order.
    TEST_F(TrackAtOnceFailure, SourceThatKeepsUpRefillsTheCacheWithoutUnderrun)
    {
        Attach(Profile::CdR);
        const uint64_t objects = uint64_t(CacheObjects());
        const uint64_t chunks = objects * 3 + 1;
        ScriptedLink link(kChunk * chunks + 2048);
        int writes = 0;
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] != kWrite10)
                return;
            ++writes;
            while (uint64_t(link.reads.load()) < uint64_t(writes) + 2
                && WaitForSingleObject(Object()->m__HANDLE__CacheThreadDead, 0) != WAIT_OBJECT_0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        ASSERT_EQ(Burn(chain), EN_SUCCESS) << out.Text();
        const std::vector<uint32_t> lengths = WriteLengths();
        ASSERT_EQ(lengths.size(), chunks + 1);
        EXPECT_EQ(lengths.back(), 1u);
        EXPECT_EQ(ReadBack(0, size_t(chunks * 30 + 1)), ScriptedLink::Expected(0, kChunk * chunks + 2048));
        EXPECT_FALSE(drive->TrayOpen());
        EXPECT_EQ(Object()->m__HANDLE__CacheThread, nullptr);
    }

    // A track whose size is not a whole number of sectors: its trailing
    // remainder is padded to a whole sector and is the track's last object, so
    // a cancel seen while it is read cancels the burn like any other, the disc
    // is flushed and ejected, and neither the object nor the failure it carries
    // stays behind: every object is back in the pool.
    TEST_F(TrackAtOnceFailure, CancelOnTheTrailingRemainderCancelsAndLeavesNothingBehind)
    {
        BurnTest::Attach(Profile::CdR); // protected: the writer waits for the remainder, then sees the cancel
        const uint64_t objects = uint64_t(CacheObjects());
        ScriptedLink link(kChunk * objects + 100);
        link.onRead = [&](uint64_t position, uint64_t) {
            if (position == kChunk * objects)
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        ASSERT_EQ(Burn(chain), EN_CANCELLED) << out.Text();
        // The failure goes to the head of the queue: the writer meets it before
        // the objects still queued.
        EXPECT_GE(Commands(kWrite10).size(), 1u);
        EXPECT_LE(Commands(kWrite10).size(), objects);
        EXPECT_EQ(Commands(kSynchronizeCache).size(), 1u);
        EXPECT_TRUE(drive->TrayOpen());
        EXPECT_EQ(Object()->m__HANDLE__CacheThread, nullptr);

        LONG free = 0;
        while (Object()->m__PCSorvan_CacheManager->GetFreeObject())
            ++free;
        Object()->m__PCSorvan_CacheManager->ResetAll();
        EXPECT_EQ(free, CacheObjects()) << "objects left in the filled queue";
    }

    // A source slower than the drive, on drives that report their
    // buffer-underrun protection on (vendor page 30h, or BUFE in the write
    // parameters page set through SetBUP) and on one that has the page but
    // with the protection off: only the last is a buffer underrun.
    struct ProtectionCase {
        const char* name;
        bool page30;
        int setBup; // -1: as the drive comes, else the SetBUP argument
        int32_t expected;
    };
    void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << c.name; }

    class UnderrunProtection : public TrackAtOnceFailure, public ::testing::WithParamInterface<ProtectionCase> { };

    TEST_P(UnderrunProtection, SlowSourceIsWaitedForOnlyWhenTheDriveProtects)
    {
        const ProtectionCase& c = GetParam();
        sorvanvr::DriveKnobs knobs;
        knobs.bufferUnderrunPage = c.page30;
        knobs.writeSpeedKBps = 0; // a drive faster than the stalled source
        BurnTest::Attach(Profile::CdR, 4, knobs);
        if (c.setBup >= 0) {
            ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, out, uint8_t(c.setBup)), EN_SUCCESS) << out.Text();
        }
        drive->ClearLog();

        const uint64_t objects = uint64_t(CacheObjects());
        const bool waits = c.expected == EN_SUCCESS;
        Gate gate;
        ScriptedLink link(kChunk * (objects + 5) + 1000);
        // The reader stalls at the first chunk the cache had no room for. A
        // writer that declares an underrun flushes, which lets the reader go on;
        // one that waits has written every queued object, and the reader goes
        // on a little after that last WRITE.
        link.onRead = [&](uint64_t position, uint64_t) {
            if (position == kChunk * objects)
                gate.Wait();
        };
        std::thread opener;
        uint64_t writes = 0;
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] == kSynchronizeCache)
                gate.Open();
            if (waits && cdb[0] == kWrite10 && ++writes == objects)
                opener = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    gate.Open();
                });
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        const int32_t status = Burn(chain);
        if (opener.joinable())
            opener.join();
        EXPECT_EQ(status, c.expected) << out.Text();
        if (c.expected == EN_SUCCESS) {
            EXPECT_EQ(Commands(kWrite10).size(), objects + 6);
            Bytes expected = ScriptedLink::Expected(0, kChunk * (objects + 5) + 1000);
            expected.resize((kChunk * (objects + 5) / 2048 + 1) * 2048, 0);
            EXPECT_EQ(ReadBack(0, expected.size() / 2048), expected);
            EXPECT_FALSE(drive->TrayOpen());
        } else {
            EXPECT_EQ(Commands(kWrite10).size(), objects);
            ExpectFlushedThenEjected();
        }
    }

    INSTANTIATE_TEST_SUITE_P(Drives, UnderrunProtection,
        ::testing::Values(ProtectionCase { "Page30On", true, -1, EN_SUCCESS }, ProtectionCase { "BufeSet", false, 1, EN_SUCCESS },
            ProtectionCase { "Page30Off", true, 0, EN_BUFFER_UNDERRUN }, ProtectionCase { "Neither", false, -1, EN_BUFFER_UNDERRUN }),
        [](const ::testing::TestParamInfo<ProtectionCase>& info) { return std::string(info.param.name); });

    // A writer waiting for a reader stuck in a read is ended by a cancel: the
    // burn fails as cancelled, the disc is flushed and ejected, and the burn
    // returns once the read has returned.
    TEST_F(TrackAtOnceFailure, CancelEndsTheWaitForAStalledReader)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.writeSpeedKBps = 0; // a drive faster than the stalled source
        BurnTest::Attach(Profile::CdR, 4, knobs);
        const uint64_t objects = uint64_t(CacheObjects());
        Gate gate;
        std::atomic<bool> readDone { false };
        ScriptedLink link(kChunk * (objects + 5));
        std::thread canceller;
        link.onRead = [&](uint64_t position, uint64_t) {
            if (position == kChunk * objects) {
                canceller = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    Sorvan_CdvdBurnerGrabber_Cancel(handle);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    gate.Open();
                });
                gate.Wait();
                readDone = true;
            }
        };
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        EXPECT_EQ(Burn(chain), EN_CANCELLED) << out.Text();
        if (canceller.joinable())
            canceller.join();
        EXPECT_TRUE(readDone);
        // The writer is waiting once it has written every queued object; on a
        // slow machine the reader's failure object may reach the head of the
        // queue first. Either way nothing past the stalled read is written.
        EXPECT_GE(Commands(kWrite10).size(), 1u);
        EXPECT_LE(Commands(kWrite10).size(), objects);
        ExpectFlushedThenEjected();
    }

    struct OsFailureCase {
        const char* name;
        std::function<void()> inject;
        std::string text;
    };
    void PrintTo(const OsFailureCase& c, std::ostream* os) { *os << c.name; }

    class OsFailure : public TrackAtOnceFailure, public ::testing::WithParamInterface<OsFailureCase> { };

    // The burn's own OS calls, made to fail right after the track information
    // (the last command before them): the status, the message with the OS
    // error, and the disc ejected without a flush (nothing was written).
    TEST_P(OsFailure, IsReportedWithItsOsError)
    {
        Attach(Profile::CdR);
        const std::string file = WriteFile("track.iso", Pattern(kChunk * 3, 23));
        hooked->after = [&](const uint8_t* cdb, uint8_t*, sorvanvr::Answer&) {
            if (cdb[0] == kReadTrackInformation)
                GetParam().inject();
        };
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_WIN32_ERROR);
        InjectCreateThreadFailures(0, 0);
        InjectResetEventFailures(0, 0);
        InjectWaitFailures(0, 0);
        EXPECT_EQ(out.Text(), GetParam().text);
        EXPECT_EQ(out.osError, EIO);
        EXPECT_TRUE(Commands(kWrite10).empty());
        ExpectEjectedWithoutFlush();
    }

    INSTANTIATE_TEST_SUITE_P(Burn, OsFailure,
        ::testing::Values(OsFailureCase { "ResetEvent", [] { InjectResetEventFailures(1, EIO); },
                              "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): ResetEvent( cache full ) failed, status 5!!!" },
            OsFailureCase { "CreateThread", [] { InjectCreateThreadFailures(1, EIO); },
                "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): CreateThread() failed, status 5!!!" },
            OsFailureCase { "WaitForCacheFull", [] { InjectWaitFailures(1, EIO); },
                "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): WaitForSingleObject() failed, status 5, returned -1!!!" }),
        [](const ::testing::TestParamInfo<OsFailureCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace burntest
