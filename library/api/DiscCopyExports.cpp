// The exports that burn what a disc image describes back onto a blank:
// a cue sheet with its files (4150, checked alone by 4151). Everything the
// export makes lives for the call only.

#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "recording/UserCueSession.h"
#include "sorvan.h"

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* cueSheet, uint8_t testWrite, uint8_t multiSession, uint32_t progressIntervalSeconds,
    uint32_t bufferIntervalSeconds)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet";
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__PCSTR__Export);
        sorvan::SessionLayout l__Layout;
        sorvan::LayOutUserCueSheetFile(cueSheet, l__PCSTR__Export, &l__Layout);
        l__Handle->SessionAtOnceFromLayout(l__Layout, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CheckCueSheet(char* errorText, int32_t errorTextLength, int32_t* osError, const char* cueSheet,
    int32_t* sectors)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CheckCueSheet";
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        sorvan::SessionLayout l__Layout;
        sorvan::LayOutUserCueSheetFile(cueSheet, l__PCSTR__Export, &l__Layout);
        if (sectors)
            *sectors = l__Layout.m__LONG__LeadOut + 150;
    });
}

} // extern "C"
