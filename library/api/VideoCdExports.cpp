// The Video CD exports (ordinals 3027 to 3030): a whole Video CD or Super
// Video CD from one MPEG file, a data track made from the template and the
// MPEG track, burned track-at-once or, through the Ex exports with write
// mode 1, session-at-once. The track objects live for the call only.
//
// A failure while the tracks are made leaves the caller's SCSI failure
// record as it was: it is zeroed just before the burn.

#include <cstdint>

#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "videocd/CSorvan_VideoCdBurn.h"
#include "sorvan.h"

namespace {

int32_t BurnVideoCd(PCSTR p__PCSTR__Export, BOOLEAN p__BOOLEAN__SuperVideoCd, BOOLEAN p__BOOLEAN__SessionAtOnce, void* handle,
    char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, const char* mpegFileName, const char* label,
    uint16_t volumeCount, uint16_t volumeNumber, uint8_t testWrite, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    CSorvan_VideoCdBurn l__Burn(p__BOOLEAN__SuperVideoCd, p__BOOLEAN__SessionAtOnce, p__PCSTR__Export);
    CSorvan_CdvdBurnerGrabber* l__Handle = nullptr;
    const int32_t l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, p__PCSTR__Export);
        l__Burn.CreateTracks(mpegFileName, label, volumeCount, volumeNumber);
    });
    if (l__LONG__Status != EN_SUCCESS)
        return l__LONG__Status;
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { l__Burn.Burn(*l__Handle, testWrite, progressIntervalSeconds, bufferIntervalSeconds); });
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber, uint8_t testWrite,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return BurnVideoCd("Sorvan.dll:Sorvan_CdvdBurnerGrabber_VCD", FALSE, FALSE, handle, errorText, errorTextLength, osError, failure,
        mpegFileName, label, volumeCount, volumeNumber, testWrite, progressIntervalSeconds, bufferIntervalSeconds);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VCDEx(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t writeMode, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber,
    uint8_t testWrite, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    if (writeMode != SORVAN_VCD_WRITE_MODE_TRACK_AT_ONCE && writeMode != SORVAN_VCD_WRITE_MODE_SESSION_AT_ONCE)
        return EN_NOT_IMPLEMENTED;
    return BurnVideoCd("Sorvan.dll:Sorvan_CdvdBurnerGrabber_VCDEx", FALSE, writeMode == SORVAN_VCD_WRITE_MODE_SESSION_AT_ONCE, handle,
        errorText, errorTextLength, osError, failure, mpegFileName, label, volumeCount, volumeNumber, testWrite, progressIntervalSeconds,
        bufferIntervalSeconds);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SVCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber, uint8_t testWrite,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return BurnVideoCd("Sorvan.dll:Sorvan_CdvdBurnerGrabber_SVCD", TRUE, FALSE, handle, errorText, errorTextLength, osError, failure,
        mpegFileName, label, volumeCount, volumeNumber, testWrite, progressIntervalSeconds, bufferIntervalSeconds);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SVCDEx(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t writeMode, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber,
    uint8_t testWrite, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    if (writeMode != SORVAN_VCD_WRITE_MODE_TRACK_AT_ONCE && writeMode != SORVAN_VCD_WRITE_MODE_SESSION_AT_ONCE)
        return EN_NOT_IMPLEMENTED;
    return BurnVideoCd("Sorvan.dll:Sorvan_CdvdBurnerGrabber_SVCDEx", TRUE, writeMode == SORVAN_VCD_WRITE_MODE_SESSION_AT_ONCE, handle,
        errorText, errorTextLength, osError, failure, mpegFileName, label, volumeCount, volumeNumber, testWrite, progressIntervalSeconds,
        bufferIntervalSeconds);
}

} // extern "C"
