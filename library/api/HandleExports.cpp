// The device handle exports: creation, the inserted disc's type and cancel.

#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_ObjectRegister.h"
#include "core/ExportBoundary.h"
#include "sorvan.h"

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Create(void** handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, EventCallback callback, uint32_t context, uint8_t portId, uint8_t pathId, uint8_t targetId, uint8_t lun,
    int32_t cacheSizeInMB)
{
    CSorvan_CdvdBurnerGrabber* l__Handle = nullptr;
    bool l__OutOfMemory = false;
    const LONG l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        // Without a place for the handle it could only leak: nothing is opened.
        sorvan::RequireOutput(handle, "Sorvan_CdvdBurnerGrabber_Create", "handle");
        *handle = nullptr;
        // A constructor that throws has its memory released by the new
        // expression itself; only a failed allocation yields null here.
        l__Handle = new (std::nothrow) CSorvan_CdvdBurnerGrabber(callback, context, portId, pathId, targetId, lun, cacheSizeInMB);
        l__OutOfMemory = l__Handle == nullptr;
        // Only a registered handle is given out: the exports accept no other.
        if (l__Handle
            && !CSorvan_ObjectRegister::Add(CSorvan_CdvdBurnerGrabber::ToCallerHandle(l__Handle), CSorvan_ObjectKind::DeviceHandle)) {
            delete l__Handle;
            l__Handle = nullptr;
            l__OutOfMemory = true;
        }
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
    // No status to report: what is not a live device handle has no disc.
    CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle);
    if (!l__Handle)
        return SORVAN_DISC_NONE;
    CSorvan_CriticalSectionLock l__Lock(&l__Handle->m__CRITICAL_SECTION__DeviceLock);
    return l__Handle->GetDiscType();
}

// Sets the flag without the device lock: the running operation holds it.
SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Cancel(void* handle)
{
    // The pin is taken without a lock and keeps a concurrent Sorvan_Destroy
    // from releasing the handle until the flag is stored; a value that is
    // not a live device handle is left alone.
    CSorvan_ObjectRegister::Pin l__Pin(handle, CSorvan_ObjectKind::DeviceHandle);
    if (!l__Pin)
        return;
    // A relaxed atomic store of the plain byte: no lock, and no torn or
    // undefined access while the worker reads it.
    __atomic_store_n(&CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle)->m__BOOLEAN__IsCancel, 1, __ATOMIC_RELAXED);
}

} // extern "C"
