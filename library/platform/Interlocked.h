#pragma once
// InterlockedIncrement and InterlockedDecrement: atomic, and returning the
// new value, over a plain LONG or a std::atomic one.

#include <atomic>

#include "platform/WinTypes.h"

inline LONG InterlockedIncrement(std::atomic<LONG>* p__Value) { return p__Value->fetch_add(1) + 1; }
inline LONG InterlockedDecrement(std::atomic<LONG>* p__Value) { return p__Value->fetch_sub(1) - 1; }

inline LONG InterlockedIncrement(LONG* p__PLONG__Value) { return std::atomic_ref<LONG>(*p__PLONG__Value).fetch_add(1) + 1; }
inline LONG InterlockedDecrement(LONG* p__PLONG__Value) { return std::atomic_ref<LONG>(*p__PLONG__Value).fetch_sub(1) - 1; }
