/*
 * Adds a second, Joliet directory hierarchy with long UCS-2 names to the ISO 9660 image, over the
 * same nodes and file data. While the tree changes, the node hooks keep running totals of Joliet
 * directory sectors and path table bytes, each calling the base hook first. For the image,
 * identifiers are first made unique, which corrects those totals, then LayoutSupplement gives out
 * blocks and WriteSupplement fills them in. The totals must match the sizes of the single
 * directories at layout, so a change of a name or a kid list has to pass through the counting
 * here.
 */
#include "mastering/CSorvan_ISO9660JolietFileTree.h"

#include <cstring>
#include <unordered_map>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "mastering/HierarchyWriter.h"
#include "mastering/Iso9660VolumeDescriptors.h"
#include "mastering/UniqueNames.h"
#include "platform/CodePage.h"
#include "scsi/UserBlockSize.h"

namespace {

using namespace sorvan::iso;

// The Joliet names and directories.
struct JolietView {
    // An unchecked cast: it holds because NewFileTreeNodeItem makes Joliet nodes for this tree.
    // The view gives WriteHierarchy the Joliet names, extents and sizes in place of the ISO 9660
    // ones.
    static PCSorvan_JolietFileTreeNode J(PCSorvan_ISO9660FileTreeNode p__Node) { return static_cast<PCSorvan_JolietFileTreeNode>(p__Node); }
    static constexpr size_t k__ScratchBytes = CSorvan_JolietFileTreeNode::k__IdentifierBufferBytes;
    // The length is in bytes, two for each character. The identifier may be made in the scratch
    // buffer, so it lasts only as long as that buffer is left alone.
    static const UCHAR* Identifier(PCSorvan_ISO9660FileTreeNode p__Node, ULONG& p__Length, UCHAR* p__Scratch)
    {
        p__Length = J(p__Node)->m__UCHAR__JolietIdentifierLength;
        const UCHAR* l__Identifier = J(p__Node)->GetJolietIdentifier(p__Scratch);
        if (!l__Identifier)
            CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0,
                "CSorvan_ISO9660JolietFileTree::BuildImage(): the Joliet identifier of '%s' cannot be made!!!",
                p__Node->GetAbsolutePathAndFileName());
        return l__Identifier;
    }
    // Means something only after LayoutSupplement has given the directory its extent.
    static ULONG DirectoryExtent(PCSorvan_ISO9660FileTreeNode p__Node) { return J(p__Node)->GetJolietExtent(); }
    static ULONGLONG DirectorySectors(PCSorvan_ISO9660FileTreeNode p__Node) { return J(p__Node)->GetJolietDirectorySectors(); }
    static ULONGLONG DirectoryBytes(PCSorvan_ISO9660FileTreeNode p__Node) { return J(p__Node)->GetJolietDirectoryBytes(); }
};

PCSorvan_JolietFileTreeNode AsJoliet(PCSorvan_FileTreeNode p__Node) { return static_cast<PCSorvan_JolietFileTreeNode>(p__Node); }

} // namespace

CSorvan_ISO9660JolietFileTree::CSorvan_ISO9660JolietFileTree(
    EventCallback p__EventCallback, ULONG p__ULONG__Context, BOOLEAN p__BOOLEAN__ContinueOnError, BOOLEAN p__BOOLEAN__LockFiles)
    : CSorvan_ISO9660FileTree(p__EventCallback, p__ULONG__Context, p__BOOLEAN__ContinueOnError, p__BOOLEAN__LockFiles)
{
}

PCSorvan_FileTreeNode CSorvan_ISO9660JolietFileTree::NewFileTreeNodeItem(PCSTR p__PCSTR__AbsolutePathAndFileName,
    PCSTR p__PCSTR__LongFileName, PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time)
{
    // Running out of memory for the node itself gives NULL, but exceptions thrown by the
    // constructor still reach the caller.
    return new (std::nothrow) CSorvan_JolietFileTreeNode(p__PCSTR__AbsolutePathAndFileName, p__PCSTR__LongFileName, p__PCSTR__ShortFileName,
        p__ULONG__Attributes, p__ULONGLONG__SizeInUCHARs, p__PCSorvan_FileTreeNode__Parent, p__FILETIME__Time, m__BOOLEAN__LockFiles,
        NodeOptions(), m__PFoundForNode);
}

// Starts from the 68 bytes of "." and ".." and places the kids in list order, since the padding at
// sector ends depends on what came before. With records of 100 bytes, 19 kids reach 1968; the
// twentieth would cross 2048, so it starts there and the total is 2148, two sectors. A node about
// to go can be left out by passing it as excluded.
ULONGLONG CSorvan_ISO9660JolietFileTree::ComputeJolietDirectoryBytes(
    PCSorvan_JolietFileTreeNode p__Directory, PCSorvan_FileTreeNode p__Excluded) const
{
    ULONGLONG l__Bytes = 68;
    for (PCSorvan_FileTreeNode l__Kid = p__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
        if (l__Kid != p__Excluded)
            AsJoliet(l__Kid)->PlaceRecords(l__Bytes, AsJoliet(l__Kid)->GetJolietDirectoryRecordLength());
    return l__Bytes;
}

void CSorvan_ISO9660JolietFileTree::OnNodeCreated(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_ISO9660FileTree::OnNodeCreated(p__PCSorvan_FileTreeNode__Node);
    PCSorvan_JolietFileTreeNode l__Node = AsJoliet(p__PCSorvan_FileTreeNode__Node);
    if (!l__Node->IsDirectory())
        return;
    // The directory's bytes must be set before its sectors are added to the total, since the
    // sectors follow from them. Without kids it has 68 bytes and so takes one sector.
    l__Node->GetJolietDirectory()->m__ULONGLONG__JolietDirectoryBytes = ComputeJolietDirectoryBytes(l__Node, nullptr);
    m__ULONGLONG__JolietDirectorySectors += l__Node->GetJolietDirectorySectors();
    m__ULONGLONG__JolietPathTableBytes += l__Node->GetJolietPathTableRecordLength();
    // Rounded up from the byte total each time: the records of a path table run on, so sectors of
    // single records cannot be summed.
    m__ULONGLONG__JolietPathTableSectors = SectorsOf(m__ULONGLONG__JolietPathTableBytes);
}

void CSorvan_ISO9660JolietFileTree::CheckJolietPaths() const
{
    // Counted from the image's root, separators included, a file's ";1"
    // not: what a reader opens from the root of a drive.
    std::unordered_map<PCSorvan_FileTreeNode, ULONG> l__Lengths;
    for (PCSorvan_ISO9660FileTreeNode l__Entry : AllDirectories()) {
        // AllDirectories() has to list a parent before its subdirectories: a directory not yet
        // entered in the map would read as length 0. The 1 is the separator, which kids of the
        // root do without.
        const ULONG l__Base = l__Entry->GetParent() ? l__Lengths[l__Entry] + 1 : 0;
        for (PCSorvan_FileTreeNode l__Kid = l__Entry->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling()) {
            // Bytes halved give characters, less the two of ";1" for a file. For "a.txt" in "DOCS"
            // the identifier has 14 bytes, so 7 - 2 = 5 characters; with a base of 4 + 1 the path
            // counts 10.
            const ULONG l__Characters = AsJoliet(l__Kid)->m__UCHAR__JolietIdentifierLength / 2 - (l__Kid->IsDirectory() ? 0 : 2);
            const ULONG l__Length = l__Base + l__Characters;
            if (l__Length > k__JolietPathLimit)
                CSorvan_Exception::Throw(EN_NAME_TOO_LONG, 0,
                    "CSorvan_ISO9660JolietFileTree::BuildImage(): the Joliet path of '%s' has %ld characters ( > %ld )!!!",
                    l__Kid->GetAbsolutePathAndFileName(), static_cast<LONG>(l__Length), static_cast<LONG>(k__JolietPathLimit));
            if (l__Kid->IsDirectory())
                l__Lengths[l__Kid] = l__Length;
        }
    }
}

void CSorvan_ISO9660JolietFileTree::OnNodeLinked(
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_ISO9660FileTree::OnNodeLinked(p__PCSorvan_FileTreeNode__Parent, p__PCSorvan_FileTreeNode__Node);
    PCSorvan_JolietFileTreeNode l__Parent = AsJoliet(p__PCSorvan_FileTreeNode__Parent);
    PCSorvan_JolietFileTreeNode l__Node = AsJoliet(p__PCSorvan_FileTreeNode__Node);
    // Taken before the bytes change, so that only the difference goes into the tree's total.
    const ULONGLONG l__OldSectors = l__Parent->GetJolietDirectorySectors();
    // A node linked at the end only adds its records to the running total, which spares walking
    // the kids for each node added in order. Anywhere else it moves the records after it, and with
    // them the padding, so the directory is counted afresh.
    if (l__Parent->GetLastKid() == l__Node)
        l__Node->PlaceRecords(
            l__Parent->GetJolietDirectory()->m__ULONGLONG__JolietDirectoryBytes, l__Node->GetJolietDirectoryRecordLength());
    else
        l__Parent->GetJolietDirectory()->m__ULONGLONG__JolietDirectoryBytes = ComputeJolietDirectoryBytes(l__Parent, nullptr);
    m__ULONGLONG__JolietDirectorySectors += l__Parent->GetJolietDirectorySectors() - l__OldSectors;
}

void CSorvan_ISO9660JolietFileTree::OnNodeDeleted(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_ISO9660FileTree::OnNodeDeleted(p__PCSorvan_FileTreeNode__Node);
    PCSorvan_JolietFileTreeNode l__Node = AsJoliet(p__PCSorvan_FileTreeNode__Node);
    // The totals are unsigned: taking away a node that was never added would wrap them round.
    if (!l__Node->m__BOOLEAN__IsReported)
        return;
    if (l__Node->IsDirectory()) {
        m__ULONGLONG__JolietDirectorySectors -= l__Node->GetJolietDirectorySectors();
        m__ULONGLONG__JolietPathTableBytes -= l__Node->GetJolietPathTableRecordLength();
        m__ULONGLONG__JolietPathTableSectors = SectorsOf(m__ULONGLONG__JolietPathTableBytes);
    }
    PCSorvan_JolietFileTreeNode l__Parent = AsJoliet(l__Node->GetParent());
    // A parent that is itself being deleted takes its whole sector count out of the total in its
    // own call. Its stored bytes must therefore stay as they are while its kids go.
    if (!l__Parent || l__Parent->m__BOOLEAN__IsBeingDeleted || !l__Parent->m__BOOLEAN__IsReported)
        return;
    const ULONGLONG l__OldSectors = l__Parent->GetJolietDirectorySectors();
    // The node may still be in its parent's list at this point, so it is passed as excluded.
    l__Parent->GetJolietDirectory()->m__ULONGLONG__JolietDirectoryBytes = ComputeJolietDirectoryBytes(l__Parent, l__Node);
    m__ULONGLONG__JolietDirectorySectors -= l__OldSectors - l__Parent->GetJolietDirectorySectors();
}

// Tries the Joliet identifier first and changes nothing unless it can be made, so that a refusal
// leaves the node with its old names.
BOOLEAN CSorvan_ISO9660JolietFileTree::SetNames(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node,
    PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName, PCSTR p__PCSTR__ShortFileName)
{
    CSorvan_CriticalSectionLock l__Lock(GetTreeLock());
    if (!p__PCSorvan_FileTreeNode__Node || !p__PCSTR__LongFileName)
        return FALSE;
    // The name is cut to the node's name field before the trial, which leaves room for the NUL, as
    // the array starts zeroed.
    CHAR l__Long[CSorvan_FileTreeNode::k__NameField] = {};
    strncpy(l__Long, p__PCSTR__LongFileName, sizeof(l__Long) - 1);
    UCHAR l__Identifier[CSorvan_JolietFileTreeNode::k__IdentifierBufferBytes];
    const LONG l__Units
        = CSorvan_JolietFileTreeNode::MakeJolietIdentifier(l__Long, p__PCSorvan_FileTreeNode__Node->IsDirectory(), l__Identifier);
    // Zero or less means no identifier could be made. One longer than the usual limit passes only
    // when long Joliet names are on.
    if (l__Units <= 0 || (static_cast<ULONG>(l__Units) > CSorvan_JolietFileTreeNode::k__MaximumIdentifierCharacters && !GetJolietLong()))
        return FALSE;
    return CSorvan_ISO9660FileTree::SetNames(
        p__PCSorvan_FileTreeNode__Node, p__PCSTR__AbsolutePathAndFileName, p__PCSTR__LongFileName, p__PCSTR__ShortFileName);
}

// Counts one copy of each hierarchy's table; the second copy, in the other byte order, is not in
// this figure.
ULONGLONG* CSorvan_ISO9660JolietFileTree::GetPathTableSizeInUCHARs(ULONGLONG* p__PULONGLONG__Size)
{
    *p__PULONGLONG__Size = m__ULONGLONG__PathTableBytes + m__ULONGLONG__JolietPathTableBytes;
    return p__PULONGLONG__Size;
}

// Each table is rounded up on its own, as each starts in a sector of its own: 100 and 120 bytes
// take two sectors, not one.
ULONGLONG* CSorvan_ISO9660JolietFileTree::GetPathTableSizeInSectors(ULONGLONG* p__PULONGLONG__Size)
{
    *p__PULONGLONG__Size = m__ULONGLONG__PathTableSectors + m__ULONGLONG__JolietPathTableSectors;
    return p__PULONGLONG__Size;
}

ULONGLONG* CSorvan_ISO9660JolietFileTree::GetDirectorySectors(ULONGLONG* p__PULONGLONG__Size)
{
    *p__PULONGLONG__Size = m__ULONGLONG__DirectorySectors + m__ULONGLONG__JolietDirectorySectors;
    return p__PULONGLONG__Size;
}

void CSorvan_ISO9660JolietFileTree::GetReservedBytes(ULONGLONG& p__A, ULONGLONG& p__B, ULONGLONG& p__C)
{
    p__A = UserBlockSize;
    // Twice, for the L table and the M table that LayoutSupplement places right after it.
    p__B = 2 * m__ULONGLONG__JolietPathTableSectors * UserBlockSize;
    p__C = m__ULONGLONG__JolietDirectorySectors * UserBlockSize;
}

void CSorvan_ISO9660JolietFileTree::BuildImage(ULONG p__ULONG__StartBlock, ULONG p__ULONG__Ignored, BOOLEAN p__BOOLEAN__IsXA,
    PCSTR p__PCSTR__VolumeLabel, PCSTR p__PCSTR__Publisher, PCSTR p__PCSTR__Application, PCSTR p__PCSTR__SystemIdentifier,
    PCSTR p__PCSTR__CopyrightFile, PCSTR p__PCSTR__BibliographicFile, PCSTR p__PCSTR__CreationDate, PCSTR p__PCSTR__ModificationDate,
    PCSTR p__PCSTR__ExpirationDate, PCSTR p__PCSTR__EffectiveDate)
{
    CSorvan_CriticalSectionLock l__Lock(GetTreeLock());
    m__PCSTR__VolumeLabel = p__PCSTR__VolumeLabel ? p__PCSTR__VolumeLabel : "";
    CSorvan_ISO9660FileTree::BuildImage(p__ULONG__StartBlock, p__ULONG__Ignored, p__BOOLEAN__IsXA, p__PCSTR__VolumeLabel,
        p__PCSTR__Publisher, p__PCSTR__Application, p__PCSTR__SystemIdentifier, p__PCSTR__CopyrightFile, p__PCSTR__BibliographicFile,
        p__PCSTR__CreationDate, p__PCSTR__ModificationDate, p__PCSTR__ExpirationDate, p__PCSTR__EffectiveDate);
    // The member points at the caller's string, which need not outlive this call.
    m__PCSTR__VolumeLabel = "";
}

void CSorvan_ISO9660JolietFileTree::MakeIdentifiersUnique()
{
    CSorvan_ISO9660FileTree::MakeIdentifiersUnique();
    // Names differing only in the case of A to Z count as the same, so "Readme.txt" and
    // "README.TXT" in one directory are told apart by a number. Other letters are compared as they
    // are.
    auto l__Key = [](const std::u16string& p__Name) {
        std::u16string l__Folded = p__Name;
        for (char16_t& c : l__Folded)
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        return l__Folded;
    };
    std::vector<PCSorvan_JolietFileTreeNode> l__Kids;
    std::vector<std::u16string> l__Names;
    // Names have to differ only within their own directory, so each directory is handled alone.
    for (PCSorvan_ISO9660FileTreeNode l__Entry : AllDirectories()) {
        PCSorvan_JolietFileTreeNode l__Directory = AsJoliet(l__Entry);
        l__Kids.clear();
        l__Names.clear();
        for (PCSorvan_FileTreeNode l__Kid = l__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling()) {
            PCSorvan_JolietFileTreeNode l__Node = AsJoliet(l__Kid);
            std::u16string l__Name;
            UCHAR l__Scratch[CSorvan_JolietFileTreeNode::k__IdentifierBufferBytes];
            const UCHAR* l__Units = l__Node->GetJolietIdentifier(l__Scratch);
            // Two bytes make one character, high byte first: 00 41 is 'A'. When no identifier
            // could be made the loop does not run and the name stays empty.
            for (ULONG i = 0; l__Units && i + 1 < l__Node->m__UCHAR__JolietIdentifierLength; i += 2)
                l__Name += static_cast<char16_t>(sorvan::ReadBigEndian(l__Units + i, 2));
            // The version is taken off so that a file and a directory with the same name are seen
            // to clash, and so that a number lands in the name and not after ";1". It is put back
            // when the new identifier is set.
            if (!l__Node->IsDirectory() && l__Name.size() >= 2 && l__Name.compare(l__Name.size() - 2, 2, u";1") == 0)
                l__Name.resize(l__Name.size() - 2);
            l__Kids.push_back(l__Node);
            l__Names.push_back(std::move(l__Name));
        }
        // Room for the tail comes out of the name, never past the limit of
        // an identifier (a file's ";1" included).
        auto l__Numbered = [](const std::u16string& p__Name, unsigned long p__N) {
            const size_t l__Room = CSorvan_JolietFileTreeNode::k__MaximumIdentifierCharacters - 2;
            return sorvan::names::NumberedName(p__Name, p__N, l__Room, l__Room / 2, l__Room);
        };
        const std::vector<size_t> l__Changed = sorvan::names::MakeUnique(l__Names, l__Key, l__Numbered);
        // With no name changed the directory's record lengths stand, and its totals with them.
        if (l__Changed.empty())
            continue;
        for (size_t i : l__Changed) {
            PCSorvan_JolietFileTreeNode l__Node = l__Kids[i];
            // Must be read before the identifier is replaced, as the length follows from the
            // identifier.
            const ULONG l__OldPathRecord = l__Node->GetJolietPathTableRecordLength();
            l__Node->SetJolietIdentifier(l__Node->IsDirectory() ? l__Names[i] : l__Names[i] + u";1");
            // The cast makes the subtraction 64 bits wide, so that a shorter name lowers the
            // total: 20 - 24 wraps to 2^64 - 4, and adding that takes 4 away. In 32 bits the same
            // difference would add almost 4 GiB.
            if (l__Node->IsDirectory() && l__Node->m__BOOLEAN__IsReported)
                m__ULONGLONG__JolietPathTableBytes += l__Node->GetJolietPathTableRecordLength() - static_cast<ULONGLONG>(l__OldPathRecord);
        }
        const ULONGLONG l__OldSectors = l__Directory->GetJolietDirectorySectors();
        // Counted once for the whole directory after its new identifiers are set, since one
        // changed length can shift the padding of the records behind it.
        l__Directory->GetJolietDirectory()->m__ULONGLONG__JolietDirectoryBytes = ComputeJolietDirectoryBytes(l__Directory, nullptr);
        m__ULONGLONG__JolietDirectorySectors += l__Directory->GetJolietDirectorySectors() - l__OldSectors;
    }
    m__ULONGLONG__JolietPathTableSectors = SectorsOf(m__ULONGLONG__JolietPathTableBytes);
    // Numbering changes the lengths of names, so paths are measured only after it.
    if (m__BOOLEAN__JolietLong)
        CheckJolietPaths();
}

void CSorvan_ISO9660JolietFileTree::LayoutSupplement(const Layout& p__Layout)
{
    const ULONG S = m__ULONG__Start;
    // The Joliet tables follow both copies of the ISO 9660 path table. With S = 0 and each table
    // one sector long, L falls on block 22 and M on 23.
    m__ULONG__JolietLPathTableBlock = static_cast<ULONG>(S + 1 + 19 + 2 * m__ULONGLONG__PathTableSectors);
    m__ULONG__JolietMPathTableBlock = static_cast<ULONG>(m__ULONG__JolietLPathTableBlock + m__ULONGLONG__JolietPathTableSectors);
    // Right after the ISO 9660 directories and what follows them.
    m__ULONG__FirstJolietDirectoryBlock = static_cast<ULONG>(
        m__ULONG__FirstDirectoryBlock + m__ULONGLONG__DirectorySectors + m__ULONGLONG__ContinuationSectors + m__ULONGLONG__BootSectors);
    m__ULONG__NextJolietDirectoryBlock = m__ULONG__FirstJolietDirectoryBlock;
    for (PCSorvan_ISO9660FileTreeNode l__Directory : p__Layout.m__Directories) {
        PCSorvan_JolietFileTreeNode l__Node = AsJoliet(l__Directory);
        // Directories lie one after another in the order of the list: one of 2 sectors at block 30
        // puts the next at 32. WriteSupplement passes the same list to WriteHierarchy.
        l__Node->GetJolietDirectory()->m__ULONG__JolietExtent = m__ULONG__NextJolietDirectoryBlock;
        m__ULONG__NextJolietDirectoryBlock += static_cast<ULONG>(l__Node->GetJolietDirectorySectors());
    }
    // Checks the totals kept by the hooks against the sizes laid out one by one. Running past the
    // first file block would put directory sectors where file data belongs.
    if (m__ULONG__NextJolietDirectoryBlock != m__ULONG__FirstFileBlock)
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0,
            "CSorvan_ISO9660JolietFileTree::BuildImage(): the Joliet directories do not end at the first file block!!!");
}

// Needs LayoutSupplement to have run, as it writes the blocks and extents given out there, and the
// primary descriptor and the block after it to be filled in already, as it reads both.
void CSorvan_ISO9660JolietFileTree::WriteSupplement(const Layout& p__Layout)
{
    WriteHierarchy<JolietView>(m__PUCHAR__SystemStructures, m__ULONG__SystemStructuresSize, m__ULONG__Start,
        m__ULONG__JolietLPathTableBlock, m__ULONG__JolietMPathTableBlock, m__ULONGLONG__JolietPathTableSectors, p__Layout.m__Directories);

    VolumeDescriptor* l__Pvd = reinterpret_cast<VolumeDescriptor*>(BlockAddress(m__ULONG__PvdBlock));
    VolumeDescriptor* l__Copy = reinterpret_cast<VolumeDescriptor*>(BlockAddress(m__ULONG__PvdBlock + 1));
    // The escape sequence marks the supplementary descriptor only: in the
    // primary one those bytes are unused and zero, and readers that look
    // for the first descriptor carrying it would take the 8.3 hierarchy for
    // the UCS-2 one.
    VolumeDescriptor* l__Svd = reinterpret_cast<VolumeDescriptor*>(BlockAddress(m__ULONG__PvdBlock + 2));
    // Starting from a copy carries over the fields both descriptors share; the lines below replace
    // the ones that differ.
    memcpy(l__Svd, l__Copy, UserBlockSize);
    l__Svd->type = k__TypeSupplementary;
    memcpy(l__Svd->escapeSequences, k__JolietEscape, sizeof(k__JolietEscape));
    memset(l__Svd->volumeIdentifier, 0, sizeof(l__Svd->volumeIdentifier));
    // The label at 190 of the primary descriptor, in UCS-2 when it has at
    // most 16 characters.
    CHAR l__Label[129] = {};
    // One byte more than the field, so that a label filling all 128 bytes still ends in a NUL for
    // strlen.
    memcpy(l__Label, l__Pvd->volumeSetIdentifier, 128);
    if (l__Label[0]) {
        WCHAR l__Wide[128] = {};
        const int l__Units = MultiByteToWideChar(CP_ACP, 0, l__Label, static_cast<int>(strlen(l__Label)), l__Wide, 128);
        // Sixteen characters fill the 32 bytes of the field. A longer label, or one that cannot be
        // converted, leaves the field zero instead of being cut.
        if (l__Units > 0 && l__Units <= 16)
            for (int i = 0; i < l__Units; ++i)
                sorvan::WriteBigEndian(&l__Svd->volumeIdentifier[2 * i], 2, static_cast<uint16_t>(l__Wide[i]));
    }
    // The exact bytes of one table, not its sectors: a reader stops after this many.
    l__Svd->pathTableSize.set(static_cast<uint32_t>(m__ULONGLONG__JolietPathTableBytes));
    l__Svd->lPathTable.set(m__ULONG__JolietLPathTableBlock);
    l__Svd->mPathTable.set(m__ULONG__JolietMPathTableBlock);
    PCSorvan_JolietFileTreeNode l__Root = AsJoliet(m__PCSorvan_FileTreeNode__Root);
    l__Svd->rootRecord.extent.set(l__Root->GetJolietExtent());
    // The root is given in whole sectors, its padding included: 2148 bytes of records are recorded
    // as 4096.
    l__Svd->rootRecord.dataLength.set(static_cast<uint32_t>(l__Root->GetJolietDirectorySectors() * UserBlockSize));

    // Ends the descriptor set, so it has to come right after the supplementary descriptor.
    // Clearing the block first removes whatever was there.
    VolumeDescriptor* l__Terminator = reinterpret_cast<VolumeDescriptor*>(BlockAddress(m__ULONG__PvdBlock + 3));
    memset(l__Terminator, 0, UserBlockSize);
    l__Terminator->type = k__TypeTerminator;
    memcpy(l__Terminator->standardIdentifier, "CD001", 5);
    l__Terminator->version = 1;
}
