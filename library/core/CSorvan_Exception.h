#pragma once

#include <atomic>
#include <new>
#include <type_traits>

#include "core/CSorvan_Object.h"
#include "platform/WinTypes.h"
#include "sorvan.h"

// One argument of a message, captured with its real width so that the
// printf-style formats of the messages ("%ld", "%I64d", "0x%02X", "%s")
// print right whatever the platform's long is.
struct CSorvan_FormatArgument {
    enum Kind : UCHAR { Signed, Unsigned, Double, String, Pointer } m__Kind;
    // Bytes of the value as passed: a negative integer printed by %X or %u
    // shows the bit pattern of its own width (at least an int's, as a
    // promoted printf argument would).
    UCHAR m__UCHAR__Size;
    union {
        LONGLONG m__LONGLONG__Signed;
        ULONGLONG m__ULONGLONG__Unsigned;
        double m__Double;
        const char* m__PCSTR__String;
        const void* m__PVOID__Pointer;
    };

    template <typename T>
    CSorvan_FormatArgument(const T& v)
        : m__UCHAR__Size(static_cast<UCHAR>(sizeof(std::decay_t<T>)))
    {
        using U = std::decay_t<T>;
        if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
            m__Kind = String;
            m__PCSTR__String = v;
        } else if constexpr (std::is_array_v<T>) {
            m__Kind = String;
            m__PCSTR__String = v;
        } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
            m__Kind = Pointer;
            m__PVOID__Pointer = v;
        } else if constexpr (std::is_floating_point_v<U>) {
            m__Kind = Double;
            m__Double = v;
        } else if constexpr (std::is_enum_v<U>) {
            m__Kind = Signed;
            m__LONGLONG__Signed = static_cast<LONGLONG>(v);
        } else if constexpr (std::is_signed_v<U>) {
            m__Kind = Signed;
            m__LONGLONG__Signed = v;
        } else {
            static_assert(std::is_unsigned_v<U>, "unsupported message argument");
            m__Kind = Unsigned;
            m__ULONGLONG__Unsigned = v;
        }
    }
};

// A failure inside the library. Always created with new and thrown as a
// pointer; the catcher destroys it (and first frees the ScsiFailureInfo an
// EN_SCSI_COMMAND_FAILED one carries).
class CSorvan_Exception : public CSorvan_Object {
public:
    template <typename... Args>
    CSorvan_Exception(LONG p__LONG__Status, ULONG_PTR p__ULONG_PTR__Extra, const char* p__PCSTR__Format, const Args&... p__Args)
        : m__LONG__Status(p__LONG__Status)
        , m__ULONG_PTR__Extra(p__ULONG_PTR__Extra)
    {
        const CSorvan_FormatArgument l__Arguments[sizeof...(Args) + 1] = { p__Args..., 0 };
        Format(p__PCSTR__Format, l__Arguments, sizeof...(Args));
    }
    ~CSorvan_Exception() override = default;

    LONG GetStatus() const { return m__LONG__Status; }
    PCHAR GetText() { return m__CHAR__Text; }

    // Allocates the exception without throwing on a full heap (a null pointer
    // is then thrown, as the catchers expect) and throws it.
    template <typename... Args>
    [[noreturn]] static void Throw(
        LONG p__LONG__Status, ULONG_PTR p__ULONG_PTR__Extra, const char* p__PCSTR__Format, const Args&... p__Args)
    {
        throw Allocate(p__LONG__Status, p__ULONG_PTR__Extra, p__PCSTR__Format, p__Args...);
    }
    template <typename... Args>
    static CSorvan_Exception* Allocate(
        LONG p__LONG__Status, ULONG_PTR p__ULONG_PTR__Extra, const char* p__PCSTR__Format, const Args&... p__Args)
    {
        if (TakeInjectedAllocationFailure())
            return nullptr;
        return new (std::nothrow) CSorvan_Exception(p__LONG__Status, p__ULONG_PTR__Extra, p__PCSTR__Format, p__Args...);
    }

    // Ends the life of a caught exception that is swallowed: frees its
    // failure record, then the object. Null is accepted.
    static void Discard(CSorvan_Exception* p__PCSorvan_Exception);

    // Test hook: the next N exception allocations yield null.
    static void InjectAllocationFailures(LONG p__LONG__Count);

    LONG m__LONG__Status;
    CHAR m__CHAR__Text[4096];
    ULONG_PTR m__ULONG_PTR__Extra;

private:
    void Format(const char* p__PCSTR__Format, const CSorvan_FormatArgument* p__Arguments, size_t p__Count);
    static bool TakeInjectedAllocationFailure();
};
typedef CSorvan_Exception* PCSorvan_Exception;

// Allocates a ScsiFailureInfo for an EN_SCSI_COMMAND_FAILED exception (null
// when the heap is full or a test injected a failure) and frees it.
ScsiFailureInfo* AllocateScsiFailureInfo();
void FreeScsiFailureInfo(ScsiFailureInfo* p__ScsiFailureInfo);
void InjectScsiFailureInfoAllocationFailures(LONG p__LONG__Count);
