// The device handle exports: creation, the inserted disc's type and cancel.

#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/ExportBoundary.h"
#include "sorvan.h"

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Create(void** handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, EventCallback callback, uint32_t context, uint8_t portId, uint8_t pathId,
    uint8_t targetId, uint8_t lun, int32_t cacheSizeInMB)
{
    *handle = nullptr;
    CSorvan_CdvdBurnerGrabber* l__Handle = nullptr;
    bool l__OutOfMemory = false;
    const LONG l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        // A constructor that throws has its memory released by the new
        // expression itself; only a failed allocation yields null here.
        l__Handle = new (std::nothrow) CSorvan_CdvdBurnerGrabber(callback, context, portId, pathId, targetId, lun, cacheSizeInMB);
        l__OutOfMemory = l__Handle == nullptr;
    });
    if (l__LONG__Status != EN_SUCCESS)
        return l__LONG__Status;
    if (l__OutOfMemory)
        return EN_OUT_OF_MEMORY;
    *handle = CSorvan_CdvdBurnerGrabber::ToCallerHandle(l__Handle);
    return EN_SUCCESS;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(void* handle)
{
    CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle);
    CSorvan_CriticalSectionLock l__Lock(&l__Handle->m__CRITICAL_SECTION__DeviceLock);
    return l__Handle->GetDiscType();
}

// Sets the flag without the device lock: the running operation holds it.
SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Cancel(void* handle)
{
    // A relaxed atomic store of the plain byte: no lock, and no torn or
    // undefined access while the worker reads it.
    __atomic_store_n(&CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle)->m__BOOLEAN__IsCancel, 1, __ATOMIC_RELAXED);
}

} // extern "C"
