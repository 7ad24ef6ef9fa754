// The cache pool: sizing, the order the free list hands objects out in,
// what Reset clears, and the out-of-memory paths.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LiveAllocations.h"
#include "device/CSorvan_CacheManager.h"

namespace {

// A buffer size nothing else in the test allocates, so the live blocks of
// that size are exactly the cache buffers.
constexpr LONG ODD_SIZE = 12347;

std::vector<LONG> TakeAll(CSorvan_CacheManager& manager)
{
    std::vector<LONG> order;
    while (PCSorvan_CacheObject object = manager.GetFreeObject())
        order.push_back(object->m__LONG__Index);
    return order;
}

std::vector<LONG> Iota(LONG count)
{
    std::vector<LONG> values;
    for (LONG i = 0; i < count; i++)
        values.push_back(i);
    return values;
}

struct CountCase {
    LONG requested;
    LONG created;
};

class CacheManagerCount : public ::testing::TestWithParam<CountCase> { };

TEST_P(CacheManagerCount, IsClampedToThePoolLimit)
{
    CSorvan_CacheManager manager(GetParam().requested, 32);
    EXPECT_EQ(manager.GetCount(), GetParam().created);
    EXPECT_EQ(manager.GetObjectSizeInUCHARs(), 32);
    for (LONG i = 0; i < CSorvan_CacheManager::MAX_OBJECTS; i++) {
        PCSorvan_CacheObject object = manager.m__PCSorvan_CacheObject__Objects[i];
        if (i >= GetParam().created) {
            ASSERT_EQ(object, nullptr) << i;
            continue;
        }
        ASSERT_NE(object, nullptr) << i;
        EXPECT_EQ(object->m__LONG__Index, i);
        EXPECT_EQ(object->m__LONG__SizeInUCHARs, 32);
        EXPECT_NE(object->m__PUCHAR__Buffer, nullptr);
    }
    EXPECT_EQ(TakeAll(manager), Iota(GetParam().created));
}

INSTANTIATE_TEST_SUITE_P(Counts, CacheManagerCount,
    ::testing::Values(CountCase { 3000, 2048 }, CountCase { -5, 2048 }, CountCase { -1, 2048 }, CountCase { 2048, 2048 },
        CountCase { 2049, 2048 }, CountCase { 2047, 2047 }, CountCase { 1, 1 }, CountCase { 0, 0 }));

// The default cache of a handle: 64 MB in objects of one maximum transfer.
TEST(CacheManager, DefaultCacheHolds1092TransferSizedObjects)
{
    constexpr LONG MAX_TRANSFER = 61440;
    CSorvan_CacheManager manager(64 * 1048576 / MAX_TRANSFER, MAX_TRANSFER);
    EXPECT_EQ(manager.GetCount(), 1092);
    EXPECT_EQ(manager.GetObjectAt(1091)->m__LONG__SizeInUCHARs, MAX_TRANSFER);
    EXPECT_EQ(manager.GetObjectAt(1092), nullptr);
}

TEST(CacheManager, FreeListRunsDryWithoutWaiting)
{
    CSorvan_CacheManager manager(3, 8);
    EXPECT_EQ(TakeAll(manager).size(), 3u);
    EXPECT_EQ(manager.GetFreeObject(), nullptr);
    EXPECT_EQ(manager.GetFreeObject(), nullptr);
}

TEST(CacheManager, ReleasedObjectsQueueAtTheTail)
{
    CSorvan_CacheManager manager(4, 8);
    PCSorvan_CacheObject first = manager.GetFreeObject();
    manager.ReleaseObject(first);
    EXPECT_EQ(TakeAll(manager), (std::vector<LONG> { 1, 2, 3, 0 }));
}

TEST(CacheManager, ResetAllRestoresIndexOrderWhateverTheReturnOrder)
{
    CSorvan_CacheManager manager(6, 8);
    std::vector<PCSorvan_CacheObject> taken;
    while (PCSorvan_CacheObject object = manager.GetFreeObject())
        taken.push_back(object);
    // Some come back in reverse, some never come back.
    manager.ReleaseObject(taken[5]);
    manager.ReleaseObject(taken[2]);
    manager.ReleaseObject(taken[0]);
    manager.ResetAll();
    EXPECT_EQ(TakeAll(manager), Iota(6));
}

TEST(CacheManager, ResetAllClearsObjectsLeftOutByAFailedBurn)
{
    CSorvan_CacheManager manager(3, 8);
    PCSorvan_CacheObject error = manager.GetFreeObject();
    PCSorvan_CacheObject last = manager.GetFreeObject();
    // What a failed burn leaves behind: an error object whose exception the
    // writer already rethrew (and the caller destroyed), and a final chunk
    // that was never written.
    error->m__BOOLEAN__IsError = 1;
    error->m__PCSorvan_Exception__Error = reinterpret_cast<PCSorvan_Exception>(0x1000);
    last->m__BOOLEAN__IsLast = 1;
    last->m__LONG__DataInBlocks = 26;
    last->m__LONG__DataInUCHARs = 26 * 2352;
    manager.ResetAll();
    for (LONG i = 0; i < 3; i++) {
        PCSorvan_CacheObject object = manager.GetFreeObject();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m__BOOLEAN__IsError, 0) << i;
        EXPECT_EQ(object->m__BOOLEAN__IsLast, 0) << i;
        EXPECT_EQ(object->m__PCSorvan_Exception__Error, nullptr) << i;
        EXPECT_EQ(object->m__LONG__DataInBlocks, 0) << i;
        EXPECT_EQ(object->m__LONG__DataInUCHARs, 0) << i;
    }
}

TEST(CacheObject, ResetClearsFlagsAndCountsButKeepsTheBytes)
{
    CSorvan_CacheObject object(9, 64);
    memset(object.m__PUCHAR__Buffer, 0xA5, 64);
    object.m__BOOLEAN__IsLast = 1;
    object.m__BOOLEAN__IsError = 1;
    PCSorvan_Exception exception = CSorvan_Exception::Allocate(EN_UNEXPECTED_RESULT, 0, "test!!!");
    object.m__PCSorvan_Exception__Error = exception;
    object.m__LONG__DataInBlocks = 2;
    object.m__LONG__DataInUCHARs = 40;
    object.Reset();
    EXPECT_EQ(object.m__BOOLEAN__IsLast, 0);
    EXPECT_EQ(object.m__BOOLEAN__IsError, 0);
    EXPECT_EQ(object.m__PCSorvan_Exception__Error, nullptr);
    EXPECT_EQ(object.m__LONG__DataInBlocks, 0);
    EXPECT_EQ(object.m__LONG__DataInUCHARs, 0);
    EXPECT_EQ(object.m__LONG__Index, 9);
    EXPECT_EQ(object.m__LONG__SizeInUCHARs, 64);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(object.m__PUCHAR__Buffer[i], 0xA5) << i;
    CSorvan_Exception::Discard(exception);
}

TEST(CacheObject, NewObjectIsClean)
{
    CSorvan_CacheObject object(3, 0);
    EXPECT_EQ(object.m__LONG__Index, 3);
    EXPECT_EQ(object.m__LONG__SizeInUCHARs, 0);
    EXPECT_EQ(object.m__BOOLEAN__IsLast, 0);
    EXPECT_EQ(object.m__BOOLEAN__IsError, 0);
    EXPECT_EQ(object.m__PCSorvan_Exception__Error, nullptr);
    EXPECT_EQ(object.m__LONG__DataInBlocks, 0);
}

// Out of memory while building the pool: the status, the message of the
// place that failed, and nothing left allocated.
class CacheAllocationFailure : public ::testing::Test {
protected:
    void TearDown() override
    {
        CSorvan_CacheObject::InjectBufferAllocationFailure(-1);
        CSorvan_CacheManager::InjectObjectAllocationFailure(-1);
        CSorvan_Exception::InjectAllocationFailures(0);
    }

    // Builds a pool of 8 objects of ODD_SIZE and returns what was thrown.
    PCSorvan_Exception Build(bool& thrown)
    {
        thrown = false;
        try {
            CSorvan_CacheManager manager(8, ODD_SIZE);
        } catch (CSorvan_Exception* exception) {
            thrown = true;
            return exception;
        }
        return nullptr;
    }
};

TEST_F(CacheAllocationFailure, BufferOfTheFifthObjectFails)
{
    const long buffersBefore = live_allocations::Count(ODD_SIZE);
    const long objectsBefore = live_allocations::Count(sizeof(CSorvan_CacheObject));
    CSorvan_CacheObject::InjectBufferAllocationFailure(4);
    bool thrown;
    PCSorvan_Exception exception = Build(thrown);
    EXPECT_EQ(live_allocations::Count(ODD_SIZE), buffersBefore);
    EXPECT_EQ(live_allocations::Count(sizeof(CSorvan_CacheObject)), objectsBefore);
    ASSERT_TRUE(thrown);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->GetStatus(), EN_OUT_OF_MEMORY);
    EXPECT_STREQ(exception->GetText(), "CSorvan_CacheObject::CSorvan_CacheObject(): Failed to allocate memory!!!");
    EXPECT_EQ(exception->m__ULONG_PTR__Extra, 0u);
    CSorvan_Exception::Discard(exception);
}

TEST_F(CacheAllocationFailure, FourthObjectItselfFails)
{
    const long buffersBefore = live_allocations::Count(ODD_SIZE);
    const long objectsBefore = live_allocations::Count(sizeof(CSorvan_CacheObject));
    CSorvan_CacheManager::InjectObjectAllocationFailure(3);
    bool thrown;
    PCSorvan_Exception exception = Build(thrown);
    EXPECT_EQ(live_allocations::Count(ODD_SIZE), buffersBefore);
    EXPECT_EQ(live_allocations::Count(sizeof(CSorvan_CacheObject)), objectsBefore);
    ASSERT_TRUE(thrown);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->GetStatus(), EN_OUT_OF_MEMORY);
    EXPECT_STREQ(exception->GetText(), "CSorvan_CacheManager::CSorvan_CacheManager(): Failed to create cache object 3!!!");
    CSorvan_Exception::Discard(exception);
}

TEST_F(CacheAllocationFailure, FirstBufferFails)
{
    CSorvan_CacheObject::InjectBufferAllocationFailure(0);
    bool thrown;
    PCSorvan_Exception exception = Build(thrown);
    ASSERT_TRUE(thrown);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(exception->GetText(), "CSorvan_CacheObject::CSorvan_CacheObject(): Failed to allocate memory!!!");
    CSorvan_Exception::Discard(exception);
}

// When even the exception cannot be allocated, the null pointer travels out
// just the same and the pool is still torn down.
TEST_F(CacheAllocationFailure, NullExceptionIsRethrownAfterCleanup)
{
    const long buffersBefore = live_allocations::Count(ODD_SIZE);
    CSorvan_CacheObject::InjectBufferAllocationFailure(2);
    CSorvan_Exception::InjectAllocationFailures(1);
    bool thrown;
    PCSorvan_Exception exception = Build(thrown);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(live_allocations::Count(ODD_SIZE), buffersBefore);
}

TEST_F(CacheAllocationFailure, NegativeBufferSizeIsAnAllocationFailure)
{
    try {
        CSorvan_CacheObject object(0, -1);
        ADD_FAILURE() << "a negative size was allocated";
    } catch (CSorvan_Exception* exception) {
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->GetStatus(), EN_OUT_OF_MEMORY);
        CSorvan_Exception::Discard(exception);
    }
}

TEST(CacheManager, DestructionFreesObjectsOutsideTheFreeList)
{
    const long buffersBefore = live_allocations::Count(ODD_SIZE);
    {
        CSorvan_CacheManager manager(5, ODD_SIZE);
        EXPECT_EQ(live_allocations::Count(ODD_SIZE), buffersBefore + 5);
        manager.GetFreeObject();
        manager.GetFreeObject();
    }
    EXPECT_EQ(live_allocations::Count(ODD_SIZE), buffersBefore);
}

} // namespace
