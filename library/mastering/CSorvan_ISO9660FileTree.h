#pragma once
// The source file tree of an ISO 9660 image. Its hooks keep the layout sums
// (directory sizes under the placement rule, path table size, directory and
// file sectors, the power of every directory) up to date as nodes are
// added, renamed and removed; BuildImage lays the image out in one pass over
// those sums and writes its system structures in a second, after which the
// tree, being a file chain, reads as the image.

#include <memory>
#include <string>
#include <vector>

#include "mastering/CSorvan_FileTree.h"
#include "mastering/CSorvan_ISO9660FileTreeNode.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_MemoryFile.h"
#include "scsi/UserBlockSize.h"

class CSorvan_ISO9660FileTree : public CSorvan_FileTree, public CSorvan_FileChain {
public:
    CSorvan_ISO9660FileTree(
        EventCallback p__EventCallback, ULONG p__ULONG__Context, BOOLEAN p__BOOLEAN__ContinueOnError, BOOLEAN p__BOOLEAN__LockFiles);
    ~CSorvan_ISO9660FileTree() override;

    // The address a caller holds for a tree (its CSorvan_Object base, which
    // Sorvan_Destroy deletes) and back.
    void* ToHandle() { return static_cast<CSorvan_Object*>(static_cast<CSorvan_FileTree*>(this)); }
    static CSorvan_ISO9660FileTree* FromHandle(void* p__PVOID__Handle);
    // The tree behind a caller's value, only when the value is a tree given
    // out by the Create export and not yet destroyed; null for anything else
    // (a device handle, a node, a destroyed tree).
    static CSorvan_ISO9660FileTree* FromLiveHandle(void* p__PVOID__Handle);

    PCSorvan_FileTreeNode NewFileTreeNodeItem(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName,
        PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
        PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time) override;
    void OnNodeCreated(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node) override;
    void OnNodeDeleted(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node) override;
    void OnNodeLinked(
        PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node) override;

    // Builds the image once, starting at block S. The texts are never NULL.
    virtual void BuildImage(ULONG p__ULONG__StartBlock, ULONG p__ULONG__Ignored, BOOLEAN p__BOOLEAN__IsXA, PCSTR p__PCSTR__VolumeLabel,
        PCSTR p__PCSTR__Publisher, PCSTR p__PCSTR__Application, PCSTR p__PCSTR__SystemIdentifier, PCSTR p__PCSTR__CopyrightFile,
        PCSTR p__PCSTR__BibliographicFile, PCSTR p__PCSTR__CreationDate, PCSTR p__PCSTR__ModificationDate, PCSTR p__PCSTR__ExpirationDate,
        PCSTR p__PCSTR__EffectiveDate);
    virtual ULONGLONG* GetPathTableSizeInUCHARs(ULONGLONG* p__PULONGLONG__Size);
    virtual ULONGLONG* GetPathTableSizeInSectors(ULONGLONG* p__PULONGLONG__Size);
    virtual ULONGLONG* GetDirectorySectors(ULONGLONG* p__PULONGLONG__Size);

    // The chain read under the tree lock.
    void Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer) override;
    ULONGLONG* GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs) override;

    ULONGLONG GetNodePower(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);
    BOOLEAN GetIsImageBuild() const { return m__BOOLEAN__IsImageBuild; }
    // The block the image was built to start at (valid once built).
    ULONG GetStartBlock() const { return m__ULONG__Start; }
    ULONGLONG GetFileSectors() const { return m__ULONGLONG__FileSectors; }
    ULONG GetFirstFileBlock() const { return m__ULONG__FirstFileBlock; }
    ULONG GetFirstDirectoryBlock() const { return m__ULONG__FirstDirectoryBlock; }
    ULONG GetLPathTableBlock() const { return m__ULONG__LPathTableBlock; }
    ULONG GetMPathTableBlock() const { return m__ULONG__MPathTableBlock; }

    // El Torito, before the build: a boot entry (no emulation) for the file
    // at a path of the image (long names, "/"-separated), and where the
    // catalogue appears ("" or NULL: nowhere). FALSE for a platform other
    // than 80x86 (0) or UEFI (EFh), an empty path, or one entry too many.
    static constexpr size_t k__MaximumBootEntries = 16;
    BOOLEAN AddBootEntry(UCHAR p__UCHAR__Platform, PCSTR p__PCSTR__ImagePath, ULONG p__ULONG__LoadSectors, BOOLEAN p__BOOLEAN__InfoTable);
    void SetBootCatalog(PCSTR p__PCSTR__Path) { m__BootCatalogPath = p__PCSTR__Path ? p__PCSTR__Path : ""; }
    // The node at a path of the image (long names), or NULL.
    PCSorvan_FileTreeNode FindImageNode(const std::string& p__Path) const;

    // A record of n bytes added to a directory of bytes: it never spans a
    // sector boundary.
    static void PlaceDirectoryRecord(ULONGLONG& p__ULONGLONG__Bytes, ULONGLONG p__ULONGLONG__RecordLength);

protected:
    // The layout of a build, known whole before the first byte is written.
    struct Layout {
        std::vector<PCSorvan_ISO9660FileTreeNode> m__Directories; // in number order
    };

    // Space the Joliet builder reserves (whole sectors, in bytes): before
    // the path tables, between path tables and directories, and between the
    // directories and the files.
    virtual void GetReservedBytes(ULONGLONG& p__A, ULONGLONG& p__B, ULONGLONG& p__C) { p__A = p__B = p__C = 0; }
    // Further extents and structures of a derived image.
    virtual void LayoutSupplement(const Layout&) { }
    virtual void WriteSupplement(const Layout&) { }

    // The ISO 9660 directory bytes of a directory under the placement rule,
    // leaving out one kid (or none).
    ULONGLONG ComputeDirectoryBytes(PCSorvan_ISO9660FileTreeNode p__Directory, PCSorvan_FileTreeNode p__Excluded) const;
    // Adds a power difference to a directory and all above it.
    static void PropagatePower(PCSorvan_FileTreeNode p__Directory, LONGLONG p__LONGLONG__Delta);
    PUCHAR BlockAddress(ULONG p__ULONG__Block) const
    {
        return m__PUCHAR__SystemStructures + static_cast<size_t>(p__ULONG__Block - m__ULONG__Start) * UserBlockSize;
    }
    void ResetLayout();
    // Gives every entry whose identifier another entry of its directory
    // already has (the ";1" of files aside, so that a file and a directory
    // of one name count as the same) a numbered identifier, first entry
    // first, and brings the sums up to date. Run by the build, so that the
    // order of additions, renamings and removals does not matter.
    virtual void MakeIdentifiersUnique();
    // Every directory of the tree, root first.
    std::vector<PCSorvan_ISO9660FileTreeNode> AllDirectories() const;

    // El Torito: resolves the boot images and makes the catalogue's file;
    // then writes the boot record, the catalogue and the patched copies of
    // images with a boot information table.
    void PrepareBoot();
    void WriteBoot();

    struct BootEntry {
        UCHAR m__UCHAR__Platform = 0;
        std::string m__ImagePath;
        ULONG m__ULONG__LoadSectors = 0;
        BOOLEAN m__BOOLEAN__InfoTable = FALSE;
        PCSorvan_ISO9660FileTreeNode m__Node = nullptr; // resolved by the build
        std::unique_ptr<UCHAR[]> m__Copy;               // the image as recorded, with its table
    };
    std::vector<BootEntry> m__BootEntries;
    std::string m__BootCatalogPath;
    PCSorvan_ISO9660FileTreeNode m__BootCatalogNode = nullptr; // during a build
    // The catalogue's sector, after the continuation areas (with entries).
    ULONGLONG m__ULONGLONG__BootSectors = 0;
    ULONG m__ULONG__BootCatalogBlock = 0;

    BOOLEAN m__BOOLEAN__LockFiles;
    ULONGLONG m__ULONGLONG__PathTableBytes = 0;
    ULONGLONG m__ULONGLONG__PathTableSectors = 0;
    ULONGLONG m__ULONGLONG__DirectorySectors = 0;
    ULONGLONG m__ULONGLONG__FileSectors = 0;
    // Sectors of the Rock Ridge continuation areas, after the ISO 9660
    // directories (known once a build has reckoned them).
    ULONGLONG m__ULONGLONG__ContinuationSectors = 0;

    ULONG m__ULONG__Start = 0;
    ULONG m__ULONG__ReservedBeforePathTables = 0;
    ULONG m__ULONG__ReservedBetweenPathTablesAndDirectories = 0;
    ULONG m__ULONG__ReservedBetweenDirectoriesAndFiles = 0;
    ULONG m__ULONG__PvdBlock = 0;
    ULONG m__ULONG__LPathTableBlock = 0;
    ULONG m__ULONG__MPathTableBlock = 0;
    ULONG m__ULONG__FirstDirectoryBlock = 0;
    ULONG m__ULONG__NextDirectoryBlock = 0;
    ULONG m__ULONG__FirstFileBlock = 0;
    ULONG m__ULONG__NextFileBlock = 0;
    USHORT m__USHORT__DirectoryCounter = 0;
    ULONG m__ULONG__SystemStructuresSize = 0;
    PUCHAR m__PUCHAR__SystemStructures = nullptr;
    PCSorvan_MemoryFile m__PCSorvan_MemoryFile__SystemStructures = nullptr;
    BOOLEAN m__BOOLEAN__IsImageBuild = FALSE;
    // The file links of a built image are taken over from the nodes, so
    // that removing or renaming nodes afterwards never leaves the image
    // reading a deleted link: they are the links after the memory link,
    // and the tree deletes them with it.
};
typedef CSorvan_ISO9660FileTree* PCSorvan_ISO9660FileTree;
