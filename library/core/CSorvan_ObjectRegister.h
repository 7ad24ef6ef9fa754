#pragma once
// The register of the objects the library has handed to callers (device
// handles, file trees and fan-outs), by kind. A caller's value is used as an object only
// after the register has found it live and of the kind the export expects:
// a destroyed handle, a handle destroyed twice, an object of the other kind,
// a tree node or any made-up value is refused without being dereferenced.
//
// Lookups take no lock: a live object is found by scanning slots that are
// never freed, and a caller that found one holds a pin on its slot until it
// is done with it. Remove waits for the pins of the object it removes, so an
// object is never released while a lookup is using it (Cancel against
// Destroy). Add and Remove are serialised among themselves.

#include "core/CSorvan_Object.h"
#include "platform/WinTypes.h"

enum class CSorvan_ObjectKind : LONG {
    None = 0,
    DeviceHandle = 1,
    FileTree = 2,
    FanOut = 3,
};

class CSorvan_ObjectRegister {
public:
    // Makes a new object known under its caller's value; FALSE when memory
    // is short (the object is then not known, and the caller must not give
    // it out).
    static BOOLEAN Add(const void* p__PVOID__Object, CSorvan_ObjectKind p__Kind);

    // Forgets a live object of any kind once no lookup holds it; returns its
    // kind, or None (and does nothing) when the value is not a live object.
    static CSorvan_ObjectKind Remove(const void* p__PVOID__Object);

    // A pin on a live object of one kind, held for the pin's lifetime; an
    // empty pin when the value is not a live object of that kind.
    class Pin {
    public:
        Pin(const void* p__PVOID__Object, CSorvan_ObjectKind p__Kind);
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        explicit operator bool() const { return m__PVOID__Slot != nullptr; }

    private:
        void* m__PVOID__Slot;
    };

    // TRUE when the value is a live object of that kind at the time of the
    // call.
    static BOOLEAN IsLive(const void* p__PVOID__Object, CSorvan_ObjectKind p__Kind)
    {
        return static_cast<bool>(Pin(p__PVOID__Object, p__Kind)) ? TRUE : FALSE;
    }
};
