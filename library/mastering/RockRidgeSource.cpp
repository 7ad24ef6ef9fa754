/*
 * Fills a NodeAttributes record for one source entry in three layers, each overwriting the one
 * before. Plain defaults come first: the record's date and a usual mode. On systems other than
 * Windows, an entry the image did not make then gets its real values, from the find data if that
 * is complete enough and otherwise from stat or lstat, which also serve devices and links.
 * Rationalising comes last, so it applies to whichever layer supplied the mode. On Windows only
 * the defaults and the rationalising are compiled.
 */
#include "mastering/RockRidgeSource.h"

#include <cerrno>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/CSorvan_Exception.h"
#include "mastering/CSorvan_FileTreeNode.h"
#include "mastering/CSorvan_ISO9660FileTreeNode.h"

namespace sorvan::rr {

namespace {

    // The type bits are spelled out because sys/stat.h is included only outside Windows, while the
    // code using them is compiled everywhere.
    constexpr ULONG k__TypeMask = 0170000;
    constexpr ULONG k__Directory = 0040000;
    constexpr ULONG k__Regular = 0100000;

#ifndef _WIN32
    void DateOf(const struct timespec& p__Time, UCHAR p__Date[7])
    {
        // Going through FILETIME lets status times and find data times share the same local date
        // conversion.
        const FILETIME l__Time = FileTimeFromUnix(p__Time.tv_sec, static_cast<LONG>(p__Time.tv_nsec));
        MakeRecordingDate(CSorvan_FileTreeNode::LocalDateOf(l__Time), p__Date);
    }
#endif

} // namespace

// Builds the permissions afresh instead of clearing bits, which is how write, set-id and sticky
// bits drop out. A file of 0100640 becomes 0100444, one of 0104750 becomes 0100555, and a
// directory of 0040700 becomes 0040555.
ULONG RationalisedMode(ULONG p__ULONG__Mode)
{
    const ULONG l__Type = p__ULONG__Mode & k__TypeMask;
    // A link's own permissions mean nothing; the rest as mkisofs -r has it.
    if (l__Type == 0120000)
        return p__ULONG__Mode;
    // One execute bit for any class is enough to give it to all three. Directories get it
    // regardless, since without it they could not be entered.
    const ULONG l__Execute = (l__Type == k__Directory || (p__ULONG__Mode & 0111)) ? 0111 : 0;
    return l__Type | 0444 | l__Execute;
}

void ReadNodeAttributes(PCSTR p__PCSTR__Path, BOOLEAN p__BOOLEAN__IsImageMade, BOOLEAN p__BOOLEAN__IsDirectory, BOOLEAN p__BOOLEAN__IsLink,
    BOOLEAN p__BOOLEAN__Rationalised, const UCHAR p__Date[7], NodeAttributes& p__Attributes, const WIN32_FIND_DATAA* p__PFound)
{
    // Uid, gid, device halves and link target are not set here, so for an image-made entry they
    // stay as the caller passed them, except that rationalising zeroes uid and gid.
    memcpy(p__Attributes.m__UCHAR__Modify, p__Date, 7);
    memcpy(p__Attributes.m__UCHAR__Access, p__Date, 7);
    memcpy(p__Attributes.m__UCHAR__Creation, p__Date, 7);
    p__Attributes.m__ULONG__Mode = p__BOOLEAN__IsDirectory ? (k__Directory | 0755) : (k__Regular | 0644);
#ifndef _WIN32
    // The low 16 bits of dwReserved0 are used as the mode; bit 31, tested below, must be set for
    // them to count.
    const ULONG l__FoundMode = p__PFound ? (p__PFound->dwReserved0 & 0xFFFFu) : 0;
    const ULONG l__FoundType = l__FoundMode & k__TypeMask;
    if (!p__BOOLEAN__IsImageMade && !p__BOOLEAN__IsLink && p__PFound && (p__PFound->dwReserved0 & 0x80000000u)
        && p__PFound->dwReserved1 != 0xFFFFFFFFu
        && (l__FoundType == k__Regular || l__FoundType == k__Directory || l__FoundType == 0010000)) {
        p__Attributes.m__ULONG__Mode = l__FoundMode;
        // Both ids share one 32-bit value: 0x006403E8 gives uid 1000 and gid 100. All bits set is
        // refused above as holding no owner.
        p__Attributes.m__ULONG__Uid = p__PFound->dwReserved1 & 0xFFFFu;
        p__Attributes.m__ULONG__Gid = p__PFound->dwReserved1 >> 16;
        MakeRecordingDate(CSorvan_FileTreeNode::LocalDateOf(p__PFound->ftLastWriteTime), p__Attributes.m__UCHAR__Modify);
        MakeRecordingDate(CSorvan_FileTreeNode::LocalDateOf(p__PFound->ftLastAccessTime), p__Attributes.m__UCHAR__Access);
        MakeRecordingDate(CSorvan_FileTreeNode::LocalDateOf(p__PFound->ftCreationTime), p__Attributes.m__UCHAR__Creation);
    } else if (!p__BOOLEAN__IsImageMade) {
        struct stat l__Status;
        // stat follows links, so an entry not flagged as a link is described by what it points to.
        const int l__Result = p__BOOLEAN__IsLink ? lstat(p__PCSTR__Path, &l__Status) : stat(p__PCSTR__Path, &l__Status);
        if (l__Result != 0) {
            // errno is copied first because later calls may change it.
            const DWORD l__Error = static_cast<DWORD>(errno);
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
                "CSorvan_ISO9660FileTreeNode::CSorvan_ISO9660FileTreeNode(): stat( '%s' ) failed, status %ld!!!", p__PCSTR__Path,
                static_cast<LONG>(l__Error));
        }
        p__Attributes.m__ULONG__Mode = static_cast<ULONG>(l__Status.st_mode);
        p__Attributes.m__ULONG__Uid = static_cast<ULONG>(l__Status.st_uid);
        p__Attributes.m__ULONG__Gid = static_cast<ULONG>(l__Status.st_gid);
        // The device number as the system keeps it, in two halves: what
        // libarchive and mkisofs take, and what Linux reads back (a high
        // half of 0 with a low one above 255 is the old encoding it knows).
        if (S_ISCHR(l__Status.st_mode) || S_ISBLK(l__Status.st_mode)) {
            // Widened to 64 bits so that the shift by 32 stays defined even where dev_t is
            // narrower.
            const unsigned long long l__Device = static_cast<unsigned long long>(l__Status.st_rdev);
            p__Attributes.m__ULONG__DeviceHigh = static_cast<ULONG>(l__Device >> 32);
            p__Attributes.m__ULONG__DeviceLow = static_cast<ULONG>(l__Device & 0xFFFFFFFFu);
        }
        DateOf(l__Status.st_mtim, p__Attributes.m__UCHAR__Modify);
        DateOf(l__Status.st_atim, p__Attributes.m__UCHAR__Access);
        DateOf(l__Status.st_ctim, p__Attributes.m__UCHAR__Creation);
        // Can hold only after lstat, since stat never reports a link.
        if (S_ISLNK(l__Status.st_mode)) {
            // The target as the link holds it; its length is the link's size
            // (0 on some file systems, hence the growing buffer).
            size_t l__Capacity = l__Status.st_size > 0 ? static_cast<size_t>(l__Status.st_size) + 1 : 256;
            while (true) {
                std::unique_ptr<CHAR[]> l__Target(new (std::nothrow) CHAR[l__Capacity]);
                if (!l__Target)
                    CSorvan_Exception::Throw(
                        EN_OUT_OF_MEMORY, 0, "CSorvan_ISO9660FileTreeNode::CSorvan_ISO9660FileTreeNode(): link target buffer is NULL!!!");
                const ssize_t l__Length = readlink(p__PCSTR__Path, l__Target.get(), l__Capacity);
                if (l__Length < 0) {
                    const DWORD l__Error = static_cast<DWORD>(errno);
                    CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
                        "CSorvan_ISO9660FileTreeNode::CSorvan_ISO9660FileTreeNode(): readlink( '%s' ) failed, status %ld!!!",
                        p__PCSTR__Path, static_cast<LONG>(l__Error));
                }
                // readlink neither terminates the text nor reports truncation, so a full buffer
                // counts as too small. A size of 10 gives capacity 11: a length of 10 fits with
                // its terminator, but if the link has since grown to 20, readlink returns 11 and
                // the next try has 22.
                if (static_cast<size_t>(l__Length) < l__Capacity) {
                    l__Target[l__Length] = 0;
                    p__Attributes.m__PCHAR__LinkTarget = std::move(l__Target);
                    break;
                }
                l__Capacity *= 2;
            }
        }
    }
#else
    (void)p__PFound;
    (void)p__PCSTR__Path;
    (void)p__BOOLEAN__IsImageMade;
    (void)p__BOOLEAN__IsLink;
#endif
    if (p__BOOLEAN__Rationalised) {
        p__Attributes.m__ULONG__Mode = RationalisedMode(p__Attributes.m__ULONG__Mode);
        p__Attributes.m__ULONG__Uid = 0;
        p__Attributes.m__ULONG__Gid = 0;
    }
}

} // namespace sorvan::rr
