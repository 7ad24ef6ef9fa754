// The verify exports of disc images (ordinals 4600 and 4601): the disc
// compared with a cue sheet and its files, or with a grabbed image, every
// track of it. What an export creates for the comparison it destroys
// before returning.

#include <vector>

#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "grabbing/GrabbedImageSession.h"
#include "recording/UserCueSession.h"
#include "sorvan.h"

namespace {

// The room the caller gave for the records: enough for the tracks, which
// the caller learns in any case.
void CheckRoom(const SORVAN_VERIFY_RESULT* p__Results, int32_t p__LONG__Room, size_t p__size__Tracks, int32_t* p__PLONG__Tracks,
    PCSTR p__PCSTR__Export)
{
    // Written before the room is checked, so that a call refused for lack of room still tells the
    // caller how many records to provide for the next one.
    if (p__PLONG__Tracks)
        *p__PLONG__Tracks = static_cast<int32_t>(p__size__Tracks);
    // The negative test must come before the cast, which would turn -1 into a huge size and let it
    // pass. Null results count as room for 0 records in the message.
    if (!p__Results || p__LONG__Room < 0 || static_cast<size_t>(p__LONG__Room) < p__size__Tracks)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "Sorvan.dll:%s(): results has room for %ld records, the disc image has %ld tracks!!!", p__PCSTR__Export,
            static_cast<LONG>(p__Results ? p__LONG__Room : 0), static_cast<LONG>(p__size__Tracks));
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyCueSheet(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* cueSheet, uint32_t progressIntervalSeconds, SORVAN_VERIFY_RESULT* results,
    int32_t resultCount, int32_t* tracks)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_VerifyCueSheet";
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__PCSTR__Export);
        if (!cueSheet)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): cueSheet == NULL!!!", l__PCSTR__Export);
        sorvan::SessionLayout l__Layout;
        sorvan::LayOutUserCueSheetFile(cueSheet, l__PCSTR__Export, &l__Layout);
        // VerifyLayout is given the records without their number, so the room has to be settled
        // here first. The bare export name is passed because CheckRoom puts the library prefix in
        // front itself.
        CheckRoom(results, resultCount, l__Layout.m__Tracks.size(), tracks, "Sorvan_CdvdBurnerGrabber_VerifyCueSheet");
        l__Handle->VerifyLayout(l__Layout, progressIntervalSeconds, results, TRUE);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyImage(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* descriptor, uint32_t progressIntervalSeconds, SORVAN_VERIFY_RESULT* results,
    int32_t resultCount, int32_t* tracks)
{
    constexpr PCSTR l__PCSTR__Export = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_VerifyImage";
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__PCSTR__Export);
        if (!descriptor)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): descriptor == NULL!!!", l__PCSTR__Export);
        // A DVD image is compared as one track, number 1, and needs a single record. The image
        // object is local to this branch and so outlives the comparison that reads through its
        // chain.
        if (sorvan::GrabbedImageIsDvd(descriptor, l__PCSTR__Export)) {
            sorvan::GrabbedDvdImage l__Image;
            sorvan::OpenGrabbedDvd(descriptor, l__PCSTR__Export, &l__Image);
            CheckRoom(results, resultCount, 1, tracks, "Sorvan_CdvdBurnerGrabber_VerifyImage");
            l__Handle->VerifyTrack(1, l__Image.m__PCSorvan_FileChain, progressIntervalSeconds, results, TRUE);
            // Leaves the lambda only; RunExport still produces the status of the export.
            return;
        }
        // Every session laid out (and so checked) before the disc is read.
        const ULONG l__ULONG__Sessions = sorvan::GrabbedCdSessions(descriptor, l__PCSTR__Export);
        // Created at full size, so the layouts do not move while the loop fills them through their
        // addresses.
        std::vector<sorvan::SessionLayout> l__Layouts(l__ULONG__Sessions);
        size_t l__size__Tracks = 0;
        for (ULONG l__ULONG__Session = 0; l__ULONG__Session < l__ULONG__Sessions; ++l__ULONG__Session) {
            // Sessions are numbered from 1, the vector from 0, hence the added 1.
            sorvan::LayOutGrabbedCd(descriptor, l__PCSTR__Export, &l__Layouts[l__ULONG__Session], l__ULONG__Session + 1);
            l__size__Tracks += l__Layouts[l__ULONG__Session].m__Tracks.size();
        }
        CheckRoom(results, resultCount, l__size__Tracks, tracks, "Sorvan_CdvdBurnerGrabber_VerifyImage");
        // Each session compared in full; the first difference is reported
        // once all are.
        CSorvan_Exception* l__PCSorvan_Exception__First = nullptr;
        // Points to the first record of the session at hand. Sessions of 2 and 3 tracks need 5
        // records: the first uses results[0] and [1], the second results[2] to [4].
        SORVAN_VERIFY_RESULT* l__Next = results;
        for (const sorvan::SessionLayout& l__Layout : l__Layouts) {
            try {
                l__Handle->VerifyLayout(l__Layout, progressIntervalSeconds, l__Next, TRUE);
            } catch (CSorvan_Exception* l__PCSorvan_Exception) {
                // The status alone does not prove a difference, so this session's records are
                // looked at as well: at least one must count differing sectors.
                BOOLEAN l__BOOLEAN__Differs = FALSE;
                for (size_t l__Index = 0; l__Index < l__Layout.m__Tracks.size(); ++l__Index)
                    l__BOOLEAN__Differs = l__BOOLEAN__Differs || l__Next[l__Index].differingSectors > 0;
                // Anything but a plain difference ends the whole comparison. The difference saved
                // earlier is given up, and the current exception goes to the caller in its place.
                if (!l__PCSorvan_Exception || l__PCSorvan_Exception->GetStatus() != EN_UNEXPECTED_RESULT || !l__BOOLEAN__Differs) {
                    CSorvan_Exception::Discard(l__PCSorvan_Exception__First);
                    throw;
                }
                // Exceptions travel as pointers, so each one caught is either kept or discarded.
                // The first is kept, later ones are dropped, though their records stay filled.
                if (l__PCSorvan_Exception__First)
                    CSorvan_Exception::Discard(l__PCSorvan_Exception);
                else
                    l__PCSorvan_Exception__First = l__PCSorvan_Exception;
            }
            // Also reached after a difference, so the next session does not overwrite the records
            // of this one.
            l__Next += l__Layout.m__Tracks.size();
        }
        // Thrown by name, as no handler is active here for a bare throw to pass on. RunExport then
        // reports it as it would any other.
        if (l__PCSorvan_Exception__First)
            throw l__PCSorvan_Exception__First;
    });
}

} // extern "C"
