#pragma once
// The System Use entries of SUSP 1.12 and RRIP 1.12 that Rock Ridge images
// carry in the System Use field of their ISO 9660 directory records (and in
// continuation areas). Each entry starts with a two-letter signature, its
// length and version (SUSP 4.1); the fixed ones are laid out below with
// their byte positions (1-based, as in the standards), the variable ones
// (NM, SL, ER) by the builders in RockRidgeEntries.h. Readers of an image
// (a session imported back into a tree) parse the same layouts.

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"

namespace sorvan::rr {

// SUSP 4.1: the head every entry starts with.
struct EntryHead {
    uint8_t signature[2]; // BP 1-2
    uint8_t length;       // BP 3: of the whole entry
    uint8_t version;      // BP 4
};
static_assert(sizeof(EntryHead) == 4);

// SUSP 5.3 "SP": first entry of the root's "." record.
struct SpEntry {
    EntryHead head;   // "SP", 7, 1
    uint8_t check[2]; // BP 5-6: BEh EFh
    uint8_t skip;     // BP 7: bytes skipped in every record (0)
};
static_assert(sizeof(SpEntry) == 7);

// SUSP 5.1 "CE": the rest of a record's entries is in a continuation area.
struct CeEntry {
    EntryHead head;    // "CE", 28, 1
    Both32 block;      // BP 5-12: block of the continuation area
    Both32 offset;     // BP 13-20: byte offset in that block
    Both32 areaLength; // BP 21-28: bytes of the area
};
static_assert(sizeof(CeEntry) == 28);

// RRIP 4.1.1 "PX": POSIX file attributes (1.12 adds the serial number).
struct PxEntry {
    EntryHead head; // "PX", 44, 1
    Both32 mode;    // BP 5-12: st_mode
    Both32 links;   // BP 13-20: st_nlink
    Both32 uid;     // BP 21-28
    Both32 gid;     // BP 29-36
    Both32 serial;  // BP 37-44: st_ino
};
static_assert(sizeof(PxEntry) == 44);

// RRIP 4.1.2 "PN": the device number of a block or character device.
struct PnEntry {
    EntryHead head;    // "PN", 20, 1
    Both32 deviceHigh; // BP 5-12
    Both32 deviceLow;  // BP 13-20
};
static_assert(sizeof(PnEntry) == 20);

// RRIP 4.1.6 "TF": time stamps, here creation (the birth time where the
// file system keeps one, else the attribute change), modify and access in
// the 7-byte form of ECMA-119 9.1.5.
struct TfEntry {
    EntryHead head;      // "TF", 26, 1
    uint8_t flags;       // BP 5
    uint8_t creation[7]; // BP 6-12
    uint8_t modify[7];   // BP 13-19
    uint8_t access[7];   // BP 20-26
};
static_assert(sizeof(TfEntry) == 26);
constexpr uint8_t k__TfCreation = 0x01;
constexpr uint8_t k__TfModify = 0x02;
constexpr uint8_t k__TfAccess = 0x04;
constexpr uint8_t k__TfAttributes = 0x08;

// RRIP 4.1.5.1 "CL" and 4.1.5.2 "PL": where a relocated directory is, and
// the parent a relocated directory came from. 4.1.5.3 "RE" marks the
// relocated directory's own record.
struct LocationEntry {
    EntryHead head; // "CL" or "PL", 12, 1
    Both32 block;   // BP 5-12
};
static_assert(sizeof(LocationEntry) == 12);

// RRIP 4.1.4 "NM" and 4.1.3 "SL" heads; the name or the components follow.
struct FlaggedHead {
    EntryHead head;
    uint8_t flags; // BP 5
};
static_assert(sizeof(FlaggedHead) == 5);
constexpr uint8_t k__Continue = 0x01; // NM, SL and SL components: more follows
constexpr uint8_t k__Current = 0x02;  // "." (NM, SL component)
constexpr uint8_t k__Parent = 0x04;   // ".." (NM, SL component)
constexpr uint8_t k__Root = 0x08;     // "/" (SL component)

// SUSP 5.5 "ER": the extension this image follows (RRIP 1.12).
struct ErHead {
    EntryHead head;           // "ER", 8 + the three texts, 1
    uint8_t identifierLength; // BP 5
    uint8_t descriptorLength; // BP 6
    uint8_t sourceLength;     // BP 7
    uint8_t extensionVersion; // BP 8
};
static_assert(sizeof(ErHead) == 8);
constexpr char k__ErIdentifier[] = "IEEE_P1282";
constexpr char k__ErDescriptor[] = "THE IEEE P1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.";
constexpr char k__ErSource[] = "PLEASE CONTACT THE IEEE STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE P1282 SPECIFICATION.";

constexpr size_t k__MaximumEntryLength = 255;
// A continuation area lies within one block.
constexpr size_t k__BlockSize = 2048;

} // namespace sorvan::rr
