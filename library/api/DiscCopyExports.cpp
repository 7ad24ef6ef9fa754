// The exports that burn what a disc image describes back onto a blank:
// a cue sheet with its files (4150, checked alone by 4151) and a grabbed
// image with its media descriptor (4152, checked alone by 4153). Everything
// the export makes lives for the call only.

#include <vector>

#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "grabbing/GrabbedImageSession.h"
#include "streams/CSorvan_FileChain.h"
#include "recording/UserCueSession.h"
#include "sorvan.h"

extern "C" {

// Turns a description on file into session layouts or an opened DVD image held in local variables,
// then either passes them to the device handle to burn or reads their length for the caller. The
// two check exports go through the same layout and open functions as the burns but take no handle.
// All work happens inside RunExport, so a throw at one step ends the call before the next one, and
// the locals are destroyed on the way out.
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* cueSheet, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet";
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__PCSTR__Export);
        sorvan::SessionLayout l__Layout;
        // The whole sheet is laid out before the burn call, so a sheet that is refused here has
        // cost no disc.
        sorvan::LayOutUserCueSheetFile(cueSheet, l__PCSTR__Export, &l__Layout);
        l__Handle->SessionAtOnceFromLayout(l__Layout, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CheckCueSheet(
    char* errorText, int32_t errorTextLength, int32_t* osError, const char* cueSheet, int32_t* sectors)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CheckCueSheet";
    // No device takes part, so there is no SCSI failure record to fill.
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        sorvan::SessionLayout l__Layout;
        sorvan::LayOutUserCueSheetFile(cueSheet, l__PCSTR__Export, &l__Layout);
        // Block address 0 lies 150 sectors (two seconds at 75 a second) into the program area's
        // time count, so a lead-out at 1000 gives 1150. A refused sheet leaves the output as it
        // was.
        if (sectors)
            *sectors = l__Layout.m__LONG__LeadOut + 150;
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_BurnImage(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* descriptor, uint8_t testWrite, uint8_t multiSession, uint32_t progressIntervalSeconds,
    uint32_t bufferIntervalSeconds)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_BurnImage";
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__PCSTR__Export);
        if (!descriptor)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): descriptor == NULL!!!", l__PCSTR__Export);
        if (sorvan::GrabbedImageIsDvd(descriptor, l__PCSTR__Export)) {
            sorvan::GrabbedDvdImage l__Image;
            sorvan::OpenGrabbedDvd(descriptor, l__PCSTR__Export, &l__Image);
            // The image lends its file chain to the burn, so it must stay in scope until
            // TrackAtOnce returns.
            l__Handle->TrackAtOnce(
                l__Image.m__PCSorvan_FileChain, 0, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds, 1, 0, 0, 0, 0);
            // Leaves the lambda only: RunExport still finishes the call, and the CD path below is
            // skipped.
            return;
        }
        // Every session is laid out (and so checked) before the first is
        // burned; each but the last leaves the disc open for the next. A
        // test write records nothing for a later session to follow: it
        // tries the first alone.
        const ULONG l__ULONG__Sessions = sorvan::GrabbedCdSessions(descriptor, l__PCSTR__Export);
        // Sized once, so the addresses handed to LayOutGrabbedCd stay valid. Sessions count from 1
        // and elements from 0: session 1 fills element 0.
        std::vector<sorvan::SessionLayout> l__Layouts(l__ULONG__Sessions);
        for (ULONG l__ULONG__Session = 1; l__ULONG__Session <= l__ULONG__Sessions; ++l__ULONG__Session)
            sorvan::LayOutGrabbedCd(descriptor, l__PCSTR__Export, &l__Layouts[l__ULONG__Session - 1], l__ULONG__Session);
        const ULONG l__ULONG__Burned = testWrite ? 1 : l__ULONG__Sessions;
        for (ULONG l__ULONG__Session = 1; l__ULONG__Session <= l__ULONG__Burned; ++l__ULONG__Session) {
            // Compared with the number of sessions, not the number to burn. Three sessions with
            // multiSession 0 get 1, 1, 0; a test write of the same image sends session 1 alone,
            // still marked open.
            const BOOLEAN l__BOOLEAN__Open = l__ULONG__Session < l__ULONG__Sessions ? 1 : multiSession;
            // A throw here stops the loop: sessions already burned stay on the disc and later ones
            // are not tried.
            l__Handle->SessionAtOnceFromLayout(
                l__Layouts[l__ULONG__Session - 1], testWrite, l__BOOLEAN__Open, progressIntervalSeconds, bufferIntervalSeconds);
        }
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CheckImage(
    char* errorText, int32_t errorTextLength, int32_t* osError, const char* descriptor, int32_t* sectors, uint8_t* isDvd)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CheckImage";
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        if (!descriptor)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): descriptor == NULL!!!", l__PCSTR__Export);
        const BOOLEAN l__BOOLEAN__Dvd = sorvan::GrabbedImageIsDvd(descriptor, l__PCSTR__Export);
        LONG l__LONG__Sectors = 0;
        if (l__BOOLEAN__Dvd) {
            sorvan::GrabbedDvdImage l__Image;
            sorvan::OpenGrabbedDvd(descriptor, l__PCSTR__Export, &l__Image);
            l__LONG__Sectors = l__Image.m__LONG__Sectors;
        } else {
            const ULONG l__ULONG__Sessions = sorvan::GrabbedCdSessions(descriptor, l__PCSTR__Export);
            for (ULONG l__ULONG__Session = 1; l__ULONG__Session <= l__ULONG__Sessions; ++l__ULONG__Session) {
                sorvan::SessionLayout l__Layout;
                sorvan::LayOutGrabbedCd(descriptor, l__PCSTR__Export, &l__Layout, l__ULONG__Session);
                // Overwritten on each pass, so the last session decides: lead-outs at 10000 and
                // 30000 give 30150. The earlier sessions are still laid out because that is their
                // check. A DVD's sector count is taken as it stands, without the 150.
                l__LONG__Sectors = l__Layout.m__LONG__LeadOut + 150;
            }
        }
        // Reached only when the whole image passed, so a failure leaves both outputs untouched;
        // either may be null.
        if (sectors)
            *sectors = l__LONG__Sectors;
        if (isDvd)
            *isDvd = l__BOOLEAN__Dvd ? 1 : 0;
    });
}

} // extern "C"
