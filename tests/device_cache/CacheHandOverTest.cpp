// A reader thread and a writer meeting in the cache as a burn uses it: free
// objects are filled in stream order, a read failure travels to the writer
// at the head of the filled queue and is rethrown there, exactly once, and
// the next burn starts from a clean pool.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ExportBoundary.h"
#include "device/CSorvan_CacheManager.h"

namespace {

constexpr LONG SECTOR = 2352;
constexpr LONG MAX_TRANSFER = 61440;
constexpr LONG CHUNK = MAX_TRANSFER / SECTOR * SECTOR; // 26 sectors

// The byte at a stream offset, so the writer can tell where a chunk came from.
UCHAR StreamByte(LONGLONG offset) { return static_cast<UCHAR>(offset * 131 + (offset >> 9)); }

// Reads `total` bytes of the synthetic stream into the cache; the read of the
// chunk with index `failAtChunk` fails (never when negative). Gives up when
// `stop` is set while it waits for a free object.
void Reader(
    CSorvan_CacheManager& pool, CSorvan_LockedCacheList& filled, LONGLONG total, LONG failAtChunk, const std::atomic<bool>* stop = nullptr)
{
    LONGLONG remaining = total;
    for (LONG chunkIndex = 0; remaining > 0; chunkIndex++) {
        const LONG chunk = static_cast<LONG>(remaining < CHUNK ? remaining : CHUNK);
        PCSorvan_CacheObject object;
        while (!(object = pool.GetFreeObject())) {
            if (stop && *stop)
                return;
            std::this_thread::yield();
        }
        remaining -= chunk;
        if (chunkIndex == failAtChunk) {
            object->m__PCSorvan_Exception__Error = CSorvan_Exception::Allocate(
                EN_UNEXPECTED_RESULT, 0, "CSorvan_DiskFile::Read(): ReadFile() read %ld UCHARs instead of %ld UCHARs!!!", 0, chunk);
            object->m__BOOLEAN__IsError = 1;
            filled.AddHead(object);
            return;
        }
        const LONGLONG start = total - remaining - chunk;
        for (LONG i = 0; i < chunk; i++)
            object->m__PUCHAR__Buffer[i] = StreamByte(start + i);
        object->m__LONG__DataInBlocks = chunk / SECTOR;
        object->m__LONG__DataInUCHARs = object->m__LONG__DataInBlocks * SECTOR;
        if (remaining < SECTOR)
            object->m__BOOLEAN__IsLast = 1;
        filled.AddTail(object);
    }
}

struct BurnResult {
    LONG status = EN_SUCCESS;
    std::string text;
    std::vector<UCHAR> written;
};

// The writer's side: takes filled objects in order, "writes" them, hands
// them back, and rethrows a carried failure on its own thread.
BurnResult Burn(CSorvan_CacheManager& pool, CSorvan_LockedCacheList& filled, LONGLONG total, LONG failAtChunk)
{
    filled.RemoveAll();
    pool.ResetAll();
    std::atomic<bool> stop { false };
    std::thread reader(Reader, std::ref(pool), std::ref(filled), total, failAtChunk, &stop);

    BurnResult result;
    char text[256] = {};
    int32_t osError = 0;
    ScsiFailureInfo failure;
    result.status = sorvan::RunExport(sorvan::ErrorReturn { text, sizeof(text), &osError, &failure }, [&] {
        bool last = false;
        while (!last) {
            PCSorvan_CacheElement element = filled.RemoveHead();
            if (!element) {
                std::this_thread::yield();
                continue;
            }
            auto object = static_cast<PCSorvan_CacheObject>(element);
            if (object->m__BOOLEAN__IsError)
                throw object->TakeError();
            result.written.insert(
                result.written.end(), object->m__PUCHAR__Buffer, object->m__PUCHAR__Buffer + object->m__LONG__DataInUCHARs);
            last = object->m__BOOLEAN__IsLast;
            pool.ReleaseObject(object);
        }
    });
    stop = true;
    reader.join();
    result.text = text;
    return result;
}

class CacheHandOver : public ::testing::Test {
protected:
    CSorvan_CacheManager m_pool { 4, MAX_TRANSFER };
    CSorvan_LockedCacheList m_filled;
};

TEST_F(CacheHandOver, WholeStreamArrivesInOrderThroughASmallPool)
{
    // Many more chunks than objects, and a short last one.
    const LONGLONG total = 37LL * CHUNK + 5 * SECTOR;
    BurnResult result = Burn(m_pool, m_filled, total, -1);
    EXPECT_EQ(result.status, EN_SUCCESS);
    ASSERT_EQ(result.written.size(), static_cast<size_t>(total));
    for (LONGLONG i = 0; i < total; i++)
        ASSERT_EQ(result.written[i], StreamByte(i)) << i;
    EXPECT_EQ(m_filled.RemoveHead(), nullptr);
}

TEST_F(CacheHandOver, ReadFailureIsRethrownByTheWriter)
{
    BurnResult result = Burn(m_pool, m_filled, 20LL * CHUNK, 9);
    EXPECT_EQ(result.status, EN_UNEXPECTED_RESULT);
    EXPECT_EQ(result.text, "CSorvan_DiskFile::Read(): ReadFile() read 0 UCHARs instead of " + std::to_string(CHUNK) + " UCHARs!!!");
    // Nothing read after the failure was written.
    EXPECT_LE(result.written.size(), static_cast<size_t>(9 * CHUNK));
}

TEST_F(CacheHandOver, FailureOvertakesDataAlreadyQueued)
{
    // With the writer not yet reading, the failure of chunk 2 lands at the
    // head, before the two chunks filled earlier.
    m_filled.RemoveAll();
    m_pool.ResetAll();
    std::thread reader(Reader, std::ref(m_pool), std::ref(m_filled), 10LL * CHUNK, 2, nullptr);
    reader.join();
    auto head = static_cast<PCSorvan_CacheObject>(m_filled.RemoveHead());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->m__BOOLEAN__IsError, 1);
    PCSorvan_Exception exception = head->TakeError();
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(head->m__PCSorvan_Exception__Error, nullptr);
    CSorvan_Exception::Discard(exception);
    EXPECT_EQ(static_cast<PCSorvan_CacheObject>(m_filled.RemoveHead())->m__LONG__Index, 0);
    EXPECT_EQ(static_cast<PCSorvan_CacheObject>(m_filled.RemoveHead())->m__LONG__Index, 1);
    EXPECT_EQ(m_filled.RemoveHead(), nullptr);
}

// The error object of a failed burn never returns through ReleaseObject; the
// next burn must not find its flag and rethrow an exception already gone.
TEST_F(CacheHandOver, BurnAfterAFailedOneStartsClean)
{
    BurnResult failed = Burn(m_pool, m_filled, 12LL * CHUNK, 0);
    EXPECT_EQ(failed.status, EN_UNEXPECTED_RESULT);
    const LONGLONG total = 12LL * CHUNK;
    BurnResult next = Burn(m_pool, m_filled, total, -1);
    EXPECT_EQ(next.status, EN_SUCCESS);
    ASSERT_EQ(next.written.size(), static_cast<size_t>(total));
    EXPECT_EQ(next.written.back(), StreamByte(total - 1));
}

// An empty filled queue answers at once: the writer, not the list, decides
// that a queue that ran dry before the last object is an underrun.
TEST_F(CacheHandOver, EmptyQueueBeforeTheLastObjectIsVisibleToTheWriter)
{
    m_filled.RemoveAll();
    m_pool.ResetAll();
    Reader(m_pool, m_filled, 2LL * CHUNK + SECTOR, -1); // 3 objects, the last one short
    std::vector<bool> lastFlags;
    while (PCSorvan_CacheElement element = m_filled.RemoveHead()) {
        lastFlags.push_back(static_cast<PCSorvan_CacheObject>(element)->m__BOOLEAN__IsLast);
        m_pool.ReleaseObject(static_cast<PCSorvan_CacheObject>(element));
    }
    EXPECT_EQ(lastFlags, (std::vector<bool> { false, false, true }));

    // Drained before the reader's last object: null at once, no last seen.
    Reader(m_pool, m_filled, 3LL * CHUNK, -1);
    m_filled.RemoveAll();
    EXPECT_EQ(m_filled.RemoveHead(), nullptr);
}

} // namespace
