#pragma once
// A test hook for allocation failures: armed with N, it lets N allocations
// succeed and makes the next one fail, then disarms itself. Unarmed it never
// fails. Safe to consult from several threads.

#include <atomic>

#include "platform/WinTypes.h"

class AllocationFailureCountdown {
public:
    // Lets p__LONG__Successes allocations pass, then fails one; a negative
    // value disarms the hook.
    void Arm(LONG p__LONG__Successes) { m__LONG__Remaining.store(p__LONG__Successes < 0 ? -1 : p__LONG__Successes); }

    // True when this allocation is the one that must fail.
    bool Fails()
    {
        LONG l__LONG__Now = m__LONG__Remaining.load();
        while (l__LONG__Now >= 0) {
            if (m__LONG__Remaining.compare_exchange_weak(l__LONG__Now, l__LONG__Now - 1))
                return l__LONG__Now == 0;
        }
        return false;
    }

private:
    std::atomic<LONG> m__LONG__Remaining { -1 };
};
