// One source burned to several drives at once: a fan-out reads an image
// tree, a file or a pipe once and hands each drive's burn a tap of its own
// (ordinals 4400 to 4404). The caller runs one burn per drive, each on a
// thread of its own, and releases the fan-out with Sorvan_Destroy after the
// burns have returned.

#include <cstdint>
#include <cstring>
#include <new>

#include "core/CSorvan_Exception.h"
#include "core/CSorvan_ObjectRegister.h"
#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "mastering/CSorvan_ISO9660FileTree.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "recording/WriteParameterSets.h"
#include "sorvan.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_FanOutSource.h"

namespace {

ULONG RingSize(int32_t p__LONG__RingSizeInMB, PCSTR p__PCSTR__Export)
{
    if (p__LONG__RingSizeInMB == 0)
        return CSorvan_FanOutSource::DefaultRingSizeInUCHARs;
    if (p__LONG__RingSizeInMB < 1 || p__LONG__RingSizeInMB > 1024)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): ringSizeInMB is %ld, from 1 to 1024 (0: 32) are possible!!!",
            p__PCSTR__Export, static_cast<LONG>(p__LONG__RingSizeInMB));
    return static_cast<ULONG>(p__LONG__RingSizeInMB) << 20;
}

// Gives the new fan-out to the caller: known to the register first, so that
// Sorvan_Destroy releases it.
void HandOut(CSorvan_FanOutSource* p__FanOut, void** p__PPVOID__FanOut)
{
    if (!CSorvan_ObjectRegister::Add(CSorvan_FanOutSource::ToHandle(p__FanOut), CSorvan_ObjectKind::FanOut)) {
        delete p__FanOut;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    *p__PPVOID__FanOut = CSorvan_FanOutSource::ToHandle(p__FanOut);
}

void RequireTarget(void** p__PPVOID__FanOut, PCSTR p__PCSTR__Export)
{
    if (!p__PPVOID__FanOut)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fanOut == NULL!!!", p__PCSTR__Export);
    *p__PPVOID__FanOut = nullptr;
}

// A fan-out over one stream link of its own, in an image builder of its own
// (as the single-drive burns hold a file or a pipe); the fan-out releases
// both.
void CreateOverLink(PCSorvan_File p__PCSorvan_File, int32_t p__LONG__Consumers, ULONG p__ULONG__RingSize, void** p__PPVOID__FanOut)
{
    PCSorvan_ISO9660FileTree l__Chain = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
    if (!l__Chain) {
        delete p__PCSorvan_File;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    CSorvan_FanOutSource* l__FanOut = nullptr;
    try {
        l__Chain->AddChainTail(p__PCSorvan_File);
        l__FanOut = new (std::nothrow) CSorvan_FanOutSource(l__Chain, p__LONG__Consumers, p__ULONG__RingSize);
    } catch (CSorvan_Exception*) {
        delete p__PCSorvan_File;
        delete l__Chain;
        throw;
    }
    if (!l__FanOut) {
        delete p__PCSorvan_File;
        delete l__Chain;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    l__FanOut->TakeOwnership(static_cast<CSorvan_FileTree*>(l__Chain), p__PCSorvan_File);
    HandOut(l__FanOut, p__PPVOID__FanOut);
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromTree(
    void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError, void* tree, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromTree";
        RequireTarget(fanOut, l__Export);
        PCSorvan_ISO9660FileTree l__Tree = CSorvan_ISO9660FileTree::FromLiveHandle(tree);
        if (!l__Tree)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): tree is not a live file tree!!!", l__Export);
        CSorvan_FanOutSource* l__FanOut = new (std::nothrow) CSorvan_FanOutSource(l__Tree, consumers, RingSize(ringSizeInMB, l__Export));
        if (!l__FanOut)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        HandOut(l__FanOut, fanOut);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromFile(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* fileName, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromFile";
        RequireTarget(fanOut, l__Export);
        if (!fileName)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fileName == NULL!!!", l__Export);
        const ULONG l__ULONG__Ring = RingSize(ringSizeInMB, l__Export);
        PCSorvan_File l__File = new (std::nothrow) CSorvan_DiskFile(fileName);
        if (!l__File)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        CreateOverLink(l__File, consumers, l__ULONG__Ring, fanOut);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromPipe(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    void* pipeHandle, uint32_t sizeLow, uint32_t sizeHigh, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromPipe";
        RequireTarget(fanOut, l__Export);
        const ULONG l__ULONG__Ring = RingSize(ringSizeInMB, l__Export);
        const ULONGLONG l__ULONGLONG__Size = (static_cast<ULONGLONG>(sizeHigh) << 32) | sizeLow;
        // As the single-drive pipe burn: the caller's descriptor is wrapped
        // over a duplicate and never touched itself.
        HANDLE l__HANDLE__Caller = DuplicateDescriptorHandle(reinterpret_cast<intptr_t>(pipeHandle));
        if (l__HANDLE__Caller == INVALID_HANDLE_VALUE) {
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(
                EN_WIN32_ERROR, l__DWORD__Error, "Sorvan.dll:%s(): DuplicateHandle() failed, status %ld!!!", l__Export, l__DWORD__Error);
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
        CreateOverLink(l__File, consumers, l__ULONG__Ring, fanOut);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* fanOut, int32_t consumer, uint8_t isXA, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        static const char l__Export[] = "Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut";
        CSorvan_FanOutSource* l__FanOut = CSorvan_FanOutSource::FromLiveHandle(fanOut);
        if (!l__FanOut)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fanOut is not a live fan-out!!!", l__Export);
        PCSorvan_File l__Tap = l__FanOut->GetTap(consumer);
        if (!l__Tap)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): consumer %ld, the fan-out has %ld (0 to %ld)!!!", l__Export,
                static_cast<LONG>(consumer), l__FanOut->GetTapCount(), l__FanOut->GetTapCount() - 1);
        // Whatever way this call ends, a bad handle included, the consumer
        // then holds the other drives back no more.
        PCSorvan_ISO9660FileTree l__Chain = nullptr;
        try {
            CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__Export);
            l__Chain = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
            if (!l__Chain)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
            l__Chain->AddChainTail(l__Tap);
            l__Handle->TrackAtOnce(
                l__Chain, isXA, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds, sorvan::TrackKindData, 0, 0, 0, 0);
        } catch (CSorvan_Exception*) {
            l__FanOut->Detach(consumer);
            delete l__Chain;
            throw;
        }
        l__FanOut->Detach(consumer);
        delete l__Chain;
    });
}

SORVAN_API uint32_t SORVAN_CDECL Sorvan_FanOut_GetSourceSizeRead(void* fanOut, uint32_t* high)
{
    CSorvan_FanOutSource* l__FanOut = CSorvan_FanOutSource::FromLiveHandle(fanOut);
    const ULONGLONG l__ULONGLONG__Read = l__FanOut ? l__FanOut->GetSourceUCHARsRead() : 0;
    if (high)
        *high = static_cast<uint32_t>(l__ULONGLONG__Read >> 32);
    return static_cast<uint32_t>(l__ULONGLONG__Read);
}

} // extern "C"
