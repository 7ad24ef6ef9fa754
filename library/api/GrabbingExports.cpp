// The grabbing exports (ordinals 3024 to 3026): one track into a file, a CD
// into a raw image and a DVD into an image split into parts, each image with
// its media descriptor file.

#include <cstring>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/ExportBoundary.h"
#include "grabbing/ImageFileNames.h"
#include "sorvan.h"

namespace {

CSorvan_CdvdBurnerGrabber* Handle(void* p__PVOID__Handle, PCSTR p__PCSTR__Export)
{
    return CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(p__PVOID__Handle, p__PCSTR__Export);
}

// A name the 260-byte buffers cannot hold whole is refused rather than cut.
void CheckTrackFileName(PCSTR p__PCSTR__Name)
{
    if (!p__PCSTR__Name)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_CdvdBurnerGrabber_GrabTrack(): fileName == NULL!!!");
    if (strnlen(p__PCSTR__Name, sorvan::ImageNameBufferLength) >= sorvan::ImageNameBufferLength)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "Sorvan.dll:Sorvan_CdvdBurnerGrabber_GrabTrack(): fileName has %ld characters or more, at most %ld are allowed!!!",
            static_cast<LONG>(sorvan::ImageNameBufferLength), static_cast<LONG>(sorvan::ImageNameBufferLength - 1));
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrabTrack(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, uint8_t trackNumber, const char* fileName, int32_t retries, uint8_t ignoreErrors, uint8_t singleBlockReads,
    uint32_t progressIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_GrabTrack");
        CheckTrackFileName(fileName);
        l__Handle->GrabTrack(trackNumber, fileName, retries, ignoreErrors, singleBlockReads, progressIntervalSeconds);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrabCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* baseName, int32_t readMode, int32_t retries, uint8_t ignoreErrors, uint8_t singleBlockReads,
    uint32_t progressIntervalSeconds, uint8_t rawErrorRecovery)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        Handle(handle, "Sorvan_CdvdBurnerGrabber_GrabCD")
            ->GrabDisc(baseName, readMode, retries, ignoreErrors, singleBlockReads, progressIntervalSeconds, rawErrorRecovery);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrabDVD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* baseName, int32_t splitSizeInMB, int32_t retries, uint8_t ignoreErrors, uint8_t singleBlockReads,
    uint32_t progressIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        Handle(handle, "Sorvan_CdvdBurnerGrabber_GrabDVD")
            ->GrabDiscSplit(baseName, splitSizeInMB, retries, ignoreErrors, singleBlockReads, progressIntervalSeconds);
    });
}

} // extern "C"
