// A heap too full to format a message must still yield the exception (or
// the null pointer), never a different kind of exception in its place.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/CSorvan_Exception.h"

namespace {
// Allocations of at least this many bytes fail while it is not 0.
std::atomic<size_t> g_failFrom { 0 };
}

// Every plain form is replaced, so that allocation and release always pair
// (sanitizers check that they do).
void* operator new(size_t size)
{
    size_t limit = g_failFrom.load();
    if (limit && size >= limit)
        throw std::bad_alloc();
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
// The replacements hand out malloc memory and give it back with free; GCC
// takes a free inside a replaced operator delete for a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(CSorvan_Exception, AFullHeapWhileFormattingStillYieldsTheException)
{
    const std::string name(6000, 'n');
    // The object itself (a little over 4 KB) fits; the 6000-character text
    // being formatted does not.
    g_failFrom = 5000;
    CSorvan_Exception* caught = nullptr;
    bool otherKind = false;
    try {
        CSorvan_Exception::Throw(EN_WIN32_ERROR, 12, "CSorvan_X::Y(): %s failed, status %ld!!!", name.c_str(), LONG(12));
    } catch (CSorvan_Exception* e) {
        caught = e;
    } catch (...) {
        otherKind = true;
    }
    g_failFrom = 0;
    EXPECT_FALSE(otherKind);
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->GetStatus(), EN_WIN32_ERROR);
    EXPECT_EQ(caught->m__ULONG_PTR__Extra, 12u);
    EXPECT_LT(strlen(caught->GetText()), 4096u);
    CSorvan_Exception::Discard(caught);
}

} // namespace
