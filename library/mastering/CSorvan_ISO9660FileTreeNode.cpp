/*
 * Turns one source entry into an ISO 9660 node and answers how many bytes its directory and path
 * table records take. The constructor does the lasting work in a fixed order: directory part,
 * identifier length, link to the disk file, path, date, Rock Ridge attributes, each step using
 * what an earlier one left. The later methods measure rather than write: they rebuild the
 * identifier from the short name, or the Rock Ridge entries from the attributes, and return
 * lengths. Measuring goes through two per-thread scratch objects, so a result must be read before
 * the next node is measured on that thread.
 */
#include "mastering/CSorvan_ISO9660FileTreeNode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/CSorvan_Exception.h"
#include "mastering/Iso9660Records.h"
#include "mastering/RockRidgeSource.h"
#include "streams/CSorvan_UnLockedDiskFile.h"
#include "scsi/UserBlockSize.h"

namespace {

// The entries of one record while its length is reckoned: kept per thread
// so that no record needs an allocation of its own.
thread_local sorvan::rr::EntryList t__Entries;
thread_local sorvan::rr::Placement t__Placement;

// The same test as HasContents(), made on the constructor's arguments: the base class has to be
// told whether to defer the path before the node's own members hold anything. The two must agree,
// or a deferred path would never be supplied by BorrowPath.
bool HasContentsOf(PCSTR p__PCSTR__Path, ULONG p__ULONG__Attributes)
{
    return !(p__ULONG__Attributes & (0x450u | CSorvan_ISO9660FileTreeNode::k__ImportedAttribute)) && p__PCSTR__Path[0] != ':';
}

} // namespace

// A bias of -60 minutes gives 60 / 15 = 4. A bias of 300 gives -20, which the signed char keeps in
// two's complement and the outer cast stores as 0xEC.
UCHAR GreenwichOffsetOfBias(LONG p__LONG__Bias) { return static_cast<UCHAR>(static_cast<signed char>(-p__LONG__Bias / 15)); }

void MakeRecordingDate(const SYSTEMTIME& p__SYSTEMTIME__Date, UCHAR p__UCHAR__Date[7])
{
    // The year is one byte counted from 1900: a date that could not be
    // converted (all zeros) or lies outside 1900 to 2155 would come out as
    // some other year, so it is recorded as not specified, all seven bytes
    // zero.
    if (p__SYSTEMTIME__Date.wYear < 1900 || p__SYSTEMTIME__Date.wYear > 1900 + 255) {
        memset(p__UCHAR__Date, 0, 7);
        return;
    }
    TIME_ZONE_INFORMATION l__Zone;
    const DWORD l__ZoneId = GetTimeZoneInformation(&l__Zone);
    // 2024 is stored as 124; the range check above keeps the subtraction from wrapping in the
    // byte.
    p__UCHAR__Date[0] = static_cast<UCHAR>(p__SYSTEMTIME__Date.wYear - 1900);
    p__UCHAR__Date[1] = static_cast<UCHAR>(p__SYSTEMTIME__Date.wMonth);
    p__UCHAR__Date[2] = static_cast<UCHAR>(p__SYSTEMTIME__Date.wDay);
    p__UCHAR__Date[3] = static_cast<UCHAR>(p__SYSTEMTIME__Date.wHour);
    p__UCHAR__Date[4] = static_cast<UCHAR>(p__SYSTEMTIME__Date.wMinute);
    p__UCHAR__Date[5] = static_cast<UCHAR>(p__SYSTEMTIME__Date.wSecond);
    p__UCHAR__Date[6] = l__ZoneId == TIME_ZONE_ID_INVALID ? 0 : GreenwichOffsetOfBias(l__Zone.Bias);
}

CSorvan_ISO9660FileTreeNode::CSorvan_ISO9660FileTreeNode(PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName,
    PCSTR p__PCHAR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    CSorvan_FileTreeNode* p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time, BOOLEAN p__BOOLEAN__LockFiles,
    ULONG p__ULONG__Options, const WIN32_FIND_DATAA* p__PFound)
    // A file's path is kept once, by its link (made below), which the node
    // refers to: the link outlives the node when an image takes it over.
    : CSorvan_FileTreeNode(DeferPath { HasContentsOf(p__PCHAR__AbsolutePathAndFileName, p__ULONG__Attributes) },
        p__PCHAR__AbsolutePathAndFileName, p__PCHAR__LongFileName, p__PCHAR__ShortFileName, p__ULONG__Attributes,
        p__ULONGLONG__SizeInUCHARs, p__PCSorvan_FileTreeNode__Parent, p__FILETIME__Time, p__ULONG__Options)
    , m__ULONG__Extent(0)
{
    if (IsDirectory()) {
        // GetIsoDirectory() casts the part without a check, so what is set here must be an
        // IsoDirectoryPart or derived from it. A directory's size argument is the bytes of the
        // files below it, and goes into the part.
        IsoDirectoryPart* l__Part = new (std::nothrow) IsoDirectoryPart;
        if (l__Part)
            l__Part->m__ULONGLONG__Power = p__ULONGLONG__SizeInUCHARs;
        SetDirectoryPart(l__Part);
    }
    BuildIsoIdentifier();
    if (HasContents()) {
        // 4294967295 bytes still pass; one more needs the multi-extent option, under which
        // GetRecordCount() splits the file. Nothing is owned by a raw pointer yet, so throwing
        // here leaks nothing.
        if (p__ULONGLONG__SizeInUCHARs > k__MaximumFileSize && !(p__ULONG__Options & k__OptionMultiExtent))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_ISO9660FileTreeNode::CSorvan_ISO9660FileTreeNode(): '%s' has %I64d UCHARs, more than the %I64d of one extent!!!",
                p__PCHAR__AbsolutePathAndFileName, static_cast<LONGLONG>(p__ULONGLONG__SizeInUCHARs),
                static_cast<LONGLONG>(k__MaximumFileSize));
        // The link is given two sizes: whole sectors for its place in the image and the true
        // length. A file of 5000 bytes takes 3 sectors, so 6144 and 5000 are passed.
        const ULONGLONG l__LinkSize = GetFileSectors() * UserBlockSize;
        // The link holds the file to its length as found now: a file that
        // shrinks before it is read fails the read, one that grows is read
        // at this length, so that the image stays what its records say.
        if (p__BOOLEAN__LockFiles)
            m__PCSorvan_DiskFile
                = new (std::nothrow) CSorvan_DiskFile(p__PCHAR__AbsolutePathAndFileName, l__LinkSize, p__ULONGLONG__SizeInUCHARs);
        else
            m__PCSorvan_DiskFile
                = CSorvan_UnLockedDiskFile::New(p__PCHAR__AbsolutePathAndFileName, l__LinkSize, p__ULONGLONG__SizeInUCHARs);
        if (!m__PCSorvan_DiskFile)
            CSorvan_Exception::Throw(
                EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTreeNode::CSorvan_ISO9660FileTreeNode(): m__PCSorvan_DiskFile == NULL!!!");
        // The path was deferred in the initializer list, so it can be asked for only from here on;
        // the Rock Ridge step below relies on that.
        BorrowPath(m__PCSorvan_DiskFile->GetPath());
    }
    // Must come before the Rock Ridge step, which is handed these seven bytes.
    MakeRecordingDate(LocalDateOf(p__FILETIME__Time), m__UCHAR__RecordingDate);
    if (p__ULONG__Options & k__OptionRockRidge) {
        try {
            SetIdentifiers& l__Side = TakeSetIdentifiers();
            // The root and entries whose path starts with ':' have no source on disk to take
            // attributes from.
            const BOOLEAN l__ImageMade = !GetParent() || GetAbsolutePathAndFileName()[0] == ':';
            sorvan::rr::ReadNodeAttributes(GetAbsolutePathAndFileName(), l__ImageMade, IsDirectory(), IsSymbolicLink(),
                (p__ULONG__Options & k__OptionRationalRock) != 0, m__UCHAR__RecordingDate, l__Side.m__Rock, p__PFound);
            // Set last, so that GetRockAttributes() returns NULL until the attributes are
            // complete.
            l__Side.m__BOOLEAN__HasRock = TRUE;
        } catch (...) {
            // A node that fails to construct gets no destructor.
            m__PSetIdentifiers.reset();
            delete m__PCSorvan_DiskFile;
            m__PCSorvan_DiskFile = nullptr;
            throw;
        }
    }
}

CSorvan_ISO9660FileTreeNode::~CSorvan_ISO9660FileTreeNode() { delete m__PCSorvan_DiskFile; }

// Makes "README.TXT;1" from the file name "readme.txt" and returns 12; a directory gets no version
// suffix. Whatever does not fit the field is cut at 14 characters, and the length returned is that
// of the cut text.
size_t CSorvan_ISO9660FileTreeNode::MakeIsoIdentifier(PCHAR p__PCHAR__Buffer) const
{
    // The loop below reads the whole field, also the bytes after the NUL that snprintf leaves
    // alone, so these must be zero first.
    memset(p__PCHAR__Buffer, 0, k__IdentifierField);
    if (IsDirectory())
        snprintf(p__PCHAR__Buffer, k__IdentifierField, "%s", GetShortFileName());
    else
        snprintf(p__PCHAR__Buffer, k__IdentifierField, "%s;1", GetShortFileName());
    for (size_t i = 0; i < k__IdentifierField; ++i)
        if (p__PCHAR__Buffer[i] >= 'a' && p__PCHAR__Buffer[i] <= 'z')
            p__PCHAR__Buffer[i] = static_cast<CHAR>(p__PCHAR__Buffer[i] - 'a' + 'A');
    return strlen(p__PCHAR__Buffer);
}

// Goes back to the identifier of the short name. Clearing the one set in its place keeps
// GetIsoIdentifier() in step with the length stored here; the side block is then freed if nothing
// else uses it.
void CSorvan_ISO9660FileTreeNode::BuildIsoIdentifier()
{
    CHAR l__Identifier[k__IdentifierField];
    m__UCHAR__IsoIdentifierLength = static_cast<UCHAR>(MakeIsoIdentifier(l__Identifier));
    if (m__PSetIdentifiers) {
        m__PSetIdentifiers->m__Iso.clear();
        TrimSetIdentifiers();
    }
}

// The result may point into the node instead of the buffer, so callers must use the pointer
// returned and not read the buffer. A pointer into the node holds until the identifier is next set
// or rebuilt.
PCSTR CSorvan_ISO9660FileTreeNode::GetIsoIdentifier(PCHAR p__PCHAR__Buffer) const
{
    if (m__PSetIdentifiers && !m__PSetIdentifiers->m__Iso.empty())
        return m__PSetIdentifiers->m__Iso.c_str();
    MakeIsoIdentifier(p__PCHAR__Buffer);
    return p__PCHAR__Buffer;
}

// Record lengths are reckoned from the stored length alone, so text and length must change
// together. The parent's directory bytes are not updated here: the caller has to count them again.
void CSorvan_ISO9660FileTreeNode::SetIsoIdentifier(const std::string& p__Identifier)
{
    const size_t l__Length = std::min(p__Identifier.size(), k__IdentifierField - 1);
    TakeSetIdentifiers().m__Iso.assign(p__Identifier, 0, l__Length);
    m__UCHAR__IsoIdentifierLength = static_cast<UCHAR>(l__Length);
}

CSorvan_ISO9660FileTreeNode::SetIdentifiers& CSorvan_ISO9660FileTreeNode::TakeSetIdentifiers()
{
    if (!m__PSetIdentifiers)
        m__PSetIdentifiers.reset(new SetIdentifiers);
    return *m__PSetIdentifiers;
}

void CSorvan_ISO9660FileTreeNode::TrimSetIdentifiers()
{
    // Rock Ridge attributes share the block with the identifiers, so their flag keeps it alive
    // even when both identifiers are unset.
    if (m__PSetIdentifiers && m__PSetIdentifiers->m__Iso.empty() && !m__PSetIdentifiers->m__Joliet
        && !m__PSetIdentifiers->m__BOOLEAN__HasRock)
        m__PSetIdentifiers.reset();
}

void CSorvan_ISO9660FileTreeNode::RebuildNames() { BuildIsoIdentifier(); }

// Adds to a running total, so the result depends on the records placed before. At 2000 bytes a
// record of 60 would end at 2060: the total first moves up to 2048 and ends at 2108. A record
// ending exactly at 2048 stays where it is. A file of 10 GiB places three records.
void CSorvan_ISO9660FileTreeNode::PlaceRecords(ULONGLONG& p__ULONGLONG__Bytes, ULONG p__ULONG__RecordLength) const
{
    // Each record of a multi-extent file is placed as a record of its own:
    // none spans a sector boundary.
    for (ULONG i = GetRecordCount(); i; --i) {
        const ULONGLONG l__Rest = p__ULONGLONG__Bytes % 2048;
        if (l__Rest + p__ULONG__RecordLength > 2048)
            p__ULONGLONG__Bytes += 2048 - l__Rest;
        p__ULONGLONG__Bytes += p__ULONG__RecordLength;
    }
}

ULONG CSorvan_ISO9660FileTreeNode::GetDirectoryRecordLength() const
{
    const ULONG l__Length = static_cast<ULONG>(sorvan::iso::DirectoryRecordLength(m__UCHAR__IsoIdentifierLength));
    if (!GetRockAttributes())
        return l__Length;
    // The list still holds the entries of the node measured last on this thread.
    t__Entries.Clear();
    BuildRockEntries(t__Entries, 1, 0);
    sorvan::rr::Place(t__Entries, sorvan::rr::SystemUseBudget(m__UCHAR__IsoIdentifierLength), t__Placement);
    // Only the entries kept within the record count towards its length. The link count and serial
    // passed above affect nothing else, since this list is not written.
    return l__Length + static_cast<ULONG>(t__Placement.m__InlineBytes);
}

ULONG CSorvan_ISO9660FileTreeNode::GetDotRecordsBytes() const
{
    // Two records of 34 bytes, each with a one-byte identifier.
    if (!GetRockAttributes())
        return 68;
    ULONG l__Bytes = 0;
    for (BOOLEAN l__IsDot : { TRUE, FALSE }) {
        // ".." carries the parent's attributes: the same entries, but for
        // the root's SP and ER.
        const CSorvan_ISO9660FileTreeNode* l__Node = this;
        // The root has no parent, so its ".." describes the root itself.
        if (!l__IsDot && GetParent())
            l__Node = static_cast<const CSorvan_ISO9660FileTreeNode*>(GetParent());
        t__Entries.Clear();
        l__Node->BuildRockDotEntries(t__Entries, l__IsDot, 2, 0);
        sorvan::rr::Place(t__Entries, sorvan::rr::SystemUseBudget(1), t__Placement);
        l__Bytes += 34 + static_cast<ULONG>(t__Placement.m__InlineBytes);
    }
    return l__Bytes;
}

void CSorvan_ISO9660FileTreeNode::BuildRockEntries(sorvan::rr::EntryList& p__Entries, ULONG p__ULONG__Links, ULONG p__ULONG__Serial) const
{
    const sorvan::rr::NodeAttributes* l__Rock = GetRockAttributes();
    if (!l__Rock)
        return;
    p__Entries.AddPx(*l__Rock, p__ULONG__Links, p__ULONG__Serial);
    p__Entries.AddTf(*l__Rock);
    // The top bits of a Unix mode hold the file type: 0020666 masked gives 0020000, a character
    // device; 0060000 is a block device. Only these two carry device numbers.
    const ULONG l__Type = l__Rock->m__ULONG__Mode & 0170000;
    if (l__Type == 0020000 || l__Type == 0060000)
        p__Entries.AddPn(*l__Rock);
    // The record's own identifier comes from the short name, so NM is where the long name
    // survives.
    PCSTR l__Name = GetLongFileName();
    p__Entries.AddNm(l__Name, strlen(l__Name));
    if (l__Rock->m__PCHAR__LinkTarget)
        p__Entries.AddSl(l__Rock->m__PCHAR__LinkTarget.get());
}

void CSorvan_ISO9660FileTreeNode::BuildRockDotEntries(
    sorvan::rr::EntryList& p__Entries, BOOLEAN p__BOOLEAN__IsDot, ULONG p__ULONG__Links, ULONG p__ULONG__Serial) const
{
    const sorvan::rr::NodeAttributes* l__Rock = GetRockAttributes();
    if (!l__Rock)
        return;
    const BOOLEAN l__IsRoot = !GetParent();
    // Readers look for SP at the very start of the root's "." entries, so it has to be added
    // before PX.
    if (p__BOOLEAN__IsDot && l__IsRoot)
        p__Entries.AddSp();
    p__Entries.AddPx(*l__Rock, p__ULONG__Links, p__ULONG__Serial);
    p__Entries.AddTf(*l__Rock);
    if (p__BOOLEAN__IsDot && l__IsRoot)
        p__Entries.AddEr();
}

ULONG CSorvan_ISO9660FileTreeNode::GetPathTableRecordLength() const
{
    // The root's identifier is one zero byte.
    return static_cast<ULONG>(sorvan::iso::PathTableRecordLength(GetParent() ? m__UCHAR__IsoIdentifierLength : 1));
}
