// sorvan burn --cue: a cue sheet and the files it names burned session at
// once, exactly as the sheet lays them out.

#include <cstdio>
#include <string>
#include <vector>

#include "BurnPreflight.h"
#include "CommandRegistry.h"
#include "DeviceHandle.h"
#include "DiscCopy.h"
#include "ErrorDescription.h"
#include "InterruptCancels.h"
#include "JsonText.h"
#include "ProgressLines.h"
#include "SpeedArgument.h"
#include "TerminalText.h"
#include "sorvan.h"

namespace sorvancli {

namespace {

constexpr const char* InterruptNote = "\nsorvan: cancelling after the chunk being read (Ctrl-C again ends the process at once)\n";

// What the events show; one burn runs at a time.
struct CopyProgress {
    ProgressLines lines;
    int track = 0;
    int64_t sectors = 0;
};
CopyProgress* g_copyProgress = nullptr;

void OnCopyEvent(int32_t code, uint32_t, void* first, void* second)
{
    if (!g_copyProgress)
        return;
    CopyProgress& p = *g_copyProgress;
    char line[160];
    switch (code) {
    case SORVAN_EVENT_SIZE_KNOWN:
        p.sectors = *static_cast<int64_t*>(second);
        snprintf(line, sizeof line, "session: %lld sectors", static_cast<long long>(p.sectors));
        p.lines.Say(line);
        break;
    case SORVAN_EVENT_CACHE_FILLING:
        snprintf(line, sizeof line, "track %d: filling the cache", ++p.track);
        p.lines.Say(line);
        break;
    case SORVAN_EVENT_WRITE_PROGRESS: {
        const int64_t total = *static_cast<int64_t*>(first);
        const int64_t written = *static_cast<int64_t*>(second);
        snprintf(line, sizeof line, "track %d: %lld sectors written (session %lld sectors)", p.track, static_cast<long long>(written),
            static_cast<long long>(total));
        if (p.lines.Terminal())
            p.lines.Bar(total > 0 ? int(written * 100 / total) : 100, line);
        else
            p.lines.Say(line);
        break;
    }
    case SORVAN_EVENT_FLUSHING:
        p.lines.Say("all sectors written, flushing");
        break;
    case SORVAN_EVENT_FINISHED:
        p.lines.Say("session finished");
        break;
    default:
        break;
    }
}

struct ProgressScope {
    explicit ProgressScope(CopyProgress& p) { g_copyProgress = &p; }
    ~ProgressScope() { g_copyProgress = nullptr; }
};

} // namespace

int RunCueBurn(const ImageBurn& o)
{
    const std::string shown = "'" + TerminalSafe(o.image) + "'";
    std::optional<Speed> speed;
    if (!o.speed.empty()) {
        std::string error;
        speed = ParseSpeed(o.speed, &error);
        if (!speed)
            throw CommandFailure(error, ExitUsage);
    }
    // The sheet and every file it names first: no drive is opened for a
    // sheet that cannot be burned.
    ErrorReturn check;
    int32_t sessionSectors = 0;
    const int32_t checked = Sorvan_CheckCueSheet(check.text, ErrorReturn::TextLength(), &check.osError, o.image.c_str(), &sessionSectors);
    if (checked != EN_SUCCESS)
        throw ExportFailure("burn the cue sheet " + shown, "the cue sheet cannot be burned as it is", checked, check);

    CopyProgress progress;
    ProgressScope scope(progress);
    DeviceHandle handle(o.device, OnCopyEvent, 0, 0);
    const DiscState disc = ReadDiscState(handle);
    std::vector<std::string> notes;
    if (!o.force) {
        if (disc.discType > SORVAN_DISC_CD_RW)
            throw CommandFailure(std::string("a cue sheet describes a CD, and the disc is a ") + DiscTypeLabel(disc.discType)
                + ": put a blank CD-R or CD-RW in the drive");
        if (!disc.blank)
            throw CommandFailure("a cue sheet is burned onto a blank CD, and this one already holds data"
                + std::string(disc.erasable ? " (a rewritable disc can be blanked first: sorvan blank)" : ""));
        BurnChecks checks;
        checks.testWrite = o.testWrite;
        checks.overburn = o.overburn;
        // The first 150 sectors lie before the free blocks.
        TrackToBurn session;
        session.bytes = uint64_t(sessionSectors > 150 ? sessionSectors - 150 : 0) * 2048;
        CheckDiscForBurn(handle, disc, session, checks, &notes);
    }
    for (const std::string& note : notes)
        progress.lines.Say(note);
    if (speed) {
        const int32_t kilobytes = SpeedInKilobytes(*speed, MediumFamily::Cd);
        handle.Run("set the write speed", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_SetSpeeds(h, t, l, e, f, kMaximumSpeed, kilobytes);
        });
    }
    int32_t status;
    {
        InterruptCancels cancels(handle.Get(), InterruptNote);
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet(h, t, l, e, f, o.image.c_str(), o.testWrite ? 1 : 0,
                o.multiSession ? 1 : 0, o.progressInterval, o.bufferInterval);
        });
    }
    progress.lines.EndBar();
    if (status != EN_SUCCESS) {
        if (status == EN_CANCELLED)
            throw ExportFailure("burn the cue sheet " + shown, "the burn was cancelled; the disc holds what was written so far", status,
                handle.LastError());
        throw ExportFailure("burn the cue sheet " + shown, status, handle.LastError());
    }
    if (o.eject)
        handle.Run("eject the disc", Sorvan_CdvdBurnerGrabber_Eject);
    const bool appendable = o.multiSession && !o.testWrite;
    if (o.json) {
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"tracks\": %d, \"sectors\": %lld, \"sessionClosed\": %s, \"appendable\": %s, "
               "\"ejected\": %s, \"discType\": %s}\n",
            o.testWrite ? "true" : "false", progress.track, static_cast<long long>(progress.sectors), o.testWrite ? "false" : "true",
            appendable ? "true" : "false", o.eject ? "true" : "false", JsonQuoted(DiscTypeLabel(disc.discType)).c_str());
        return ExitSuccess;
    }
    printf("%s %d track%s of %s session-at-once, %lld sectors%s.\n", o.testWrite ? "Test-wrote" : "Burned", progress.track,
        progress.track == 1 ? "" : "s", shown.c_str(), static_cast<long long>(progress.sectors),
        o.testWrite ? "" : appendable ? ", session closed, disc appendable" : ", session closed");
    return ExitSuccess;
}

} // namespace sorvancli
