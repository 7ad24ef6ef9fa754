// The ISO 9660 / Joliet file tree exports (ordinals 2000 to 2018): create a
// tree, fill and edit it, build its image once and read the image. Trees
// reach the caller as the address of their CSorvan_Object base, which
// Sorvan_Destroy releases.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_ObjectRegister.h"
#include "core/ExportBoundary.h"
#include "mastering/CSorvan_ISO9660JolietFileTree.h"
#include "platform/DebugOutput.h"
#include "platform/LastError.h"
#include "sorvan.h"

namespace {

// Runs export work with a full heap inside the library's failure model:
// what the standard containers cannot allocate becomes EN_OUT_OF_MEMORY
// instead of an exception the caller cannot catch.
template <typename Work> void Guarded(PCSTR p__PCSTR__Export, Work&& p__Work)
{
    try {
        p__Work();
    } catch (const std::bad_alloc&) {
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "Sorvan.dll:%s(): out of memory!!!", p__PCSTR__Export);
    }
}

sorvan::ErrorReturn TreeErrors(char* p__PCHAR__Text, int32_t p__LONG__Length, int32_t* p__PLONG__OsError)
{
    return sorvan::ErrorReturn { p__PCHAR__Text, p__LONG__Length, p__PLONG__OsError, nullptr };
}

// Only a live tree of the caller's is used: a destroyed tree, a device
// handle, a node or any other value is not.
PCSorvan_ISO9660FileTree Tree(void* p__PVOID__Tree) { return CSorvan_ISO9660FileTree::FromLiveHandle(p__PVOID__Tree); }

PCSorvan_ISO9660FileTree CheckedTree(void* p__PVOID__Tree, PCSTR p__PCSTR__Export)
{
    if (!p__PVOID__Tree)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): tree is NULL!!!", p__PCSTR__Export);
    PCSorvan_ISO9660FileTree l__Tree = Tree(p__PVOID__Tree);
    if (!l__Tree)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): tree is not a live file tree!!!", p__PCSTR__Export);
    return l__Tree;
}

PCSorvan_FileTreeNode Node(void* p__PVOID__Node)
{
    return static_cast<PCSorvan_FileTreeNode>(static_cast<CSorvan_Object*>(p__PVOID__Node));
}
void* Handle(PCSorvan_FileTreeNode p__Node) { return static_cast<CSorvan_Object*>(p__Node); }

void DebugLine(PCSTR p__PCSTR__Text)
{
    CHAR l__Buffer[4096];
    memset(l__Buffer, 0, sizeof(l__Buffer));
    snprintf(l__Buffer, sizeof(l__Buffer), "%s", p__PCSTR__Text);
    OutputDebugStringA(l__Buffer);
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Create(void** tree, char* errorText, int32_t errorTextLength, int32_t* osError,
    EventCallback callback, uint32_t context, uint8_t continueOnError, uint8_t lockFiles, int32_t joliet)
{
    PCSorvan_ISO9660FileTree l__Tree = nullptr;
    const LONG l__Status = sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        // Without a place for the tree it could only leak: none is made.
        sorvan::RequireOutput(tree, "Sorvan_ISO9660JolietFileTree_Create", "tree");
        if (joliet)
            l__Tree = new (std::nothrow) CSorvan_ISO9660JolietFileTree(callback, context, continueOnError, lockFiles);
        else
            l__Tree = new (std::nothrow) CSorvan_ISO9660FileTree(callback, context, continueOnError, lockFiles);
        if (!l__Tree)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Create(): new failed!!!");
        // Only a registered tree is given out: the exports accept no other.
        if (!CSorvan_ObjectRegister::Add(l__Tree->ToHandle(), CSorvan_ObjectKind::FileTree)) {
            delete l__Tree;
            l__Tree = nullptr;
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Create(): new failed!!!");
        }
    });
    if (tree)
        *tree = l__Tree ? l__Tree->ToHandle() : nullptr;
    return l__Status;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Add(void* tree, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* absolutePath, const char* newName, int32_t dateSelector, void** parent)
{
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        Guarded("Sorvan_ISO9660JolietFileTree_Add", [&] {
            PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_Add");
            PCSorvan_FileTreeNode l__Parent = parent ? Node(*parent) : nullptr;
            if (!absolutePath) {
                l__Tree->CreateFromRoot(nullptr, newName, dateSelector, &l__Parent);
                return;
            }
            const size_t l__Length = strlen(absolutePath);
            if (l__Tree->GetLongPaths()) {
                // As below, without the 260-byte buffer.
                size_t l__End = l__Length;
                if (l__End && absolutePath[l__End - 1] == '/')
                    --l__End;
                if (!l__End) {
                    DebugLine("Sorvan.dll:Sorvan_ISO9660JolietFileTree_Add(): Added backslash...\n");
                    l__Tree->CreateFromRoot("/", newName, dateSelector, &l__Parent);
                    return;
                }
                const std::string l__Long(absolutePath, l__End);
                l__Tree->CreateFromRoot(l__Long.c_str(), newName, dateSelector, &l__Parent);
                return;
            }
            if (l__Length >= MAX_PATH)
                CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                    "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Add(): strlen( '%s' ) == %ld exceeds (>=) %ld!!!", absolutePath,
                    static_cast<LONG>(l__Length), static_cast<LONG>(MAX_PATH));
            CHAR l__Path[MAX_PATH];
            memset(l__Path, 0, sizeof(l__Path));
            memcpy(l__Path, absolutePath, l__Length);
            size_t l__End = l__Length;
            if (l__End && l__Path[l__End - 1] == '/')
                l__Path[--l__End] = 0;
            // Only the root of the file system remains empty: it gets its
            // separator back and, never found as an item, gives its entries.
            if (!l__End) {
                l__Path[0] = '/';
                DebugLine("Sorvan.dll:Sorvan_ISO9660JolietFileTree_Add(): Added backslash...\n");
            }
            l__Tree->CreateFromRoot(l__Path, newName, dateSelector, &l__Parent);
        });
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetLevel(void* tree)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    return l__Tree ? l__Tree->GetMaxLevel() : 0;
}

SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetRoot(void* tree)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    return l__Tree && l__Tree->GetRoot() ? Handle(l__Tree->GetRoot()) : nullptr;
}

SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetFirstKid(void* tree, void* node)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    if (!l__Tree || !node)
        return nullptr;
    PCSorvan_FileTreeNode l__Kid = l__Tree->GetFirstKid(Node(node));
    return l__Kid ? Handle(l__Kid) : nullptr;
}

SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetNextKid(void* tree, void* parent, void* kid)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    if (!l__Tree || !parent)
        return nullptr;
    PCSorvan_FileTreeNode l__Kid = l__Tree->GetNextKid(Node(parent), kid ? Node(kid) : nullptr);
    return l__Kid ? Handle(l__Kid) : nullptr;
}

SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetParent(void* tree, void* node)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    if (!l__Tree || !node)
        return nullptr;
    PCSorvan_FileTreeNode l__Parent = l__Tree->GetParent(Node(node));
    return l__Parent ? Handle(l__Parent) : nullptr;
}

SORVAN_API uint32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetAttributes(void* tree, void* node)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    return l__Tree && node ? l__Tree->GetAttributes(Node(node)) : 0;
}

SORVAN_API uint32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetNodePowerInUCHARs(void* tree, void* node, uint32_t* high)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    const ULONGLONG l__Power = l__Tree && node ? l__Tree->GetNodePower(Node(node)) : 0;
    if (high)
        *high = static_cast<uint32_t>(l__Power >> 32);
    return static_cast<uint32_t>(l__Power);
}

SORVAN_API void SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetNames(
    void* tree, void* node, char* absolutePath, char* longName, char* shortName)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    if (!l__Tree || !node || !absolutePath || !longName || !shortName)
        return;
    CSorvan_CriticalSectionLock l__Lock(l__Tree->GetTreeLock());
    l__Tree->GetNames(Node(node), absolutePath, longName, shortName);
    if (absolutePath[0] == ':')
        absolutePath[0] = 0;
}

SORVAN_API uint8_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetNames(
    void* tree, void* node, const char* absolutePath, const char* longName, const char* shortName)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    if (!l__Tree || !node)
        return FALSE;
    // This export reports no status: a rename that cannot be done (a full
    // heap) is refused, and no failure leaves the library.
    try {
        return l__Tree->SetNames(Node(node), absolutePath, longName, shortName);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
    } catch (const std::bad_alloc&) {
    }
    return FALSE;
}

SORVAN_API uint8_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Remove(void* tree, void** node)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    if (!l__Tree || !node || !*node)
        return FALSE;
    PCSorvan_FileTreeNode l__Node = Node(*node);
    const BOOLEAN l__Result = l__Tree->Remove(&l__Node);
    *node = nullptr;
    return l__Result;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_BuildImageEx(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, int32_t startBlock, uint32_t ignored, uint8_t isXA, const char* volumeLabel, const char* publisher,
    const char* application, const char* systemIdentifier, const char* copyrightFile, const char* bibliographicFile,
    const char* creationDate, const char* modificationDate, const char* expirationDate, const char* effectiveDate)
{
    auto l__Text = [](const char* p) { return p ? p : ""; };
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        Guarded("Sorvan_ISO9660JolietFileTree_BuildImage", [&] {
            PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_BuildImage");
            l__Tree->BuildImage(static_cast<ULONG>(startBlock), ignored, isXA, l__Text(volumeLabel), l__Text(publisher),
                l__Text(application), l__Text(systemIdentifier), l__Text(copyrightFile), l__Text(bibliographicFile), l__Text(creationDate),
                l__Text(modificationDate), l__Text(expirationDate), l__Text(effectiveDate));
            l__Tree->SeekToBegin();
        });
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_BuildImage(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, int32_t startBlock, uint32_t ignored, uint8_t isXA, const char* volumeLabel, const char* publisher,
    const char* application)
{
    return Sorvan_ISO9660JolietFileTree_BuildImageEx(tree, errorText, errorTextLength, osError, startBlock, ignored, isXA, volumeLabel,
        publisher, application, "", "", "", "", "", "", "");
}

SORVAN_API uint32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(void* tree, uint32_t* high)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    ULONGLONG l__Size = 0;
    if (l__Tree)
        l__Tree->GetSizeInUCHARs(&l__Size);
    if (high)
        *high = static_cast<uint32_t>(l__Size >> 32);
    return static_cast<uint32_t>(l__Size);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Read(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, int32_t count, void* buffer)
{
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_Read");
        if (count < 0)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Read(): count == %ld is negative!!!",
                static_cast<LONG>(count));
        if (count > 0 && !buffer)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Read(): buffer is NULL!!!");
        l__Tree->Read(static_cast<ULONGLONG>(count), buffer);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SeekToBegin(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError)
{
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_SeekToBegin");
        CSorvan_CriticalSectionLock l__Lock(l__Tree->GetTreeLock());
        l__Tree->SeekToBegin();
    });
}

SORVAN_API void SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Cancel(void* tree)
{
    // The pin keeps a concurrent Sorvan_Destroy from releasing the tree
    // until the flag is set; it takes no lock.
    CSorvan_ObjectRegister::Pin l__Pin(tree, CSorvan_ObjectKind::FileTree);
    if (l__Pin)
        CSorvan_ISO9660FileTree::FromHandle(tree)->Cancel();
}

SORVAN_API void SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetFollowLinks(void* tree, uint8_t followLinks)
{
    if (PCSorvan_ISO9660FileTree l__Tree = Tree(tree)) {
        CSorvan_CriticalSectionLock l__Lock(l__Tree->GetTreeLock());
        l__Tree->SetFollowLinks(followLinks ? TRUE : FALSE);
    }
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetSourceDirectory(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, const char* absolutePath)
{
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_SetSourceDirectory");
        if (!l__Tree->SetSourceDirectory(absolutePath)) {
            const DWORD l__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
                "Sorvan.dll:Sorvan_ISO9660JolietFileTree_SetSourceDirectory(): '%s' cannot be found, status %ld!!!", absolutePath,
                static_cast<LONG>(l__Error));
        }
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetImageOption(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, int32_t option, int32_t value)
{
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_SetImageOption");
        CSorvan_CriticalSectionLock l__Lock(l__Tree->GetTreeLock());
        if (l__Tree->GetRoot())
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_SetImageOption(): the tree has nodes already!!!");
        if (!l__Tree->SetImageOption(option, value))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "Sorvan.dll:Sorvan_ISO9660JolietFileTree_SetImageOption(): option %ld cannot be %ld!!!", static_cast<LONG>(option),
                static_cast<LONG>(value));
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_AddBootEntry(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, int32_t platform, const char* imagePath, int32_t loadSectors, uint8_t bootInfoTable)
{
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        Guarded("Sorvan_ISO9660JolietFileTree_AddBootEntry", [&] {
            PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_AddBootEntry");
            if (platform < 0 || platform > 0xFF || loadSectors < 0
                || !l__Tree->AddBootEntry(
                    static_cast<UCHAR>(platform), imagePath, static_cast<ULONG>(loadSectors), bootInfoTable ? TRUE : FALSE))
                CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                    "Sorvan.dll:Sorvan_ISO9660JolietFileTree_AddBootEntry(): platform %ld, image '%s', %ld sectors cannot be a boot "
                    "entry!!!",
                    static_cast<LONG>(platform), imagePath ? imagePath : "(null)", static_cast<LONG>(loadSectors));
        });
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetBootCatalog(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, const char* catalogPath)
{
    return sorvan::RunExport(TreeErrors(errorText, errorTextLength, osError), [&] {
        Guarded("Sorvan_ISO9660JolietFileTree_SetBootCatalog", [&] {
            PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_SetBootCatalog");
            CSorvan_CriticalSectionLock l__Lock(l__Tree->GetTreeLock());
            l__Tree->SetBootCatalog(catalogPath);
        });
    });
}

SORVAN_API uint8_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetImageNames(
    void* tree, void* node, char* isoName, int32_t isoNameLength, char* jolietName, int32_t jolietNameLength)
{
    PCSorvan_ISO9660FileTree l__Tree = Tree(tree);
    if (!l__Tree || !node || !isoName || isoNameLength <= 0 || !jolietName || jolietNameLength <= 0)
        return FALSE;
    CSorvan_CriticalSectionLock l__Lock(l__Tree->GetTreeLock());
    PCSorvan_ISO9660FileTreeNode l__Node = static_cast<PCSorvan_ISO9660FileTreeNode>(Node(node));
    auto l__Put = [](char* p__Buffer, int32_t p__Length, const std::string& p__Text) {
        const size_t l__Count = std::min(p__Text.size(), static_cast<size_t>(p__Length - 1));
        memcpy(p__Buffer, p__Text.data(), l__Count);
        p__Buffer[l__Count] = 0;
    };
    if (!l__Node->GetParent()) {
        l__Put(isoName, isoNameLength, "");
        l__Put(jolietName, jolietNameLength, "");
        return TRUE;
    }
    CHAR l__Iso[CSorvan_ISO9660FileTreeNode::k__IdentifierField];
    l__Put(isoName, isoNameLength, std::string(l__Node->GetIsoIdentifier(l__Iso), l__Node->m__UCHAR__IsoIdentifierLength));
    std::string l__Joliet;
    if (dynamic_cast<CSorvan_ISO9660JolietFileTree*>(l__Tree)) {
        PCSorvan_JolietFileTreeNode l__JolietNode = static_cast<PCSorvan_JolietFileTreeNode>(l__Node);
        UCHAR l__Units[CSorvan_JolietFileTreeNode::k__IdentifierBufferBytes];
        if (const UCHAR* l__Identifier = l__JolietNode->GetJolietIdentifier(l__Units)) {
            // Big-endian UCS-2 (surrogate pairs joined) to UTF-8.
            for (ULONG i = 0; i + 1 < l__JolietNode->m__UCHAR__JolietIdentifierLength; i += 2) {
                ULONG c = static_cast<ULONG>(l__Identifier[i] << 8 | l__Identifier[i + 1]);
                if (c >= 0xD800 && c <= 0xDBFF && i + 3 < l__JolietNode->m__UCHAR__JolietIdentifierLength) {
                    const ULONG l__Low = static_cast<ULONG>(l__Identifier[i + 2] << 8 | l__Identifier[i + 3]);
                    if (l__Low >= 0xDC00 && l__Low <= 0xDFFF) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (l__Low - 0xDC00);
                        i += 2;
                    }
                }
                if (c < 0x80) {
                    l__Joliet += static_cast<char>(c);
                } else if (c < 0x800) {
                    l__Joliet += static_cast<char>(0xC0 | c >> 6);
                    l__Joliet += static_cast<char>(0x80 | (c & 0x3F));
                } else if (c < 0x10000) {
                    l__Joliet += static_cast<char>(0xE0 | c >> 12);
                    l__Joliet += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    l__Joliet += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    l__Joliet += static_cast<char>(0xF0 | c >> 18);
                    l__Joliet += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    l__Joliet += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    l__Joliet += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        }
    }
    l__Put(jolietName, jolietNameLength, l__Joliet);
    return TRUE;
}

} // extern "C"
