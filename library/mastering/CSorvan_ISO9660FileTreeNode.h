#pragma once
// A node of an ISO 9660 image tree: besides the source node it carries the
// ISO 9660 identifier, its sizes in 2048-byte sectors, the stream of a
// file's bytes, the directory-record date and, once the image is laid out,
// its extent and directory number.
//
// The identifier and the directory sectors follow from the short name and
// the directory bytes: only the identifier's length is kept (the sums need
// it), and both are made again when asked. An identifier set in place of
// the short name's (a numbered one that makes it unique) is kept whole.

#include <memory>
#include <string>

#include "mastering/CSorvan_FileTreeNode.h"
#include "mastering/RockRidgeEntries.h"
#include "platform/FindFile.h"
#include "streams/CSorvan_DiskFile.h"
#include "scsi/UserBlockSize.h"

// ⌈n ÷ 2048⌉.
constexpr ULONGLONG SectorsOf(ULONGLONG p__ULONGLONG__Bytes) { return (p__ULONGLONG__Bytes + UserBlockSize - 1) / UserBlockSize; }

class CSorvan_ISO9660FileTreeNode : public CSorvan_FileTreeNode {
public:
    // 12 characters of short name, ";1" and the NUL.
    static constexpr size_t k__IdentifierField = 15;
    // An extent's data length is 32 bits: files of 4 GiB or more cannot be
    // described by the single extent each file gets.
    static constexpr ULONGLONG k__MaximumFileSize = 0xFFFFFFFFULL;
    // A file of an earlier session on the disc: it keeps the extent it has
    // there (set once created), and nothing of it is read or written again.
    static constexpr ULONG k__ImportedAttribute = 0x00800000u;
    BOOLEAN IsImported() const { return (m__ULONG__Attributes & k__ImportedAttribute) != 0 && !IsDirectory(); }
    // The sectors the image gives the file: none for an imported one.
    ULONGLONG GetNewFileSectors() const { return IsImported() ? 0 : GetFileSectors(); }
    // With multi-extent files (ISO 9660 level 3) every extent but the last
    // holds this many bytes: the greatest whole number of sectors a 32-bit
    // data length can describe.
    static constexpr ULONGLONG k__MaximumExtentSize = 0xFFFFF800ULL;

    CSorvan_ISO9660FileTreeNode(PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName, PCSTR p__PCHAR__ShortFileName,
        ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs, CSorvan_FileTreeNode* p__PCSorvan_FileTreeNode__Parent,
        FILETIME p__FILETIME__Time, BOOLEAN p__BOOLEAN__LockFiles, ULONG p__ULONG__Options = 0,
        const WIN32_FIND_DATAA* p__PFound = nullptr);
    // Deletes the disk stream unless an image built from the tree has taken
    // it over.
    ~CSorvan_ISO9660FileTreeNode() override;

    void RebuildNames() override;
    // Replaces the identifier (at most 14 characters) until the next
    // RebuildNames.
    void SetIsoIdentifier(const std::string& p__Identifier);
    // The identifier's m__UCHAR__IsoIdentifierLength characters: the one
    // set in its place, else made from the short name into the buffer
    // (k__IdentifierField).
    PCSTR GetIsoIdentifier(PCHAR p__PCHAR__Buffer) const;
    // What an image keeps of a directory besides its kids.
    struct IsoDirectoryPart : DirectoryPart {
        // Bytes of the directory's records under the placement rule.
        ULONGLONG m__ULONGLONG__DirectoryBytes = 68;
        // The bytes of all files below it.
        ULONGLONG m__ULONGLONG__Power = 0;
        // Its number in the path table, once laid out.
        USHORT m__USHORT__DirectoryNumber = 0;
    };
    // A directory's part; NULL for anything else.
    IsoDirectoryPart* GetIsoDirectory() const { return static_cast<IsoDirectoryPart*>(m__PDirectoryPart.get()); }

    // A directory's record bytes, "." and ".." (68) for anything else.
    ULONGLONG GetDirectoryBytes() const { return m__PDirectoryPart ? GetIsoDirectory()->m__ULONGLONG__DirectoryBytes : 68; }
    // ⌈directory bytes ÷ 2048⌉.
    ULONGLONG GetDirectorySectors() const { return SectorsOf(GetDirectoryBytes()); }
    // A file's size in bytes; for a directory the bytes of all files below
    // it.
    ULONGLONG GetPower() const { return m__PDirectoryPart ? GetIsoDirectory()->m__ULONGLONG__Power : m__ULONGLONG__SizeInUCHARs; }
    // A directory's number in the path table (0 before the layout and for
    // anything else).
    USHORT GetDirectoryNumber() const { return m__PDirectoryPart ? GetIsoDirectory()->m__USHORT__DirectoryNumber : 0; }

    // ⌈size ÷ 2048⌉, the sectors of a file's extent; made from the size
    // when asked rather than kept beside it. An entry without contents on
    // disk (a link, a device, a file the image makes) takes none.
    ULONGLONG GetFileSectors() const
    {
        return (m__ULONG__Attributes & 0x450u) || m__PCHAR__AbsolutePathAndFileName[0] == ':' ? 0 : SectorsOf(m__ULONGLONG__SizeInUCHARs);
    }
    // A file whose bytes come from its source on disk (not one of an
    // earlier session).
    BOOLEAN HasContents() const
    {
        return !(m__ULONG__Attributes & (0x450u | k__ImportedAttribute)) && m__PCHAR__AbsolutePathAndFileName[0] != ':';
    }

    // The Rock Ridge attributes of the node; NULL in a tree without.
    const sorvan::rr::NodeAttributes* GetRockAttributes() const
    {
        return m__PSetIdentifiers && m__PSetIdentifiers->m__BOOLEAN__HasRock ? &m__PSetIdentifiers->m__Rock : nullptr;
    }
    // Replaces the Rock Ridge attributes of a node of a Rock Ridge tree (an
    // entry taken over from an earlier session keeps those it had there);
    // its record's length may change, so before the node is linked.
    void SetRockAttributes(sorvan::rr::NodeAttributes&& p__Attributes)
    {
        SetIdentifiers& l__Side = TakeSetIdentifiers();
        l__Side.m__Rock = std::move(p__Attributes);
        l__Side.m__BOOLEAN__HasRock = TRUE;
    }
    // The Rock Ridge entries of this node's record in its parent: PX, TF,
    // PN for a device, NM and SL for a link. links and serial go into PX.
    void BuildRockEntries(sorvan::rr::EntryList& p__Entries, ULONG p__ULONG__Links, ULONG p__ULONG__Serial) const;
    // The entries of a directory's "." (or its parent's "..") record; the
    // root's "." starts with SP and ends with ER.
    void BuildRockDotEntries(
        sorvan::rr::EntryList& p__Entries, BOOLEAN p__BOOLEAN__IsDot, ULONG p__ULONG__Links, ULONG p__ULONG__Serial) const;
    // Bytes of a directory's "." and ".." records.
    ULONG GetDotRecordsBytes() const;

    // The directory records a file takes: one per extent (several only for
    // a file of 4 GiB or more), one for anything else.
    ULONG GetRecordCount() const
    {
        return IsDirectory() || m__ULONGLONG__SizeInUCHARs <= k__MaximumFileSize
            ? 1
            : static_cast<ULONG>((m__ULONGLONG__SizeInUCHARs + k__MaximumExtentSize - 1) / k__MaximumExtentSize);
    }
    // Places all of this node's records in a directory of bytes.
    void PlaceRecords(ULONGLONG& p__ULONGLONG__Bytes, ULONG p__ULONG__RecordLength) const;

    // Length of this node's directory record and path table record.
    ULONG GetDirectoryRecordLength() const;
    ULONG GetPathTableRecordLength() const;

    // The stream passes to the image, which then outlives the node.
    PCSorvan_DiskFile HandOverDiskFile()
    {
        PCSorvan_DiskFile l__File = m__PCSorvan_DiskFile;
        m__PCSorvan_DiskFile = nullptr;
        return l__File;
    }

    // A file's link; the node's path is the one the link keeps.
    PCSorvan_DiskFile m__PCSorvan_DiskFile = nullptr;

protected:
    // Identifiers set in place of those the names give; allocated only for
    // a node that has one.
    // The Rock Ridge attributes of a Rock Ridge tree's node live here too.
    struct SetIdentifiers {
        std::string m__Iso;                 // empty: the short name's
        std::unique_ptr<UCHAR[]> m__Joliet; // NULL: the long name's
        BOOLEAN m__BOOLEAN__HasRock = FALSE;
        sorvan::rr::NodeAttributes m__Rock;
    };
    std::unique_ptr<SetIdentifiers> m__PSetIdentifiers;

public:
    // The small fields last, where the Joliet node's can follow them
    // without padding.
    ULONG m__ULONG__Extent;
    UCHAR m__UCHAR__RecordingDate[7];
    UCHAR m__UCHAR__IsoIdentifierLength;

protected:
    SetIdentifiers& TakeSetIdentifiers();
    // Frees them once neither identifier is set.
    void TrimSetIdentifiers();

private:
    void BuildIsoIdentifier();
    // The identifier the short name gives, into the buffer; its length.
    size_t MakeIsoIdentifier(PCHAR p__PCHAR__Buffer) const;
};
typedef CSorvan_ISO9660FileTreeNode* PCSorvan_ISO9660FileTreeNode;
// The offset byte of a directory-record date for a time zone bias in
// minutes (west positive): -Bias / 15, east positive.
UCHAR GreenwichOffsetOfBias(LONG p__LONG__Bias);
// The 7-byte directory-record date (ECMA-119 9.1.5) of a local date; all
// zeros (not specified) for a zero date or a year outside 1900 to 2155.
void MakeRecordingDate(const SYSTEMTIME& p__SYSTEMTIME__Date, UCHAR p__UCHAR__Date[7]);
