// The drive query and control exports: thin frames around the operations of
// the device handle.

#include <cstring>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/ExportBoundary.h"
#include "scsi/InformationRecords.h"
#include "sorvan.h"

namespace {

CSorvan_CdvdBurnerGrabber* Handle(void* p__PVOID__Handle) { return CSorvan_CdvdBurnerGrabber::FromCallerHandle(p__PVOID__Handle); }

constexpr LONG TestUnitReadyAttempts = 10;

} // namespace

#define SORVAN_ERROR_RETURN sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }

extern "C" {

SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetDeviceInformation(void* handle, char* vendor, char* product, char* revision,
    int32_t* bufferSize)
{
    Handle(handle)->GetDeviceInformation(vendor, product, revision, bufferSize);
}

SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(void* handle, uint8_t* cdrRead, uint8_t* cdrwRead,
    uint8_t* dvdRomRead, uint8_t* dvdrRead, uint8_t* dvdRamRead, uint8_t* testWrite, uint8_t* cdrWrite, uint8_t* cdrwWrite,
    uint8_t* dvdrWrite, uint8_t* dvdRamWrite)
{
    Handle(handle)->GetSupportedMediaFormats(cdrRead, cdrwRead, dvdRomRead, dvdrRead, dvdRamRead, testWrite, cdrWrite, cdrwWrite,
        dvdrWrite, dvdRamWrite);
}

SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(void* handle, uint8_t* dvdPlusRwFeature,
    uint8_t* dvdPlusRFeature, uint8_t* dvdPlusRwWrite, uint8_t* dvdPlusRWrite)
{
    Handle(handle)->GetSupportedMediaFormatsEx(dvdPlusRwFeature, dvdPlusRFeature, dvdPlusRwWrite, dvdPlusRWrite);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TestUnitReady(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->WaitAndTestUnitReady(TestUnitReadyAttempts); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetBUP(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, uint8_t* enabled, uint8_t* supported)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->GetBUP(enabled, supported); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SetBUP(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, uint8_t enable)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->SetBUP(enable); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSpeeds(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, int32_t* currentRead, int32_t* maximumRead, int32_t* currentWrite, int32_t* maximumWrite)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->GetSpeeds(currentRead, maximumRead, currentWrite, maximumWrite); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SetSpeeds(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, int32_t readSpeed, int32_t writeSpeed)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->SetSpeeds(readSpeed, writeSpeed); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SendOPC(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->SendOPC(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_CloseSession(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->CloseSession(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Eject(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->Eject(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Load(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->Load(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Lock(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->LockTray(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Release(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->ReleaseTray(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Blank(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, uint8_t blankingType)
{
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->BlankDisc(blankingType); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetTrackInformation(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, int32_t trackNumber, TRACK_INFORMATION* trackInformation)
{
    UCHAR l__UCHAR__Answer[4096] = {};
    const LONG l__LONG__Status
        = sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->GetTrackInformation(trackNumber, l__UCHAR__Answer); });
    if (l__LONG__Status == EN_SUCCESS)
        sorvan::TrackInformationFromAnswer(l__UCHAR__Answer, trackInformation);
    else
        trackInformation->isValid = 0;
    return l__LONG__Status;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetDiscInformation(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, DISC_INFORMATION* discInformation)
{
    UCHAR l__UCHAR__Answer[4096] = {};
    const LONG l__LONG__Status = sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->GetDiscInformation(l__UCHAR__Answer); });
    if (l__LONG__Status == EN_SUCCESS)
        sorvan::DiscInformationFromAnswer(l__UCHAR__Answer, discInformation);
    else
        discInformation->isValid = 0;
    return l__LONG__Status;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetTOCInformation(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, TOC_INFORMATION* tocInformation)
{
    memset(tocInformation, 0, sizeof(*tocInformation));
    return sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->ReadTOCInformation(tocInformation); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* cooked, uint8_t* raw, uint8_t* rawWithQ, uint8_t* rawWithPW, uint8_t* qOnly,
    uint8_t* pwOnly)
{
    BOOLEAN l__BOOLEAN__Modes[6] = { 1, 1, 1, 1, 1, 1 };
    const LONG l__LONG__Status = sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->ProbeSupportedReadModes(l__BOOLEAN__Modes); });
    uint8_t* const l__Outputs[6] = { cooked, raw, rawWithQ, rawWithPW, qOnly, pwOnly };
    for (int i = 0; i < 6; ++i)
        *l__Outputs[i] = l__BOOLEAN__Modes[i];
    return l__LONG__Status;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* trackAtOnce, uint8_t* sessionAtOnce, uint8_t* raw16, uint8_t* raw96)
{
    BOOLEAN l__BOOLEAN__Modes[4] = { 1, 1, 1, 1 };
    const LONG l__LONG__Status = sorvan::RunExport(SORVAN_ERROR_RETURN, [&] { Handle(handle)->ProbeSupportedWriteModes(l__BOOLEAN__Modes); });
    uint8_t* const l__Outputs[4] = { trackAtOnce, sessionAtOnce, raw16, raw96 };
    for (int i = 0; i < 4; ++i)
        *l__Outputs[i] = l__BOOLEAN__Modes[i];
    return l__LONG__Status;
}

} // extern "C"
