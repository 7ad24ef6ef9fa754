// The audio CD exports (ordinals 4200 to 4203): a session-at-once burn
// with track kinds, whole pre-gaps, the last post-gap as given and CD-TEXT
// in the lead-in; the disc's CD-TEXT; the texts of CD-TEXT packs; raw audio
// sectors for a rip that compares its reads.

#include <cstdint>
#include <cstring>

#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "recording/CdTextPacks.h"
#include "sorvan.h"

namespace {

// Three of these exports act on a drive: each resolves the caller's handle inside RunExport, so a
// handle that is not live ends in the returned status like other failures. Sorvan_CdText_GetText
// needs neither a handle nor RunExport; it works on packs already in memory, such as those an
// earlier ReadCdText call left in the caller's buffer.
constexpr PCSTR ReadCdTextName = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_ReadCdText";
constexpr PCSTR ReadAudioSectorsName = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_ReadAudioSectors";
constexpr PCSTR ReadSubChannelQName = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_ReadSubChannelQ";

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ReadCdText(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* buffer, int32_t bufferLength, int32_t* packCount)
{
    // Zeroed before the handle is resolved, so a call refused early reports 0 and not whatever the
    // caller's variable held.
    if (packCount)
        *packCount = 0;
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, ReadCdTextName);
        if (bufferLength < 0)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "%s(): bufferLength %ld is negative!!!", ReadCdTextName, static_cast<LONG>(bufferLength));
        LONG l__LONG__Needed = 0;
        try {
            const LONG l__LONG__Packs = l__Handle->ReadCdText(buffer, bufferLength, &l__LONG__Needed);
            if (packCount)
                *packCount = l__LONG__Packs;
        } catch (CSorvan_Exception*) {
            // On failure packCount carries the number of packs needed, as far as ReadCdText had
            // set it, so a caller can size its buffer and call again; it stays 0 when the call
            // failed sooner.
            if (packCount)
                *packCount = l__LONG__Needed;
            // Rethrown so that RunExport still reports the failure; swallowing it would return
            // success.
            throw;
        }
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdText_GetText(
    const uint8_t* packs, int32_t packCount, uint8_t packType, uint8_t track, char* text, int32_t textLength)
{
    // Terminated first, so the early return for missing packs leaves an empty string.
    if (text && textLength > 0)
        text[0] = '\0';
    if (!packs || packCount <= 0)
        return 0;
    // A null text goes down with length 0, whatever textLength says.
    return sorvan::CdTextOf(packs, packCount, packType, track, text ? text : nullptr, text ? textLength : 0);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ReadAudioSectors(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, int32_t lba, int32_t count, uint8_t* buffer)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, ReadAudioSectorsName);
        l__Handle->ReadAudioSectors(lba, count, buffer);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ReadSubChannelQ(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, int32_t lba, uint8_t* q)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, ReadSubChannelQName);
        l__Handle->ReadSubChannelQ(lba, q);
    });
}

} // extern "C"
