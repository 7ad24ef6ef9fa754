#pragma once
// The tree of an ISO 9660 image with a Joliet hierarchy: the ISO 9660 tree
// whose nodes also carry Joliet names, whose hooks keep the Joliet sums
// beside the ISO 9660 ones, and whose build adds the supplementary volume
// descriptor, the Joliet path tables and the Joliet directories.

#include "mastering/CSorvan_ISO9660FileTree.h"
#include "mastering/CSorvan_JolietFileTreeNode.h"

class CSorvan_ISO9660JolietFileTree : public CSorvan_ISO9660FileTree {
public:
    CSorvan_ISO9660JolietFileTree(
        EventCallback p__EventCallback, ULONG p__ULONG__Context, BOOLEAN p__BOOLEAN__ContinueOnError, BOOLEAN p__BOOLEAN__LockFiles);
    ~CSorvan_ISO9660JolietFileTree() override = default;

    PCSorvan_FileTreeNode NewFileTreeNodeItem(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName,
        PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
        PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time) override;
    void OnNodeCreated(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node) override;
    void OnNodeDeleted(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node) override;
    void OnNodeLinked(
        PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node) override;
    // Also refuses a long name whose Joliet identifier cannot be converted or
    // would be longer than a directory record can hold.
    BOOLEAN SetNames(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node, PCSTR p__PCSTR__AbsolutePathAndFileName,
        PCSTR p__PCSTR__LongFileName, PCSTR p__PCSTR__ShortFileName) override;

    void BuildImage(ULONG p__ULONG__StartBlock, ULONG p__ULONG__Ignored, BOOLEAN p__BOOLEAN__IsXA, PCSTR p__PCSTR__VolumeLabel,
        PCSTR p__PCSTR__Publisher, PCSTR p__PCSTR__Application, PCSTR p__PCSTR__SystemIdentifier, PCSTR p__PCSTR__CopyrightFile,
        PCSTR p__PCSTR__BibliographicFile, PCSTR p__PCSTR__CreationDate, PCSTR p__PCSTR__ModificationDate, PCSTR p__PCSTR__ExpirationDate,
        PCSTR p__PCSTR__EffectiveDate) override;
    ULONGLONG* GetPathTableSizeInUCHARs(ULONGLONG* p__PULONGLONG__Size) override;
    ULONGLONG* GetPathTableSizeInSectors(ULONGLONG* p__PULONGLONG__Size) override;
    ULONGLONG* GetDirectorySectors(ULONGLONG* p__PULONGLONG__Size) override;

    ULONG GetJolietLPathTableBlock() const { return m__ULONG__JolietLPathTableBlock; }
    ULONG GetJolietMPathTableBlock() const { return m__ULONG__JolietMPathTableBlock; }
    ULONG GetFirstJolietDirectoryBlock() const { return m__ULONG__FirstJolietDirectoryBlock; }

protected:
    void GetReservedBytes(ULONGLONG& p__A, ULONGLONG& p__B, ULONGLONG& p__C) override;
    void LayoutSupplement(const Layout& p__Layout) override;
    void WriteSupplement(const Layout& p__Layout) override;
    // The ISO 9660 identifiers, then the Joliet ones, compared as readers
    // on case-insensitive systems compare them (ASCII case folded).
    void MakeIdentifiersUnique() override;
    // With long Joliet names: no Joliet path, counted in characters from the
    // image's root (separators included, a file's ";1" not), may pass
    // k__JolietPathLimit; 3 more for a drive and the NUL make the 259 and
    // NUL of a Windows path, and ECMA-119 6.8.2.1 allows 255 bytes.
    static constexpr ULONG k__JolietPathLimit = 255;
    void CheckJolietPaths() const;

    ULONGLONG ComputeJolietDirectoryBytes(PCSorvan_JolietFileTreeNode p__Directory, PCSorvan_FileTreeNode p__Excluded) const;

    ULONGLONG m__ULONGLONG__JolietPathTableBytes = 0;
    ULONGLONG m__ULONGLONG__JolietPathTableSectors = 0;
    ULONGLONG m__ULONGLONG__JolietDirectorySectors = 0;
    ULONG m__ULONG__FirstJolietDirectoryBlock = 0;
    ULONG m__ULONG__NextJolietDirectoryBlock = 0;
    ULONG m__ULONG__JolietLPathTableBlock = 0;
    ULONG m__ULONG__JolietMPathTableBlock = 0;
    // The label as the build received it, for the supplementary descriptor.
    const CHAR* m__PCSTR__VolumeLabel = "";
};
typedef CSorvan_ISO9660JolietFileTree* PCSorvan_ISO9660JolietFileTree;
