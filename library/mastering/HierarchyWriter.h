#pragma once
// Writes one directory hierarchy of an image (its two path tables and its
// directories) into the system structures, for the ISO 9660 names or, with
// another view, the Joliet names. A view says, for a node, which identifier,
// directory extent and directory size the hierarchy uses; files always use
// their one extent and size. A view that makes an identifier when asked
// makes it into the caller's scratch of View::k__ScratchBytes.

#include <cstring>

#include "core/CSorvan_Exception.h"
#include "mastering/ByteCursor.h"
#include "mastering/CSorvan_ISO9660FileTree.h"
#include "mastering/Iso9660Records.h"
#include "mastering/RockRidgeEntries.h"
#include "scsi/UserBlockSize.h"

namespace sorvan::iso {

// What the Rock Ridge records of a hierarchy need while it is written (or,
// without a buffer, while the room of its continuation areas is reckoned).
struct RockContext {
    explicit RockContext(ULONG p__ULONG__FirstContinuationBlock)
        : m__Space(p__ULONG__FirstContinuationBlock)
    {
    }
    sorvan::rr::ContinuationSpace m__Space;
    PUCHAR m__Buffer = nullptr; // NULL: only the room is taken
    size_t m__Size = 0;
    ULONG m__ULONG__Start = 0;
    // Serial numbers of entries that are not directories (a directory's is
    // its extent): from here on, past every block of the image.
    ULONG m__ULONG__NextSerial = 0;
    sorvan::rr::EntryList m__Entries;
    sorvan::rr::Placement m__Placement;
    UCHAR m__SystemUse[256] = {};
};

// st_nlink of a directory: its "." and its parent's record, and the ".."
// of each directory in it.
inline ULONG DirectoryLinks(PCSorvan_ISO9660FileTreeNode p__Directory)
{
    ULONG l__Links = 2;
    for (PCSorvan_FileTreeNode l__Kid = p__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
        if (l__Kid->IsDirectory())
            ++l__Links;
    return l__Links;
}

// Places the entries built into the context for a record of an identifier
// of p__IdentifierLength bytes, writes its areas and returns the inline
// System Use bytes (in the context), their count in p__Length.
inline const UCHAR* PlaceRock(RockContext& p__Rock, size_t p__IdentifierLength, size_t& p__Length)
{
    sorvan::rr::Place(p__Rock.m__Entries, sorvan::rr::SystemUseBudget(p__IdentifierLength), p__Rock.m__Placement);
    sorvan::rr::WritePlaced(p__Rock.m__Entries, p__Rock.m__Placement, p__Rock.m__SystemUse, p__Rock.m__Space, p__Rock.m__Buffer,
        p__Rock.m__Size, p__Rock.m__ULONG__Start);
    p__Length = p__Rock.m__Placement.m__InlineBytes;
    return p__Rock.m__SystemUse;
}

// The ISO 9660 names and directories.
struct IsoView {
    static constexpr size_t k__ScratchBytes = CSorvan_ISO9660FileTreeNode::k__IdentifierField;
    static const UCHAR* Identifier(PCSorvan_ISO9660FileTreeNode p__Node, ULONG& p__Length, UCHAR* p__Scratch)
    {
        p__Length = p__Node->m__UCHAR__IsoIdentifierLength;
        return reinterpret_cast<const UCHAR*>(p__Node->GetIsoIdentifier(reinterpret_cast<PCHAR>(p__Scratch)));
    }
    static ULONG DirectoryExtent(PCSorvan_ISO9660FileTreeNode p__Node) { return p__Node->m__ULONG__Extent; }
    static ULONGLONG DirectorySectors(PCSorvan_ISO9660FileTreeNode p__Node) { return p__Node->GetDirectorySectors(); }
    static ULONGLONG DirectoryBytes(PCSorvan_ISO9660FileTreeNode p__Node) { return p__Node->GetDirectoryBytes(); }
};

inline void WriteDirectoryRecord(CSorvan_ByteCursor& p__Cursor, ULONG p__ULONG__Extent, ULONG p__ULONG__DataLength, const UCHAR p__Date[7],
    UCHAR p__UCHAR__Flags, const UCHAR* p__Identifier, ULONG p__ULONG__IdentifierLength, const UCHAR* p__SystemUse = nullptr,
    size_t p__SystemUseLength = 0)
{
    const size_t l__Length = DirectoryRecordLength(p__ULONG__IdentifierLength) + p__SystemUseLength;
    PUCHAR l__At = p__Cursor.Reserve(l__Length);
    DirectoryRecordHead* l__Head = reinterpret_cast<DirectoryRecordHead*>(l__At);
    l__Head->length = static_cast<uint8_t>(l__Length);
    l__Head->extendedAttributeLength = 0;
    l__Head->extent.set(p__ULONG__Extent);
    l__Head->dataLength.set(p__ULONG__DataLength);
    memcpy(l__Head->recordingDate, p__Date, 7);
    l__Head->flags = p__UCHAR__Flags;
    l__Head->fileUnitSize = 0;
    l__Head->interleaveGap = 0;
    l__Head->volumeSequenceNumber.set(1);
    l__Head->identifierLength = static_cast<uint8_t>(p__ULONG__IdentifierLength);
    memcpy(l__At + sizeof(DirectoryRecordHead), p__Identifier, p__ULONG__IdentifierLength);
    // A padding byte, if any, stays zero; the System Use field follows.
    if (p__SystemUseLength)
        memcpy(l__At + DirectoryRecordLength(p__ULONG__IdentifierLength), p__SystemUse, p__SystemUseLength);
}

template <typename View>
void WritePathTableRecords(CSorvan_ByteCursor& p__L, CSorvan_ByteCursor& p__M, PCSorvan_ISO9660FileTreeNode p__Directory)
{
    static const UCHAR k__RootIdentifier[1] = { 0 };
    ULONG l__Length = 1;
    const UCHAR* l__Identifier = k__RootIdentifier;
    USHORT l__ParentNumber = 1;
    UCHAR l__Scratch[View::k__ScratchBytes];
    if (p__Directory->GetParent()) {
        l__Identifier = View::Identifier(p__Directory, l__Length, l__Scratch);
        l__ParentNumber = static_cast<PCSorvan_ISO9660FileTreeNode>(p__Directory->GetParent())->GetDirectoryNumber();
    }
    const size_t l__RecordLength = PathTableRecordLength(l__Length);
    PUCHAR l__AtL = p__L.Reserve(l__RecordLength);
    PUCHAR l__AtM = p__M.Reserve(l__RecordLength);
    PathTableRecordHeadL* l__HeadL = reinterpret_cast<PathTableRecordHeadL*>(l__AtL);
    PathTableRecordHeadM* l__HeadM = reinterpret_cast<PathTableRecordHeadM*>(l__AtM);
    l__HeadL->identifierLength = l__HeadM->identifierLength = static_cast<uint8_t>(l__Length);
    l__HeadL->extendedAttributeLength = l__HeadM->extendedAttributeLength = 0;
    l__HeadL->extent.set(View::DirectoryExtent(p__Directory));
    l__HeadM->extent.set(View::DirectoryExtent(p__Directory));
    l__HeadL->parentNumber.set(l__ParentNumber);
    l__HeadM->parentNumber.set(l__ParentNumber);
    memcpy(l__AtL + sizeof(PathTableRecordHeadL), l__Identifier, l__Length);
    memcpy(l__AtM + sizeof(PathTableRecordHeadM), l__Identifier, l__Length);
}

// Writes the records of one directory at its extent, placing each with the
// placement rule; the bytes written must come out as the size laid out.
template <typename View>
void WriteDirectory(CSorvan_ByteCursor& p__Cursor, size_t p__Base, PCSorvan_ISO9660FileTreeNode p__Directory, RockContext* p__Rock)
{
    static const UCHAR k__Dot[1] = { 0 };
    static const UCHAR k__DotDot[1] = { 1 };
    PCSorvan_ISO9660FileTreeNode l__Parent
        = p__Directory->GetParent() ? static_cast<PCSorvan_ISO9660FileTreeNode>(p__Directory->GetParent()) : p__Directory;
    ULONGLONG l__Bytes = 0;
    const UCHAR* l__SystemUse = nullptr;
    size_t l__SystemUseLength = 0;
    p__Cursor.SeekTo(p__Base);
    if (p__Rock) {
        p__Rock->m__Entries.Clear();
        p__Directory->BuildRockDotEntries(p__Rock->m__Entries, TRUE, DirectoryLinks(p__Directory), p__Directory->m__ULONG__Extent);
        l__SystemUse = PlaceRock(*p__Rock, 1, l__SystemUseLength);
    }
    WriteDirectoryRecord(p__Cursor, View::DirectoryExtent(p__Directory),
        static_cast<ULONG>(View::DirectorySectors(p__Directory) * UserBlockSize), p__Directory->m__UCHAR__RecordingDate, k__FlagDirectory,
        k__Dot, 1, l__SystemUse, l__SystemUseLength);
    if (p__Rock) {
        p__Rock->m__Entries.Clear();
        l__Parent->BuildRockDotEntries(p__Rock->m__Entries, FALSE, DirectoryLinks(l__Parent), l__Parent->m__ULONG__Extent);
        l__SystemUse = PlaceRock(*p__Rock, 1, l__SystemUseLength);
    }
    WriteDirectoryRecord(p__Cursor, View::DirectoryExtent(l__Parent), static_cast<ULONG>(View::DirectorySectors(l__Parent) * UserBlockSize),
        l__Parent->m__UCHAR__RecordingDate, k__FlagDirectory, k__DotDot, 1, l__SystemUse, l__SystemUseLength);
    l__Bytes = p__Cursor.Offset() - p__Base;
    for (PCSorvan_FileTreeNode l__Kid = p__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling()) {
        PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid);
        ULONG l__Length = 0;
        UCHAR l__Scratch[View::k__ScratchBytes];
        const UCHAR* l__Identifier = View::Identifier(l__Node, l__Length, l__Scratch);
        UCHAR l__Flags = (l__Node->m__ULONG__Attributes & 0x02u) ? k__FlagHidden : 0;
        if (l__Node->IsDirectory())
            l__Flags |= k__FlagDirectory;
        ULONG l__Serial = 0;
        if (p__Rock)
            l__Serial = l__Node->IsDirectory() ? l__Node->m__ULONG__Extent : p__Rock->m__ULONG__NextSerial++;
        // A file of 4 GiB or more has one record per extent, all but the
        // last marked multi-extent; its extents follow each other.
        const ULONG l__Records = l__Node->GetRecordCount();
        for (ULONG r = 0; r < l__Records; ++r) {
            l__SystemUseLength = 0;
            if (p__Rock) {
                p__Rock->m__Entries.Clear();
                l__Node->BuildRockEntries(p__Rock->m__Entries, l__Node->IsDirectory() ? DirectoryLinks(l__Node) : 1, l__Serial);
                l__SystemUse = PlaceRock(*p__Rock, l__Length, l__SystemUseLength);
            }
            const size_t l__RecordLength = DirectoryRecordLength(l__Length) + l__SystemUseLength;
            CSorvan_ISO9660FileTree::PlaceDirectoryRecord(l__Bytes, l__RecordLength);
            p__Cursor.SeekTo(p__Base + static_cast<size_t>(l__Bytes - l__RecordLength));
            if (l__Node->IsDirectory()) {
                WriteDirectoryRecord(p__Cursor, View::DirectoryExtent(l__Node),
                    static_cast<ULONG>(View::DirectorySectors(l__Node) * UserBlockSize), l__Node->m__UCHAR__RecordingDate, l__Flags,
                    l__Identifier, l__Length, l__SystemUse, l__SystemUseLength);
            } else {
                const ULONGLONG l__Done = static_cast<ULONGLONG>(r) * CSorvan_ISO9660FileTreeNode::k__MaximumExtentSize;
                const BOOLEAN l__Last = r + 1 == l__Records;
                const ULONGLONG l__Part
                    = l__Last ? l__Node->m__ULONGLONG__SizeInUCHARs - l__Done : CSorvan_ISO9660FileTreeNode::k__MaximumExtentSize;
                WriteDirectoryRecord(p__Cursor, l__Node->m__ULONG__Extent + static_cast<ULONG>(l__Done / UserBlockSize),
                    static_cast<ULONG>(l__Part), l__Node->m__UCHAR__RecordingDate,
                    static_cast<UCHAR>(l__Flags | (l__Last ? 0 : k__FlagMultiExtent)), l__Identifier, l__Length, l__SystemUse,
                    l__SystemUseLength);
            }
        }
    }
    if (l__Bytes != View::DirectoryBytes(p__Directory))
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0,
            "CSorvan_ISO9660FileTree::BuildImage(): directory '%s' wrote %I64d UCHARs instead of %I64d UCHARs!!!",
            p__Directory->GetAbsolutePathAndFileName(), static_cast<LONGLONG>(l__Bytes),
            static_cast<LONGLONG>(View::DirectoryBytes(p__Directory)));
}

// Takes, without writing, the room the continuation areas of a Rock Ridge
// hierarchy need: the same records in the same order as WriteHierarchy.
inline void ReckonContinuationAreas(const std::vector<PCSorvan_ISO9660FileTreeNode>& p__Directories, RockContext& p__Rock)
{
    size_t l__Length = 0;
    for (PCSorvan_ISO9660FileTreeNode l__Directory : p__Directories) {
        PCSorvan_ISO9660FileTreeNode l__Parent
            = l__Directory->GetParent() ? static_cast<PCSorvan_ISO9660FileTreeNode>(l__Directory->GetParent()) : l__Directory;
        p__Rock.m__Entries.Clear();
        l__Directory->BuildRockDotEntries(p__Rock.m__Entries, TRUE, 2, 0);
        PlaceRock(p__Rock, 1, l__Length);
        p__Rock.m__Entries.Clear();
        l__Parent->BuildRockDotEntries(p__Rock.m__Entries, FALSE, 2, 0);
        PlaceRock(p__Rock, 1, l__Length);
        for (PCSorvan_FileTreeNode l__Kid = l__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling()) {
            PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid);
            for (ULONG r = l__Node->GetRecordCount(); r; --r) {
                p__Rock.m__Entries.Clear();
                l__Node->BuildRockEntries(p__Rock.m__Entries, 1, 0);
                PlaceRock(p__Rock, l__Node->m__UCHAR__IsoIdentifierLength, l__Length);
            }
        }
    }
}

// Writes both path tables and every directory of one hierarchy.
template <typename View>
void WriteHierarchy(PUCHAR p__Buffer, size_t p__Size, ULONG p__ULONG__Start, ULONG p__ULONG__LBlock, ULONG p__ULONG__MBlock,
    ULONGLONG p__ULONGLONG__PathTableSectors, const std::vector<PCSorvan_ISO9660FileTreeNode>& p__Directories,
    RockContext* p__Rock = nullptr)
{
    const size_t l__TableBytes = static_cast<size_t>(p__ULONGLONG__PathTableSectors * UserBlockSize);
    const size_t l__LOffset = static_cast<size_t>(p__ULONG__LBlock - p__ULONG__Start) * UserBlockSize;
    const size_t l__MOffset = static_cast<size_t>(p__ULONG__MBlock - p__ULONG__Start) * UserBlockSize;
    if (l__LOffset + l__TableBytes > p__Size || l__MOffset + l__TableBytes > p__Size)
        CSorvan_Exception::Throw(
            EN_INTERNAL_ERROR, 0, "CSorvan_ISO9660FileTree::BuildImage(): path tables exceed the system structures!!!");
    CSorvan_ByteCursor l__L(p__Buffer + l__LOffset, l__TableBytes);
    CSorvan_ByteCursor l__M(p__Buffer + l__MOffset, l__TableBytes);
    CSorvan_ByteCursor l__Directories(p__Buffer, p__Size);
    for (PCSorvan_ISO9660FileTreeNode l__Directory : p__Directories) {
        WritePathTableRecords<View>(l__L, l__M, l__Directory);
        WriteDirectory<View>(l__Directories, static_cast<size_t>(View::DirectoryExtent(l__Directory) - p__ULONG__Start) * UserBlockSize,
            l__Directory, p__Rock);
    }
}

} // namespace sorvan::iso
