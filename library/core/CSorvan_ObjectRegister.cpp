#include "core/CSorvan_ObjectRegister.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct Slot {
    std::atomic<const void*> m__Object { nullptr };
    std::atomic<LONG> m__Kind { 0 };
    std::atomic<LONG> m__Pins { 0 };
};

// Slots come in blocks linked from the first one; a block, once linked, is
// never unlinked or freed, so that a lookup may walk the chain without a lock.
struct Block {
    static constexpr int SlotCount = 64;
    Slot m__Slots[SlotCount];
    std::atomic<Block*> m__Next { nullptr };
};

// In static storage and never destroyed: an object released during static
// destruction still finds its register, and the first Add of a process does
// not depend on the heap.
struct Register {
    std::mutex m__Mutex; // serialises Add and Remove
    Block m__First;
};

Register& TheRegister()
{
    alignas(Register) static unsigned char s__Storage[sizeof(Register)];
    static Register* const s__Register = new (s__Storage) Register;
    return *s__Register;
}

Slot* FindSlot(Register& p__Register, const void* p__PVOID__Object)
{
    for (Block* l__Block = &p__Register.m__First; l__Block; l__Block = l__Block->m__Next.load(std::memory_order_acquire))
        for (Slot& l__Slot : l__Block->m__Slots)
            if (l__Slot.m__Object.load(std::memory_order_seq_cst) == p__PVOID__Object)
                return &l__Slot;
    return nullptr;
}

} // namespace

BOOLEAN CSorvan_ObjectRegister::Add(const void* p__PVOID__Object, CSorvan_ObjectKind p__Kind)
{
    if (!p__PVOID__Object || p__Kind == CSorvan_ObjectKind::None)
        return FALSE;
    Register& l__Register = TheRegister();
    std::lock_guard<std::mutex> l__Lock(l__Register.m__Mutex);
    Block* l__Last = nullptr;
    for (Block* l__Block = &l__Register.m__First; l__Block; l__Block = l__Block->m__Next.load(std::memory_order_acquire)) {
        for (Slot& l__Slot : l__Block->m__Slots) {
            if (l__Slot.m__Object.load(std::memory_order_seq_cst) == nullptr) {
                // The kind is in place before the object can be found.
                l__Slot.m__Kind.store(static_cast<LONG>(p__Kind), std::memory_order_relaxed);
                l__Slot.m__Object.store(p__PVOID__Object, std::memory_order_seq_cst);
                return TRUE;
            }
        }
        l__Last = l__Block;
    }
    Block* l__New = new (std::nothrow) Block;
    if (!l__New)
        return FALSE;
    l__New->m__Slots[0].m__Kind.store(static_cast<LONG>(p__Kind), std::memory_order_relaxed);
    l__New->m__Slots[0].m__Object.store(p__PVOID__Object, std::memory_order_relaxed);
    l__Last->m__Next.store(l__New, std::memory_order_release);
    return TRUE;
}

CSorvan_ObjectKind CSorvan_ObjectRegister::Remove(const void* p__PVOID__Object)
{
    if (!p__PVOID__Object)
        return CSorvan_ObjectKind::None;
    Register& l__Register = TheRegister();
    std::lock_guard<std::mutex> l__Lock(l__Register.m__Mutex);
    Slot* l__Slot = FindSlot(l__Register, p__PVOID__Object);
    if (!l__Slot)
        return CSorvan_ObjectKind::None;
    const auto l__Kind = static_cast<CSorvan_ObjectKind>(l__Slot->m__Kind.load(std::memory_order_relaxed));
    // From here on no new pin holds; a pin taken before is waited for. Pins
    // are held only for the few instructions of a check or a flag store.
    l__Slot->m__Object.store(nullptr, std::memory_order_seq_cst);
    while (l__Slot->m__Pins.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    return l__Kind;
}

CSorvan_ObjectRegister::Pin::Pin(const void* p__PVOID__Object, CSorvan_ObjectKind p__Kind)
    : m__PVOID__Slot(nullptr)
{
    if (!p__PVOID__Object)
        return;
    Slot* l__Slot = FindSlot(TheRegister(), p__PVOID__Object);
    if (!l__Slot)
        return;
    // Pin first, then look again: either Remove sees the pin and waits, or
    // this sees the slot emptied and lets go.
    l__Slot->m__Pins.fetch_add(1, std::memory_order_seq_cst);
    if (l__Slot->m__Object.load(std::memory_order_seq_cst) != p__PVOID__Object
        || l__Slot->m__Kind.load(std::memory_order_relaxed) != static_cast<LONG>(p__Kind)) {
        l__Slot->m__Pins.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    m__PVOID__Slot = l__Slot;
}

CSorvan_ObjectRegister::Pin::~Pin()
{
    if (m__PVOID__Slot)
        static_cast<Slot*>(m__PVOID__Slot)->m__Pins.fetch_sub(1, std::memory_order_seq_cst);
}
