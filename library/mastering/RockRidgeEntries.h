#pragma once
// Builds the Rock Ridge entries of one directory record and places them:
// as many as fit in the record's System Use field, the rest in
// continuation areas (SUSP 5.1), each within one block and chained by CE
// entries. The same code computes the lengths the layout sums use and
// writes the records, so that the two always agree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/WinTypes.h"

namespace sorvan::rr {

// What a node's PX, PN, TF and SL entries record.
struct NodeAttributes {
    ULONG m__ULONG__Mode = 0;
    ULONG m__ULONG__Uid = 0;
    ULONG m__ULONG__Gid = 0;
    ULONG m__ULONG__DeviceHigh = 0;
    ULONG m__ULONG__DeviceLow = 0;
    UCHAR m__UCHAR__Modify[7] = {};
    UCHAR m__UCHAR__Access[7] = {};
    UCHAR m__UCHAR__Creation[7] = {};
    // A symbolic link's target, NUL-terminated; NULL for anything else.
    std::unique_ptr<CHAR[]> m__PCHAR__LinkTarget;
};

// The entries of one record, one after the other in a byte buffer (each
// entry's length is its third byte).
class EntryList {
public:
    void Clear() { m__Bytes.clear(); }
    const std::vector<uint8_t>& Bytes() const { return m__Bytes; }

    void AddSp();
    // serial: the file serial number; links: st_nlink.
    void AddPx(const NodeAttributes& p__Attributes, ULONG p__ULONG__Links, ULONG p__ULONG__Serial);
    void AddPn(const NodeAttributes& p__Attributes);
    void AddTf(const NodeAttributes& p__Attributes);
    // The name in as many NM entries as it needs.
    void AddNm(const char* p__Name, size_t p__Length);
    // The target's components in as many SL entries as they need.
    void AddSl(const char* p__Target);
    void AddEr();
    void AddLocation(const char p__Signature[2], ULONG p__ULONG__Block);
    void AddRe();

private:
    uint8_t* Begin(const char p__Signature[2], size_t p__Length);
    std::vector<uint8_t> m__Bytes;
};

// Where a record's entries go: the first m__Inline entries in the record
// (m__InlineBytes with a CE and a padding byte, if any), the rest in the
// continuation areas, each m__AreaBytes[i] bytes (a CE included when another
// area follows).
struct Placement {
    size_t m__Inline = 0;
    size_t m__InlineBytes = 0;
    BOOLEAN m__HasCe = FALSE;
    std::vector<size_t> m__AreaEntries; // entries in each area
    std::vector<size_t> m__AreaBytes;
};
// Places the entries in a System Use field of budget bytes.
void Place(const EntryList& p__Entries, size_t p__Budget, Placement& p__Placement);

// The blocks of the continuation areas, handed out in order; no area
// crosses a block boundary.
class ContinuationSpace {
public:
    ContinuationSpace(ULONG p__ULONG__FirstBlock)
        : m__ULONG__FirstBlock(p__ULONG__FirstBlock)
    {
    }
    // Where an area of bytes goes (block, offset in it).
    void Allocate(size_t p__Bytes, ULONG& p__ULONG__Block, ULONG& p__ULONG__Offset);
    // Blocks used so far.
    ULONG Blocks() const { return static_cast<ULONG>((m__Used + 2047) / 2048); }
    ULONG FirstBlock() const { return m__ULONG__FirstBlock; }

private:
    ULONG m__ULONG__FirstBlock;
    ULONGLONG m__Used = 0;
};

// Writes the placed entries: the inline part to p__Inline (m__InlineBytes),
// the areas into the image buffer whose first byte is block p__Start,
// taking their room from the space. A NULL buffer only takes the room.
void WritePlaced(const EntryList& p__Entries, const Placement& p__Placement, uint8_t* p__Inline, ContinuationSpace& p__Space,
    uint8_t* p__Buffer, size_t p__Size, ULONG p__ULONG__Start);

// The System Use bytes a record of an identifier of L bytes may hold.
constexpr size_t SystemUseBudget(size_t p__IdentifierLength)
{
    return 255 - (33 + p__IdentifierLength + (p__IdentifierLength % 2 == 0 ? 1 : 0));
}

} // namespace sorvan::rr
