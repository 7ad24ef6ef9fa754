// The intrusive cache lists, plain and locked: order, null handling, removal
// without destruction, and the locked list shared by two threads.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "device/CSorvan_CacheObject.h"
#include "device/CSorvan_LockedCacheList.h"

namespace {

std::vector<std::unique_ptr<CSorvan_CacheElement>> MakeElements(int count)
{
    std::vector<std::unique_ptr<CSorvan_CacheElement>> elements;
    for (int i = 0; i < count; i++)
        elements.push_back(std::make_unique<CSorvan_CacheElement>(i));
    return elements;
}

std::vector<LONG> Drain(CSorvan_CacheList& list)
{
    std::vector<LONG> order;
    while (PCSorvan_CacheElement element = list.RemoveHead())
        order.push_back(element->m__LONG__Index);
    return order;
}

template <typename List> class CacheListTest : public ::testing::Test {
};
using ListTypes = ::testing::Types<CSorvan_CacheList, CSorvan_LockedCacheList>;
TYPED_TEST_SUITE(CacheListTest, ListTypes);

TYPED_TEST(CacheListTest, EmptyListYieldsNull)
{
    TypeParam list;
    EXPECT_EQ(list.RemoveHead(), nullptr);
    list.RemoveAll();
    EXPECT_EQ(list.RemoveHead(), nullptr);
}

TYPED_TEST(CacheListTest, TailIsFifoAndHeadJumpsTheQueue)
{
    TypeParam list;
    auto elements = MakeElements(4);
    list.AddTail(elements[0].get());
    list.AddTail(elements[1].get());
    list.AddHead(elements[2].get());
    list.AddTail(elements[3].get());
    EXPECT_EQ(Drain(list), (std::vector<LONG> { 2, 0, 1, 3 }));
    EXPECT_EQ(list.RemoveHead(), nullptr);
}

TYPED_TEST(CacheListTest, NullElementsAreIgnored)
{
    TypeParam list;
    auto elements = MakeElements(1);
    list.AddTail(nullptr);
    list.AddHead(nullptr);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    list.AddTail(elements[0].get());
    list.AddHead(nullptr);
    EXPECT_EQ(Drain(list), (std::vector<LONG> { 0 }));
}

TYPED_TEST(CacheListTest, RemovedElementsSurviveAndCanMoveToAnotherList)
{
    TypeParam first, second;
    auto elements = MakeElements(3);
    for (auto& element : elements)
        first.AddTail(element.get());
    first.RemoveAll();
    EXPECT_EQ(first.RemoveHead(), nullptr);
    // Nothing was destroyed: the elements go on to another list intact.
    for (auto& element : elements)
        second.AddHead(element.get());
    EXPECT_EQ(Drain(second), (std::vector<LONG> { 2, 1, 0 }));
}

TYPED_TEST(CacheListTest, RemoveHeadHandsBackTheOwningObject)
{
    TypeParam list;
    CSorvan_CacheObject object(7, 16);
    list.AddTail(&object);
    PCSorvan_CacheElement element = list.RemoveHead();
    EXPECT_EQ(element, static_cast<PCSorvan_CacheElement>(&object));
    EXPECT_EQ(static_cast<PCSorvan_CacheObject>(element)->m__PUCHAR__Buffer, object.m__PUCHAR__Buffer);
}

// RemoveAll goes through the virtual RemoveHead, so a derived list sees
// every removal (and the locked list's nested, re-entrant locking).
template <typename Base> class CountingList : public Base {
public:
    PCSorvan_CacheElement RemoveHead() override
    {
        m__LONG__Calls++;
        return Base::RemoveHead();
    }
    LONG m__LONG__Calls = 0;
};

TYPED_TEST(CacheListTest, RemoveAllCallsRemoveHeadUntilNull)
{
    CountingList<TypeParam> list;
    auto elements = MakeElements(5);
    for (auto& element : elements)
        list.AddTail(element.get());
    list.RemoveAll();
    EXPECT_EQ(list.m__LONG__Calls, 6);
}

// A producer and a consumer hand elements through one locked list while the
// consumer returns them through a second one: nothing is lost, duplicated
// or reordered.
TEST(LockedCacheList, TwoThreadsPassElementsWithoutLoss)
{
    constexpr int ELEMENTS = 16;
    constexpr int ROUNDS = 4000;
    CSorvan_LockedCacheList free, filled;
    std::vector<std::unique_ptr<CSorvan_CacheObject>> objects;
    for (int i = 0; i < ELEMENTS; i++) {
        objects.push_back(std::make_unique<CSorvan_CacheObject>(i, sizeof(int)));
        free.AddTail(objects.back().get());
    }

    std::thread producer([&] {
        for (int sequence = 0; sequence < ROUNDS; sequence++) {
            PCSorvan_CacheElement element;
            while (!(element = free.RemoveHead()))
                std::this_thread::yield();
            auto object = static_cast<PCSorvan_CacheObject>(element);
            object->m__LONG__DataInBlocks = sequence;
            object->m__BOOLEAN__IsLast = sequence == ROUNDS - 1;
            filled.AddTail(object);
        }
    });

    std::vector<int> received;
    bool last = false;
    while (!last) {
        PCSorvan_CacheElement element = filled.RemoveHead();
        if (!element) {
            std::this_thread::yield();
            continue;
        }
        auto object = static_cast<PCSorvan_CacheObject>(element);
        received.push_back(object->m__LONG__DataInBlocks);
        last = object->m__BOOLEAN__IsLast;
        object->Reset();
        free.AddTail(object);
    }
    producer.join();

    ASSERT_EQ(received.size(), static_cast<size_t>(ROUNDS));
    for (int i = 0; i < ROUNDS; i++)
        ASSERT_EQ(received[i], i);
    EXPECT_EQ(filled.RemoveHead(), nullptr);
    EXPECT_EQ(Drain(free).size(), static_cast<size_t>(ELEMENTS));
}

} // namespace
