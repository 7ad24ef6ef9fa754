// The import exports (ordinals 4104, 4105): the last session of a disc, or
// the session of an image file, put into a tree that masters the next
// session, its files keeping their extents.

#include <cstring>
#include <new>
#include <set>
#include <sstream>
#include <string>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/ExportBoundary.h"
#include "mastering/CSorvan_ISO9660JolietFileTree.h"
#include "mastering/CSorvan_SessionImport.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "sorvan.h"

namespace {

// Gate for both imports: the handle must be a live tree that has not been built, since the import
// adds to what the build will lay out. The caller passes its bare export name, as the messages add
// the library prefix themselves.
PCSorvan_ISO9660FileTree CheckedTree(void* p__PVOID__Tree, PCSTR p__PCSTR__Export)
{
    PCSorvan_ISO9660FileTree l__Tree = CSorvan_ISO9660FileTree::FromLiveHandle(p__PVOID__Tree);
    if (!l__Tree)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): tree is not a live file tree!!!", p__PCSTR__Export);
    if (l__Tree->GetIsImageBuild())
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): the tree is built already!!!", p__PCSTR__Export);
    return l__Tree;
}

// Splits the caller's text into one path per line, without slashes at either end. Empty lines
// vanish and the set folds duplicates: the lines "/docs/", "", "setup.exe" and "docs" give the two
// entries "docs" and "setup.exe". Null gives an empty set, so nothing is excluded.
std::set<std::string> ExcludedPaths(const char* p__PCSTR__Paths)
{
    std::set<std::string> l__Paths;
    if (!p__PCSTR__Paths)
        return l__Paths;
    std::istringstream l__Lines(p__PCSTR__Paths);
    std::string l__Line;
    // Lines end at a line feed only; a carriage return before it would stay part of the path.
    while (std::getline(l__Lines, l__Line)) {
        // Both loops test for empty first, because front() and back() need at least one character.
        // A line of slashes alone shrinks to nothing and is dropped below.
        while (!l__Line.empty() && l__Line.front() == '/')
            l__Line.erase(l__Line.begin());
        while (!l__Line.empty() && l__Line.back() == '/')
            l__Line.pop_back();
        if (!l__Line.empty())
            l__Paths.insert(l__Line);
    }
    return l__Paths;
}

// The cast yields null for a tree that is not of the Joliet class or derived from it, so the
// import is told the actual kind of tree whatever handle type came in.
BOOLEAN IsJoliet(PCSorvan_ISO9660FileTree p__Tree) { return dynamic_cast<CSorvan_ISO9660JolietFileTree*>(p__Tree) != nullptr; }

// Reads a big-endian number, the byte order of the drive's answers. Each of the upper bytes is
// widened to ULONG before its shift, so a first byte of 0x80 or more does not run into the sign of
// an int. The bytes 00 01 E2 40 give 123456.
ULONG Be32(const UCHAR* p) { return ULONG(p[0]) << 24 | ULONG(p[1]) << 16 | ULONG(p[2]) << 8 | p[3]; }

// The first block of the disc's last session that holds data: the start of
// the first track of the session of the last track written.
LONG LastSessionStart(CSorvan_CdvdBurnerGrabber& p__Handle)
{
    // Minus one means that no written track has been seen; 0 cannot serve, as it is a valid start
    // address.
    LONG l__LONG__Start = -1;
    UCHAR l__LastSession = 0;
    for (ULONG l__Number = 1; l__Number <= 99; ++l__Number) {
        UCHAR l__Info[36];
        // Zeroed for each track, so that bytes a short answer does not fill read as 0. A track
        // number of 0 then fails the comparison below, as the loop starts at 1.
        memset(l__Info, 0, sizeof(l__Info));
        try {
            // The walk has no track count to go by: the first number the drive refuses ends it.
            // Any failure counts as that end, and the tracks found so far decide the result.
            p__Handle.ReadTrackInformation(l__Info, sizeof(l__Info), 1, l__Number);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            CSorvan_Exception::Discard(l__PCSorvan_Exception);
            break;
        }
        if (l__Info[2] != l__Number)
            break; // a drive that answers every number with its one track
        // Bit 6 of byte 6 is the Blank flag of the track information block. An unwritten track is
        // passed over, so that an empty session after the last written one is not taken for it.
        const BOOLEAN l__Blank = (l__Info[6] & 0x40) != 0;
        if (l__Blank)
            continue;
        // Only the first written track of each session sets the start; later tracks of the same
        // session leave it. With tracks 1 and 2 in session 1 at 0 and 20000, track 3 in session 2
        // at 31000 and track 4 blank, the result is 31000.
        if (l__Info[3] != l__LastSession) {
            l__LastSession = l__Info[3];
            l__LONG__Start = static_cast<LONG>(Be32(l__Info + 8));
        }
    }
    if (l__LONG__Start < 0)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_SessionImport::Import(): the disc holds no session to take over!!!");
    return l__LONG__Start;
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_ImportSession(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* handle, const char* excludedPaths, uint32_t* sessionStart, uint32_t* volumeBlocks)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_ImportSession");
        CSorvan_CdvdBurnerGrabber* l__Handle
            = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, "Sorvan_ISO9660JolietFileTree_ImportSession");
        // Taken before the first command and kept to the end of the lambda, so that the track walk
        // and all block reads of the import happen under one hold of the device lock.
        CSorvan_CriticalSectionLock l__Lock(&l__Handle->m__CRITICAL_SECTION__DeviceLock);
        // Comes before the track walk because a failure thrown here is reported as itself. Inside
        // LastSessionStart it would only end the walk and look like a disc without a session.
        l__Handle->TestUnitReady();
        const LONG l__LONG__Start = LastSessionStart(*l__Handle);
        CSorvan_SessionImport l__Import(
            *l__Tree,
            [&](ULONG p__ULONG__Lba, ULONG p__ULONG__Count, PUCHAR p__PUCHAR__Buffer) {
                // A block is 2048 bytes, so the buffer must hold that many for each block asked
                // for: 16 blocks need 32768 bytes.
                l__Handle->Read10(p__PUCHAR__Buffer, p__ULONG__Count * 2048, p__ULONG__Lba, p__ULONG__Count);
            },
            IsJoliet(l__Tree));
        // The string and set work can throw std::bad_alloc, which is turned into the library's
        // exception here. A CSorvan_Exception passes through unchanged.
        try {
            const ULONG l__ULONG__Blocks = l__Import.Import(static_cast<ULONG>(l__LONG__Start), ExcludedPaths(excludedPaths));
            // Both results are optional and are written only after the import has succeeded; on
            // failure the caller's variables keep their values.
            if (volumeBlocks)
                *volumeBlocks = l__ULONG__Blocks;
            if (sessionStart)
                *sessionStart = static_cast<uint32_t>(l__LONG__Start);
        } catch (const std::bad_alloc&) {
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_ImportSession(): out of memory!!!");
        }
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_ImportSessionFromImage(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, const char* imageFile, uint32_t sessionStart, const char* excludedPaths, uint32_t* volumeBlocks)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        PCSorvan_ISO9660FileTree l__Tree = CheckedTree(tree, "Sorvan_ISO9660JolietFileTree_ImportSessionFromImage");
        if (!imageFile)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_ImportSessionFromImage(): imageFile == NULL!!!");
        // Shared for reading only, so the open fails while another process has the image open for
        // writing, and none can open it for writing during the import.
        HANDLE l__File = CreateFileA(imageFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (l__File == INVALID_HANDLE_VALUE) {
            // Fetched at once, before another call can replace the thread's last error.
            const DWORD l__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
                "Sorvan.dll:Sorvan_ISO9660JolietFileTree_ImportSessionFromImage(): CreateFile( '%s' ) failed, status %ld!!!", imageFile,
                static_cast<LONG>(l__Error));
        }
        // Block n of the volume is block n of the file.
        CSorvan_SessionImport l__Import(
            *l__Tree,
            [&](ULONG p__ULONG__Lba, ULONG p__ULONG__Count, PUCHAR p__PUCHAR__Buffer) {
                // Widened to 64 bits before the multiplication, which 32 bits could not hold from
                // block 2097152 on: that block lies at exactly 4 GiB, so the high part is 1 and
                // the low part 0.
                const LONGLONG l__Offset = static_cast<LONGLONG>(p__ULONG__Lba) * 2048;
                LONG l__High = static_cast<LONG>(l__Offset >> 32);
                DWORD l__Read = 0;
                // With a high part in use, INVALID_SET_FILE_POINTER is also a valid low half of a
                // position. Only the last error tells the two apart, and it is cleared first so
                // that an old error is not mistaken for a failed seek.
                SetLastError(0);
                // ReadFile succeeds with fewer bytes at the end of the file, hence the comparison
                // of the length: an image cut short is an error, not a partly filled buffer.
                if ((SetFilePointer(l__File, static_cast<LONG>(l__Offset & 0xFFFFFFFF), &l__High, FILE_BEGIN) == INVALID_SET_FILE_POINTER
                        && GetLastError() != 0)
                    || !ReadFile(l__File, p__PUCHAR__Buffer, p__ULONG__Count * 2048, &l__Read, nullptr)
                    || l__Read != p__ULONG__Count * 2048)
                    CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                        "Sorvan.dll:Sorvan_ISO9660JolietFileTree_ImportSessionFromImage(): block %ld of '%s' cannot be read!!!",
                        static_cast<LONG>(p__ULONG__Lba), imageFile);
            },
            IsJoliet(l__Tree));
        try {
            // The caller names the session start here, as an image file has no track list to walk.
            const ULONG l__ULONG__Blocks = l__Import.Import(sessionStart, ExcludedPaths(excludedPaths));
            if (volumeBlocks)
                *volumeBlocks = l__ULONG__Blocks;
        } catch (CSorvan_Exception*) {
            // The file is a plain handle with no owner object, so each way out closes it itself.
            // The bare throw passes on the same exception pointer.
            CloseHandle(l__File);
            throw;
        } catch (const std::bad_alloc&) {
            CloseHandle(l__File);
            CSorvan_Exception::Throw(
                EN_OUT_OF_MEMORY, 0, "Sorvan.dll:Sorvan_ISO9660JolietFileTree_ImportSessionFromImage(): out of memory!!!");
        }
        CloseHandle(l__File);
    });
}

} // extern "C"
