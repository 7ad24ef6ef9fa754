// The drive query and control exports: thin frames around the operations of
// the device handle.

#include <cstring>
#include <initializer_list>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/ExportBoundary.h"
#include "scsi/InformationRecords.h"
#include "sorvan.h"

namespace {

// Carries calls from the C interface to the device handle in three shapes. The exports without a
// status look the handle up quietly and do nothing if it is unusable. The plain status exports
// resolve it through Handle, which throws for a handle that is not live, and run one operation
// inside RunExport. The queries that fill records or sets of mode flags call CheckCall first,
// because they write to the caller's outputs outside RunExport, where a null pointer would no
// longer be turned into a status.
CSorvan_CdvdBurnerGrabber* Handle(void* p__PVOID__Handle, PCSTR p__PCSTR__Export)
{
    return CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(p__PVOID__Handle, p__PCSTR__Export);
}

// TRUE when none of the outputs is null.
bool AllOutputs(std::initializer_list<const void*> p__Outputs)
{
    // An empty list passes, since there is nothing in it to be null.
    for (const void* l__Output : p__Outputs)
        if (!l__Output)
            return false;
    return true;
}

constexpr LONG TestUnitReadyAttempts = 10;

// EN_SUCCESS when the handle is a live device handle and no output is null;
// otherwise EN_INVALID_PARAMETER, reported as any failure is, before the
// export touches an output.
LONG CheckCall(void* p__PVOID__Handle, PCSTR p__PCSTR__Export, std::initializer_list<const void*> p__Outputs,
    const sorvan::ErrorReturn& p__ErrorReturn)
{
    return sorvan::RunExport(p__ErrorReturn, [&] {
        // Called only for its throw; the pointer is dropped and the export resolves the handle
        // again for the real work. The handle is judged before the outputs, so a call wrong in
        // both is reported for its handle.
        Handle(p__PVOID__Handle, p__PCSTR__Export);
        // The message adds the "Sorvan.dll:" prefix itself, so callers pass the bare export name.
        // It does not say which output was null.
        if (!AllOutputs(p__Outputs))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): an output is NULL!!!", p__PCSTR__Export);
    });
}

} // namespace

extern "C" {

SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetDeviceInformation(
    void* handle, char* vendor, char* product, char* revision, int32_t* bufferSize)
{
    // No status to report: a handle that is not live, or a null output, does nothing.
    CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle);
    // The handle is tested first, so the call is made only with a live one. When the query is
    // skipped all four outputs keep the caller's values; a caller that must notice this has to
    // preset them.
    if (l__Handle && AllOutputs({ vendor, product, revision, bufferSize }))
        l__Handle->GetDeviceInformation(vendor, product, revision, bufferSize);
}

SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(void* handle, uint8_t* cdrRead, uint8_t* cdrwRead,
    uint8_t* dvdRomRead, uint8_t* dvdrRead, uint8_t* dvdRamRead, uint8_t* testWrite, uint8_t* cdrWrite, uint8_t* cdrwWrite,
    uint8_t* dvdrWrite, uint8_t* dvdRamWrite)
{
    // The lookup without an export name answers a dead handle with null where Handle would throw.
    // Outside RunExport there is no status to carry such an exception.
    CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle);
    // All ten outputs are required together: one null skips the query, and the other nine stay
    // unwritten.
    if (l__Handle
        && AllOutputs({ cdrRead, cdrwRead, dvdRomRead, dvdrRead, dvdRamRead, testWrite, cdrWrite, cdrwWrite, dvdrWrite, dvdRamWrite }))
        l__Handle->GetSupportedMediaFormats(
            cdrRead, cdrwRead, dvdRomRead, dvdrRead, dvdRamRead, testWrite, cdrWrite, cdrwWrite, dvdrWrite, dvdRamWrite);
}

SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(
    void* handle, uint8_t* dvdPlusRwFeature, uint8_t* dvdPlusRFeature, uint8_t* dvdPlusRwWrite, uint8_t* dvdPlusRWrite)
{
    CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle);
    // The same all-or-nothing rule holds for these four: a caller interested in one flag still has
    // to supply the rest.
    if (l__Handle && AllOutputs({ dvdPlusRwFeature, dvdPlusRFeature, dvdPlusRwWrite, dvdPlusRWrite }))
        l__Handle->GetSupportedMediaFormatsEx(dvdPlusRwFeature, dvdPlusRFeature, dvdPlusRwWrite, dvdPlusRWrite);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TestUnitReady(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure)
{
    // Handle is called inside the lambda, not before it, so that its exception is raised under
    // RunExport. Moved outside, it would leave through the C interface. The same holds for the
    // other exports of this shape.
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_TestUnitReady")->WaitAndTestUnitReady(TestUnitReadyAttempts); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetBUP(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, uint8_t* enabled, uint8_t* supported)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_GetBUP");
        // Checked one at a time with the output's name passed along, and both before GetBUP runs,
        // so a null second output is found before the first is written.
        sorvan::RequireOutput(enabled, "Sorvan_CdvdBurnerGrabber_GetBUP", "enabled");
        sorvan::RequireOutput(supported, "Sorvan_CdvdBurnerGrabber_GetBUP", "supported");
        l__Handle->GetBUP(enabled, supported);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SetBUP(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, uint8_t enable)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_SetBUP")->SetBUP(enable); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSpeeds(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t* currentRead, int32_t* maximumRead, int32_t* currentWrite, int32_t* maximumWrite)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_GetSpeeds");
        // The four speeds share one check and one message; all are needed even when the caller
        // wants only one of them. It runs after the handle has been resolved and before the drive
        // is queried.
        if (!AllOutputs({ currentRead, maximumRead, currentWrite, maximumWrite }))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:Sorvan_CdvdBurnerGrabber_GetSpeeds(): a speed output is NULL!!!");
        l__Handle->GetSpeeds(currentRead, maximumRead, currentWrite, maximumWrite);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SetSpeeds(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t readSpeed, int32_t writeSpeed)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_SetSpeeds")->SetSpeeds(readSpeed, writeSpeed); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SendOPC(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_SendOPC")->SendOPC(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_CloseSession(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_CloseSession")->CloseSession(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_CloseSessionEx(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, uint8_t finalize)
{
    // Any nonzero byte asks for finalizing: 1, 2 and 255 all reach CloseSessionEx as TRUE, and
    // only 0 as FALSE.
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_CloseSessionEx")->CloseSessionEx(finalize ? TRUE : FALSE); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Eject(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_Eject")->Eject(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Load(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_Load")->Load(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Lock(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_Lock")->LockTray(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Release(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure)
{
    // The counterpart of Lock: it concerns the tray, and the handle remains the caller's to use
    // afterwards.
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_Release")->ReleaseTray(); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Blank(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, uint8_t blankingType)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_Blank")->BlankDisc(blankingType); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetTrackInformation(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, int32_t trackNumber, TRACK_INFORMATION* trackInformation)
{
    // The test takes any nonzero status as a refusal, so it relies on EN_SUCCESS being 0. Getting
    // past it guarantees that trackInformation is not null, which the writes below need on success
    // and on failure alike.
    if (const LONG l__LONG__Refused = CheckCall(handle, "Sorvan_CdvdBurnerGrabber_GetTrackInformation", { trackInformation },
            sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }))
        return l__LONG__Refused;
    // Zeroed so that bytes a short answer does not fill read as 0 in the conversion. The size is
    // not passed to GetTrackInformation, so shrinking this buffer means checking how much that
    // method writes.
    UCHAR l__UCHAR__Answer[4096] = {};
    // The handle is resolved afresh here instead of keeping a pointer from CheckCall, so one that
    // stopped being live in between is still refused.
    const LONG l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_GetTrackInformation")->GetTrackInformation(trackNumber, l__UCHAR__Answer); });
    // The raw answer is converted only after success. After a failed query isValid alone is
    // cleared and the other fields keep what the caller had there, so isValid must be read before
    // them. A call refused by CheckCall does not even clear isValid.
    if (l__LONG__Status == EN_SUCCESS)
        sorvan::TrackInformationFromAnswer(l__UCHAR__Answer, trackInformation);
    else
        trackInformation->isValid = 0;
    return l__LONG__Status;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetDiscInformation(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, DISC_INFORMATION* discInformation)
{
    // A null discInformation has to be stopped here, because the failure branch below also writes
    // through it.
    if (const LONG l__LONG__Refused = CheckCall(handle, "Sorvan_CdvdBurnerGrabber_GetDiscInformation", { discInformation },
            sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }))
        return l__LONG__Refused;
    // A local buffer takes the drive's answer, so the caller's record is not touched until the
    // outcome is known.
    UCHAR l__UCHAR__Answer[4096] = {};
    const LONG l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_GetDiscInformation")->GetDiscInformation(l__UCHAR__Answer); });
    // Same contract as for track information: converted on success, otherwise only isValid becomes
    // 0 and the remaining fields are stale.
    if (l__LONG__Status == EN_SUCCESS)
        sorvan::DiscInformationFromAnswer(l__UCHAR__Answer, discInformation);
    else
        discInformation->isValid = 0;
    return l__LONG__Status;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetTOCInformation(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, TOC_INFORMATION* tocInformation)
{
    if (const LONG l__LONG__Refused = CheckCall(handle, "Sorvan_CdvdBurnerGrabber_GetTOCInformation", { tocInformation },
            sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }))
        return l__LONG__Refused;
    // Must follow CheckCall, since it writes through the pointer. Here the caller's own record
    // goes to ReadTOCInformation with no local answer between, so clearing it first keeps old
    // entries from passing for new ones when the read fails or fills only part of it.
    memset(tocInformation, 0, sizeof(*tocInformation));
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_GetTOCInformation")->ReadTOCInformation(tocInformation); });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* cooked, uint8_t* raw, uint8_t* rawWithQ, uint8_t* rawWithPW, uint8_t* qOnly,
    uint8_t* pwOnly)
{
    // All six outputs are verified up front because the copy loop below writes each of them
    // without a further test.
    if (const LONG l__LONG__Refused = CheckCall(handle, "Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes",
            { cooked, raw, rawWithQ, rawWithPW, qOnly, pwOnly }, sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }))
        return l__LONG__Refused;
    // Each mode starts as 1, so one the probe does not write is reported as 1.
    BOOLEAN l__BOOLEAN__Modes[6] = { 1, 1, 1, 1, 1, 1 };
    const LONG l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes")->ProbeSupportedReadModes(l__BOOLEAN__Modes); });
    // The order is the contract with ProbeSupportedReadModes: element 0 is cooked, element 2
    // rawWithQ, element 5 pwOnly. Modes of { 1, 1, 0, 0, 1, 0 } therefore clear rawWithQ,
    // rawWithPW and pwOnly. Reordering one array without the other would mislabel the results.
    uint8_t* const l__Outputs[6] = { cooked, raw, rawWithQ, rawWithPW, qOnly, pwOnly };
    // Runs whatever the status is, so after a failure the outputs hold a mix of probed values and
    // the initial 1s. The flags count only together with a returned EN_SUCCESS.
    for (int i = 0; i < 6; ++i)
        *l__Outputs[i] = l__BOOLEAN__Modes[i];
    return l__LONG__Status;
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* trackAtOnce, uint8_t* sessionAtOnce, uint8_t* raw16, uint8_t* raw96)
{
    if (const LONG l__LONG__Refused = CheckCall(handle, "Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes",
            { trackAtOnce, sessionAtOnce, raw16, raw96 }, sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }))
        return l__LONG__Refused;
    // Preset to 1 like the read modes, with one element for each output.
    BOOLEAN l__BOOLEAN__Modes[4] = { 1, 1, 1, 1 };
    const LONG l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure },
        [&] { Handle(handle, "Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes")->ProbeSupportedWriteModes(l__BOOLEAN__Modes); });
    // Pairs by position with what ProbeSupportedWriteModes fills: a 0 in element 3 alone clears
    // raw96 and leaves the other three at 1.
    uint8_t* const l__Outputs[4] = { trackAtOnce, sessionAtOnce, raw16, raw96 };
    // Copied after a failed probe too, so the status returned next has to be looked at before the
    // flags.
    for (int i = 0; i < 4; ++i)
        *l__Outputs[i] = l__BOOLEAN__Modes[i];
    return l__LONG__Status;
}

} // extern "C"
