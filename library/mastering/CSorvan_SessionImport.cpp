/*
 * Takes the files and directories of a recorded ISO 9660 session over into a tree, so that a new
 * image can refer to data already recorded. Import reads the volume descriptors through m__Reader,
 * chooses between Rock Ridge, Joliet and plain ISO 9660 names, and has Merge walk the chosen
 * hierarchy from its root. Merge gets the entries of a directory from ReadDirectory, which calls
 * ReadRockEntries for the Rock Ridge fields, and adds what the tree lacks. With Joliet names
 * CollectIsoNames must run first, to supply the short names. Both walks share m__Seen, which is
 * therefore cleared between them.
 */
#include "mastering/CSorvan_SessionImport.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/CSorvan_Exception.h"

namespace {

// A directory of more than this is taken as damage, not read.
constexpr ULONG MaximumDirectoryBytes = 16u << 20;
// The root has depth 0, so directories down to depth 64 are read. This bounds the recursion of
// both walks.
constexpr int MaximumDepth = 64;

// Works at any alignment and on any host. The directory and Rock Ridge numbers read with it are
// recorded in both byte orders, the little-endian half first.
ULONG Le32(const UCHAR* p) { return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24; }

// UCS-2 big-endian to UTF-8.
std::string Utf8OfUcs2(const UCHAR* p__Name, size_t p__Bytes)
{
    std::string l__Out;
    // An odd byte at the end is ignored.
    for (size_t i = 0; i + 1 < p__Bytes; i += 2) {
        const unsigned l__Char = unsigned(p__Name[i]) << 8 | p__Name[i + 1];
        if (l__Char < 0x80) {
            l__Out += char(l__Char);
        } else if (l__Char < 0x800) {
            // Example: 00 E9 gives C3 A9.
            l__Out += char(0xC0 | l__Char >> 6);
            l__Out += char(0x80 | (l__Char & 0x3F));
        } else {
            l__Out += char(0xE0 | l__Char >> 12);
            l__Out += char(0x80 | ((l__Char >> 6) & 0x3F));
            l__Out += char(0x80 | (l__Char & 0x3F));
        }
    }
    return l__Out;
}

// "NAME.EXT;1" -> "NAME.EXT", "NAME.;1" -> "NAME".
std::string WithoutVersion(std::string p__Name)
{
    const size_t l__Semicolon = p__Name.find(';');
    if (l__Semicolon != std::string::npos)
        p__Name.resize(l__Semicolon);
    // Only one dot goes: "A..;1" gives "A.".
    if (!p__Name.empty() && p__Name.back() == '.')
        p__Name.pop_back();
    return p__Name;
}

// The 7-byte recording date (local time and its offset in quarter hours)
// as the instant it names.
FILETIME TimeOfRecordingDate(const UCHAR* p__Date)
{
    SYSTEMTIME l__Time = {};
    // The year counts from 1900: 124 is 2024.
    l__Time.wYear = WORD(1900 + p__Date[0]);
    l__Time.wMonth = p__Date[1];
    l__Time.wDay = p__Date[2];
    l__Time.wHour = p__Date[3];
    l__Time.wMinute = p__Date[4];
    l__Time.wSecond = p__Date[5];
    FILETIME l__File = {};
    // Month 0 stands for no date and returns a zero time before the offset is applied; a date that
    // SystemTimeToFileTime refuses leaves here too.
    if (p__Date[1] == 0 || !SystemTimeToFileTime(&l__Time, &l__File))
        return l__File;
    // In units of 100 ns, and signed: an offset byte of 4 is one hour east, or 36,000,000,000
    // units, so 12:00 becomes 11:00 UTC. A negative offset wraps when cast to ULONGLONG, and the
    // subtraction wraps back to the right sum.
    const LONGLONG l__Offset = static_cast<signed char>(p__Date[6]) * 15LL * 60 * 10000000LL;
    ULONGLONG l__Value = (ULONGLONG(l__File.dwHighDateTime) << 32 | l__File.dwLowDateTime) - ULONGLONG(l__Offset);
    l__File.dwLowDateTime = DWORD(l__Value);
    l__File.dwHighDateTime = DWORD(l__Value >> 32);
    return l__File;
}

// Rock Ridge TF: the 7-byte dates in the order of their flag bits
// (creation, modify, access, attributes ...); LONG_FORM (bit 7) gives 17.
void ReadTimes(const UCHAR* p__Entry, size_t p__Length, sorvan::rr::NodeAttributes& p__Attributes)
{
    const UCHAR l__Flags = p__Entry[4];
    const size_t l__Size = (l__Flags & 0x80) ? 17 : 7;
    size_t l__At = 5;
    for (int l__Bit = 0; l__Bit < 7; ++l__Bit) {
        // A date whose bit is clear takes no room, so the position moves on for set bits alone:
        // flags 0x0E put modify at 5, access at 12 and attributes at 19.
        if (!(l__Flags & (1 << l__Bit)))
            continue;
        // An entry cut short keeps the dates read so far.
        if (l__At + l__Size > p__Length)
            return;
        if (l__Size == 7) {
            // Creation and attributes share one target; where both are recorded, the attributes
            // date comes later and replaces the other. Dates of the remaining bits are passed
            // over.
            UCHAR* l__Target = l__Bit == 1   ? p__Attributes.m__UCHAR__Modify
                : l__Bit == 2                ? p__Attributes.m__UCHAR__Access
                : l__Bit == 0 || l__Bit == 3 ? p__Attributes.m__UCHAR__Creation
                                             : nullptr;
            if (l__Target)
                memcpy(l__Target, p__Entry + l__At, 7);
        }
        // Also done for the 17-byte form, whose dates are stepped over without being kept.
        l__At += l__Size;
    }
}

} // namespace

// Walks the entries of one System Use area or continuation area, each a two-letter signature, a
// length, a version and its data. Name parts are appended to p__Name, which stays empty when no NM
// entry gives one. p__Depth counts the continuation areas followed so far.
void CSorvan_SessionImport::ReadRockEntries(const UCHAR* p__Entries, size_t p__Length, Entry& p__Entry, std::string& p__Name, int p__Depth)
{
    std::string l__Link;
    for (size_t l__At = 0; l__At + 4 <= p__Length;) {
        const UCHAR* e = p__Entries + l__At;
        const size_t l__Length = e[2];
        // A length below 4 could keep the loop in place, and one past the end would read outside
        // the area; the walk ends with what it has.
        if (l__Length < 4 || l__At + l__Length > p__Length)
            break;
        l__At += l__Length;
        if (e[0] == 'S' && e[1] == 'T')
            break;
        if (e[0] == 'N' && e[1] == 'M' && l__Length >= 5) {
            // The two flags stand for "." and "..", which carry no text. A long name may be spread
            // over several NM entries, hence the append.
            if (!(e[4] & 0x06))
                p__Name.append(reinterpret_cast<const char*>(e + 5), l__Length - 5);
        } else if (e[0] == 'P' && e[1] == 'X' && l__Length >= 36) {
            // Set by PX alone. Merge takes over attributes and links only with this flag, so an
            // entry with dates but no mode counts as one without Rock Ridge.
            p__Entry.m__BOOLEAN__HasRock = TRUE;
            // Each number takes 8 bytes, both byte orders; the link count at 12 is not read.
            p__Entry.m__Rock.m__ULONG__Mode = Le32(e + 4);
            p__Entry.m__Rock.m__ULONG__Uid = Le32(e + 20);
            p__Entry.m__Rock.m__ULONG__Gid = Le32(e + 28);
        } else if (e[0] == 'T' && e[1] == 'F' && l__Length >= 5) {
            ReadTimes(e, l__Length, p__Entry.m__Rock);
        } else if (e[0] == 'P' && e[1] == 'N' && l__Length >= 20) {
            p__Entry.m__Rock.m__ULONG__DeviceHigh = Le32(e + 4);
            p__Entry.m__Rock.m__ULONG__DeviceLow = Le32(e + 12);
        } else if (e[0] == 'R' && e[1] == 'E') {
            // ReadDirectory drops an entry marked this way.
            p__Entry.m__BOOLEAN__Relocated = TRUE;
        } else if (e[0] == 'S' && e[1] == 'L' && l__Length >= 5) {
            p__Entry.m__BOOLEAN__IsLink = TRUE;
            // Components: flags, length, content; CURRENT, PARENT and ROOT
            // by flag; CONTINUE joins a component with the next.
            for (size_t c = 5; c + 2 <= l__Length;) {
                const UCHAR l__Flags = e[c], l__Size = e[c + 1];
                // A component that runs past its entry ends the link text there.
                if (c + 2 + l__Size > l__Length)
                    break;
                if (l__Flags & 0x08)
                    l__Link += "/";
                else if (l__Flags & 0x02)
                    l__Link += ".";
                else if (l__Flags & 0x04)
                    l__Link += "..";
                else
                    l__Link.append(reinterpret_cast<const char*>(e + c + 2), l__Size);
                // A separator follows each finished component. The root brings its own, and one
                // marked CONTINUE must join the next without a gap: "ab" with CONTINUE, then "cd",
                // gives "abcd/".
                if (!(l__Flags & 0x01) && !(l__Flags & 0x08))
                    l__Link += "/";
                c += 2 + size_t(l__Size);
            }
        } else if (e[0] == 'C' && e[1] == 'E' && l__Length >= 28 && p__Depth < 8) {
            // The rest of the entries in a continuation area.
            const ULONG l__Block = Le32(e + 4), l__Offset = Le32(e + 12), l__Size = Le32(e + 20);
            // The offset is tested first, so the subtraction cannot wrap, and the area stays
            // inside the one block that is read.
            if (l__Offset < 2048 && l__Size <= 2048 - l__Offset) {
                UCHAR l__Area[2048];
                m__Reader(l__Block, 1, l__Area);
                // The depth limit in the condition above ends a chain of areas that leads back to
                // itself.
                ReadRockEntries(l__Area + l__Offset, l__Size, p__Entry, p__Name, p__Depth + 1);
            }
        }
    }
    // Removes the separator left by the last component: PARENT, "lib" and "x" give "../lib/x/" and
    // then "../lib/x". A link to the root stays "/".
    if (!l__Link.empty() && l__Link != "/" && l__Link.back() == '/')
        l__Link.pop_back();
    p__Entry.m__LinkTarget += l__Link;
}

CSorvan_SessionImport::CSorvan_SessionImport(CSorvan_ISO9660FileTree& p__Tree, BlockReader p__Reader, BOOLEAN p__BOOLEAN__Joliet)
    : m__Tree(p__Tree)
    , m__Reader(std::move(p__Reader))
    , m__BOOLEAN__Joliet(p__BOOLEAN__Joliet)
{
}

// Appends the entries of one directory to p__Out, without ".", "..", relocated directories and
// names the tree cannot hold. Records of a file of several extents are joined into one entry.
// Damage throws, so the caller does not go on with half a directory.
void CSorvan_SessionImport::ReadDirectory(
    ULONG p__ULONG__Extent, ULONG p__ULONG__Size, BOOLEAN p__BOOLEAN__Joliet, std::vector<Entry>& p__Out)
{
    // The size comes from the disc, so it is tested before memory is allocated for it; the limit
    // also keeps the rounding below from overflowing.
    if (p__ULONG__Size > MaximumDirectoryBytes)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_SessionImport::ReadDirectory(): the directory at block %ld has %ld UCHARs, more than %ld!!!",
            static_cast<LONG>(p__ULONG__Extent), static_cast<LONG>(p__ULONG__Size), static_cast<LONG>(MaximumDirectoryBytes));
    const ULONG l__ULONG__Blocks = (p__ULONG__Size + 2047) / 2048;
    std::unique_ptr<UCHAR[]> l__Bytes(new (std::nothrow) UCHAR[size_t(l__ULONG__Blocks) * 2048 + 1]);
    if (!l__Bytes)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_SessionImport::ReadDirectory(): the directory buffer is NULL!!!");
    for (ULONG l__Done = 0; l__Done < l__ULONG__Blocks;) {
        // At most 30 blocks a call: 65 blocks are read as 30, 30 and 5.
        const ULONG l__Count = l__ULONG__Blocks - l__Done < 30 ? l__ULONG__Blocks - l__Done : 30;
        m__Reader(p__ULONG__Extent + l__Done, l__Count, l__Bytes.get() + size_t(l__Done) * 2048);
        l__Done += l__Count;
    }
    // While this is set, l__Pending holds a file whose last record has not come yet. Example:
    // records of 4096, 4096 and 100 bytes from block 1000 expect the next extent at 1002, then at
    // 1004, and give one entry of 8292 bytes.
    BOOLEAN l__BOOLEAN__Pending = FALSE;
    Entry l__Pending;
    std::string l__PendingIdentifier;
    ULONG l__ULONG__NextExtent = 0;
    // Sector by sector, because a directory record does not cross a sector boundary.
    for (ULONG l__Sector = 0; l__Sector < l__ULONG__Blocks; ++l__Sector) {
        const UCHAR* l__Block = l__Bytes.get() + size_t(l__Sector) * 2048;
        for (ULONG l__At = 0; l__At + 34 <= 2048 && l__Sector * 2048 + l__At < p__ULONG__Size;) {
            const UCHAR* r = l__Block + l__At;
            const ULONG l__Length = r[0];
            if (l__Length == 0)
                break; // the rest of the sector is padding
            // 33 fixed bytes and an identifier of at least one make 34. The record must end within
            // its sector and the identifier within the record; the reads below rely on this.
            if (l__Length < 34 || l__At + l__Length > 2048 || 33u + r[32] > l__Length)
                CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                    "CSorvan_SessionImport::ReadDirectory(): a damaged directory record at block %ld!!!",
                    static_cast<LONG>(p__ULONG__Extent + l__Sector));
            l__At += l__Length;
            const UCHAR l__NameLength = r[32];
            if (l__NameLength == 1 && (r[33] == 0 || r[33] == 1))
                continue; // "." and ".."
            // The further records of a file of several extents: the same
            // identifier, each extent right after the one before.
            const std::string l__Identifier(reinterpret_cast<const char*>(r + 33), l__NameLength);
            if (l__BOOLEAN__Pending) {
                // An entry has room for one extent and one size, which describe the whole file
                // only if its parts lie in one run.
                if (l__Identifier != l__PendingIdentifier || Le32(r + 2) != l__ULONG__NextExtent)
                    CSorvan_Exception::Throw(EN_NOT_IMPLEMENTED, 0,
                        "CSorvan_SessionImport::ReadDirectory(): a file of several extents at block %ld whose extents do not follow one "
                        "another cannot be taken over!!!",
                        static_cast<LONG>(l__Pending.m__ULONG__Extent));
                l__Pending.m__ULONGLONG__Size += Le32(r + 10);
                l__ULONG__NextExtent += Le32(r + 10) / 2048;
                // Bit 0x80 says that more records follow. Only the last part may end inside a
                // block, or the next would not start where this one stops.
                if (r[25] & 0x80) {
                    if (Le32(r + 10) % 2048)
                        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                            "CSorvan_SessionImport::ReadDirectory(): a damaged directory record at block %ld!!!",
                            static_cast<LONG>(p__ULONG__Extent + l__Sector));
                    continue;
                }
                // The last record completes the file, which goes out under the name, time and
                // first extent of its first record.
                l__BOOLEAN__Pending = FALSE;
                p__Out.push_back(std::move(l__Pending));
                continue;
            }
            Entry l__Entry;
            l__Entry.m__ULONG__Extent = Le32(r + 2);
            l__Entry.m__ULONGLONG__Size = Le32(r + 10);
            l__Entry.m__BOOLEAN__Directory = (r[25] & 0x02) != 0;
            l__Entry.m__FILETIME__Time = TimeOfRecordingDate(r + 18);
            if (p__BOOLEAN__Joliet)
                l__Entry.m__Name = WithoutVersion(Utf8OfUcs2(r + 33, l__NameLength));
            else
                l__Entry.m__Name = WithoutVersion(std::string(reinterpret_cast<const char*>(r + 33), l__NameLength));
            // The recorded identifier. A Rock Ridge name may replace m__Name below while this
            // stays; for Joliet entries Merge looks up the ISO 9660 name.
            l__Entry.m__Short = l__Entry.m__Name;
            if (m__BOOLEAN__Rock && !p__BOOLEAN__Joliet) {
                // The System Use area starts at an even offset: an identifier of 11 bytes ends at
                // 44 and needs no padding, one of 12 ends at 45 and gets a byte. The bytes to skip
                // were announced by the root's SP entry.
                const size_t l__Use = 33 + l__NameLength + ((l__NameLength & 1) ? 0 : 1) + m__ULONG__RockSkip;
                std::string l__RockName;
                if (l__Use < l__Length)
                    ReadRockEntries(r + l__Use, l__Length - l__Use, l__Entry, l__RockName, 0);
                if (l__Entry.m__BOOLEAN__Relocated)
                    continue;
                // Without a name from Rock Ridge the ISO 9660 one remains.
                if (!l__RockName.empty())
                    l__Entry.m__Name = l__RockName;
            }
            // Merge joins paths with '/', so a name containing one would look like a directory and
            // its entry.
            if (l__Entry.m__Name.empty() || l__Entry.m__Name.find('/') != std::string::npos || l__Entry.m__Name == "."
                || l__Entry.m__Name == ".." || l__Entry.m__Name.size() >= CSorvan_FileTreeNode::k__NameField)
                continue; // no name a tree could hold
            if ((r[25] & 0x80) && !l__Entry.m__BOOLEAN__Directory) {
                if (l__Entry.m__ULONGLONG__Size % 2048)
                    CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                        "CSorvan_SessionImport::ReadDirectory(): a damaged directory record at block %ld!!!",
                        static_cast<LONG>(p__ULONG__Extent + l__Sector));
                l__BOOLEAN__Pending = TRUE;
                l__PendingIdentifier = l__Identifier;
                // Exact, since the size has just been found to be whole blocks.
                l__ULONG__NextExtent = l__Entry.m__ULONG__Extent + static_cast<ULONG>(l__Entry.m__ULONGLONG__Size / 2048);
                l__Pending = std::move(l__Entry);
                continue;
            }
            p__Out.push_back(std::move(l__Entry));
        }
    }
    // The directory ended although the last record announced another.
    if (l__BOOLEAN__Pending)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_SessionImport::ReadDirectory(): a damaged directory record at block %ld!!!", static_cast<LONG>(p__ULONG__Extent));
}

// Maps the first block of each entry in the ISO 9660 hierarchy to its short name. A file has the
// same extent in both hierarchies, which lets Merge find the short name that belongs to a Joliet
// file.
void CSorvan_SessionImport::CollectIsoNames(ULONG p__ULONG__Extent, ULONG p__ULONG__Size, int p__Depth)
{
    // A directory extent is read once, so a directory that leads back to one above it ends the
    // walk there.
    if (p__Depth > MaximumDepth || !m__Seen.insert(p__ULONG__Extent).second)
        return;
    std::vector<Entry> l__Entries;
    ReadDirectory(p__ULONG__Extent, p__ULONG__Size, FALSE, l__Entries);
    for (const Entry& e : l__Entries) {
        m__IsoNames[e.m__ULONG__Extent] = e.m__Short;
        if (e.m__BOOLEAN__Directory)
            CollectIsoNames(e.m__ULONG__Extent, static_cast<ULONG>(e.m__ULONGLONG__Size), p__Depth + 1);
    }
}

// Adds to p__Parent what the directory at p__ULONG__Extent holds and the tree does not, then goes
// down into its directories. p__Path is the path from the root with no leading '/', the form in
// which m__Excluded is compared.
void CSorvan_SessionImport::Merge(
    PCSorvan_FileTreeNode p__Parent, ULONG p__ULONG__Extent, ULONG p__ULONG__Size, const std::string& p__Path, int p__Depth)
{
    if (p__Depth > MaximumDepth || !m__Seen.insert(p__ULONG__Extent).second)
        return;
    std::vector<Entry> l__Entries;
    ReadDirectory(p__ULONG__Extent, p__ULONG__Size, m__BOOLEAN__UseJoliet, l__Entries);
    for (Entry& e : l__Entries) {
        const std::string l__Path = p__Path.empty() ? e.m__Name : p__Path + "/" + e.m__Name;
        // Tested before anything else, so excluding "docs" also leaves out everything below it,
        // even where the tree has a "docs" of its own.
        if (m__Excluded.count(l__Path))
            continue;
        PCSorvan_FileTreeNode l__Existing = nullptr;
        // An exact, case-sensitive comparison of long names.
        for (PCSorvan_FileTreeNode l__Kid = p__Parent->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
            if (e.m__Name == l__Kid->GetLongFileName()) {
                l__Existing = l__Kid;
                break;
            }
        if (l__Existing) {
            // The tree's own entry stays; a directory of both takes in what
            // only the old one holds.
            if (l__Existing->IsDirectory() && e.m__BOOLEAN__Directory)
                Merge(l__Existing, e.m__ULONG__Extent, static_cast<ULONG>(e.m__ULONGLONG__Size), l__Path, p__Depth + 1);
            // Reached without merging where either side is a file: the tree's entry wins.
            continue;
        }
        if (m__BOOLEAN__UseJoliet) {
            // Found by first block; with no match the short name stays the Joliet one.
            auto l__Iso = m__IsoNames.find(e.m__ULONG__Extent);
            if (l__Iso != m__IsoNames.end())
                e.m__Short = l__Iso->second;
        }
        // Leaves a byte of the field for the NUL.
        if (e.m__Short.size() > CSorvan_FileTreeNode::k__ShortNameField - 1)
            e.m__Short.resize(CSorvan_FileTreeNode::k__ShortNameField - 1);
        if (!e.m__BOOLEAN__Directory && e.m__ULONGLONG__Size > CSorvan_ISO9660FileTreeNode::k__MaximumFileSize
            && !(m__Tree.NodeOptions() & CSorvan_FileTreeNode::k__OptionMultiExtent))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_SessionImport::Merge(): '%s' has %I64d UCHARs, more than one extent holds: the image needs ISO 9660 level 3!!!",
                l__Path.c_str(), static_cast<LONGLONG>(e.m__ULONGLONG__Size));
        // A Rock Ridge tree keeps what the old records say of an entry: its
        // mode, owner, times, and a symbolic link as a link.
        const BOOLEAN l__Rock = m__Tree.GetRockRidge() != 0 && e.m__BOOLEAN__HasRock;
        // Needs the mode from a PX entry and a tree with Rock Ridge; otherwise the entry is added
        // as an ordinary file.
        const BOOLEAN l__Link = l__Rock && e.m__BOOLEAN__IsLink && !e.m__BOOLEAN__Directory;
        // 0x10 is the Windows attribute of a directory, 0x400 that of a reparse point, here used
        // for a symbolic link.
        const ULONG l__Attributes = e.m__BOOLEAN__Directory ? 0x10u : l__Link ? 0x400u : CSorvan_ISO9660FileTreeNode::k__ImportedAttribute;
        std::function<void(PCSorvan_FileTreeNode)> l__BeforeLinking;
        // Captures the locals of this pass by reference, so it must not be called after the pass
        // ends. Without Rock Ridge it stays empty.
        if (l__Rock)
            l__BeforeLinking = [&](PCSorvan_FileTreeNode p__Node) {
                // Hides the ULONG of the same name outside, which AddImageEntry receives.
                sorvan::rr::NodeAttributes l__Attributes;
                l__Attributes.m__ULONG__Mode = e.m__Rock.m__ULONG__Mode;
                l__Attributes.m__ULONG__Uid = e.m__Rock.m__ULONG__Uid;
                l__Attributes.m__ULONG__Gid = e.m__Rock.m__ULONG__Gid;
                l__Attributes.m__ULONG__DeviceHigh = e.m__Rock.m__ULONG__DeviceHigh;
                l__Attributes.m__ULONG__DeviceLow = e.m__Rock.m__ULONG__DeviceLow;
                memcpy(l__Attributes.m__UCHAR__Modify, e.m__Rock.m__UCHAR__Modify, 7);
                memcpy(l__Attributes.m__UCHAR__Access, e.m__Rock.m__UCHAR__Access, 7);
                memcpy(l__Attributes.m__UCHAR__Creation, e.m__Rock.m__UCHAR__Creation, 7);
                if (m__Tree.GetRockRidge() == 2) {
                    // Rationalised as the tree's own entries are: owned by
                    // root, readable by all, executable by all where anyone
                    // could, writable by none.
                    const ULONG l__Execute = (l__Attributes.m__ULONG__Mode & 0111) ? 0111 : 0;
                    // The file type bits above 07777 stay and the rest is made anew: 0100750
                    // becomes 0100555, and 0100640 becomes 0100444.
                    l__Attributes.m__ULONG__Mode = (l__Attributes.m__ULONG__Mode & ~07777u) | 0444 | l__Execute;
                    l__Attributes.m__ULONG__Uid = l__Attributes.m__ULONG__Gid = 0;
                }
                if (l__Link) {
                    // One more for the NUL, which the copy below includes.
                    l__Attributes.m__PCHAR__LinkTarget.reset(new CHAR[e.m__LinkTarget.size() + 1]);
                    memcpy(l__Attributes.m__PCHAR__LinkTarget.get(), e.m__LinkTarget.c_str(), e.m__LinkTarget.size() + 1);
                }
                static_cast<PCSorvan_ISO9660FileTreeNode>(p__Node)->SetRockAttributes(std::move(l__Attributes));
            };
        // Directories and links are added with size 0: the size recorded for a directory is that
        // of its old records, and a link's target is in its attributes.
        PCSorvan_FileTreeNode l__Node = m__Tree.AddImageEntry(p__Parent, e.m__Name.c_str(), e.m__Short.c_str(), l__Attributes,
            e.m__BOOLEAN__Directory || l__Link ? 0 : e.m__ULONGLONG__Size, e.m__FILETIME__Time, l__BeforeLinking);
        // A link has no data, so it gets no extent and is not counted.
        if (l__Link)
            continue;
        if (e.m__BOOLEAN__Directory) {
            Merge(l__Node, e.m__ULONG__Extent, static_cast<ULONG>(e.m__ULONGLONG__Size), l__Path, p__Depth + 1);
        } else {
            // The node points at the blocks the old session recorded; no file data is read here.
            static_cast<PCSorvan_ISO9660FileTreeNode>(l__Node)->m__ULONG__Extent = e.m__ULONG__Extent;
            ++m__ULONG__Files;
        }
    }
}

// Returns the volume size in the primary descriptor, in blocks. Throws when there is no primary
// descriptor, before the tree is touched.
ULONG CSorvan_SessionImport::Import(ULONG p__ULONG__SessionStart, const std::set<std::string>& p__Excluded)
{
    m__Excluded = p__Excluded;
    // The volume descriptors from block 16 of the session: the primary one,
    // and a Joliet one (escape sequence %/@, %/C or %/E) when asked for.
    UCHAR l__Block[2048];
    ULONG l__ULONG__VolumeSize = 0, l__ULONG__RootExtent = 0, l__ULONG__RootSize = 0;
    ULONG l__ULONG__JolietExtent = 0, l__ULONG__JolietSize = 0;
    BOOLEAN l__BOOLEAN__Primary = FALSE;
    // The limit ends the search on a disc that lacks the closing descriptor of type 255.
    for (ULONG l__Index = 0; l__Index < 32; ++l__Index) {
        m__Reader(p__ULONG__SessionStart + 16 + l__Index, 1, l__Block);
        if (memcmp(l__Block + 1, "CD001", 5) != 0 || l__Block[0] == 255)
            break;
        // The first primary descriptor counts. Its root directory record lies at 156, with the
        // extent at 2 and the size at 10 within it.
        if (l__Block[0] == 1 && !l__BOOLEAN__Primary) {
            l__BOOLEAN__Primary = TRUE;
            l__ULONG__VolumeSize = Le32(l__Block + 80);
            l__ULONG__RootExtent = Le32(l__Block + 156 + 2);
            l__ULONG__RootSize = Le32(l__Block + 156 + 10);
        } else if (l__Block[0] == 2 && l__Block[88] == '%' && l__Block[89] == '/'
            && (l__Block[90] == '@' || l__Block[90] == 'C' || l__Block[90] == 'E')) {
            // A later Joliet descriptor replaces an earlier one.
            l__ULONG__JolietExtent = Le32(l__Block + 156 + 2);
            l__ULONG__JolietSize = Le32(l__Block + 156 + 10);
        }
    }
    if (!l__BOOLEAN__Primary)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_SessionImport::Import(): no ISO 9660 volume starts at block %ld of the session at block %ld!!!",
            static_cast<LONG>(p__ULONG__SessionStart + 16), static_cast<LONG>(p__ULONG__SessionStart));
    // Rock Ridge: SP in the System Use area of the root's "." record.
    {
        UCHAR l__Root[2048];
        m__Reader(l__ULONG__RootExtent, 1, l__Root);
        // The identifier of "." is one byte, so the System Use area starts at 34, and the 7 bytes
        // of SP end at 40. The record must therefore have at least 41 bytes before these are
        // trusted.
        const UCHAR l__DotLength = l__Root[0];
        if (l__DotLength >= 34 + 7 && l__Root[32] == 1 && l__Root[34] == 'S' && l__Root[35] == 'P' && l__Root[38] == 0xBE
            && l__Root[39] == 0xEF) {
            m__BOOLEAN__Rock = TRUE;
            // The number of bytes ReadDirectory skips at the start of the System Use area in the
            // other records.
            m__ULONG__RockSkip = l__Root[40];
        }
    }
    // The Rock Ridge names are the whole ones: the ISO 9660 records are
    // read then; else the Joliet names where there are some and the tree
    // wants them.
    m__BOOLEAN__UseJoliet = !m__BOOLEAN__Rock && m__BOOLEAN__Joliet && l__ULONG__JolietExtent != 0;
    if (m__BOOLEAN__UseJoliet) {
        CollectIsoNames(l__ULONG__RootExtent, l__ULONG__RootSize, 0);
        // Merge uses the same set, and an extent left from the first walk would make it pass over
        // a directory.
        m__Seen.clear();
    }
    // The root has to exist first, as Merge hangs the top entries under it.
    PCSorvan_FileTreeNode l__Root = m__Tree.AddImageEntry(nullptr, nullptr, nullptr, 0, 0, FILETIME {});
    // The empty path gives top entries their bare names, "a.txt" and not "/a.txt".
    if (m__BOOLEAN__UseJoliet)
        Merge(l__Root, l__ULONG__JolietExtent, l__ULONG__JolietSize, "", 0);
    else
        Merge(l__Root, l__ULONG__RootExtent, l__ULONG__RootSize, "", 0);
    return l__ULONG__VolumeSize;
}
