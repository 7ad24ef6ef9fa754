#pragma once
// One file or directory of a source file tree: where it comes from on disk,
// the names it will carry in an image, its attributes and size, and its
// place among its parent's kids. Its date (see LocalDateOf) is kept by the
// image node, in the form of its directory records.
//
// Names are stored at their own length rather than in fixed 260-byte
// fields, so that trees of a million files stay small; the limits of those
// fields (paths and long names under 260 characters, short names of at most
// 12) are kept. A long name that is the end of the path (the name the file
// system reports) is not stored twice: it points into the path. A node may
// also refer to a path kept by another object that outlives it (a file's
// disk link, see CSorvan_ISO9660FileTreeNode) instead of a copy of its own.

#include <memory>

#include "core/CSorvan_Object.h"
#include "platform/Time.h"
#include "platform/WinTypes.h"

class CSorvan_FileTreeNode;
typedef CSorvan_FileTreeNode* PCSorvan_FileTreeNode;

class CSorvan_FileTreeNode : public CSorvan_Object {
public:
    static constexpr size_t k__NameField = MAX_PATH; // 260 bytes with the NUL
    static constexpr size_t k__ShortNameField = 13;  // 12 characters and the NUL

    // How a tree's options shape its nodes (CSorvan_FileTree::NodeOptions).
    // Long paths: a source path of any length the system takes (the
    // 260-character field is a Windows limit); in a Joliet tree the limit
    // is then counted in the image. Multi-extent: files of 4 GiB and more
    // take several extents. Rock Ridge: the node keeps the POSIX
    // attributes its records carry; rationalised, with uid and gid 0 and
    // modes anyone may read.
    static constexpr ULONG k__OptionLongPaths = 0x01;
    static constexpr ULONG k__OptionMultiExtent = 0x02;
    static constexpr ULONG k__OptionRockRidge = 0x04;
    static constexpr ULONG k__OptionRationalRock = 0x08;
    // Joliet: paths limited in the image, names shortened to fit a record.
    static constexpr ULONG k__OptionJolietLong = 0x10;

    // Fails with EN_INVALID_PARAMETER for a path or long name of 260
    // characters or more, a short name of more than 12, or an empty name.
    CSorvan_FileTreeNode(PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName, PCSTR p__PCHAR__ShortFileName,
        ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent,
        FILETIME p__FILETIME__Time, ULONG p__ULONG__Options = 0);
    ~CSorvan_FileTreeNode() override;
    CSorvan_FileTreeNode(const CSorvan_FileTreeNode&) = delete;
    CSorvan_FileTreeNode& operator=(const CSorvan_FileTreeNode&) = delete;

    // The date a node of a file time carries: the time converted to local
    // time, all zeros when the conversion fails. The node keeps no copy of
    // it: an image node keeps it in the form its records take.
    static SYSTEMTIME LocalDateOf(FILETIME p__FILETIME__Time);

    // A name a kid may carry: not empty, no separator, not "." or "..".
    static BOOLEAN IsNameAllowed(PCSTR p__PCSTR__Name);

    // Recomputes the image names from the current long and short names.
    virtual void RebuildNames() { }

    BOOLEAN IsDirectory() const { return (m__ULONG__Attributes & 0x10u) != 0; }
    // Kept by a Rock Ridge tree only: a symbolic link recorded as a link
    // (reparse point 0x400), a FIFO or device node (0x40). Neither has
    // contents in the image.
    BOOLEAN IsSymbolicLink() const { return (m__ULONG__Attributes & 0x400u) != 0; }
    BOOLEAN IsSpecialFile() const { return (m__ULONG__Attributes & 0x40u) != 0; }
    // A directory that exists only in the image.
    BOOLEAN IsLibraryDirectory() const { return m__PCHAR__AbsolutePathAndFileName[0] == ':'; }

    PCSTR GetAbsolutePathAndFileName() const { return m__PCHAR__AbsolutePathAndFileName; }
    PCSTR GetLongFileName() const { return m__PCHAR__LongFileName; }
    PCSTR GetShortFileName() const { return m__CHAR__ShortFileName; }
    // Long name cut to its field (259 characters); short name to 12.
    void SetLongFileName(PCSTR p__PCSTR__Name);
    // The two steps of SetLongFileName: the copy, which may fail with
    // EN_OUT_OF_MEMORY, and taking it, which cannot fail.
    static std::unique_ptr<CHAR[]> CopyLongFileName(PCSTR p__PCSTR__Name);
    void TakeLongFileName(std::unique_ptr<CHAR[]> p__Name);
    void SetShortFileName(PCSTR p__PCSTR__Name);

    // The kids list: circular in the original, here a doubly linked list
    // with both ends, which gives the same order and O(1) unlinking.
    // Kids hang under directories only (the tree refuses any other
    // parent).
    void AppendKid(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Kid);
    void UnlinkKid(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Kid);
    PCSorvan_FileTreeNode GetFirstKid() const
    {
        return m__PDirectoryPart ? m__PDirectoryPart->m__PCSorvan_FileTreeNode__FirstKid : nullptr;
    }
    PCSorvan_FileTreeNode GetLastKid() const { return m__PDirectoryPart ? m__PDirectoryPart->m__PCSorvan_FileTreeNode__LastKid : nullptr; }
    PCSorvan_FileTreeNode GetNextSibling() const { return m__PCSorvan_FileTreeNode__NextSibling; }
    // TRUE while the node stands in its parent's kids.
    BOOLEAN IsLinked() const { return m__BOOLEAN__IsLinked; }
    PCSorvan_FileTreeNode GetParent() const { return m__PCSorvan_FileTreeNode__Parent; }

    // Owned unless m__BOOLEAN__IsPathBorrowed.
    PCSTR m__PCHAR__AbsolutePathAndFileName = nullptr;
    PCSorvan_FileTreeNode m__PCSorvan_FileTreeNode__NextSibling = nullptr;
    PCSorvan_FileTreeNode m__PCSorvan_FileTreeNode__PreviousSibling = nullptr;
    // Owned when m__BOOLEAN__OwnsLongFileName, else the end of the path.
    PCSTR m__PCHAR__LongFileName = nullptr;
    ULONGLONG m__ULONGLONG__SizeInUCHARs;
    PCSorvan_FileTreeNode m__PCSorvan_FileTreeNode__Parent;

    // What only a directory has, kept apart from the node so that files
    // (nearly every node of a large tree) do not carry it: its kids, and
    // what the image nodes keep of a directory (they extend the part, see
    // SetDirectoryPart).
    struct DirectoryPart {
        virtual ~DirectoryPart() = default;
        PCSorvan_FileTreeNode m__PCSorvan_FileTreeNode__FirstKid = nullptr;
        PCSorvan_FileTreeNode m__PCSorvan_FileTreeNode__LastKid = nullptr;
    };
    // NULL for anything but a directory.
    std::unique_ptr<DirectoryPart> m__PDirectoryPart;
    LONG m__LONG__Level;
    ULONG m__ULONG__Attributes;
    // The byte-sized fields last, where a derived node's small fields can
    // follow them without padding; the flags one bit each.
    CHAR m__CHAR__ShortFileName[k__ShortNameField];
    BOOLEAN m__BOOLEAN__IsLinked : 1 = FALSE;
    // Set once the node has been announced with event 0.
    BOOLEAN m__BOOLEAN__IsReported : 1 = FALSE;
    // Set while the node's subtree is being deleted, so that deleting each
    // kid does not recompute a directory that is going away.
    BOOLEAN m__BOOLEAN__IsBeingDeleted : 1 = FALSE;
    BOOLEAN m__BOOLEAN__IsPathBorrowed : 1 = FALSE;
    BOOLEAN m__BOOLEAN__OwnsLongFileName : 1 = FALSE;

protected:
    // Replaces a directory's part by one of a derived node's kind, made in
    // its constructor before any kid is linked. Fails with
    // EN_OUT_OF_MEMORY for a NULL part.
    void SetDirectoryPart(DirectoryPart* p__Part);
    // For a node whose path another object may keep (deferred): until
    // BorrowPath the node refers to the caller's path, which must live until
    // then. Not deferred, the node copies the path as the public one does.
    struct DeferPath {
        BOOLEAN m__BOOLEAN__IsDeferred;
    };
    CSorvan_FileTreeNode(DeferPath, PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName, PCSTR p__PCHAR__ShortFileName,
        ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent,
        FILETIME p__FILETIME__Time, ULONG p__ULONG__Options = 0);
    // Refers to p__PCSTR__Path (the same text as the node's path, kept by an
    // object that outlives the node) instead of the path the node has.
    void BorrowPath(PCSTR p__PCSTR__Path);

private:
    void Construct(BOOLEAN p__BOOLEAN__CopyPath, ULONG p__ULONG__Options, PCSTR p__PCHAR__AbsolutePathAndFileName,
        PCSTR p__PCHAR__LongFileName, PCSTR p__PCHAR__ShortFileName);
    // The long name as the end of the path when it is that, else a copy.
    void PlaceLongFileName(PCSTR p__PCHAR__LongFileName, size_t p__Length);
    void FreeLongFileName();
};
