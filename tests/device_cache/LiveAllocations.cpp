#include "LiveAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Every block carries its size in front, so the size is known again when it
// is freed. Only the few sizes a test asks about are tallied.
namespace {

constexpr size_t HEADER = 16;
constexpr int TRACKED = 64;
std::atomic<size_t> s_sizes[TRACKED];
std::atomic<long> s_counts[TRACKED];

void Tally(size_t size, long delta)
{
    for (int i = 0; i < TRACKED; i++) {
        size_t tracked = s_sizes[i].load();
        if (tracked == size) {
            s_counts[i] += delta;
            return;
        }
        if (tracked == 0)
            return;
    }
}

void* Allocate(size_t size)
{
    void* block = std::malloc(size + HEADER);
    if (!block)
        return nullptr;
    *static_cast<size_t*>(block) = size;
    Tally(size, +1);
    return static_cast<char*>(block) + HEADER;
}

void Free(void* pointer)
{
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - HEADER;
    Tally(*static_cast<size_t*>(block), -1);
    std::free(block);
}

} // namespace

long live_allocations::Count(size_t size)
{
    for (int i = 0; i < TRACKED; i++) {
        size_t tracked = s_sizes[i].load();
        if (tracked == 0 && s_sizes[i].compare_exchange_strong(tracked, size))
            return s_counts[i].load();
        if (tracked == size)
            return s_counts[i].load();
    }
    return -1;
}

void* operator new(size_t size)
{
    if (void* pointer = Allocate(size))
        return pointer;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
