#include "mastering/CSorvan_FileTreeNode.h"

#include <cstring>
#include <new>

#include "core/CSorvan_Exception.h"

namespace {

std::unique_ptr<CHAR[]> CopyText(PCSTR p__PCSTR__Text, size_t p__Length)
{
    std::unique_ptr<CHAR[]> l__Copy(new (std::nothrow) CHAR[p__Length + 1]);
    if (!l__Copy)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_FileTreeNode::CSorvan_FileTreeNode(): name buffer is NULL!!!");
    memcpy(l__Copy.get(), p__PCSTR__Text, p__Length);
    l__Copy[p__Length] = 0;
    return l__Copy;
}

} // namespace

BOOLEAN CSorvan_FileTreeNode::IsNameAllowed(PCSTR p__PCSTR__Name)
{
    return *p__PCSTR__Name && !strchr(p__PCSTR__Name, '/') && strcmp(p__PCSTR__Name, ".") != 0 && strcmp(p__PCSTR__Name, "..") != 0;
}

CSorvan_FileTreeNode::CSorvan_FileTreeNode(PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName,
    PCSTR p__PCHAR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time, ULONG p__ULONG__Options)
    : CSorvan_FileTreeNode(DeferPath { FALSE }, p__PCHAR__AbsolutePathAndFileName, p__PCHAR__LongFileName, p__PCHAR__ShortFileName,
        p__ULONG__Attributes, p__ULONGLONG__SizeInUCHARs, p__PCSorvan_FileTreeNode__Parent, p__FILETIME__Time, p__ULONG__Options)
{
}

CSorvan_FileTreeNode::CSorvan_FileTreeNode(DeferPath p__Defer, PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName,
    PCSTR p__PCHAR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME, ULONG p__ULONG__Options)
    : m__ULONGLONG__SizeInUCHARs(p__ULONGLONG__SizeInUCHARs)
    , m__PCSorvan_FileTreeNode__Parent(p__PCSorvan_FileTreeNode__Parent)
    , m__LONG__Level(p__PCSorvan_FileTreeNode__Parent ? p__PCSorvan_FileTreeNode__Parent->m__LONG__Level + 1 : 1)
    , m__ULONG__Attributes(p__ULONG__Attributes)
{
    // First, so that a failure further on frees it with the member.
    if (IsDirectory())
        SetDirectoryPart(new (std::nothrow) DirectoryPart);
    Construct(!p__Defer.m__BOOLEAN__IsDeferred, p__ULONG__Options, p__PCHAR__AbsolutePathAndFileName, p__PCHAR__LongFileName,
        p__PCHAR__ShortFileName);
}

void CSorvan_FileTreeNode::Construct(BOOLEAN p__BOOLEAN__CopyPath, ULONG p__ULONG__Options, PCSTR p__PCHAR__AbsolutePathAndFileName,
    PCSTR p__PCHAR__LongFileName, PCSTR p__PCHAR__ShortFileName)
{
    const size_t l__PathLength = strlen(p__PCHAR__AbsolutePathAndFileName);
#ifdef _WIN32
    // Windows itself limits the paths it opens.
    const bool l__PathUnlimited = false;
    (void)p__ULONG__Options;
#else
    const bool l__PathUnlimited = (p__ULONG__Options & k__OptionLongPaths) != 0;
#endif
    if (l__PathLength >= k__NameField && !l__PathUnlimited)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FileTreeNode::CSorvan_FileTreeNode(): strlen( p__PCHAR__AbsolutePathAndFileName ) == %ld exceeds (>=) %ld!!!",
            static_cast<LONG>(l__PathLength), static_cast<LONG>(k__NameField));
    const size_t l__LongLength = strlen(p__PCHAR__LongFileName);
    if (l__LongLength >= k__NameField)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FileTreeNode::CSorvan_FileTreeNode(): strlen( p__PCHAR__LongFileName ) == %ld exceeds (>=) %ld!!!",
            static_cast<LONG>(l__LongLength), static_cast<LONG>(k__NameField));
    const size_t l__ShortLength = strlen(p__PCHAR__ShortFileName);
    if (l__ShortLength >= k__ShortNameField)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FileTreeNode::CSorvan_FileTreeNode(): strlen( p__PCHAR__ShortFileName ) == %ld exceeds (>=) %ld!!!",
            static_cast<LONG>(l__ShortLength), static_cast<LONG>(k__ShortNameField));
    // An empty identifier would read as the "." record of its directory;
    // a separator, "." or ".." in a name would lead a reader that extracts
    // the image out of the directory the entry belongs to.
    if (!l__LongLength || !l__ShortLength)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FileTreeNode::CSorvan_FileTreeNode(): empty name for '%s' - this is illegal!!!", p__PCHAR__AbsolutePathAndFileName);
    if (m__PCSorvan_FileTreeNode__Parent && (!IsNameAllowed(p__PCHAR__LongFileName) || !IsNameAllowed(p__PCHAR__ShortFileName)))
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FileTreeNode::CSorvan_FileTreeNode(): name '%s' of '%s' is not a file name - this is illegal!!!",
            !IsNameAllowed(p__PCHAR__LongFileName) ? p__PCHAR__LongFileName : p__PCHAR__ShortFileName, p__PCHAR__AbsolutePathAndFileName);

    if (p__BOOLEAN__CopyPath) {
        m__PCHAR__AbsolutePathAndFileName = CopyText(p__PCHAR__AbsolutePathAndFileName, l__PathLength).release();
    } else {
        m__PCHAR__AbsolutePathAndFileName = p__PCHAR__AbsolutePathAndFileName;
        m__BOOLEAN__IsPathBorrowed = TRUE;
    }
    try {
        PlaceLongFileName(p__PCHAR__LongFileName, l__LongLength);
    } catch (...) {
        // A node that fails to construct gets no destructor.
        if (!m__BOOLEAN__IsPathBorrowed)
            delete[] m__PCHAR__AbsolutePathAndFileName;
        m__PCHAR__AbsolutePathAndFileName = nullptr;
        throw;
    }
    memset(m__CHAR__ShortFileName, 0, sizeof(m__CHAR__ShortFileName));
    memcpy(m__CHAR__ShortFileName, p__PCHAR__ShortFileName, l__ShortLength);
}

SYSTEMTIME CSorvan_FileTreeNode::LocalDateOf(FILETIME p__FILETIME__Time)
{
    SYSTEMTIME l__Date;
    memset(&l__Date, 0, sizeof(l__Date));
    FILETIME l__Local;
    if (FileTimeToLocalFileTime(&p__FILETIME__Time, &l__Local) == 1) {
        if (!FileTimeToSystemTime(&l__Local, &l__Date))
            memset(&l__Date, 0, sizeof(l__Date));
    }
    return l__Date;
}

CSorvan_FileTreeNode::~CSorvan_FileTreeNode()
{
    FreeLongFileName();
    if (!m__BOOLEAN__IsPathBorrowed)
        delete[] m__PCHAR__AbsolutePathAndFileName;
}

void CSorvan_FileTreeNode::PlaceLongFileName(PCSTR p__PCHAR__LongFileName, size_t p__Length)
{
    const size_t l__PathLength = strlen(m__PCHAR__AbsolutePathAndFileName);
    PCSTR l__End = m__PCHAR__AbsolutePathAndFileName + l__PathLength - p__Length;
    if (p__Length <= l__PathLength && memcmp(l__End, p__PCHAR__LongFileName, p__Length) == 0) {
        m__PCHAR__LongFileName = l__End;
        m__BOOLEAN__OwnsLongFileName = FALSE;
        return;
    }
    m__PCHAR__LongFileName = CopyText(p__PCHAR__LongFileName, p__Length).release();
    m__BOOLEAN__OwnsLongFileName = TRUE;
}

void CSorvan_FileTreeNode::FreeLongFileName()
{
    if (m__BOOLEAN__OwnsLongFileName)
        delete[] m__PCHAR__LongFileName;
    m__PCHAR__LongFileName = nullptr;
    m__BOOLEAN__OwnsLongFileName = FALSE;
}

void CSorvan_FileTreeNode::BorrowPath(PCSTR p__PCSTR__Path)
{
    // The same text elsewhere: a long name at the end of the old path is at
    // the same place from the end of the new one.
    if (!m__BOOLEAN__OwnsLongFileName)
        m__PCHAR__LongFileName = p__PCSTR__Path + (m__PCHAR__LongFileName - m__PCHAR__AbsolutePathAndFileName);
    if (!m__BOOLEAN__IsPathBorrowed)
        delete[] m__PCHAR__AbsolutePathAndFileName;
    m__PCHAR__AbsolutePathAndFileName = p__PCSTR__Path;
    m__BOOLEAN__IsPathBorrowed = TRUE;
}

void CSorvan_FileTreeNode::TakeLongFileName(std::unique_ptr<CHAR[]> p__Name)
{
    FreeLongFileName();
    m__PCHAR__LongFileName = p__Name.release();
    m__BOOLEAN__OwnsLongFileName = TRUE;
}

std::unique_ptr<CHAR[]> CSorvan_FileTreeNode::CopyLongFileName(PCSTR p__PCSTR__Name)
{
    return CopyText(p__PCSTR__Name, strnlen(p__PCSTR__Name, k__NameField - 1));
}

void CSorvan_FileTreeNode::SetLongFileName(PCSTR p__PCSTR__Name) { TakeLongFileName(CopyLongFileName(p__PCSTR__Name)); }

void CSorvan_FileTreeNode::SetShortFileName(PCSTR p__PCSTR__Name)
{
    memset(m__CHAR__ShortFileName, 0, sizeof(m__CHAR__ShortFileName));
    memcpy(m__CHAR__ShortFileName, p__PCSTR__Name, strnlen(p__PCSTR__Name, k__ShortNameField - 1));
}

void CSorvan_FileTreeNode::SetDirectoryPart(DirectoryPart* p__Part)
{
    if (!p__Part)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_FileTreeNode::CSorvan_FileTreeNode(): directory part is NULL!!!");
    m__PDirectoryPart.reset(p__Part);
}

void CSorvan_FileTreeNode::AppendKid(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Kid)
{
    DirectoryPart& l__Part = *m__PDirectoryPart;
    p__PCSorvan_FileTreeNode__Kid->m__PCSorvan_FileTreeNode__NextSibling = nullptr;
    p__PCSorvan_FileTreeNode__Kid->m__PCSorvan_FileTreeNode__PreviousSibling = l__Part.m__PCSorvan_FileTreeNode__LastKid;
    if (l__Part.m__PCSorvan_FileTreeNode__LastKid)
        l__Part.m__PCSorvan_FileTreeNode__LastKid->m__PCSorvan_FileTreeNode__NextSibling = p__PCSorvan_FileTreeNode__Kid;
    else
        l__Part.m__PCSorvan_FileTreeNode__FirstKid = p__PCSorvan_FileTreeNode__Kid;
    l__Part.m__PCSorvan_FileTreeNode__LastKid = p__PCSorvan_FileTreeNode__Kid;
    p__PCSorvan_FileTreeNode__Kid->m__BOOLEAN__IsLinked = TRUE;
}

void CSorvan_FileTreeNode::UnlinkKid(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Kid)
{
    if (!p__PCSorvan_FileTreeNode__Kid->m__BOOLEAN__IsLinked || !m__PDirectoryPart)
        return;
    DirectoryPart& l__Part = *m__PDirectoryPart;
    PCSorvan_FileTreeNode l__Previous = p__PCSorvan_FileTreeNode__Kid->m__PCSorvan_FileTreeNode__PreviousSibling;
    PCSorvan_FileTreeNode l__Next = p__PCSorvan_FileTreeNode__Kid->m__PCSorvan_FileTreeNode__NextSibling;
    if (l__Previous)
        l__Previous->m__PCSorvan_FileTreeNode__NextSibling = l__Next;
    else
        l__Part.m__PCSorvan_FileTreeNode__FirstKid = l__Next;
    if (l__Next)
        l__Next->m__PCSorvan_FileTreeNode__PreviousSibling = l__Previous;
    else
        l__Part.m__PCSorvan_FileTreeNode__LastKid = l__Previous;
    p__PCSorvan_FileTreeNode__Kid->m__PCSorvan_FileTreeNode__NextSibling = nullptr;
    p__PCSorvan_FileTreeNode__Kid->m__PCSorvan_FileTreeNode__PreviousSibling = nullptr;
    p__PCSorvan_FileTreeNode__Kid->m__BOOLEAN__IsLinked = FALSE;
}
