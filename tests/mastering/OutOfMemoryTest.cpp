// Exports under a full heap: every allocation can be made to fail, and an
// export must then report or refuse, never let a failure escape to the
// caller. Its own executable, since it replaces the global allocator.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "MasteringTestSupport.h"

namespace {

std::atomic<bool> g__Fail { false };
// Allocations still granted once g__Fail is set.
std::atomic<long> g__Granted { 0 };

void* Allocate(std::size_t p__Size)
{
    if (g__Fail.load(std::memory_order_relaxed) && g__Granted.fetch_sub(1, std::memory_order_relaxed) <= 0)
        return nullptr;
    return std::malloc(p__Size ? p__Size : 1);
}

// Fails every allocation while it lives, after the first `granted` ones.
struct FullHeap {
    explicit FullHeap(long p__Granted = 0)
    {
        g__Granted = p__Granted;
        g__Fail = true;
    }
    ~FullHeap() { g__Fail = false; }
};

} // namespace

// The replacements hand out malloc memory and give it back with free; GCC
// takes a free inside a replaced operator delete for a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t p__Size)
{
    if (void* p = Allocate(p__Size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t p__Size) { return operator new(p__Size); }
void* operator new(std::size_t p__Size, const std::nothrow_t&) noexcept { return Allocate(p__Size); }
void* operator new[](std::size_t p__Size, const std::nothrow_t&) noexcept { return Allocate(p__Size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
// What a nothrow new-expression calls when the constructor throws.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace mastering_test;

namespace {

TEST(FullHeap, SetNamesRefusesAndLeavesTheNodeAsItWas)
{
    for (bool joliet : { false, true }) {
        ScratchDir d;
        d.MakeDir("top");
        d.MakeFile("top/file", 10);
        Tree t(joliet);
        ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
        void* top = t.FirstKid(t.Root());
        void* file = t.FirstKid(top);
        const std::vector<std::string> before = t.Names(file);
        uint8_t renamed;
        {
            FullHeap full;
            renamed = Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), file, "", "a-new-long-name", "NEWNAME");
        }
        EXPECT_EQ(renamed, 0) << "joliet " << joliet;
        EXPECT_EQ(t.Names(file), before);
        // The sums still match the tree: the image builds.
        EXPECT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    }
}

// Statuses a full heap may give: the failure itself, or no text at all
// when even the failure cannot be allocated.
bool IsHeapFailure(int32_t p__Status) { return p__Status == EN_OUT_OF_MEMORY || p__Status == EN_UNKNOWN_ERROR; }

TEST(FullHeap, ExportsReportItAndTheTreeWorksAfterwards)
{
    for (bool joliet : { false, true }) {
        ScratchDir d;
        d.MakeDir("top");
        d.MakeFile("top/file", 10);
        d.MakeFile("top/other", 3000);
        {
            void* none = reinterpret_cast<void*>(1);
            char text[64];
            int32_t os = 0;
            int32_t status;
            {
                FullHeap full;
                status = Sorvan_ISO9660JolietFileTree_Create(&none, text, sizeof text, &os, nullptr, 0, 0, 0, joliet);
            }
            EXPECT_TRUE(IsHeapFailure(status)) << status;
            EXPECT_EQ(none, nullptr);
        }
        Tree t(joliet);
        const std::string top = d / "top";
        int32_t status;
        {
            FullHeap full;
            status = t.Add(top.c_str());
        }
        EXPECT_TRUE(IsHeapFailure(status)) << status;
        EXPECT_EQ(t.FirstKid(t.Root()), nullptr) << "nothing half made stays";
        ASSERT_EQ(t.Add(top.c_str()), EN_SUCCESS) << t.m__Text;
        {
            FullHeap full;
            status = t.Build();
        }
        EXPECT_TRUE(IsHeapFailure(status)) << status;
        EXPECT_EQ(t.Size(), 0u);
        ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
        EXPECT_EQ(t.Image().size(), t.Size());
    }
}

// The heap runs out at every allocation of an Add and of a build in turn:
// each attempt succeeds or reports the failure, leaves no part of what it
// was making, and the tree builds a sound image afterwards.
TEST(FullHeap, AtAnyAllocationAddAndBuildFailCleanly)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeDir("top/sub");
    d.MakeFile("top/sub/deep", 5000);
    d.MakeFile("top/a file with a long name", 10);
    const std::string top = d / "top";
    for (bool joliet : { false, true }) {
        Tree reference(joliet);
        ASSERT_EQ(reference.Add(top.c_str()), EN_SUCCESS);
        ASSERT_EQ(reference.Build(), EN_SUCCESS);
        bool added = false, built = false;
        for (long granted = 0; !(added && built) && granted < 2000; ++granted) {
            Tree t(joliet);
            int32_t status;
            {
                FullHeap full(granted);
                status = t.Add(top.c_str());
            }
            added = status == EN_SUCCESS;
            ASSERT_TRUE(added || IsHeapFailure(status)) << granted << ": " << status << " " << t.m__Text;
            if (!added) {
                EXPECT_EQ(t.FirstKid(t.Root()), nullptr) << granted;
                ASSERT_EQ(t.Add(top.c_str()), EN_SUCCESS) << granted;
            }
            {
                FullHeap full(granted);
                status = t.Build();
            }
            built = status == EN_SUCCESS;
            ASSERT_TRUE(built || IsHeapFailure(status)) << granted << ": " << status << " " << t.m__Text;
            if (!built && t.Size()) {
                // The image was built and only the rewind that follows it
                // (which opens every source file again) ran out: the caller
                // rewinds itself.
                ASSERT_EQ(t.Rewind(), EN_SUCCESS) << granted;
            } else if (!built) {
                ASSERT_EQ(t.Build(), EN_SUCCESS) << granted << ": " << t.m__Text;
            }
            if (!built) {
                EXPECT_EQ(t.Image().size(), reference.Size()) << granted << ": " << t.m__Text;
            }
            EXPECT_EQ(t.Size(), reference.Size()) << granted;
        }
        EXPECT_TRUE(added && built);
    }
}

// With ContinueOnError a full heap skips entries instead: the Add succeeds
// with what could be made, and the sums of that partial tree still build.
TEST(FullHeap, ContinueOnErrorSkipsWhatCannotBeMadeAndTheRestBuilds)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeDir("top/sub");
    d.MakeFile("top/sub/deep", 5000);
    d.MakeFile("top/a file with a long name", 10);
    const std::string top = d / "top";
    for (bool joliet : { false, true }) {
        for (long granted = 0; granted < 400; ++granted) {
            Tree t(joliet, nullptr, true);
            int32_t status;
            {
                FullHeap full(granted);
                status = t.Add(top.c_str());
            }
            ASSERT_TRUE(status == EN_SUCCESS || IsHeapFailure(status)) << granted << ": " << status << " " << t.m__Text;
            if (!t.Root())
                continue; // not even the root could be made
            EXPECT_EQ(t.Build(), EN_SUCCESS) << granted << ": " << t.m__Text;
            EXPECT_EQ(t.Image().size(), t.Size()) << granted;
        }
    }
}

// A rename whose allocations run out at any point is done or refused, and
// the tree's sums follow what was done.
TEST(FullHeap, AtAnyAllocationSetNamesKeepsTheSums)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeFile("top/file", 10);
    const std::string top = d / "top";
    for (bool joliet : { false, true }) {
        for (long granted = 0; granted < 20; ++granted) {
            Tree t(joliet);
            ASSERT_EQ(t.Add(top.c_str()), EN_SUCCESS);
            void* file = t.FirstKid(t.FirstKid(t.Root()));
            {
                FullHeap full(granted);
                Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), file, "", "a much longer name than before", "LONGER.NAM");
            }
            EXPECT_EQ(t.Build(), EN_SUCCESS) << granted << ": " << t.m__Text;
        }
    }
}

} // namespace
