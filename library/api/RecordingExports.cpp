// The track-at-once recording exports (ordinals 3009 to 3011): one track
// from a built file tree, from a file or from the caller's pipe. Each export
// burns through an image builder whose stream chain holds the data; what an
// export creates it destroys before returning, and the caller's tree, file
// and handle stay the caller's.

#include <cstdint>
#include <cstring>
#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/ExportBoundary.h"
#include "mastering/CSorvan_ISO9660FileTree.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "recording/WriteParameterSets.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_WaveDiskFile.h"
#include "streams/WaveFileName.h"
#include "sorvan.h"

namespace {

// The bytes a name may have with its terminator in a path buffer.
constexpr size_t NameBufferLength = MAX_PATH;

// A name the 260-byte buffers cannot hold whole is refused rather than cut.
void CheckFileName(PCSTR p__PCSTR__Name)
{
    if (!p__PCSTR__Name)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(): fileName == NULL!!!");
    const size_t l__Length = strnlen(p__PCSTR__Name, NameBufferLength);
    if (l__Length >= NameBufferLength)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "Sorvan.dll:Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(): fileName has %ld characters or more, at most %ld are allowed!!!",
            static_cast<LONG>(NameBufferLength), static_cast<LONG>(NameBufferLength - 1));
}

// Burns one stream link as a track: the link is put into an empty image
// builder, whose chain the writer reads. The link is destroyed here, on
// every way out.
void BurnLink(CSorvan_CdvdBurnerGrabber* p__Handle, PCSorvan_File p__PCSorvan_File, LONG p__LONG__TrackKind, BOOLEAN p__BOOLEAN__IsXA,
    BOOLEAN p__BOOLEAN__TestWrite, BOOLEAN p__BOOLEAN__MultiSession, ULONG p__ULONG__ProgressIntervalSeconds,
    ULONG p__ULONG__BufferIntervalSeconds)
{
    PCSorvan_ISO9660FileTree l__Tree = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
    if (!l__Tree) {
        delete p__PCSorvan_File;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    try {
        l__Tree->AddChainTail(p__PCSorvan_File);
        p__Handle->TrackAtOnce(l__Tree, p__BOOLEAN__IsXA, p__BOOLEAN__TestWrite, p__BOOLEAN__MultiSession,
            p__ULONG__ProgressIntervalSeconds, p__ULONG__BufferIntervalSeconds, p__LONG__TrackKind, 0, 0, 0, 0);
    } catch (CSorvan_Exception*) {
        delete p__PCSorvan_File;
        delete l__Tree;
        throw;
    }
    delete p__PCSorvan_File;
    delete l__Tree;
}

CSorvan_CdvdBurnerGrabber* Handle(void* p__PVOID__Handle, PCSTR p__PCSTR__Export)
{
    return CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(p__PVOID__Handle, p__PCSTR__Export);
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* tree, uint8_t isXA, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree");
        if (!tree)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(): tree == NULL!!!");
        PCSorvan_ISO9660FileTree l__Tree = CSorvan_ISO9660FileTree::FromLiveHandle(tree);
        if (!l__Tree)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(): tree is not a live file tree!!!");
        l__Handle->TrackAtOnce(
            l__Tree, isXA, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds, sorvan::TrackKindData, 0, 0, 0, 0);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* fileName, uint8_t isXA, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile");
        CheckFileName(fileName);
        const BOOLEAN l__BOOLEAN__IsWave = sorvan::NamesWaveFile(fileName);
        PCSorvan_File l__File = l__BOOLEAN__IsWave ? static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_WaveDiskFile(fileName))
                                                   : static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_DiskFile(fileName));
        if (!l__File)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        BurnLink(l__Handle, l__File, l__BOOLEAN__IsWave ? sorvan::TrackKindAudio : sorvan::TrackKindData, isXA, testWrite, multiSession,
            progressIntervalSeconds, bufferIntervalSeconds);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* pipeHandle, uint32_t sizeLow, uint32_t sizeHigh, uint8_t isXA, uint8_t testWrite,
    uint8_t multiSession, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe");
        const ULONGLONG l__ULONGLONG__Size = (static_cast<ULONGLONG>(sizeHigh) << 32) | sizeLow;
        // The caller's handle is a file descriptor cast to a pointer. It is
        // wrapped in a handle of ours over a duplicate, which the link
        // duplicates again for itself; the wrapper is closed once the link
        // has its copy, and the caller's descriptor is never touched.
        HANDLE l__HANDLE__Caller = DuplicateDescriptorHandle(reinterpret_cast<intptr_t>(pipeHandle));
        if (l__HANDLE__Caller == INVALID_HANDLE_VALUE) {
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
                "CSorvan_DiskFile::CSorvan_DiskFile(): DuplicateHandle() failed, status %ld!!!", l__DWORD__Error);
        }
        PCSorvan_File l__File = nullptr;
        try {
            l__File = new (std::nothrow) CSorvan_DiskFile(l__HANDLE__Caller, l__ULONGLONG__Size);
        } catch (CSorvan_Exception*) {
            CloseHandle(l__HANDLE__Caller);
            throw;
        }
        CloseHandle(l__HANDLE__Caller);
        if (!l__File)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        BurnLink(l__Handle, l__File, sorvan::TrackKindData, isXA, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrowInPlaceFromTree(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* tree, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_GrowInPlaceFromTree");
        PCSorvan_ISO9660FileTree l__Tree = CSorvan_ISO9660FileTree::FromLiveHandle(tree);
        if (!l__Tree || !l__Tree->GetIsImageBuild())
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_GrowInPlaceFromTree(): tree is not a live, built file tree!!!");
        l__Handle->GrowInPlace(l__Tree, l__Tree->GetStartBlock(), progressIntervalSeconds, bufferIntervalSeconds);
    });
}

} // extern "C"
