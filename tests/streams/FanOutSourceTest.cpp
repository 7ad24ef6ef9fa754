// One source read once by several consumers on threads of their own, each
// at its own pace, through a ring smaller than the source: every consumer
// gets every byte, the source gives each byte once, a consumer that gives
// up holds nobody back and a source that fails fails whoever needs it.
#include "streams/CSorvan_FanOutSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/CSorvan_Exception.h"
#include "streams/CSorvan_FileChain.h"

namespace {

// A source of a known pattern that counts what it delivers and can fail
// from a given offset on.
class CountingSource : public CSorvan_File {
public:
    CountingSource(ULONGLONG size, ULONGLONG failAt = ~0ULL)
        : CSorvan_File(size)
        , m_failAt(failAt)
    {
    }
    void RealRead(ULONGLONG count, PUCHAR buffer) override
    {
        if (m__ULONGLONG__PositionInUCHARs + count > m_failAt)
            CSorvan_Exception::Throw(EN_WIN32_ERROR, 5, "CountingSource::RealRead(): ReadFile() failed, status %ld!!!", 5L);
        for (ULONGLONG i = 0; i < count; ++i)
            buffer[i] = Byte(m__ULONGLONG__PositionInUCHARs + i);
        delivered += count;
    }
    BOOLEAN RealReadFillsEveryByte() const override { return TRUE; }
    static UCHAR Byte(ULONGLONG at) { return UCHAR((at * 7 + at / 4099) & 0xFF); }
    std::atomic<ULONGLONG> delivered { 0 };

private:
    ULONGLONG m_failAt;
};

// Reads one tap whole in chunks of varying size; the status it ended with.
LONG ReadWhole(CSorvan_FanOutSource& fanOut, LONG index, ULONGLONG size, unsigned seed, bool* matches)
{
    CSorvan_FileChain chain;
    chain.AddChainTail(fanOut.GetTap(index));
    std::mt19937 random(seed);
    std::vector<UCHAR> buffer(300000);
    *matches = true;
    LONG status = EN_SUCCESS;
    try {
        for (ULONGLONG at = 0; at < size;) {
            const ULONGLONG n = std::min<ULONGLONG>(size - at, 1 + random() % buffer.size());
            chain.Read(n, buffer.data());
            for (ULONGLONG i = 0; i < n; ++i)
                if (buffer[i] != CountingSource::Byte(at + i))
                    *matches = false;
            at += n;
        }
    } catch (CSorvan_Exception* e) {
        status = e ? e->GetStatus() : EN_OUT_OF_MEMORY;
        CSorvan_Exception::Discard(e);
    }
    fanOut.Detach(index);
    return status;
}

TEST(FanOutSource, EveryConsumerGetsEveryByteAndTheSourceIsReadOnce)
{
    constexpr ULONGLONG kSize = 9'000'001; // nine rings and a byte
    CountingSource source(kSize);
    CSorvan_FileChain chain;
    chain.AddChainTail(&source);
    CSorvan_FanOutSource fanOut(&chain, 4, 1u << 20);
    std::vector<std::thread> readers;
    bool matches[4] = {};
    LONG statuses[4] = {};
    for (LONG i = 0; i < 4; ++i)
        readers.emplace_back([&, i] { statuses[i] = ReadWhole(fanOut, i, kSize, unsigned(i + 1), &matches[i]); });
    for (auto& t : readers)
        t.join();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], EN_SUCCESS);
        EXPECT_TRUE(matches[i]);
    }
    EXPECT_EQ(source.delivered.load(), kSize);
    EXPECT_EQ(fanOut.GetSourceUCHARsRead(), kSize);
}

// A consumer that never reads (its drive failed before the first WRITE)
// gives up its place: the others finish.
TEST(FanOutSource, AConsumerThatGivesUpHoldsNobodyBack)
{
    constexpr ULONGLONG kSize = 5'000'000;
    CountingSource source(kSize);
    CSorvan_FileChain chain;
    chain.AddChainTail(&source);
    CSorvan_FanOutSource fanOut(&chain, 3, 1u << 20);
    bool matches[3] = {};
    LONG statuses[3] = {};
    std::thread giveUp([&] { fanOut.Detach(1); });
    std::thread a([&] { statuses[0] = ReadWhole(fanOut, 0, kSize, 7, &matches[0]); });
    std::thread b([&] { statuses[2] = ReadWhole(fanOut, 2, kSize, 9, &matches[2]); });
    giveUp.join();
    a.join();
    b.join();
    EXPECT_EQ(statuses[0], EN_SUCCESS);
    EXPECT_EQ(statuses[2], EN_SUCCESS);
    EXPECT_TRUE(matches[0] && matches[2]);
    CSorvan_FileChain detached;
    detached.AddChainTail(fanOut.GetTap(1));
    UCHAR byte;
    EXPECT_THROW(
        try { detached.Read(1, &byte); } catch (CSorvan_Exception* e) {
            CSorvan_Exception::Discard(e);
            throw 1;
        },
        int);
}

// Eight consumers through a ring a ninth of the source, the slowest of
// them giving up half-way: the ones ahead, waiting for room, go on when it
// leaves, and the copies the consumers make at the same time all hold the
// source's bytes.
TEST(FanOutSource, TheSlowestGivingUpHalfWayLetsTheOthersFinish)
{
    constexpr ULONGLONG kSize = 9'437'184;
    constexpr LONG kTaps = 8;
    CountingSource source(kSize);
    CSorvan_FileChain chain;
    chain.AddChainTail(&source);
    CSorvan_FanOutSource fanOut(&chain, kTaps, 1u << 20);
    bool matches[kTaps] = {};
    LONG statuses[kTaps] = {};
    std::vector<std::thread> readers;
    for (LONG i = 1; i < kTaps; ++i)
        readers.emplace_back([&, i] { statuses[i] = ReadWhole(fanOut, i, kSize, unsigned(i * 31), &matches[i]); });
    readers.emplace_back([&] {
        CSorvan_FileChain slow;
        slow.AddChainTail(fanOut.GetTap(0));
        std::vector<UCHAR> buffer(4096);
        matches[0] = true;
        for (ULONGLONG at = 0; at < kSize / 2; at += buffer.size()) {
            slow.Read(buffer.size(), buffer.data());
            for (size_t k = 0; k < buffer.size(); ++k)
                matches[0] = matches[0] && buffer[k] == CountingSource::Byte(at + k);
        }
        fanOut.Detach(0);
    });
    for (auto& t : readers)
        t.join();
    for (LONG i = 0; i < kTaps; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], EN_SUCCESS);
        EXPECT_TRUE(matches[i]);
    }
    EXPECT_EQ(source.delivered.load(), kSize);
}

TEST(FanOutSource, ASourceThatFailsFailsEveryConsumerThatNeedsTheBytes)
{
    constexpr ULONGLONG kSize = 4'000'000;
    CountingSource source(kSize, 2'500'000);
    CSorvan_FileChain chain;
    chain.AddChainTail(&source);
    CSorvan_FanOutSource fanOut(&chain, 3, 1u << 20);
    std::vector<std::thread> readers;
    bool matches[3] = {};
    LONG statuses[3] = {};
    for (LONG i = 0; i < 3; ++i)
        readers.emplace_back([&, i] { statuses[i] = ReadWhole(fanOut, i, kSize, unsigned(i + 11), &matches[i]); });
    for (auto& t : readers)
        t.join();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], EN_WIN32_ERROR);
        EXPECT_TRUE(matches[i]) << "the bytes before the failure were right";
    }
}

TEST(FanOutSource, RefusesWhatItCannotServe)
{
    CountingSource source(10);
    CSorvan_FileChain chain;
    chain.AddChainTail(&source);
    for (LONG taps : { 0L, 65L }) {
        SCOPED_TRACE(taps);
        try {
            CSorvan_FanOutSource fanOut(&chain, taps, 1u << 20);
            ADD_FAILURE() << "accepted";
        } catch (CSorvan_Exception* e) {
            EXPECT_EQ(e->GetStatus(), EN_INVALID_PARAMETER);
            CSorvan_Exception::Discard(e);
        }
    }
    CSorvan_FanOutSource fanOut(&chain, 2, 1u << 20);
    EXPECT_EQ(fanOut.GetTap(2), nullptr);
    EXPECT_EQ(fanOut.GetTap(-1), nullptr);
}

} // namespace
