#include "mastering/CSorvan_ISO9660FileTree.h"

#include <cstring>
#include <new>

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "core/CSorvan_ObjectRegister.h"
#include "mastering/ElToritoRecords.h"
#include "mastering/HierarchyWriter.h"
#include "mastering/Iso9660VolumeDescriptors.h"
#include "mastering/UniqueNames.h"
#include "scsi/UserBlockSize.h"

namespace {

using namespace sorvan::iso;

// Copies a text with its NUL into a zero field, only when it is shorter
// than the field; a longer text leaves the field zero. With full fields, a
// text as long as its field fills it (the NUL is not part of the field).
void PutText(uint8_t* p__Field, size_t p__Size, PCSTR p__PCSTR__Text, BOOLEAN p__BOOLEAN__FullFields)
{
    if (p__PCSTR__Text && strlen(p__PCSTR__Text) < p__Size)
        memcpy(p__Field, p__PCSTR__Text, strlen(p__PCSTR__Text) + 1);
    else if (p__PCSTR__Text && p__BOOLEAN__FullFields && strlen(p__PCSTR__Text) == p__Size)
        memcpy(p__Field, p__PCSTR__Text, p__Size);
}

} // namespace

CSorvan_ISO9660FileTree* CSorvan_ISO9660FileTree::FromLiveHandle(void* p__PVOID__Handle)
{
    return CSorvan_ObjectRegister::IsLive(p__PVOID__Handle, CSorvan_ObjectKind::FileTree) ? FromHandle(p__PVOID__Handle) : nullptr;
}

CSorvan_ISO9660FileTree* CSorvan_ISO9660FileTree::FromHandle(void* p__PVOID__Handle)
{
    if (!p__PVOID__Handle)
        return nullptr;
    return static_cast<CSorvan_ISO9660FileTree*>(static_cast<CSorvan_FileTree*>(static_cast<CSorvan_Object*>(p__PVOID__Handle)));
}

CSorvan_ISO9660FileTree::CSorvan_ISO9660FileTree(
    EventCallback p__EventCallback, ULONG p__ULONG__Context, BOOLEAN p__BOOLEAN__ContinueOnError, BOOLEAN p__BOOLEAN__LockFiles)
    : CSorvan_FileTree(p__EventCallback, p__ULONG__Context, p__BOOLEAN__ContinueOnError)
    , m__BOOLEAN__LockFiles(p__BOOLEAN__LockFiles)
{
}

CSorvan_ISO9660FileTree::~CSorvan_ISO9660FileTree()
{
    // The nodes first, with event 1 each as the CSorvan_FileTree base would
    // (its hooks, not these): a file node's path is the one its link keeps,
    // and the links an image took over go last.
    if (m__PCSorvan_FileTreeNode__Root)
        DestroySubtree(m__PCSorvan_FileTreeNode__Root);
    m__PCSorvan_FileTreeNode__Root = nullptr;
    // The file links an image took over follow its memory link.
    if (m__PCSorvan_MemoryFile__SystemStructures) {
        for (PCSorvan_File l__Link = m__PCSorvan_MemoryFile__SystemStructures->GetNext(); l__Link;) {
            PCSorvan_File l__Next = l__Link->GetNext();
            delete l__Link;
            l__Link = l__Next;
        }
    }
    delete m__PCSorvan_MemoryFile__SystemStructures;
    delete[] m__PUCHAR__SystemStructures;
}

PCSorvan_FileTreeNode CSorvan_ISO9660FileTree::NewFileTreeNodeItem(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName,
    PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time)
{
    return new (std::nothrow) CSorvan_ISO9660FileTreeNode(p__PCSTR__AbsolutePathAndFileName, p__PCSTR__LongFileName,
        p__PCSTR__ShortFileName, p__ULONG__Attributes, p__ULONGLONG__SizeInUCHARs, p__PCSorvan_FileTreeNode__Parent, p__FILETIME__Time,
        m__BOOLEAN__LockFiles, NodeOptions(), m__PFoundForNode);
}

void CSorvan_ISO9660FileTree::PlaceDirectoryRecord(ULONGLONG& p__ULONGLONG__Bytes, ULONGLONG p__ULONGLONG__RecordLength)
{
    const ULONGLONG l__Rest = p__ULONGLONG__Bytes % UserBlockSize;
    if (l__Rest + p__ULONGLONG__RecordLength > UserBlockSize)
        p__ULONGLONG__Bytes += UserBlockSize - l__Rest;
    p__ULONGLONG__Bytes += p__ULONGLONG__RecordLength;
}

ULONGLONG CSorvan_ISO9660FileTree::ComputeDirectoryBytes(PCSorvan_ISO9660FileTreeNode p__Directory, PCSorvan_FileTreeNode p__Excluded) const
{
    ULONGLONG l__Bytes = p__Directory->GetDotRecordsBytes();
    for (PCSorvan_FileTreeNode l__Kid = p__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
        if (l__Kid != p__Excluded) {
            PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid);
            l__Node->PlaceRecords(l__Bytes, l__Node->GetDirectoryRecordLength());
        }
    return l__Bytes;
}

void CSorvan_ISO9660FileTree::PropagatePower(PCSorvan_FileTreeNode p__Directory, LONGLONG p__LONGLONG__Delta)
{
    for (PCSorvan_FileTreeNode l__Node = p__Directory; l__Node; l__Node = l__Node->GetParent())
        static_cast<PCSorvan_ISO9660FileTreeNode>(l__Node)->GetIsoDirectory()->m__ULONGLONG__Power
            += static_cast<ULONGLONG>(p__LONGLONG__Delta);
}

void CSorvan_ISO9660FileTree::OnNodeCreated(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_FileTree::OnNodeCreated(p__PCSorvan_FileTreeNode__Node);
    PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(p__PCSorvan_FileTreeNode__Node);
    if (l__Node->IsDirectory()) {
        CSorvan_ISO9660FileTreeNode::IsoDirectoryPart* l__Part = l__Node->GetIsoDirectory();
        l__Part->m__ULONGLONG__Power = 0;
        for (PCSorvan_FileTreeNode l__Kid = l__Node->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
            l__Part->m__ULONGLONG__Power += static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid)->GetPower();
        l__Part->m__ULONGLONG__DirectoryBytes = ComputeDirectoryBytes(l__Node, nullptr);
        m__ULONGLONG__DirectorySectors += l__Node->GetDirectorySectors();
        m__ULONGLONG__PathTableBytes += l__Node->GetPathTableRecordLength();
        m__ULONGLONG__PathTableSectors = SectorsOf(m__ULONGLONG__PathTableBytes);
    } else {
        m__ULONGLONG__FileSectors += l__Node->GetNewFileSectors();
    }
    // The parent's power follows when the node is linked under it.
}

void CSorvan_ISO9660FileTree::OnNodeLinked(
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_FileTree::OnNodeLinked(p__PCSorvan_FileTreeNode__Parent, p__PCSorvan_FileTreeNode__Node);
    PCSorvan_ISO9660FileTreeNode l__Parent = static_cast<PCSorvan_ISO9660FileTreeNode>(p__PCSorvan_FileTreeNode__Parent);
    PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(p__PCSorvan_FileTreeNode__Node);
    const ULONGLONG l__OldSectors = l__Parent->GetDirectorySectors();
    // A node at the end of the list adds its record; one elsewhere (a
    // renamed kid keeps its place) makes the whole directory count again.
    if (l__Parent->GetLastKid() == l__Node)
        l__Node->PlaceRecords(l__Parent->GetIsoDirectory()->m__ULONGLONG__DirectoryBytes, l__Node->GetDirectoryRecordLength());
    else
        l__Parent->GetIsoDirectory()->m__ULONGLONG__DirectoryBytes = ComputeDirectoryBytes(l__Parent, nullptr);
    m__ULONGLONG__DirectorySectors += l__Parent->GetDirectorySectors() - l__OldSectors;
    PropagatePower(l__Parent, static_cast<LONGLONG>(l__Node->GetPower()));
}

void CSorvan_ISO9660FileTree::OnNodeDeleted(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_FileTree::OnNodeDeleted(p__PCSorvan_FileTreeNode__Node);
    PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(p__PCSorvan_FileTreeNode__Node);
    if (!l__Node->m__BOOLEAN__IsReported)
        return;
    if (l__Node->IsDirectory()) {
        m__ULONGLONG__DirectorySectors -= l__Node->GetDirectorySectors();
        m__ULONGLONG__PathTableBytes -= l__Node->GetPathTableRecordLength();
        m__ULONGLONG__PathTableSectors = SectorsOf(m__ULONGLONG__PathTableBytes);
    } else {
        m__ULONGLONG__FileSectors -= l__Node->GetNewFileSectors();
    }
    PCSorvan_ISO9660FileTreeNode l__Parent = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Node->GetParent());
    if (!l__Parent || l__Parent->m__BOOLEAN__IsBeingDeleted || !l__Parent->m__BOOLEAN__IsReported)
        return;
    // The parent counts again without this node's record; a record that no
    // longer needs a new sector moves back.
    const ULONGLONG l__OldSectors = l__Parent->GetDirectorySectors();
    l__Parent->GetIsoDirectory()->m__ULONGLONG__DirectoryBytes = ComputeDirectoryBytes(l__Parent, l__Node);
    m__ULONGLONG__DirectorySectors -= l__OldSectors - l__Parent->GetDirectorySectors();
    PropagatePower(l__Parent, -static_cast<LONGLONG>(l__Node->GetPower()));
}

ULONGLONG CSorvan_ISO9660FileTree::GetNodePower(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_CriticalSectionLock l__Lock(GetTreeLock());
    return p__PCSorvan_FileTreeNode__Node ? static_cast<PCSorvan_ISO9660FileTreeNode>(p__PCSorvan_FileTreeNode__Node)->GetPower() : 0;
}

ULONGLONG* CSorvan_ISO9660FileTree::GetPathTableSizeInUCHARs(ULONGLONG* p__PULONGLONG__Size)
{
    *p__PULONGLONG__Size = m__ULONGLONG__PathTableBytes;
    return p__PULONGLONG__Size;
}

ULONGLONG* CSorvan_ISO9660FileTree::GetPathTableSizeInSectors(ULONGLONG* p__PULONGLONG__Size)
{
    *p__PULONGLONG__Size = m__ULONGLONG__PathTableSectors;
    return p__PULONGLONG__Size;
}

ULONGLONG* CSorvan_ISO9660FileTree::GetDirectorySectors(ULONGLONG* p__PULONGLONG__Size)
{
    *p__PULONGLONG__Size = m__ULONGLONG__DirectorySectors;
    return p__PULONGLONG__Size;
}

void CSorvan_ISO9660FileTree::Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    CSorvan_CriticalSectionLock l__Lock(GetTreeLock());
    CSorvan_FileChain::Read(p__ULONGLONG__Count, p__PVOID__Buffer);
}

ULONGLONG* CSorvan_ISO9660FileTree::GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs)
{
    return CSorvan_FileChain::GetSizeInUCHARs(p__PULONGLONG__SizeInUCHARs);
}

void CSorvan_ISO9660FileTree::ResetLayout()
{
    m__ULONG__NextDirectoryBlock = m__ULONG__FirstDirectoryBlock;
    m__ULONG__NextFileBlock = m__ULONG__FirstFileBlock;
    m__USHORT__DirectoryCounter = 0;
}

std::vector<PCSorvan_ISO9660FileTreeNode> CSorvan_ISO9660FileTree::AllDirectories() const
{
    std::vector<PCSorvan_ISO9660FileTreeNode> l__Directories;
    if (m__PCSorvan_FileTreeNode__Root)
        l__Directories.push_back(static_cast<PCSorvan_ISO9660FileTreeNode>(m__PCSorvan_FileTreeNode__Root));
    for (size_t i = 0; i < l__Directories.size(); ++i)
        for (PCSorvan_FileTreeNode l__Kid = l__Directories[i]->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
            if (l__Kid->IsDirectory())
                l__Directories.push_back(static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid));
    return l__Directories;
}

void CSorvan_ISO9660FileTree::MakeIdentifiersUnique()
{
    auto l__Key = [](const std::string& p__Name) { return p__Name; };
    auto l__Numbered = [](const std::string& p__Name, unsigned long p__N) {
        // An 8.3 alias: six characters or fewer before the tail, three of
        // extension; at most 12, as the identifier field takes.
        return sorvan::names::NumberedName(p__Name, p__N, 8, 3, 12);
    };
    std::vector<PCSorvan_ISO9660FileTreeNode> l__Kids;
    std::vector<std::string> l__Names;
    for (PCSorvan_ISO9660FileTreeNode l__Directory : AllDirectories()) {
        l__Kids.clear();
        l__Names.clear();
        for (PCSorvan_FileTreeNode l__Kid = l__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling()) {
            PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid);
            CHAR l__Identifier[CSorvan_ISO9660FileTreeNode::k__IdentifierField];
            std::string l__Name(l__Node->GetIsoIdentifier(l__Identifier), l__Node->m__UCHAR__IsoIdentifierLength);
            if (!l__Node->IsDirectory() && l__Name.size() >= 2 && l__Name.compare(l__Name.size() - 2, 2, ";1") == 0)
                l__Name.resize(l__Name.size() - 2);
            l__Kids.push_back(l__Node);
            l__Names.push_back(std::move(l__Name));
        }
        const std::vector<size_t> l__Changed = sorvan::names::MakeUnique(l__Names, l__Key, l__Numbered);
        if (l__Changed.empty())
            continue;
        for (size_t i : l__Changed) {
            PCSorvan_ISO9660FileTreeNode l__Node = l__Kids[i];
            const ULONG l__OldPathRecord = l__Node->GetPathTableRecordLength();
            l__Node->SetIsoIdentifier(l__Node->IsDirectory() ? l__Names[i] : l__Names[i] + ";1");
            if (l__Node->IsDirectory() && l__Node->m__BOOLEAN__IsReported)
                m__ULONGLONG__PathTableBytes += l__Node->GetPathTableRecordLength() - static_cast<ULONGLONG>(l__OldPathRecord);
        }
        const ULONGLONG l__OldSectors = l__Directory->GetDirectorySectors();
        l__Directory->GetIsoDirectory()->m__ULONGLONG__DirectoryBytes = ComputeDirectoryBytes(l__Directory, nullptr);
        m__ULONGLONG__DirectorySectors += l__Directory->GetDirectorySectors() - l__OldSectors;
    }
    m__ULONGLONG__PathTableSectors = SectorsOf(m__ULONGLONG__PathTableBytes);
}

void CSorvan_ISO9660FileTree::BuildImage(ULONG p__ULONG__StartBlock, ULONG, BOOLEAN p__BOOLEAN__IsXA, PCSTR p__PCSTR__VolumeLabel,
    PCSTR p__PCSTR__Publisher, PCSTR p__PCSTR__Application, PCSTR p__PCSTR__SystemIdentifier, PCSTR p__PCSTR__CopyrightFile,
    PCSTR p__PCSTR__BibliographicFile, PCSTR p__PCSTR__CreationDate, PCSTR p__PCSTR__ModificationDate, PCSTR p__PCSTR__ExpirationDate,
    PCSTR p__PCSTR__EffectiveDate)
{
    CSorvan_CriticalSectionLock l__Lock(GetTreeLock());
    if (!m__PCSorvan_FileTreeNode__Root)
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "CSorvan_ISO9660FileTree::BuildImage(): m__PCSorvan_FileTreeNode__Root is NULL!!!");
    if (m__BOOLEAN__IsImageBuild)
        CSorvan_Exception::Throw(
            EN_INTERNAL_ERROR, 0, "CSorvan_ISO9660FileTree::BuildImage(): m__BOOLEAN__IsImageBuild is TRUE already!!!");
    m__ULONGLONG__BootSectors = 0;
    if (!m__BootEntries.empty())
        PrepareBoot();
    try {
        MakeIdentifiersUnique();
    } catch (const std::bad_alloc&) {
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): the name lists are NULL!!!");
    }

    // Rock Ridge records may need continuation areas: their room, in
    //    whole sectors after the ISO 9660 directories, is known before the
    //    layout (it depends on lengths alone).
    const BOOLEAN l__HasRock = m__UCHAR__RockRidge != 0;
    m__ULONGLONG__ContinuationSectors = 0;
    if (l__HasRock) {
        try {
            RockContext l__Dry(0);
            ReckonContinuationAreas(AllDirectories(), l__Dry);
            m__ULONGLONG__ContinuationSectors = l__Dry.m__Space.Blocks();
        } catch (const std::bad_alloc&) {
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): the Rock Ridge entries are NULL!!!");
        }
    }

    // 1. Where everything goes, in 64 bits so that an image beyond the
    //    32-bit block numbers is refused rather than wrapped.
    ULONGLONG l__A, l__B, l__C;
    GetReservedBytes(l__A, l__B, l__C);
    const ULONGLONG S = p__ULONG__StartBlock;
    const ULONGLONG l__FirstDirectory = S + l__A / UserBlockSize + 19 + 2 * m__ULONGLONG__PathTableSectors + l__B / UserBlockSize;
    const ULONGLONG l__FirstFile = l__FirstDirectory + m__ULONGLONG__DirectorySectors + m__ULONGLONG__ContinuationSectors
        + m__ULONGLONG__BootSectors + l__C / UserBlockSize;
    const ULONGLONG l__End = l__FirstFile + m__ULONGLONG__FileSectors;
    if (l__End > 0xFFFFFFFFULL || l__FirstFile - S > 0x7FFFFFFFULL / UserBlockSize)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_ISO9660FileTree::BuildImage(): the image would end at block %I64d, beyond the last block number %I64d!!!",
            static_cast<LONGLONG>(l__End), static_cast<LONGLONG>(0xFFFFFFFFULL));
    m__ULONG__Start = p__ULONG__StartBlock;
    m__ULONG__ReservedBeforePathTables = static_cast<ULONG>(l__A);
    m__ULONG__ReservedBetweenPathTablesAndDirectories = static_cast<ULONG>(l__B);
    m__ULONG__ReservedBetweenDirectoriesAndFiles = static_cast<ULONG>(l__C);
    m__ULONG__FirstDirectoryBlock = static_cast<ULONG>(l__FirstDirectory);
    m__ULONG__FirstFileBlock = static_cast<ULONG>(l__FirstFile);
    m__ULONG__LPathTableBlock = static_cast<ULONG>(S + l__A / UserBlockSize + 19);
    m__ULONG__MPathTableBlock = static_cast<ULONG>(m__ULONG__LPathTableBlock + m__ULONGLONG__PathTableSectors);
    m__ULONG__PvdBlock = p__ULONG__StartBlock + 16;
    ResetLayout();

    // 2. Extents, level by level: directories numbered and placed in level
    //    order, and within a level in depth-first order of the tree; files
    //    in the same order. The directories in number order are the queue of
    //    a breadth-first walk over the kids lists: all directories of a
    //    level come before those of the next, and the files a level's
    //    directories hold (the next level's files) get their extents as
    //    those directories have their turn.
    Layout l__Layout;
    try {
        l__Layout.m__Directories.push_back(static_cast<PCSorvan_ISO9660FileTreeNode>(m__PCSorvan_FileTreeNode__Root));
        for (size_t i = 0; i < l__Layout.m__Directories.size(); ++i) {
            PCSorvan_ISO9660FileTreeNode l__Directory = l__Layout.m__Directories[i];
            l__Directory->m__ULONG__Extent = m__ULONG__NextDirectoryBlock;
            m__ULONG__NextDirectoryBlock += static_cast<ULONG>(l__Directory->GetDirectorySectors());
            l__Directory->GetIsoDirectory()->m__USHORT__DirectoryNumber = ++m__USHORT__DirectoryCounter;
            for (PCSorvan_FileTreeNode l__Kid = l__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling()) {
                PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid);
                if (l__Node->IsDirectory()) {
                    if (l__Layout.m__Directories.size() >= 0xFFFF)
                        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                            "CSorvan_ISO9660FileTree::BuildImage(): more than %ld directories cannot be numbered in a path table!!!",
                            static_cast<LONG>(0xFFFF));
                    l__Layout.m__Directories.push_back(l__Node);
                } else if (!l__Node->IsImported()) {
                    l__Node->m__ULONG__Extent = m__ULONG__NextFileBlock;
                    m__ULONG__NextFileBlock += static_cast<ULONG>(l__Node->GetFileSectors());
                }
            }
        }
    } catch (const std::bad_alloc&) {
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): the layout lists are NULL!!!");
    }
    if (m__ULONG__NextDirectoryBlock != m__ULONG__FirstDirectoryBlock + m__ULONGLONG__DirectorySectors || m__ULONG__NextFileBlock != l__End)
        CSorvan_Exception::Throw(
            EN_INTERNAL_ERROR, 0, "CSorvan_ISO9660FileTree::BuildImage(): the laid out sizes do not match the tree's sums!!!");
    if (m__ULONGLONG__BootSectors) {
        m__ULONG__BootCatalogBlock
            = static_cast<ULONG>(l__FirstDirectory + m__ULONGLONG__DirectorySectors + m__ULONGLONG__ContinuationSectors);
        if (m__BootCatalogNode)
            m__BootCatalogNode->m__ULONG__Extent = m__ULONG__BootCatalogBlock;
    }
    LayoutSupplement(l__Layout);

    // 3. The system structures, zero-filled.
    const size_t l__Size = static_cast<size_t>(l__FirstFile - S) * UserBlockSize;
    std::unique_ptr<UCHAR[]> l__Buffer(new (std::nothrow) UCHAR[l__Size]);
    if (!l__Buffer)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): m__PUCHAR__SystemStructures is NULL!!!");
    std::unique_ptr<CSorvan_MemoryFile> l__Memory(new (std::nothrow) CSorvan_MemoryFile(l__Buffer.get(), l__Size));
    if (!l__Memory)
        CSorvan_Exception::Throw(
            EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): m__PCSorvan_MemoryFile__SystemStructures is NULL!!!");
    memset(l__Buffer.get(), 0, l__Size);
    m__PUCHAR__SystemStructures = l__Buffer.get();
    m__ULONG__SystemStructuresSize = static_cast<ULONG>(l__Size);

    try {
        // 4. Path tables and directories, then the descriptors.
        if (l__HasRock) {
            std::unique_ptr<RockContext> l__Rock(
                new (std::nothrow) RockContext(static_cast<ULONG>(l__FirstDirectory + m__ULONGLONG__DirectorySectors)));
            if (!l__Rock)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): the Rock Ridge entries are NULL!!!");
            l__Rock->m__Buffer = l__Buffer.get();
            l__Rock->m__Size = l__Size;
            l__Rock->m__ULONG__Start = m__ULONG__Start;
            l__Rock->m__ULONG__NextSerial = static_cast<ULONG>(l__End) + 1;
            try {
                WriteHierarchy<IsoView>(l__Buffer.get(), l__Size, m__ULONG__Start, m__ULONG__LPathTableBlock, m__ULONG__MPathTableBlock,
                    m__ULONGLONG__PathTableSectors, l__Layout.m__Directories, l__Rock.get());
            } catch (const std::bad_alloc&) {
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): the Rock Ridge entries are NULL!!!");
            }
            if (l__Rock->m__Space.Blocks() > m__ULONGLONG__ContinuationSectors)
                CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0,
                    "CSorvan_ISO9660FileTree::BuildImage(): the continuation areas took %ld sectors instead of %ld!!!",
                    static_cast<LONG>(l__Rock->m__Space.Blocks()), static_cast<LONG>(m__ULONGLONG__ContinuationSectors));
        } else {
            WriteHierarchy<IsoView>(l__Buffer.get(), l__Size, m__ULONG__Start, m__ULONG__LPathTableBlock, m__ULONG__MPathTableBlock,
                m__ULONGLONG__PathTableSectors, l__Layout.m__Directories);
        }

        VolumeDescriptor* l__Pvd = reinterpret_cast<VolumeDescriptor*>(BlockAddress(m__ULONG__PvdBlock));
        auto l__Put = [this](uint8_t* p__Field, size_t p__Size, PCSTR p__PCSTR__Text) {
            PutText(p__Field, p__Size, p__PCSTR__Text, m__BOOLEAN__FullFieldTexts);
        };
        l__Pvd->type = k__TypePrimary;
        memcpy(l__Pvd->standardIdentifier, "CD001", 5);
        l__Pvd->version = 1;
        l__Put(l__Pvd->systemIdentifier, sizeof(l__Pvd->systemIdentifier), p__PCSTR__SystemIdentifier);
        l__Put(l__Pvd->volumeIdentifier, sizeof(l__Pvd->volumeIdentifier), p__PCSTR__VolumeLabel);
        l__Pvd->volumeSpaceSize.set(static_cast<uint32_t>(l__End));
        l__Pvd->volumeSetSize.set(1);
        l__Pvd->volumeSequenceNumber.set(1);
        l__Pvd->logicalBlockSize.set(UserBlockSize);
        l__Pvd->pathTableSize.set(static_cast<uint32_t>(m__ULONGLONG__PathTableBytes));
        l__Pvd->lPathTable.set(m__ULONG__LPathTableBlock);
        l__Pvd->mPathTable.set(m__ULONG__MPathTableBlock);
        PCSorvan_ISO9660FileTreeNode l__Root = static_cast<PCSorvan_ISO9660FileTreeNode>(m__PCSorvan_FileTreeNode__Root);
        // The root record carries the build time as local time with its
        // offset from Greenwich.
        SYSTEMTIME l__Now;
        GetSystemTime(&l__Now);
        FILETIME l__Utc = {}, l__Local = {};
        SYSTEMTIME l__LocalTime = {};
        if (SystemTimeToFileTime(&l__Now, &l__Utc) && FileTimeToLocalFileTime(&l__Utc, &l__Local))
            FileTimeToSystemTime(&l__Local, &l__LocalTime);
        UCHAR l__BuildDate[7];
        MakeRecordingDate(l__LocalTime, l__BuildDate);
        static const UCHAR k__RootIdentifier[1] = { 0 };
        CSorvan_ByteCursor l__RootCursor(reinterpret_cast<PUCHAR>(&l__Pvd->rootRecord), 34);
        WriteDirectoryRecord(l__RootCursor, l__Root->m__ULONG__Extent, static_cast<ULONG>(l__Root->GetDirectorySectors() * UserBlockSize),
            l__BuildDate, k__FlagDirectory, k__RootIdentifier, 1);
        l__Put(l__Pvd->volumeSetIdentifier, sizeof(l__Pvd->volumeSetIdentifier), p__PCSTR__VolumeLabel);
        l__Put(l__Pvd->publisherIdentifier, sizeof(l__Pvd->publisherIdentifier), p__PCSTR__Publisher);
        l__Put(l__Pvd->preparerIdentifier, sizeof(l__Pvd->preparerIdentifier), p__PCSTR__Publisher);
        l__Put(l__Pvd->applicationIdentifier, sizeof(l__Pvd->applicationIdentifier), p__PCSTR__Application);
        l__Put(l__Pvd->copyrightFile, sizeof(l__Pvd->copyrightFile), p__PCSTR__CopyrightFile);
        l__Put(l__Pvd->bibliographicFile, sizeof(l__Pvd->bibliographicFile), p__PCSTR__BibliographicFile);
        l__Put(l__Pvd->creationDate, sizeof(l__Pvd->creationDate), p__PCSTR__CreationDate);
        l__Put(l__Pvd->modificationDate, sizeof(l__Pvd->modificationDate), p__PCSTR__ModificationDate);
        l__Put(l__Pvd->expirationDate, sizeof(l__Pvd->expirationDate), p__PCSTR__ExpirationDate);
        l__Put(l__Pvd->effectiveDate, sizeof(l__Pvd->effectiveDate), p__PCSTR__EffectiveDate);
        l__Pvd->fileStructureVersion = 1;
        if (p__BOOLEAN__IsXA == 1)
            memcpy(reinterpret_cast<PUCHAR>(l__Pvd) + k__XaMarkOffset, "CD-XA001", 8);
        memcpy(BlockAddress(m__ULONG__PvdBlock + 1), l__Pvd, UserBlockSize);
        VolumeDescriptor* l__Terminator = reinterpret_cast<VolumeDescriptor*>(BlockAddress(m__ULONG__PvdBlock + 2));
        l__Terminator->type = k__TypeTerminator;
        memcpy(l__Terminator->standardIdentifier, "CD001", 5);
        l__Terminator->version = 1;

        WriteSupplement(l__Layout);
        if (m__ULONGLONG__BootSectors)
            WriteBoot();
    } catch (CSorvan_Exception*) {
        m__PUCHAR__SystemStructures = nullptr;
        m__ULONG__SystemStructuresSize = 0;
        throw;
    }

    // The links over the patched boot images, made before the chain
    // changes so that a full heap leaves it as it was.
    std::vector<std::unique_ptr<CSorvan_MemoryFile>> l__Copies(m__BootEntries.size());
    for (size_t i = 0; i < m__BootEntries.size(); ++i)
        if (m__BootEntries[i].m__Copy) {
            l__Copies[i].reset(new (std::nothrow)
                    CSorvan_MemoryFile(m__BootEntries[i].m__Copy.get(), m__BootEntries[i].m__Node->GetFileSectors() * UserBlockSize));
            if (!l__Copies[i]) {
                m__PUCHAR__SystemStructures = nullptr;
                m__ULONG__SystemStructuresSize = 0;
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): the boot image link is NULL!!!");
            }
        }
    m__BootCatalogNode = nullptr;

    // 5. Only now, with everything written, the chain becomes the image:
    //    the system structures, then every file in allocation order. A
    //    build that failed above left the chain empty for the next attempt.
    //    The files, as their extents were given: by directory in number
    //    order, in the order of its kids.
    for (PCSorvan_ISO9660FileTreeNode l__Directory : l__Layout.m__Directories)
        for (PCSorvan_FileTreeNode l__Kid = l__Directory->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
            if (!l__Kid->IsDirectory() && !static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid)->IsImported())
                if (PCSorvan_DiskFile l__File = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid)->HandOverDiskFile()) {
                    // A boot image with its information table is read from
                    // its patched copy.
                    PCSorvan_File l__Link = l__File;
                    for (size_t i = 0; i < m__BootEntries.size() && l__Link == l__File; ++i)
                        if (m__BootEntries[i].m__Node == l__Kid && l__Copies[i]) {
                            l__Link = l__Copies[i].release();
                            delete l__File;
                        }
                    AddChainTail(l__Link);
                }
    m__PUCHAR__SystemStructures = l__Buffer.release();
    m__PCSorvan_MemoryFile__SystemStructures = l__Memory.release();
    AddChainHead(m__PCSorvan_MemoryFile__SystemStructures);
    m__BOOLEAN__IsImageBuild = TRUE;
}

BOOLEAN CSorvan_ISO9660FileTree::AddBootEntry(
    UCHAR p__UCHAR__Platform, PCSTR p__PCSTR__ImagePath, ULONG p__ULONG__LoadSectors, BOOLEAN p__BOOLEAN__InfoTable)
{
    CSorvan_CriticalSectionLock l__Lock(GetTreeLock());
    if ((p__UCHAR__Platform != sorvan::eltorito::k__PlatformX86 && p__UCHAR__Platform != sorvan::eltorito::k__PlatformEfi)
        || !p__PCSTR__ImagePath || !*p__PCSTR__ImagePath || m__BootEntries.size() >= k__MaximumBootEntries
        || p__ULONG__LoadSectors > 0xFFFF)
        return FALSE;
    BootEntry l__Entry;
    l__Entry.m__UCHAR__Platform = p__UCHAR__Platform;
    l__Entry.m__ImagePath = p__PCSTR__ImagePath;
    l__Entry.m__ULONG__LoadSectors = p__ULONG__LoadSectors;
    l__Entry.m__BOOLEAN__InfoTable = p__BOOLEAN__InfoTable;
    m__BootEntries.push_back(std::move(l__Entry));
    return TRUE;
}

PCSorvan_FileTreeNode CSorvan_ISO9660FileTree::FindImageNode(const std::string& p__Path) const
{
    PCSorvan_FileTreeNode l__Node = m__PCSorvan_FileTreeNode__Root;
    size_t l__At = 0;
    while (l__Node && l__At < p__Path.size()) {
        const size_t l__Slash = p__Path.find('/', l__At);
        const std::string l__Name = p__Path.substr(l__At, l__Slash == std::string::npos ? std::string::npos : l__Slash - l__At);
        l__At = l__Slash == std::string::npos ? p__Path.size() : l__Slash + 1;
        if (l__Name.empty() || l__Name == ".")
            continue;
        PCSorvan_FileTreeNode l__Kid = l__Node->GetFirstKid();
        while (l__Kid && l__Name != l__Kid->GetLongFileName())
            l__Kid = l__Kid->GetNextSibling();
        l__Node = l__Kid;
    }
    return l__Node;
}

namespace {

// An 8.3 name of d-characters for a name the image makes.
std::string ShortNameOf(const std::string& p__Name)
{
    auto l__Part = [](const std::string& p__Text, size_t p__Length) {
        std::string l__Out;
        for (char c : p__Text.substr(0, p__Length))
            l__Out
                += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_');
        return l__Out;
    };
    const size_t l__Dot = p__Name.rfind('.');
    if (l__Dot == std::string::npos || l__Dot == 0)
        return l__Part(p__Name, 8);
    return l__Part(p__Name.substr(0, l__Dot), 8) + "." + l__Part(p__Name.substr(l__Dot + 1), 3);
}

} // namespace

void CSorvan_ISO9660FileTree::PrepareBoot()
{
    for (BootEntry& l__Entry : m__BootEntries) {
        PCSorvan_FileTreeNode l__Node = FindImageNode(l__Entry.m__ImagePath);
        if (!l__Node || l__Node->IsDirectory() || l__Node->IsSymbolicLink() || l__Node->IsSpecialFile())
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_ISO9660FileTree::BuildImage(): the boot image '%s' is not a file of the image!!!", l__Entry.m__ImagePath.c_str());
        l__Entry.m__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Node);
        if (l__Entry.m__BOOLEAN__InfoTable
            && (!l__Entry.m__Node->HasContents() || l__Node->m__ULONGLONG__SizeInUCHARs > 32 * 1024 * 1024
                || l__Node->m__ULONGLONG__SizeInUCHARs < 64))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_ISO9660FileTree::BuildImage(): the boot image '%s' of %I64d UCHARs cannot take a boot information table!!!",
                l__Entry.m__ImagePath.c_str(), static_cast<LONGLONG>(l__Node->m__ULONGLONG__SizeInUCHARs));
    }
    m__ULONGLONG__BootSectors = 1;
    m__BootCatalogNode = nullptr;
    if (m__BootCatalogPath.empty()) {
        // Still one node of the image: a catalogue of no directory record.
        return;
    }
    // The catalogue's file and the directories it is in, made by the image;
    // one left by an earlier attempt is taken again.
    PCSorvan_FileTreeNode l__Parent = m__PCSorvan_FileTreeNode__Root;
    size_t l__At = 0;
    while (true) {
        while (l__At < m__BootCatalogPath.size() && m__BootCatalogPath[l__At] == '/')
            ++l__At;
        const size_t l__Slash = m__BootCatalogPath.find('/', l__At);
        const std::string l__Name = m__BootCatalogPath.substr(l__At, l__Slash == std::string::npos ? std::string::npos : l__Slash - l__At);
        if (l__Name.empty() || l__Name == "." || l__Name == ".." || l__Name.size() >= CSorvan_FileTreeNode::k__NameField)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_ISO9660FileTree::BuildImage(): '%s' cannot be the path of the boot catalog!!!", m__BootCatalogPath.c_str());
        PCSorvan_FileTreeNode l__Kid = l__Parent->GetFirstKid();
        while (l__Kid && l__Name != l__Kid->GetLongFileName())
            l__Kid = l__Kid->GetNextSibling();
        const BOOLEAN l__Last = l__Slash == std::string::npos;
        if (l__Last) {
            if (l__Kid && !(l__Kid->IsLibraryDirectory() && !l__Kid->IsDirectory() && l__Kid->m__ULONGLONG__SizeInUCHARs == 2048))
                CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                    "CSorvan_ISO9660FileTree::BuildImage(): the image holds '%s' already; the boot catalog cannot take its place!!!",
                    m__BootCatalogPath.c_str());
            if (!l__Kid)
                l__Kid = AddImageEntry(
                    l__Parent, l__Name.c_str(), ShortNameOf(l__Name).c_str(), FILE_ATTRIBUTE_NORMAL, 2048, CurrentFileTime());
            m__BootCatalogNode = static_cast<PCSorvan_ISO9660FileTreeNode>(l__Kid);
            return;
        }
        if (l__Kid && !l__Kid->IsDirectory())
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_ISO9660FileTree::BuildImage(): '%s' is not a directory for the boot catalog!!!", l__Name.c_str());
        if (!l__Kid)
            l__Kid = AddImageEntry(l__Parent, l__Name.c_str(), ShortNameOf(l__Name).c_str(), k__DirectoryAttribute, 0, CurrentFileTime());
        l__Parent = l__Kid;
        l__At = l__Slash + 1;
    }
}

void CSorvan_ISO9660FileTree::WriteBoot()
{
    using namespace sorvan::eltorito;
    // The boot record takes block 17, the primary descriptor's copy.
    BootRecord* l__Record = reinterpret_cast<BootRecord*>(BlockAddress(m__ULONG__Start + k__BootRecordBlock));
    memset(l__Record, 0, sizeof(*l__Record));
    l__Record->type = 0;
    memcpy(l__Record->standardIdentifier, "CD001", 5);
    l__Record->version = 1;
    memcpy(l__Record->bootSystem, k__BootSystem, sizeof(k__BootSystem) - 1);
    l__Record->catalogBlock.set(m__ULONG__BootCatalogBlock);

    PUCHAR l__Catalog = BlockAddress(m__ULONG__BootCatalogBlock);
    memset(l__Catalog, 0, UserBlockSize);
    ValidationEntry* l__Validation = reinterpret_cast<ValidationEntry*>(l__Catalog);
    l__Validation->headerId = 1;
    l__Validation->platform = m__BootEntries.front().m__UCHAR__Platform;
    l__Validation->key[0] = 0x55;
    l__Validation->key[1] = 0xAA;
    uint16_t l__Sum = 0;
    for (size_t i = 0; i < sizeof(ValidationEntry); i += 2)
        l__Sum = static_cast<uint16_t>(l__Sum + (l__Catalog[i] | l__Catalog[i + 1] << 8));
    l__Validation->checksum.set(static_cast<uint16_t>(0x10000 - l__Sum));

    size_t l__At = sizeof(ValidationEntry);
    for (size_t i = 0; i < m__BootEntries.size(); ++i) {
        BootEntry& l__Entry = m__BootEntries[i];
        if (i > 0) {
            SectionHeader* l__Header = reinterpret_cast<SectionHeader*>(l__Catalog + l__At);
            l__Header->indicator = i + 1 == m__BootEntries.size() ? k__LastSection : k__MoreSections;
            l__Header->platform = l__Entry.m__UCHAR__Platform;
            l__Header->entries.set(1);
            l__At += sizeof(SectionHeader);
        }
        const ULONGLONG l__Size = l__Entry.m__Node->m__ULONGLONG__SizeInUCHARs;
        ULONG l__Sectors = l__Entry.m__ULONG__LoadSectors;
        if (!l__Sectors)
            l__Sectors = l__Entry.m__UCHAR__Platform == k__PlatformX86
                ? 4
                : static_cast<ULONG>(std::min<ULONGLONG>((l__Size + 511) / 512, 0xFFFF));
        sorvan::eltorito::BootEntry* l__Boot = reinterpret_cast<sorvan::eltorito::BootEntry*>(l__Catalog + l__At);
        l__Boot->indicator = k__Bootable;
        l__Boot->media = 0;
        l__Boot->sectorCount.set(static_cast<uint16_t>(l__Sectors));
        l__Boot->loadBlock.set(l__Entry.m__Node->m__ULONG__Extent);
        l__At += sizeof(sorvan::eltorito::BootEntry);

        // The image as recorded, with the table isolinux reads: where the
        // volume and the image are, and a checksum of the image past it.
        l__Entry.m__Copy.reset();
        if (!l__Entry.m__BOOLEAN__InfoTable)
            continue;
        const size_t l__Bytes = static_cast<size_t>(l__Entry.m__Node->GetFileSectors() * UserBlockSize);
        std::unique_ptr<UCHAR[]> l__Copy(new (std::nothrow) UCHAR[l__Bytes]);
        if (!l__Copy)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTree::BuildImage(): the copy of the boot image is NULL!!!");
        PCSorvan_DiskFile l__File = l__Entry.m__Node->m__PCSorvan_DiskFile;
        LONG l__Budget = 1;
        l__File->SeekToBeginUnsafe(&l__Budget);
        l__File->Read(l__Bytes, l__Copy.get());
        l__Budget = 1;
        l__File->SeekToBeginUnsafe(&l__Budget);
        uint32_t l__Checksum = 0;
        for (size_t o = 64; o < l__Size; o += 4) {
            uint32_t l__Word = 0;
            for (size_t b = 0; b < 4 && o + b < l__Size; ++b)
                l__Word |= static_cast<uint32_t>(l__Copy[o + b]) << (8 * b);
            l__Checksum += l__Word;
        }
        BootInfoTable* l__Table = reinterpret_cast<BootInfoTable*>(l__Copy.get() + k__BootInfoTableOffset);
        memset(l__Table, 0, sizeof(*l__Table));
        l__Table->pvdBlock.set(m__ULONG__PvdBlock);
        l__Table->fileBlock.set(l__Entry.m__Node->m__ULONG__Extent);
        l__Table->fileLength.set(static_cast<uint32_t>(l__Size));
        l__Table->checksum.set(l__Checksum);
        l__Entry.m__Copy = std::move(l__Copy);
    }
}
