#include "mastering/CSorvan_FileTree.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "platform/LastError.h"
#include "platform/OsErrors.h"

FILETIME SelectFileTime(const WIN32_FIND_DATAA& p__Data, LONG p__LONG__DateSelector)
{
    if (p__LONG__DateSelector == 0)
        return p__Data.ftCreationTime;
    if (p__LONG__DateSelector == 1)
        return p__Data.ftLastAccessTime;
    return p__Data.ftLastWriteTime;
}

FILETIME CurrentFileTime()
{
    SYSTEMTIME l__Now;
    GetSystemTime(&l__Now);
    FILETIME l__Time = {};
    SystemTimeToFileTime(&l__Now, &l__Time);
    return l__Time;
}

std::string JoinPath(PCSTR p__PCSTR__Directory, PCSTR p__PCSTR__Name)
{
    std::string l__Path = p__PCSTR__Directory;
    if (l__Path.empty() || l__Path.back() != '/')
        l__Path += '/';
    l__Path += p__PCSTR__Name;
    return l__Path;
}

namespace {

bool IsDotEntry(const WIN32_FIND_DATAA& p__Data)
{
    return (p__Data.dwFileAttributes & CSorvan_FileTree::k__DirectoryAttribute)
        && (strcmp(p__Data.cFileName, ".") == 0 || strcmp(p__Data.cFileName, "..") == 0);
}

ULONGLONG FoundSize(const WIN32_FIND_DATAA& p__Data)
{
    return (static_cast<ULONGLONG>(p__Data.nFileSizeHigh) << 32) | p__Data.nFileSizeLow;
}

PCSTR FoundShortName(const WIN32_FIND_DATAA& p__Data)
{
    return p__Data.cAlternateFileName[0] ? p__Data.cAlternateFileName : p__Data.cFileName;
}

// Looks one item up by its path. Names here may hold '*' and '?', which a
// search takes as wildcards: the entry found must then be the one of
// exactly that name, not another entry the pattern also matches (its size
// and attributes would be taken for the named file's).
HANDLE FindItem(PCSTR p__PCSTR__Path, WIN32_FIND_DATAA& p__Data)
{
    HANDLE l__Search
        = FindFirstFileExA(p__PCSTR__Path, FindExInfoStandard, &p__Data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_REPORT_KINDS);
    const char* l__Slash = strrchr(p__PCSTR__Path, '/');
    const char* l__Name = l__Slash ? l__Slash + 1 : p__PCSTR__Path;
    if (l__Search == INVALID_HANDLE_VALUE || !strpbrk(l__Name, "*?"))
        return l__Search;
    do {
        if (strcmp(p__Data.cFileName, l__Name) == 0)
            return l__Search;
    } while (FindNextFileA(l__Search, &p__Data));
    FindClose(l__Search);
    SetLastError(OS_ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

// TRUE when the path names a symbolic link.
bool IsSymbolicLinkPath(PCSTR p__PCSTR__Path)
{
#ifndef _WIN32
    struct stat l__Status;
    return lstat(p__PCSTR__Path, &l__Status) == 0 && S_ISLNK(l__Status.st_mode);
#else
    (void)p__PCSTR__Path;
    return false;
#endif
}

// Closes a search on every way out of a scope.
class FindGuard {
public:
    explicit FindGuard(HANDLE p__HANDLE__Search)
        : m__HANDLE__Search(p__HANDLE__Search)
    {
    }
    ~FindGuard() { Close(); }
    void Close()
    {
        if (m__HANDLE__Search != INVALID_HANDLE_VALUE)
            FindClose(m__HANDLE__Search);
        m__HANDLE__Search = INVALID_HANDLE_VALUE;
    }
    HANDLE Get() const { return m__HANDLE__Search; }

private:
    HANDLE m__HANDLE__Search;
};

// A listing that also names what it leaves out.
HANDLE FindAll(PCSTR p__PCSTR__Pattern, WIN32_FIND_DATAA& p__Data)
{
    return FindFirstFileExA(p__PCSTR__Pattern, FindExInfoStandard, &p__Data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_REPORT_KINDS);
}

// The attributes a node keeps: a link is known by what it leads to.
ULONG NodeAttributes(const WIN32_FIND_DATAA& p__Data) { return p__Data.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT; }

// Takes a directory off the walked ones on every way out.
class WalkGuard {
public:
    explicit WalkGuard(std::vector<std::pair<ULONGLONG, ULONGLONG>>& p__Walked)
        : m__Walked(p__Walked)
    {
    }
    ~WalkGuard() { m__Walked.pop_back(); }

private:
    std::vector<std::pair<ULONGLONG, ULONGLONG>>& m__Walked;
};

} // namespace

BOOLEAN CSorvan_FileTree::IsLeftOut(const WIN32_FIND_DATAA& p__Data) const
{
    // Rock Ridge records links, FIFOs and devices as they are.
    if (m__UCHAR__RockRidge)
        return FALSE;
    if (p__Data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return TRUE;
    return (p__Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !m__BOOLEAN__FollowLinks;
}

ULONG CSorvan_FileTree::KeptAttributes(const WIN32_FIND_DATAA& p__Data) const
{
    if (m__UCHAR__RockRidge && (p__Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !m__BOOLEAN__FollowLinks)
        return FILE_ATTRIBUTE_REPARSE_POINT | (p__Data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    if (m__UCHAR__RockRidge && (p__Data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
        return FILE_ATTRIBUTE_DEVICE | (p__Data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    return NodeAttributes(p__Data);
}

BOOLEAN CSorvan_FileTree::SetImageOption(LONG p__LONG__Option, LONG p__LONG__Value)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    if (m__PCSorvan_FileTreeNode__Root)
        return FALSE;
    switch (p__LONG__Option) {
    case k__OptionRockRidge:
        if (p__LONG__Value < 0 || p__LONG__Value > 2)
            return FALSE;
        m__UCHAR__RockRidge = static_cast<UCHAR>(p__LONG__Value);
        return TRUE;
    case k__OptionIsoLevel:
        if (p__LONG__Value < 1 || p__LONG__Value > 3)
            return FALSE;
        m__UCHAR__IsoLevel = static_cast<UCHAR>(p__LONG__Value);
        return TRUE;
    case k__OptionLongPaths:
    case k__OptionFullFieldTexts:
    case k__OptionJolietLong:
        if (p__LONG__Value != 0 && p__LONG__Value != 1)
            return FALSE;
        (p__LONG__Option == k__OptionLongPaths           ? m__BOOLEAN__LongPaths
                : p__LONG__Option == k__OptionJolietLong ? m__BOOLEAN__JolietLong
                                                         : m__BOOLEAN__FullFieldTexts)
            = p__LONG__Value ? TRUE : FALSE;
        return TRUE;
    default:
        return FALSE;
    }
}

ULONG CSorvan_FileTree::NodeOptions() const
{
    ULONG l__Options = 0;
    if (m__BOOLEAN__LongPaths)
        l__Options |= CSorvan_FileTreeNode::k__OptionLongPaths;
    if (m__UCHAR__IsoLevel >= 3)
        l__Options |= CSorvan_FileTreeNode::k__OptionMultiExtent;
    if (m__UCHAR__RockRidge)
        l__Options |= CSorvan_FileTreeNode::k__OptionRockRidge;
    if (m__UCHAR__RockRidge == 2)
        l__Options |= CSorvan_FileTreeNode::k__OptionRationalRock;
    if (m__BOOLEAN__JolietLong)
        l__Options |= CSorvan_FileTreeNode::k__OptionJolietLong;
    return l__Options;
}

CSorvan_FileTree::CSorvan_FileTree(EventCallback p__EventCallback, ULONG p__ULONG__Context, BOOLEAN p__BOOLEAN__ContinueOnError)
    : m__BOOLEAN__ContinueOnError(p__BOOLEAN__ContinueOnError)
    , m__EventCallback(p__EventCallback)
    , m__ULONG__Context(p__ULONG__Context)
{
    InitializeCriticalSection(&m__CRITICAL_SECTION__TreeLock);
}

CSorvan_FileTree::~CSorvan_FileTree()
{
    if (m__PCSorvan_FileTreeNode__Root)
        DestroySubtree(m__PCSorvan_FileTreeNode__Root);
    m__PCSorvan_FileTreeNode__Root = nullptr;
    DeleteCriticalSection(&m__CRITICAL_SECTION__TreeLock);
}

void CSorvan_FileTree::DestroySubtree(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    // Iterative, kids before their parent: a deep tree must not exhaust the
    // stack in a destructor.
    PCSorvan_FileTreeNode l__Node = p__PCSorvan_FileTreeNode__Node;
    while (l__Node) {
        if (PCSorvan_FileTreeNode l__Kid = l__Node->GetFirstKid()) {
            l__Node->UnlinkKid(l__Kid);
            l__Node = l__Kid; // its parent pointer leads back up
            continue;
        }
        PCSorvan_FileTreeNode l__Up = l__Node == p__PCSorvan_FileTreeNode__Node ? nullptr : l__Node->GetParent();
        RaiseEvent(SORVAN_EVENT_NODE_DELETING, l__Node->GetAbsolutePathAndFileName());
        delete l__Node;
        l__Node = l__Up;
    }
}

void CSorvan_FileTree::RaiseEvent(LONG p__LONG__Code, PCSTR p__PCSTR__Text)
{
    if (m__EventCallback)
        m__EventCallback(p__LONG__Code, m__ULONG__Context, const_cast<PCHAR>(p__PCSTR__Text), nullptr);
}

PCSorvan_FileTreeNode CSorvan_FileTree::NewFileTreeNodeItem(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName,
    PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time)
{
    return new (std::nothrow) CSorvan_FileTreeNode(p__PCSTR__AbsolutePathAndFileName, p__PCSTR__LongFileName, p__PCSTR__ShortFileName,
        p__ULONG__Attributes, p__ULONGLONG__SizeInUCHARs, p__PCSorvan_FileTreeNode__Parent, p__FILETIME__Time);
}

void CSorvan_FileTree::OnNodeCreated(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    RaiseEvent(SORVAN_EVENT_NODE_CREATED, p__PCSorvan_FileTreeNode__Node->GetAbsolutePathAndFileName());
    if (p__PCSorvan_FileTreeNode__Node->m__LONG__Level > m__LONG__MaxLevel)
        m__LONG__MaxLevel = p__PCSorvan_FileTreeNode__Node->m__LONG__Level;
    p__PCSorvan_FileTreeNode__Node->m__BOOLEAN__IsReported = TRUE;
}

void CSorvan_FileTree::OnNodeDeleted(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    RaiseEvent(SORVAN_EVENT_NODE_DELETING, p__PCSorvan_FileTreeNode__Node->GetAbsolutePathAndFileName());
}

void CSorvan_FileTree::OnNodeLinked(PCSorvan_FileTreeNode, PCSorvan_FileTreeNode) { }

void CSorvan_FileTree::EnsureRoot(LONG p__LONG__DateSelector)
{
    if (m__PCSorvan_FileTreeNode__Root)
        return;
    m__PCSorvan_FileTreeNode__Root
        = CreateFileTreeNodeAndKids("/", "/", "/", k__DirectoryAttribute, 0, nullptr, CurrentFileTime(), p__LONG__DateSelector);
}

void CSorvan_FileTree::CreateFromRoot(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__NewName, LONG p__LONG__DateSelector,
    PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Parent)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    m__BOOLEAN__IsCancelCreation.store(FALSE, std::memory_order_relaxed);
    if (!p__PCSTR__AbsolutePathAndFileName && !p__PCSTR__NewName)
        CSorvan_Exception::Throw(
            EN_INVALID_PARAMETER, 0, "CSorvan_FileTree::CreateFromRoot(): Both absolute and new names are NULL - this is illegal!!!");
    PCSorvan_FileTreeNode l__Parent = nullptr;
    PCSorvan_FileTreeNode* l__ParentHandle = p__PPCSorvan_FileTreeNode__Parent;
    if (!l__ParentHandle || !*l__ParentHandle)
        l__ParentHandle = &l__Parent; // the root, once there is one
    // Kids hang under directories only: a file has no extent to list them.
    if (*l__ParentHandle && !(*l__ParentHandle)->IsDirectory())
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_FileTree::CreateFromRoot(): parent '%s' is not a directory!!!",
            (*l__ParentHandle)->GetAbsolutePathAndFileName());

    if (!p__PCSTR__AbsolutePathAndFileName) {
        CreateNewDirectory(p__PCSTR__NewName, p__LONG__DateSelector, l__ParentHandle);
        return;
    }
    WIN32_FIND_DATAA l__Data;
    HANDLE l__Search = FindItem(p__PCSTR__AbsolutePathAndFileName, l__Data);
    if (l__Search != INVALID_HANDLE_VALUE) {
        FindClose(l__Search);
        CreateFromRootChecked(p__PCSTR__AbsolutePathAndFileName, p__PCSTR__NewName, p__LONG__DateSelector, l__ParentHandle);
        return;
    }
    // The root of a file system is not found as an item: its entries
    // become kids of the parent, and a link back to it is one to a
    // directory being walked.
    ULONGLONG l__Volume = 0, l__Index = 0;
    GetFileIdentity(p__PCSTR__AbsolutePathAndFileName, &l__Volume, &l__Index);
    try {
        m__WalkedDirectories.emplace_back(l__Volume, l__Index);
    } catch (const std::bad_alloc&) {
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_FileTree::CreateFromRoot(): walked directories of '%s' are NULL!!!",
            p__PCSTR__AbsolutePathAndFileName);
    }
    WalkGuard l__Walking(m__WalkedDirectories);
    const std::string l__Pattern = JoinPath(p__PCSTR__AbsolutePathAndFileName, "*.*");
    FindGuard l__Guard(FindAll(l__Pattern.c_str(), l__Data));
    if (l__Guard.Get() == INVALID_HANDLE_VALUE) {
        const DWORD l__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
            "CSorvan_FileTree::CreateFromRoot(): FindFirstFile( '%s' ) failed, status %ld!!!", l__Pattern.c_str(),
            static_cast<LONG>(l__Error));
    }
    do {
        if (IsDotEntry(l__Data))
            continue;
        const std::string l__Entry = JoinPath(p__PCSTR__AbsolutePathAndFileName, l__Data.cFileName);
        if (IsLeftOut(l__Data)) {
            RaiseEvent(SORVAN_EVENT_ENTRY_SKIPPED, l__Entry.c_str());
            continue;
        }
        CreateFromRootChecked(l__Entry.c_str(), nullptr, p__LONG__DateSelector, l__ParentHandle);
    } while (FindNextFileA(l__Guard.Get(), &l__Data));
    const DWORD l__Error = GetLastError();
    l__Guard.Close();
    if (l__Error != ERROR_NO_MORE_FILES)
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error, "CSorvan_FileTree::CreateFromRoot(): FindNextFile() failed, status %ld!!!",
            static_cast<LONG>(l__Error));
}

BOOLEAN CSorvan_FileTree::SetSourceDirectory(PCSTR p__PCSTR__AbsolutePath)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    m__BOOLEAN__SourceDirectory = FALSE;
    if (!p__PCSTR__AbsolutePath)
        return TRUE;
    if (!GetFileIdentity(p__PCSTR__AbsolutePath, &m__SourceDirectory.first, &m__SourceDirectory.second))
        return FALSE;
    m__BOOLEAN__SourceDirectory = TRUE;
    return TRUE;
}

void CSorvan_FileTree::CreateFromRootChecked(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__NewName, LONG p__LONG__DateSelector,
    PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Parent)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    EnsureRoot(p__LONG__DateSelector);
    PCSorvan_FileTreeNode l__Parent = p__PPCSorvan_FileTreeNode__Parent && *p__PPCSorvan_FileTreeNode__Parent
        ? *p__PPCSorvan_FileTreeNode__Parent
        : m__PCSorvan_FileTreeNode__Root;
    PCSorvan_FileTreeNode l__Node = nullptr;
    try {
        WIN32_FIND_DATAA l__Data;
        HANDLE l__Search = FindItem(p__PCSTR__AbsolutePathAndFileName, l__Data);
        if (l__Search == INVALID_HANDLE_VALUE) {
            const DWORD l__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
                "CSorvan_FileTree::CreateFromRootChecked(): FindFirstFile( '%s' ) failed, status %ld!!!", p__PCSTR__AbsolutePathAndFileName,
                static_cast<LONG>(l__Error));
        }
        FindClose(l__Search);
        // A link given by its path is followed, but for a Rock Ridge tree
        // that does not follow links: it records the link.
        if (m__UCHAR__RockRidge && !m__BOOLEAN__FollowLinks && IsSymbolicLinkPath(p__PCSTR__AbsolutePathAndFileName))
            l__Data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        // A FIFO, socket or device has no contents an image could hold;
        // Rock Ridge records what it is.
        if ((l__Data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) && !m__UCHAR__RockRidge)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_FileTree::CreateFromRootChecked(): '%s' is neither a regular file nor a directory!!!",
                p__PCSTR__AbsolutePathAndFileName);
        PCSTR l__LongName = p__PCSTR__NewName && strlen(p__PCSTR__NewName) <= 259 ? p__PCSTR__NewName : l__Data.cFileName;
        const ULONG l__Kept = KeptAttributes(l__Data);
        m__PFoundForNext = &l__Data;
        l__Node = CreateFileTreeNodeAndKids(p__PCSTR__AbsolutePathAndFileName, l__LongName, FoundShortName(l__Data), l__Kept,
            (l__Kept & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ? 0 : FoundSize(l__Data), l__Parent,
            SelectFileTime(l__Data, p__LONG__DateSelector), p__LONG__DateSelector);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        if (!m__BOOLEAN__ContinueOnError)
            throw;
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        l__Node = nullptr;
    }
    if (l__Node) {
        l__Parent->AppendKid(l__Node);
        OnNodeLinked(l__Parent, l__Node);
    } else {
        RaiseEvent(SORVAN_EVENT_ENTRY_SKIPPED, p__PCSTR__AbsolutePathAndFileName);
    }
}

PCSorvan_FileTreeNode CSorvan_FileTree::AddImageEntry(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSTR p__PCSTR__LongName,
    PCSTR p__PCSTR__ShortName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs, FILETIME p__FILETIME__Time,
    const std::function<void(PCSorvan_FileTreeNode)>& p__BeforeLinking)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    EnsureRoot(2);
    if (!p__PCSTR__LongName)
        return m__PCSorvan_FileTreeNode__Root;
    PCSorvan_FileTreeNode l__Parent = p__PCSorvan_FileTreeNode__Parent ? p__PCSorvan_FileTreeNode__Parent : m__PCSorvan_FileTreeNode__Root;
    PCSorvan_FileTreeNode l__Node = CreateFileTreeNodeAndKids(
        ":", p__PCSTR__LongName, p__PCSTR__ShortName, p__ULONG__Attributes, p__ULONGLONG__SizeInUCHARs, l__Parent, p__FILETIME__Time, 2);
    if (p__BeforeLinking) {
        try {
            p__BeforeLinking(l__Node);
        } catch (...) {
            PCSorvan_FileTreeNode l__Unlinked = l__Node;
            DeleteSubtree(&l__Unlinked);
            throw;
        }
    }
    l__Parent->AppendKid(l__Node);
    OnNodeLinked(l__Parent, l__Node);
    return l__Node;
}

void CSorvan_FileTree::CreateNewDirectory(
    PCSTR p__PCSTR__Name, LONG p__LONG__DateSelector, PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Parent)
{
    EnsureRoot(p__LONG__DateSelector);
    PCSorvan_FileTreeNode l__Parent = p__PPCSorvan_FileTreeNode__Parent && *p__PPCSorvan_FileTreeNode__Parent
        ? *p__PPCSorvan_FileTreeNode__Parent
        : m__PCSorvan_FileTreeNode__Root;
    PCSorvan_FileTreeNode l__Node = nullptr;
    try {
        CHAR l__Short[CSorvan_FileTreeNode::k__ShortNameField] = {};
        strncpy(l__Short, p__PCSTR__Name, CSorvan_FileTreeNode::k__ShortNameField - 1);
        l__Node = CreateFileTreeNodeAndKids(
            ":", p__PCSTR__Name, l__Short, k__DirectoryAttribute, 0, l__Parent, CurrentFileTime(), p__LONG__DateSelector);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        if (!m__BOOLEAN__ContinueOnError)
            throw;
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        l__Node = nullptr;
    }
    if (l__Node) {
        l__Parent->AppendKid(l__Node);
        OnNodeLinked(l__Parent, l__Node);
    } else {
        RaiseEvent(SORVAN_EVENT_ENTRY_SKIPPED, p__PCSTR__Name);
    }
}

PCSorvan_FileTreeNode CSorvan_FileTree::CreateFileTreeNodeAndKids(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName,
    PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time, LONG p__LONG__DateSelector)
{
    // The find data given for this node is this call's alone.
    m__PFoundForNode = m__PFoundForNext;
    m__PFoundForNext = nullptr;
    if (m__BOOLEAN__IsCancelCreation.load(std::memory_order_relaxed)) {
        m__PFoundForNode = nullptr;
        CSorvan_Exception::Throw(EN_CANCELLED, 0, "CSorvan_FileTree::CreateFileTreeNodeAndKids(): m__BOOLEAN__IsCancelCreation == TRUE!!!");
    }
    // A node's own names are built in standard containers: a full heap
    // there is the same failure as no memory for the node.
    PCSorvan_FileTreeNode l__Node = nullptr;
    try {
        l__Node = NewFileTreeNodeItem(p__PCSTR__AbsolutePathAndFileName, p__PCSTR__LongFileName, p__PCSTR__ShortFileName,
            p__ULONG__Attributes, p__ULONGLONG__SizeInUCHARs, p__PCSorvan_FileTreeNode__Parent, p__FILETIME__Time);
    } catch (const std::bad_alloc&) {
        l__Node = nullptr;
    } catch (...) {
        m__PFoundForNode = nullptr;
        throw;
    }
    m__PFoundForNode = nullptr;
    if (!l__Node)
        CSorvan_Exception::Throw(
            EN_OUT_OF_MEMORY, 0, "CSorvan_FileTree::CreateFileTreeNodeAndKids(): NewFileTreeNodeItem() for Current failed!!!");

    const bool l__IsRoot = p__PCSTR__AbsolutePathAndFileName[0] == '/' && p__PCSTR__LongFileName[0] == '/'
        && p__PCSTR__ShortFileName[0] == '/' && !p__PCSorvan_FileTreeNode__Parent;
    if (l__IsRoot || l__Node->IsLibraryDirectory() || !l__Node->IsDirectory()) {
        OnNodeCreated(l__Node);
        return l__Node;
    }

    // From here on the node is this call's to delete on every way out,
    // a full heap included.
    std::string l__Pattern;
    try {
        l__Pattern = JoinPath(p__PCSTR__AbsolutePathAndFileName, "*.*");
    } catch (const std::bad_alloc&) {
        delete l__Node;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_FileTree::CreateFileTreeNodeAndKids(): pattern of '%s' is NULL!!!",
            p__PCSTR__AbsolutePathAndFileName);
    }
    // A directory that is already being walked (reached again through a
    // link) would be walked without end: it is left out and reported.
    ULONGLONG l__Volume = 0, l__Index = 0;
    if (GetFileIdentity(p__PCSTR__AbsolutePathAndFileName, &l__Volume, &l__Index)) {
        if (m__BOOLEAN__SourceDirectory && m__SourceDirectory.first == l__Volume && m__SourceDirectory.second == l__Index) {
            delete l__Node;
            return nullptr;
        }
        for (const auto& l__Walked : m__WalkedDirectories)
            if (l__Walked.first == l__Volume && l__Walked.second == l__Index) {
                delete l__Node;
                return nullptr;
            }
    }
    try {
        m__WalkedDirectories.emplace_back(l__Volume, l__Index);
    } catch (const std::bad_alloc&) {
        delete l__Node;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0,
            "CSorvan_FileTree::CreateFileTreeNodeAndKids(): walked directories of '%s' are NULL!!!", p__PCSTR__AbsolutePathAndFileName);
    }
    WalkGuard l__Walking(m__WalkedDirectories);
    WIN32_FIND_DATAA l__Data;
    FindGuard l__Guard(FindAll(l__Pattern.c_str(), l__Data));
    if (l__Guard.Get() == INVALID_HANDLE_VALUE) {
        const DWORD l__Error = GetLastError();
        delete l__Node;
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
            "CSorvan_FileTree::CreateFileTreeNodeAndKids(): FindFirstFile( '%s' ) failed, status %ld!!!", l__Pattern.c_str(),
            static_cast<LONG>(l__Error));
    }
    do {
        if (IsDotEntry(l__Data))
            continue;
        std::string l__Entry;
        PCSorvan_FileTreeNode l__Kid = nullptr;
        try {
            try {
                l__Entry = JoinPath(p__PCSTR__AbsolutePathAndFileName, l__Data.cFileName);
            } catch (const std::bad_alloc&) {
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_FileTree::CreateFileTreeNodeAndKids(): path of an entry is NULL!!!");
            }
            if (IsLeftOut(l__Data)) {
                RaiseEvent(SORVAN_EVENT_ENTRY_SKIPPED, l__Entry.c_str());
                continue;
            }
            const ULONG l__Kept = KeptAttributes(l__Data);
            m__PFoundForNext = &l__Data;
            l__Kid = CreateFileTreeNodeAndKids(l__Entry.c_str(), l__Data.cFileName, FoundShortName(l__Data), l__Kept,
                (l__Kept & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ? 0 : FoundSize(l__Data), l__Node,
                SelectFileTime(l__Data, p__LONG__DateSelector), p__LONG__DateSelector);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            if (!m__BOOLEAN__ContinueOnError) {
                l__Guard.Close();
                DeleteSubtree(&l__Node);
                throw;
            }
            CSorvan_Exception::Discard(l__PCSorvan_Exception);
        }
        if (l__Kid)
            l__Node->AppendKid(l__Kid);
        else
            RaiseEvent(SORVAN_EVENT_ENTRY_SKIPPED, l__Entry.c_str());
    } while (FindNextFileA(l__Guard.Get(), &l__Data));
    const DWORD l__Error = GetLastError();
    l__Guard.Close();
    if (l__Error != ERROR_NO_MORE_FILES) {
        DeleteSubtree(&l__Node);
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
            "CSorvan_FileTree::CreateFileTreeNodeAndKids(): FindNextFile() failed, status %ld!!!", static_cast<LONG>(l__Error));
    }
    OnNodeCreated(l__Node);
    return l__Node;
}

void CSorvan_FileTree::DeleteSubtree(PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Node)
{
    PCSorvan_FileTreeNode l__Top = *p__PPCSorvan_FileTreeNode__Node;
    if (!l__Top)
        return;
    // Kids before their parent, each announced with event 1 just before it
    // goes; iterative so that depth costs no stack.
    PCSorvan_FileTreeNode l__Node = l__Top;
    l__Node->m__BOOLEAN__IsBeingDeleted = TRUE;
    while (true) {
        if (PCSorvan_FileTreeNode l__Kid = l__Node->GetFirstKid()) {
            l__Node->UnlinkKid(l__Kid);
            l__Kid->m__BOOLEAN__IsBeingDeleted = TRUE;
            l__Node = l__Kid;
            continue;
        }
        PCSorvan_FileTreeNode l__Up = l__Node->GetParent();
        OnNodeDeleted(l__Node);
        delete l__Node;
        if (l__Node == l__Top)
            break;
        l__Node = l__Up;
    }
    *p__PPCSorvan_FileTreeNode__Node = nullptr;
}

BOOLEAN CSorvan_FileTree::Remove(PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Node)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    if (!p__PPCSorvan_FileTreeNode__Node || !*p__PPCSorvan_FileTreeNode__Node)
        return FALSE;
    PCSorvan_FileTreeNode l__Node = *p__PPCSorvan_FileTreeNode__Node;
    BOOLEAN l__Result = FALSE;
    const bool l__IsRoot = l__Node == m__PCSorvan_FileTreeNode__Root;
    if (PCSorvan_FileTreeNode l__Parent = l__Node->GetParent()) {
        if (l__Node->IsLinked()) {
            l__Parent->UnlinkKid(l__Node);
            l__Result = TRUE;
        }
    }
    DeleteSubtree(p__PPCSorvan_FileTreeNode__Node);
    if (l__IsRoot) {
        m__PCSorvan_FileTreeNode__Root = nullptr;
        l__Result = TRUE;
    }
    return l__Result;
}

BOOLEAN CSorvan_FileTree::SetNames(
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node, PCSTR, PCSTR p__PCSTR__LongFileName, PCSTR p__PCSTR__ShortFileName)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    if (!p__PCSorvan_FileTreeNode__Node || p__PCSorvan_FileTreeNode__Node == m__PCSorvan_FileTreeNode__Root
        || !p__PCSorvan_FileTreeNode__Node->GetParent() || !p__PCSorvan_FileTreeNode__Node->IsLinked())
        return FALSE;
    // Names the image cannot carry (none, empty ones that would read as the
    // "." record, separators, "." and "..") are refused before anything
    // changes.
    if (!p__PCSTR__LongFileName || !p__PCSTR__ShortFileName || !CSorvan_FileTreeNode::IsNameAllowed(p__PCSTR__LongFileName)
        || !CSorvan_FileTreeNode::IsNameAllowed(p__PCSTR__ShortFileName))
        return FALSE;
    // The one allocation comes first: a full heap refuses the rename before
    // the node's share has left the sums.
    std::unique_ptr<CHAR[]> l__Long = CSorvan_FileTreeNode::CopyLongFileName(p__PCSTR__LongFileName);
    OnNodeDeleted(p__PCSorvan_FileTreeNode__Node);
    p__PCSorvan_FileTreeNode__Node->TakeLongFileName(std::move(l__Long));
    p__PCSorvan_FileTreeNode__Node->SetShortFileName(p__PCSTR__ShortFileName);
    p__PCSorvan_FileTreeNode__Node->RebuildNames();
    OnNodeCreated(p__PCSorvan_FileTreeNode__Node);
    OnNodeLinked(p__PCSorvan_FileTreeNode__Node->GetParent(), p__PCSorvan_FileTreeNode__Node);
    return TRUE;
}

PCSorvan_FileTreeNode CSorvan_FileTree::GetFirstKid(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    return p__PCSorvan_FileTreeNode__Node ? p__PCSorvan_FileTreeNode__Node->GetFirstKid() : nullptr;
}

PCSorvan_FileTreeNode CSorvan_FileTree::GetNextKid(
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Kid)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    if (!p__PCSorvan_FileTreeNode__Parent)
        return nullptr;
    if (!p__PCSorvan_FileTreeNode__Kid)
        return p__PCSorvan_FileTreeNode__Parent->GetFirstKid();
    // A kid of this parent is one that stands in its list: the same answer
    // as scanning the list, without the scan.
    if (p__PCSorvan_FileTreeNode__Kid->GetParent() != p__PCSorvan_FileTreeNode__Parent || !p__PCSorvan_FileTreeNode__Kid->IsLinked())
        return nullptr;
    return p__PCSorvan_FileTreeNode__Kid->GetNextSibling();
}

PCSorvan_FileTreeNode CSorvan_FileTree::GetParent(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    return p__PCSorvan_FileTreeNode__Node ? p__PCSorvan_FileTreeNode__Node->GetParent() : nullptr;
}

ULONG CSorvan_FileTree::GetAttributes(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    return p__PCSorvan_FileTreeNode__Node ? p__PCSorvan_FileTreeNode__Node->m__ULONG__Attributes : 0;
}

void CSorvan_FileTree::GetNames(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node, PCHAR p__PCHAR__AbsolutePathAndFileName,
    PCHAR p__PCHAR__LongFileName, PCHAR p__PCHAR__ShortFileName)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__TreeLock);
    if (!p__PCSorvan_FileTreeNode__Node)
        return;
    memset(p__PCHAR__AbsolutePathAndFileName, 0, CSorvan_FileTreeNode::k__NameField);
    memset(p__PCHAR__LongFileName, 0, CSorvan_FileTreeNode::k__NameField);
    memset(p__PCHAR__ShortFileName, 0, CSorvan_FileTreeNode::k__NameField);
    auto l__Copy = [](PCHAR p__Out, PCSTR p__In, size_t p__Limit) { memcpy(p__Out, p__In, strnlen(p__In, p__Limit)); };
    l__Copy(p__PCHAR__AbsolutePathAndFileName, p__PCSorvan_FileTreeNode__Node->GetAbsolutePathAndFileName(),
        CSorvan_FileTreeNode::k__NameField - 1);
    l__Copy(p__PCHAR__LongFileName, p__PCSorvan_FileTreeNode__Node->GetLongFileName(), CSorvan_FileTreeNode::k__NameField - 1);
    l__Copy(p__PCHAR__ShortFileName, p__PCSorvan_FileTreeNode__Node->GetShortFileName(), CSorvan_FileTreeNode::k__ShortNameField - 1);
}
