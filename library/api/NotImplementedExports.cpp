// The exports that sorvan.h and sorvan.def declare but this build does not
// carry yet. Each one is here so that a program written against the whole
// header links; it refuses with EN_NOT_IMPLEMENTED and says so in errorText,
// touching nothing else. An export that gets built leaves this file.

#include <cstring>

#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "sorvan.h"

namespace {

LONG NotImplemented(void* p__PVOID__Handle, PCSTR p__PCSTR__Export, char* p__PCHAR__Text, int32_t p__LONG__TextLength,
    int32_t* p__PLONG__OsError, ScsiFailureInfo* p__Failure)
{
    return sorvan::RunExport(sorvan::ErrorReturn { p__PCHAR__Text, p__LONG__TextLength, p__PLONG__OsError, p__Failure }, [&] {
        CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(p__PVOID__Handle, p__PCSTR__Export);
        CSorvan_Exception::Throw(EN_NOT_IMPLEMENTED, 0, "Sorvan.dll:%s(): not implemented in this build of the library!!!", p__PCSTR__Export);
    });
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char*, const char*, uint16_t, uint16_t, uint8_t, uint32_t, uint32_t)
{
    return NotImplemented(handle, "Sorvan_CdvdBurnerGrabber_VCD", errorText, errorTextLength, osError, failure);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VCDEx(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t, const char*, const char*, uint16_t, uint16_t, uint8_t, uint32_t, uint32_t)
{
    return NotImplemented(handle, "Sorvan_CdvdBurnerGrabber_VCDEx", errorText, errorTextLength, osError, failure);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SVCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char*, const char*, uint16_t, uint16_t, uint8_t, uint32_t, uint32_t)
{
    return NotImplemented(handle, "Sorvan_CdvdBurnerGrabber_SVCD", errorText, errorTextLength, osError, failure);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SVCDEx(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t, const char*, const char*, uint16_t, uint16_t, uint8_t, uint32_t, uint32_t)
{
    return NotImplemented(handle, "Sorvan_CdvdBurnerGrabber_SVCDEx", errorText, errorTextLength, osError, failure);
}

} // extern "C"
