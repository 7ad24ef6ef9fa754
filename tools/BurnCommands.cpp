// sorvan burn: one track written track-at-once, from an image file, from
// standard input or from directories mastered on the fly as ISO 9660 (and
// Joliet), or a whole session of files written session-at-once (--sao),
// with a progress bar on a terminal and plain lines otherwise.
// Before the disc is touched the image and the disc are checked
// (BurnPreflight.h); the session is closed afterwards, leaving the disc
// appendable with --multisession. Ctrl-C or SIGTERM asks the burn to stop
// (it stops after the WRITE in progress, and the tool exits 130 or 143
// saying what the disc holds); a second one ends the process.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "BurnPreflight.h"
#include "DeviceHandle.h"
#include "DiscCopy.h"
#include "ImageOptions.h"
#include "ImageSources.h"
#include "JsonText.h"
#include "SpeedArgument.h"
#include "ErrorDescription.h"
#include "InterruptCancels.h"
#include "ProgressLines.h"
#include "MultiDriveBurn.h"
#include "ScopedCurrent.h"
#include "sorvan.h"
#include "SourcePaths.h"
#include "TerminalText.h"
#include "TreeEvents.h"
#include "TreeHandle.h"
#include "VerifyReport.h"

namespace {

using sorvancli::CommandFailure;
using sorvancli::ErrorReturn;

struct BurnOptions {
    std::string device;
    std::vector<std::string> drives; // --drives: one burn to several drives
    std::string image;
    bool fromStdin = false;
    uint64_t size = 0;
    std::vector<std::string> tree;
    // The master options, for --tree.
    bool joliet = false;
    sorvancli::VolumeTexts texts;
    sorvancli::ImageOptions imageOptions;
    int32_t start = 0;
    bool continueOnError = false;
    bool lockFiles = false;
    bool followLinks = false;
    std::string dates = "write";
    bool startGiven = false;
    // The last session's files carried into the new one (an appendable
    // disc, --tree), but for those asked to be left out.
    bool noImport = false;
    std::vector<std::string> remove;
    // The burn.
    bool testWrite = false;
    bool multiSession = false;
    bool xa = false;
    bool close = false;
    bool noClose = false;
    bool force = false;
    bool overburn = false;
    bool eject = false;
    bool verify = false;
    bool json = false;
    std::string speed;
    uint32_t progressInterval = 1;
    uint32_t bufferInterval = 1;
    // Session-at-once: the files in order, each with the gaps given after it.
    bool sao = false;
    struct Track {
        std::string file;
        int32_t pregap = 0;
        int32_t postgap = 0;
    };
    std::vector<Track> tracks;
    // A cue sheet burned as it lays its files out.
    std::string cue;
};

// The most tracks a CD has numbers for.
constexpr size_t MaxCdTracks = 99;

// --- progress ----------------------------------------------------------------

// What the callback shows; the callback context is only 32 bits, so the one
// running burn is found here.
struct Progress {
    sorvancli::ProgressLines lines;
    int64_t sectors = 0;
    int64_t sectorSize = 2048;
    sorvancli::MediumFamily family = sorvancli::MediumFamily::Cd;
    int64_t written = 0;
    uint32_t bufferLength = 0;
    uint32_t bufferFree = 0;
    std::chrono::steady_clock::time_point writingSince;
    // Session-at-once: the track being written (from 1) of how many, and
    // the sectors of the tracks before it; sectors is then the session's.
    bool session = false;
    int track = 0;
    int tracks = 0;
    std::vector<int64_t> trackSectors;  // what each track's file gives
    int64_t writtenBefore = 0;
    // The sectors written when a cancel stopped the burn, -1 until then.
    int64_t writtenWhenCancelled = -1;
};
Progress* g_progress = nullptr;

void EndBar()
{
    if (g_progress)
        g_progress->lines.EndBar();
}

void Say(const char* line)
{
    if (g_progress)
        g_progress->lines.Say(line);
    else
        fprintf(stderr, "%s\n", line);
}

void ShowProgress()
{
    Progress& p = *g_progress;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.writingSince).count();
    const double bytesPerSecond = seconds > 0 ? double(p.written) * double(p.sectorSize) / seconds : 0;
    // In a session the bar and the percentage are the session's.
    const int64_t done = p.writtenBefore + p.written;
    const int percent = p.sectors > 0 ? int(std::min<int64_t>(100, done * 100 / p.sectors)) : 100;
    // The rate in the medium's own 1x: 176.4 kB/s for a CD, 1,385 kB/s for a
    // DVD.
    const double speed = bytesPerSecond / (sorvancli::OneTimesKilobytes(p.family) * 1000.0);
    char eta[32] = "";
    if (bytesPerSecond > 0 && done < p.sectors) {
        const long long left = static_cast<long long>(double(p.sectors - done) * double(p.sectorSize) / bytesPerSecond + 0.5);
        snprintf(eta, sizeof eta, ", %lld:%02lld left", left / 60, left % 60);
    }
    char buffer[32] = "";
    if (p.bufferLength)
        snprintf(buffer, sizeof buffer, ", buffer %u%%", unsigned((uint64_t(p.bufferLength - std::min(p.bufferFree, p.bufferLength)) * 100) / p.bufferLength));
    char text[256];
    if (p.session) {
        if (p.lines.Terminal()) {
            snprintf(text, sizeof text, "track %d of %d: %lld sectors, session %lld/%lld, %.1f MB/s (%.1fx)%s%s", p.track, p.tracks,
                static_cast<long long>(p.written), static_cast<long long>(done), static_cast<long long>(p.sectors),
                bytesPerSecond / 1e6, speed, buffer, eta);
            p.lines.Bar(percent, text);
        } else {
            snprintf(text, sizeof text, "track %d of %d: written %lld sectors; session %lld of %lld sectors (%d%%), %.1f MB/s (%.1fx)%s%s",
                p.track, p.tracks, static_cast<long long>(p.written), static_cast<long long>(done), static_cast<long long>(p.sectors),
                percent, bytesPerSecond / 1e6, speed, buffer, eta);
            p.lines.Say(text);
        }
    } else if (p.lines.Terminal()) {
        snprintf(text, sizeof text, "%lld/%lld sectors, %.1f MB/s (%.1fx)%s%s", static_cast<long long>(p.written),
            static_cast<long long>(p.sectors), bytesPerSecond / 1e6, speed, buffer, eta);
        p.lines.Bar(percent, text);
    } else {
        snprintf(text, sizeof text, "written %lld of %lld sectors (%d%%), %.1f MB/s (%.1fx)%s%s", static_cast<long long>(p.written),
            static_cast<long long>(p.sectors), percent, bytesPerSecond / 1e6, speed, buffer, eta);
        p.lines.Say(text);
    }
}

void OnBurnEvent(int32_t code, uint32_t, void* first, void* second)
{
    if (!g_progress)
        return;
    Progress& p = *g_progress;
    char line[160];
    switch (code) {
    case SORVAN_EVENT_WRITE_PARAMETERS_SET:
        // The library's steps are for --verbose.
        if (sorvancli::VerboseRequested())
            Say("write parameters set");
        break;
    case SORVAN_EVENT_SIZE_KNOWN:
        p.sectors = *static_cast<int64_t*>(second);
        if (p.sectors > 0)
            p.sectorSize = *static_cast<int64_t*>(first) / p.sectors;
        if (p.session)
            snprintf(line, sizeof line, "session: %d tracks, %lld bytes, %lld sectors", p.tracks,
                static_cast<long long>(*static_cast<int64_t*>(first)), static_cast<long long>(p.sectors));
        else
            snprintf(line, sizeof line, "track: %lld bytes, %lld sectors", static_cast<long long>(*static_cast<int64_t*>(first)),
                static_cast<long long>(p.sectors));
        Say(line);
        break;
    case SORVAN_EVENT_CACHE_FILLING:
        if (p.session) {
            // Each track of a session fills the cache anew.
            if (p.track > 0 && size_t(p.track) <= p.trackSectors.size())
                p.writtenBefore += p.trackSectors[size_t(p.track - 1)];
            p.written = 0;
            ++p.track;
            if (sorvancli::VerboseRequested())
                snprintf(line, sizeof line, "track %d of %d: filling the cache (time-out %d ms)", p.track, p.tracks,
                    *static_cast<int32_t*>(first));
            else
                snprintf(line, sizeof line, "track %d of %d", p.track, p.tracks);
        } else if (sorvancli::VerboseRequested()) {
            snprintf(line, sizeof line, "filling the cache (time-out %d ms)", *static_cast<int32_t*>(first));
        } else {
            break;
        }
        Say(line);
        break;
    case SORVAN_EVENT_CACHE_FILLED:
        Say("writing");
        p.writingSince = std::chrono::steady_clock::now();
        break;
    case SORVAN_EVENT_WRITE_PROGRESS:
        p.sectors = *static_cast<int64_t*>(first);
        p.written = *static_cast<int64_t*>(second);
        ShowProgress();
        break;
    case SORVAN_EVENT_DRIVE_BUFFER:
        p.bufferLength = *static_cast<uint32_t*>(first);
        p.bufferFree = *static_cast<uint32_t*>(second);
        break;
    case SORVAN_EVENT_FLUSHING:
        if (p.session) {
            snprintf(line, sizeof line, "all %lld sectors of the %d tracks written, flushing", static_cast<long long>(p.sectors), p.tracks);
            Say(line);
            break;
        }
        p.written = p.sectors;
        ShowProgress();
        Say("all data written, flushing");
        break;
    case SORVAN_EVENT_FINISHED:
        Say(p.session ? "session finished" : "track finished");
        break;
    case SORVAN_EVENT_BURN_CANCELLED:
        p.writtenWhenCancelled = *static_cast<int64_t*>(second);
        EndBar();
        snprintf(line, sizeof line, "cancelled: stopped at sector %d", *static_cast<int32_t*>(first));
        Say(line);
        break;
    case SORVAN_EVENT_DVD_PLUS_RW_FORMAT_BEGIN:
        Say("formatting the DVD+RW");
        break;
    case SORVAN_EVENT_DVD_RAM_FORMAT_BEGIN:
        Say("formatting the DVD-RAM");
        break;
    case SORVAN_EVENT_DVD_PLUS_RW_FORMAT_END:
    case SORVAN_EVENT_DVD_RAM_FORMAT_END:
        Say("formatted");
        break;
    default:
        break;
    }
}

// --- Ctrl-C ------------------------------------------------------------------

constexpr const char* InterruptNote = "\nsorvan: cancelling: the burn stops after the WRITE in progress "
                                      "(Ctrl-C again ends the process at once)\n";

// A cancelled burn: what the disc now holds. The tool exits 130 or 143
// for the signal that asked for it (InterruptCancels.h).
CommandFailure CancelledBurn(const std::string& action, const Progress& progress, const sorvancli::DiscState& disc, bool testWrite,
    const std::string& what, int32_t status, const ErrorReturn& error)
{
    return sorvancli::ExportFailure(action, sorvancli::CancelledBurnSentence(disc, progress.writtenWhenCancelled, testWrite, what),
        status, error);
}

// --- sources -------------------------------------------------------------------

// The image of --tree; what was left out of it is listed in events.
std::unique_ptr<sorvancli::TreeHandle> BuildTree(const BurnOptions& o, sorvancli::TreeEvents* events, sorvancli::DeviceHandle* importFrom)
{
    sorvancli::TreeEventsScope collecting(events);
    auto tree = std::make_unique<sorvancli::TreeHandle>(sorvancli::OnTreeEvent, o.joliet || o.imageOptions.jolietLong, o.continueOnError,
        o.lockFiles);
    // As master has it: links met inside directories are left out and
    // listed unless asked for; the PATHs themselves are taken as given.
    Sorvan_ISO9660JolietFileTree_SetFollowLinks(tree->Get(), o.followLinks ? 1 : 0);
    sorvancli::ApplyImageOptions(*tree, o.imageOptions);
    const bool recordsLinks = (o.imageOptions.rock || o.imageOptions.rationalRock) && !o.followLinks;
    int32_t selector = 2;
    if (o.dates == "creation")
        selector = 0;
    else if (o.dates == "access")
        selector = 1;
    for (const std::string& argument : o.tree) {
        const sorvancli::ImageSource source = sorvancli::ParseImageSource(argument);
        const std::string absolute = sorvancli::AbsoluteSourcePath(source.source);
        std::string failedPath;
        if (sorvancli::AddImageSource(*tree, source, absolute, selector, &failedPath,
                o.followLinks || recordsLinks ? std::function<void(const std::string&)>()
                                              : [events](const std::string& link) { events->skipped.push_back(link); })
            != EN_SUCCESS) {
            const std::string tooLarge = sorvancli::FileTooLargeSentence(failedPath);
            throw sorvancli::ExportFailure("add '" + sorvancli::TerminalSafe(failedPath) + "' to the image",
                tooLarge.empty() ? "could not add '" + sorvancli::TerminalSafe(failedPath) + "' to the image: "
                        + sorvancli::PlainReason(tree->LastStatus(), tree->LastError())
                                 : tooLarge,
                tree->LastStatus(), tree->LastError());
        }
    }
    if (importFrom) {
        std::string excluded;
        for (const std::string& path : o.remove)
            excluded += path + "\n";
        uint32_t sessionStart = 0, volumeBlocks = 0;
        importFrom->Run("take over the files of the disc's last session (--no-import leaves them out)",
            [&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_ISO9660JolietFileTree_ImportSession(tree->Get(), x, l, e, f, h, excluded.c_str(), &sessionStart, &volumeBlocks);
            });
        Say(("the files of the last session (from block " + std::to_string(sessionStart) + ") are kept").c_str());
    }
    sorvancli::ApplyBootOptions(*tree, o.imageOptions);
    sorvancli::BuildImage(*tree, o.start, o.xa, o.texts);
    return tree;
}

// --- the burn ----------------------------------------------------------------

std::optional<sorvancli::Speed> SpeedOption(const BurnOptions& o)
{
    std::optional<sorvancli::Speed> speed;
    if (!o.speed.empty()) {
        std::string error;
        speed = sorvancli::ParseSpeed(o.speed, &error);
        if (!speed)
            throw CommandFailure(error, sorvancli::ExitUsage);
    }
    return speed;
}

void SetSpeed(sorvancli::DeviceHandle& handle, const sorvancli::Speed& speed, sorvancli::MediumFamily family)
{
    const int32_t kilobytes = sorvancli::SpeedInKilobytes(speed, family);
    handle.Run("set the write speed", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_SetSpeeds(h, t, l, e, f, sorvancli::kMaximumSpeed, kilobytes);
    });
    Say(("write speed: " + sorvancli::DescribeSpeed(kilobytes, family)).c_str());
}

// The tracks of the disc as its TOC lists them now.
TOC_INFORMATION ReadToc(sorvancli::DeviceHandle& handle)
{
    TOC_INFORMATION toc;
    memset(&toc, 0, sizeof toc);
    handle.Run("read the table of contents to verify", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_GetTOCInformation(h, t, l, e, f, &toc);
    });
    return toc;
}

// The track that starts at the block a burn began at, as the drive numbers
// its tracks (on a DVD the TOC shows one track over the whole disc); else
// the last one the TOC lists.
uint8_t TrackStartingAt(sorvancli::DeviceHandle& handle, int32_t start)
{
    for (int32_t number = 1; number <= 99; ++number) {
        TRACK_INFORMATION t;
        memset(&t, 0, sizeof t);
        if (handle.Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_GetTrackInformation(h, x, l, e, f, number, &t);
            }) != EN_SUCCESS
            || !t.isValid)
            break;
        if (t.trackStartAddress == start && !t.isBlank)
            return uint8_t(number);
    }
    return ReadToc(handle).numberOfTracks;
}

// A verify export's outcome: a difference is reported with the others, any
// other failure ends the command.
void CheckVerified(sorvancli::DeviceHandle& handle, int32_t status, const std::vector<sorvancli::VerifiedTrack>& tracks)
{
    bool differs = false;
    for (const sorvancli::VerifiedTrack& t : tracks)
        differs = differs || t.result.differingSectors > 0;
    if (status != EN_SUCCESS && !(status == EN_UNEXPECTED_RESULT && differs))
        throw sorvancli::ExportFailure("verify the burn", status, handle.LastError());
}

// Whether the disc takes a further session, as the drive says after the
// burn.
bool DiscAppendable(sorvancli::DeviceHandle& handle)
{
    return sorvancli::ReadDiscState(handle).appendable;
}

// --sao: the TRACK files as one session, written at once. The drive closes
// the session itself (appendable with --multisession).
int RunSessionAtOnce(const BurnOptions& o)
{
    if (!o.image.empty() || o.fromStdin || !o.tree.empty())
        throw CommandFailure("--sao burns the TRACK files given; --image, --stdin and --tree are for one track", sorvancli::ExitUsage);
    if (o.tracks.empty())
        throw CommandFailure("--sao needs at least one TRACK file", sorvancli::ExitUsage);
    if (o.tracks.size() > MaxCdTracks)
        throw CommandFailure("a CD has room for at most 99 tracks, " + std::to_string(o.tracks.size()) + " were given",
            sorvancli::ExitUsage);
    if (o.noClose)
        throw CommandFailure("--no-close does not apply to --sao: a session written at once is closed by the burn "
                             "(--multisession leaves the disc appendable)", sorvancli::ExitUsage);
    if (o.verify && o.testWrite)
        throw CommandFailure("--verify reads back what was burned, and --test writes nothing", sorvancli::ExitUsage);
    const std::optional<sorvancli::Speed> speed = SpeedOption(o);

    Progress progress;
    progress.session = true;
    progress.tracks = int(o.tracks.size());
    // The bar ends when progress goes, after the pointer is cleared.
    sorvancli::ScopedCurrent<Progress> current(g_progress, progress);

    // Every file checked first; the session's size with its gaps (150
    // sectors before each track but the first, 600 after the last) for the
    // free space.
    auto list = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>();
    memset(list.get(), 0, sizeof(*list));
    list->trackCount = int32_t(o.tracks.size());
    std::vector<std::string> notes;
    int64_t sessionSectors = 600;
    for (size_t i = 0; i < o.tracks.size(); ++i) {
        const BurnOptions::Track& t = o.tracks[i];
        if (t.file.empty() || t.file.size() >= sizeof(list->tracks[i].fileName))
            throw CommandFailure("track " + std::to_string(i + 1) + ": the file name must have 1 to "
                    + std::to_string(sizeof(list->tracks[i].fileName) - 1) + " characters",
                sorvancli::ExitUsage);
        const sorvancli::TrackToBurn track = sorvancli::CheckImageFile(t.file, &notes);
        progress.trackSectors.push_back(track.Sectors());
        // The first track's 150-sector pre-gap lies before block 0, where
        // the free blocks begin; every later one takes free blocks.
        sessionSectors += (i == 0 ? 0 : 150) + t.pregap + track.Sectors() + t.postgap;
        memcpy(list->tracks[i].fileName, t.file.c_str(), t.file.size() + 1);
        list->tracks[i].extraPreGap = t.pregap;
        list->tracks[i].postGap = t.postgap;
    }
    for (const std::string& note : notes)
        Say(note.c_str());
    notes.clear();

    sorvancli::DeviceHandle handle(o.device, OnBurnEvent, 0, 0);
    const sorvancli::DiscState disc = sorvancli::ReadDiscState(handle);
    progress.family = sorvancli::FamilyOfDisc(disc.discType);
    if (!o.force) {
        if (disc.discType > SORVAN_DISC_CD_RW)
            throw CommandFailure(std::string("session-at-once writes CDs only, and the disc is a ") + sorvancli::DiscTypeLabel(disc.discType)
                + ": burn its tracks one at a time without --sao");
        sorvancli::BurnChecks checks;
        checks.testWrite = o.testWrite;
        checks.overburn = o.overburn;
        sorvancli::TrackToBurn session;
        session.bytes = uint64_t(sessionSectors) * 2048;
        sorvancli::CheckDiscForBurn(handle, disc, session, checks, &notes);
        if (!disc.blank)
            throw CommandFailure("session-at-once needs a blank CD, and this one already holds data"
                + std::string(disc.erasable ? " (a rewritable disc can be blanked first: sorvan blank)" : ""));
    }
    for (const std::string& note : notes)
        Say(note.c_str());
    if (speed)
        SetSpeed(handle, *speed, progress.family);

    int32_t status;
    {
        sorvancli::InterruptCancels cancels(handle.Get(), InterruptNote);
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_SessionAtOnce(h, t, l, e, f, list.get(), o.xa ? 1 : 0, o.testWrite ? 1 : 0,
                o.multiSession ? 1 : 0, o.progressInterval, o.bufferInterval);
        });
    }
    EndBar();
    if (status != EN_SUCCESS) {
        const sorvancli::ErrorReturn& error = handle.LastError();
        if (status == EN_CANCELLED)
            throw CancelledBurn("burn the session", progress, disc, o.testWrite, "session", status, error);
        throw sorvancli::ExportFailure("burn the session", status, error);
    }
    const bool appendable = DiscAppendable(handle);
    std::string verified;
    std::vector<sorvancli::VerifiedTrack> tracks;
    if (o.verify) {
        Say("verifying");
        const TOC_INFORMATION toc = ReadToc(handle);
        const int first = int(toc.numberOfTracks) - list->trackCount + 1;
        if (first < 1)
            throw CommandFailure("the disc lists fewer tracks than were burned: it cannot be verified");
        std::vector<SORVAN_VERIFY_RESULT> results(size_t(list->trackCount));
        const int32_t verifyStatus = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_VerifySession(h, t, l, e, f, uint8_t(first), list.get(), o.progressInterval, results.data());
        });
        for (int32_t i = 0; i < list->trackCount; ++i)
            tracks.push_back({ results[size_t(i)], o.tracks[size_t(i)].file });
        CheckVerified(handle, verifyStatus, tracks);
        verified = sorvancli::ReportVerifiedTracks(tracks, o.json);
    }
    if (o.eject)
        handle.Run("eject the disc", Sorvan_CdvdBurnerGrabber_Eject);
    if (o.verify)
        sorvancli::FailOnDifference(tracks, verified);

    int audio = 0;
    for (int32_t i = 0; i < list->trackCount; ++i)
        audio += list->tracks[i].isAudio ? 1 : 0;
    if (o.json) {
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"tracks\": %d, \"audioTracks\": %d, \"sectors\": %lld, "
               "\"sessionClosed\": %s, \"appendable\": %s, \"ejected\": %s, \"discType\": %s%s}\n",
            o.testWrite ? "true" : "false", list->trackCount, audio, static_cast<long long>(progress.sectors),
            o.testWrite ? "false" : "true", appendable ? "true" : "false", o.eject ? "true" : "false",
            JsonQuoted(sorvancli::DiscTypeLabel(disc.discType)).c_str(), o.verify ? (", \"verified\": " + verified).c_str() : "");
        return sorvancli::ExitSuccess;
    }
    printf("%s %d track%s (%d audio) session-at-once, %lld sectors%s.\n", o.testWrite ? "Test-wrote" : "Burned", list->trackCount,
        list->trackCount == 1 ? "" : "s", audio, static_cast<long long>(progress.sectors),
        o.testWrite ? "" : appendable ? ", session closed, disc appendable" : ", session closed");
    return sorvancli::ExitSuccess;
}

// --cue: the sheet's session at once; the options of one track or of
// --sao have no place beside it.
int RunCue(const BurnOptions& o)
{
    if (!o.image.empty() || o.fromStdin || !o.tree.empty() || o.sao || !o.tracks.empty())
        throw CommandFailure("--cue burns the cue sheet's own files; --image, --stdin, --tree, --sao and TRACK files are other ways to burn",
            sorvancli::ExitUsage);
    if (o.noClose || o.xa)
        throw CommandFailure(std::string(o.xa ? "--xa" : "--no-close") + " does not apply to --cue: the cue sheet gives the tracks' modes "
                             "and a session written at once is closed by the burn", sorvancli::ExitUsage);
    sorvancli::ImageBurn burn;
    burn.device = o.device;
    burn.image = o.cue;
    burn.testWrite = o.testWrite;
    burn.multiSession = o.multiSession;
    burn.force = o.force;
    burn.overburn = o.overburn;
    burn.eject = o.eject;
    burn.json = o.json;
    burn.speed = o.speed;
    burn.progressInterval = o.progressInterval;
    burn.bufferInterval = o.bufferInterval;
    return sorvancli::RunCueBurn(burn);
}

int RunBurn(BurnOptions o)
{
    if (!o.drives.empty() && !o.device.empty())
        throw CommandFailure("-d names the drive of a burn and --drives the drives of one burn to several: give one of them",
            sorvancli::ExitUsage);
    if (!o.drives.empty() && (!o.cue.empty() || o.sao))
        throw CommandFailure("--drives burns one data track (--image, --stdin or --tree) to several drives; " + std::string(o.sao ? "--sao" : "--cue")
                + " burns to one drive at a time (-d DEV)",
            sorvancli::ExitUsage);
    if (!o.cue.empty())
        return RunCue(o);
    if (o.sao)
        return RunSessionAtOnce(o);
    if (!o.tracks.empty())
        throw CommandFailure("TRACK files are burned with --sao; one track takes --image FILE", sorvancli::ExitUsage);
    const int sources = int(!o.image.empty()) + int(o.fromStdin) + int(!o.tree.empty());
    if (sources != 1)
        throw CommandFailure("burn needs exactly one of --image FILE, --stdin --size BYTES or --tree PATH...", sorvancli::ExitUsage);
    if (o.fromStdin && o.size == 0)
        throw CommandFailure("--stdin needs --size BYTES", sorvancli::ExitUsage);
    if (!o.tree.empty())
        sorvancli::CheckVolumeTexts(&o.texts);
    if (o.multiSession && o.noClose)
        throw CommandFailure("--multisession closes the session and leaves the disc appendable; --no-close leaves the session "
                             "open: give one of them", sorvancli::ExitUsage);
    if (o.verify && o.testWrite)
        throw CommandFailure("--verify reads back what was burned, and --test writes nothing", sorvancli::ExitUsage);
    if (o.verify && o.fromStdin)
        throw CommandFailure("--verify compares the disc with the image, and standard input cannot be read twice: burn an image file",
            sorvancli::ExitUsage);
    const std::optional<sorvancli::Speed> speed = SpeedOption(o);
    // The session is closed unless asked otherwise; a test write leaves the
    // disc blank, so there is nothing to close.
    const bool closeSession = !o.noClose && !o.testWrite;
    if (!o.drives.empty()) {
        if (speed)
            throw CommandFailure("--speed is not taken with --drives: each drive records at the speed it is set to", sorvancli::ExitUsage);
        sorvancli::MultiDriveBurn burn;
        burn.drives = o.drives;
        burn.image = o.image;
        burn.fromStdin = o.fromStdin;
        burn.size = o.size;
        if (!o.tree.empty())
            burn.master = [o](int32_t start) mutable {
                o.start = start;
                sorvancli::TreeEvents events;
                std::unique_ptr<sorvancli::TreeHandle> tree = BuildTree(o, &events, nullptr);
                sorvancli::PrintSkipped(events);
                return tree;
            };
        burn.testWrite = o.testWrite;
        burn.multiSession = o.multiSession;
        burn.xa = o.xa;
        burn.closeSession = closeSession;
        burn.force = o.force;
        burn.overburn = o.overburn;
        burn.eject = o.eject;
        burn.verify = o.verify;
        burn.json = o.json;
        burn.progressInterval = o.progressInterval;
        return sorvancli::RunMultiDriveBurn(burn);
    }

    Progress progress;
    // The bar ends when progress goes, after the pointer is cleared.
    sorvancli::ScopedCurrent<Progress> current(g_progress, progress);

    std::vector<std::string> notes;
    sorvancli::TrackToBurn track;
    if (!o.image.empty()) {
        track = sorvancli::CheckImageFile(o.image, &notes);
    } else if (o.fromStdin) {
        track.bytes = o.size;
        sorvancli::NoteTrackShape(track, &notes);
    }
    for (const std::string& note : notes)
        Say(note.c_str());
    notes.clear();

    sorvancli::DeviceHandle handle(o.device, OnBurnEvent, 0, 0);
    const sorvancli::DiscState disc = sorvancli::ReadDiscState(handle);
    progress.family = sorvancli::FamilyOfDisc(disc.discType);
    sorvancli::BurnChecks checks;
    checks.force = o.force;
    checks.overburn = o.overburn;
    checks.testWrite = o.testWrite;
    checks.multiSession = o.multiSession;
    if (!o.tree.empty()) {
        // What does not depend on the image's size is checked before it is
        // mastered.
        sorvancli::CheckDiscForBurn(handle, disc, sorvancli::TrackToBurn(), checks, &notes);
        for (const std::string& note : notes)
            Say(note.c_str());
        notes.clear();
        checks.multiSession = false;
    }

    // The image of --tree starts where the track will: the next writable
    // address of the disc, found here rather than asked for.
    std::unique_ptr<sorvancli::TreeHandle> tree;
    sorvancli::TreeEvents treeEvents;
    if (!o.tree.empty()) {
        if (!o.startGiven && disc.nextWritableKnown && !disc.overwritable)
            o.start = disc.nextWritableKnown ? disc.nextWritable : 0;
        if (o.start)
            Say(("mastering the image to start at block " + std::to_string(o.start)).c_str());
        else
            Say("mastering the image");
        const bool import = !o.noImport && disc.appendable && !disc.blank && !disc.overwritable;
        if (!o.remove.empty() && !import)
            throw CommandFailure("--remove leaves out files of the disc's last session, and none is taken over here"
                    + std::string(o.noImport ? " (--no-import)" : ""),
                sorvancli::ExitUsage);
        tree = BuildTree(o, &treeEvents, import ? &handle : nullptr);
        if (treeEvents.tty && treeEvents.created >= 1000)
            fputc('\n', stderr);
        sorvancli::PrintSkipped(treeEvents);
        uint32_t high = 0;
        const uint32_t low = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree->Get(), &high);
        track.bytes = (uint64_t(high) << 32) | low;
    }
    sorvancli::CheckDiscForBurn(handle, disc, track, checks, &notes);
    for (const std::string& note : notes)
        Say(note.c_str());

    if (speed)
        SetSpeed(handle, *speed, progress.family);

    int32_t status;
    {
        sorvancli::InterruptCancels cancels(handle.Get(), InterruptNote);
        const uint8_t xa = o.xa ? 1 : 0, test = o.testWrite ? 1 : 0, multi = o.multiSession ? 1 : 0;
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            if (tree)
                return Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(h, t, l, e, f, tree->Get(), xa, test, multi,
                    o.progressInterval, o.bufferInterval);
            if (o.fromStdin)
                // The library reads its own duplicate of descriptor 0; ours stays open.
                return Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe(h, t, l, e, f,
                    reinterpret_cast<void*>(static_cast<intptr_t>(STDIN_FILENO)), uint32_t(o.size), uint32_t(o.size >> 32),
                    xa, test, multi, o.progressInterval, o.bufferInterval);
            return Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(h, t, l, e, f, o.image.c_str(), xa, test, multi,
                o.progressInterval, o.bufferInterval);
        });
    }
    EndBar();
    if (status != EN_SUCCESS) {
        const sorvancli::ErrorReturn& error = handle.LastError();
        if (status == EN_CANCELLED)
            throw CancelledBurn("burn", progress, disc, o.testWrite, "track", status, error);
        if (o.fromStdin && status == EN_UNEXPECTED_RESULT)
            throw sorvancli::ExportFailure("burn", "standard input ended before the " + std::to_string(o.size)
                    + " bytes of --size: the track is incomplete", status, error);
        // Writing had begun: the track and its session stay open on the disc.
        if (!o.testWrite && progress.writingSince != std::chrono::steady_clock::time_point())
            throw sorvancli::ExportFailure("burn", sorvancli::ExportFailure("burn", status, error).what()
                    + std::string("; the disc now holds an open session: sorvan close-session") + sorvancli::DeviceArgumentWords()
                    + " closes it",
                status, error);
        throw sorvancli::ExportFailure("burn", status, error);
    }

    if (closeSession) {
        Say(o.multiSession ? "closing the session; the disc stays appendable" : "closing the session");
        const uint8_t finalize = o.multiSession ? 0 : 1;
        handle.Run("close the session", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_CloseSessionEx(h, t, l, e, f, finalize);
        });
    }
    // What the disc says now, not what was asked for.
    const bool appendable = DiscAppendable(handle);
    std::string verified;
    std::vector<sorvancli::VerifiedTrack> tracks;
    if (o.verify) {
        Say("verifying");
        const uint8_t number = TrackStartingAt(handle, disc.overwritable ? 0 : disc.nextWritableKnown ? disc.nextWritable : 0);
        sorvancli::VerifiedTrack t;
        t.source = tree ? std::string("the mastered image") : o.image;
        const int32_t verifyStatus = handle.Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            if (tree)
                return Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree(h, x, l, e, f, number, tree->Get(), o.progressInterval, &t.result);
            return Sorvan_CdvdBurnerGrabber_VerifyTrack(h, x, l, e, f, number, o.image.c_str(), o.progressInterval, &t.result);
        });
        tracks.push_back(t);
        CheckVerified(handle, verifyStatus, tracks);
        verified = sorvancli::ReportVerifiedTracks(tracks, o.json);
    }
    if (o.eject)
        handle.Run("eject the disc", Sorvan_CdvdBurnerGrabber_Eject);
    if (o.verify)
        sorvancli::FailOnDifference(tracks, verified);
    const std::string closing = closeSession ? (appendable ? ", session closed, disc appendable" : ", session closed")
                                             : (o.testWrite ? "" : ", session left open");
    if (o.json) {
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"sectors\": %lld, \"sessionClosed\": %s, \"appendable\": %s, "
               "\"ejected\": %s, \"discType\": %s%s%s}\n",
            o.testWrite ? "true" : "false", static_cast<long long>(progress.sectors), closeSession ? "true" : "false",
            appendable ? "true" : "false", o.eject ? "true" : "false",
            JsonQuoted(sorvancli::DiscTypeLabel(disc.discType)).c_str(),
            o.tree.empty() ? "" : (", \"skipped\": " + sorvancli::SkippedJson(treeEvents)).c_str(),
            o.verify ? (", \"verified\": " + verified).c_str() : "");
        return sorvancli::ExitSuccess;
    }
    printf("%s %lld sectors%s.\n", o.testWrite ? "Test-wrote" : "Burned", static_cast<long long>(progress.sectors), closing.c_str());
    return sorvancli::ExitSuccess;
}

// TRACK --pregap N --postgap N ...: each gap option belongs to the TRACK
// named last before it. CLI11 keeps every value in the order it was parsed.
void AssignTracks(CLI::App* burn, CLI::Option* files, CLI::Option* pregaps, CLI::Option* postgaps, BurnOptions& o)
{
    o.tracks.clear();
    size_t file = 0, pregap = 0, postgap = 0;
    auto gap = [&](CLI::Option* option, size_t& next, const char* name) {
        if (o.tracks.empty())
            throw CommandFailure(std::string(name) + " belongs after the TRACK it is for", sorvancli::ExitUsage);
        const std::string& text = option->results().at(next++);
        char* end = nullptr;
        errno = 0;
        const long value = strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 449850)
            throw CommandFailure(std::string(name) + " takes a number of sectors from 0 to 449850, not '" + sorvancli::TerminalSafe(text)
                    + "'",
                sorvancli::ExitUsage);
        return int32_t(value);
    };
    for (CLI::Option* option : burn->parse_order()) {
        if (option == files)
            o.tracks.push_back({ files->results().at(file++) });
        else if (option == pregaps)
            o.tracks.back().pregap = gap(pregaps, pregap, "--pregap");
        else if (option == postgaps)
            o.tracks.back().postgap = gap(postgaps, postgap, "--postgap");
    }
}

const sorvancli::CommandRegistrar registrar("burn", [](CLI::App& app) {
    auto o = std::make_shared<BurnOptions>();
    CLI::App* burn = app.add_subcommand("burn",
        "Burn one track track-at-once from an image, standard input or directories, or a session of TRACK files at once (--sao)");
    sorvancli::AddDeviceOption(burn, &o->device);
    burn->add_option("--image", o->image, "Image file to burn (a name containing .wav, any case, burns an audio track)")
        ->type_name("FILE");
    burn->add_option("--drives", o->drives, "Burn the same track to each of these drives at once, the source read once (A,B,...)")
        ->delimiter(',')
        ->type_name("DEV,DEV...");
    burn->add_option("--cue", o->cue, "Cue sheet to burn session-at-once with the files it names, as it lays them out")
        ->type_name("FILE.cue");
    burn->add_flag("--stdin", o->fromStdin, "Burn --size bytes read from standard input");
    burn->add_option("--size", o->size, "Bytes to read from standard input")->type_name("BYTES");
    burn->add_option("--tree", o->tree, "DIR (its contents at the root), FILE or PATH_IN_IMAGE=SOURCE to master as ISO 9660 and burn")->type_name("PATH")->expected(1, -1);
    burn->add_flag("--joliet", o->joliet, "Add a Joliet hierarchy with the long names (--tree)");
    sorvancli::AddImageOptions(burn, &o->imageOptions, " (--tree)");
    burn->add_option("--label", o->texts.label, "Volume label (--tree)");
    burn->add_option("--publisher", o->texts.publisher, "Publisher, also the data preparer (--tree)");
    burn->add_option("--application", o->texts.application, "Application identifier (--tree)");
    burn->add_option("--system-id", o->texts.systemId, "System identifier (--tree)");
    burn->add_option("--copyright-file", o->texts.copyrightFile, "Copyright file identifier (--tree)");
    burn->add_option("--bibliographic-file", o->texts.bibliographicFile, "Bibliographic file identifier (--tree)");
    burn->add_option("--creation-date", o->texts.creationDate, "Volume creation date, 16 digits and offset (--tree)");
    burn->add_option("--modification-date", o->texts.modificationDate, "Volume modification date (--tree)");
    burn->add_option("--expiration-date", o->texts.expirationDate, "Volume expiration date (--tree)");
    burn->add_option("--effective-date", o->texts.effectiveDate, "Volume effective date (--tree)");
    burn->add_option("--start", o->start, "First logical block of the image on the disc (--tree; default: the disc's next writable address)")
        ->check(CLI::NonNegativeNumber)
        ->each([o](const std::string&) { o->startGiven = true; });
    burn->add_flag("--continue-on-error", o->continueOnError, "Skip entries that cannot be added (--tree)");
    burn->add_flag("--lock-files", o->lockFiles, "Keep every source file open until the image is written (--tree)");
    burn->add_flag("--follow-links", o->followLinks,
        "Follow symbolic links found inside directories (--tree; without, they are skipped and listed; a link back into a directory being read is always skipped)");
    burn->add_option("--dates", o->dates, "File time to record (--tree)")->check(CLI::IsMember({ "creation", "access", "write" }));
    burn->add_flag("--no-import", o->noImport,
        "Master a fresh file system: without, --tree on an appendable disc keeps the files of its last session");
    burn->add_option("--remove", o->remove, "A file or directory of the last session to leave out (--tree; repeatable)")
        ->type_name("PATH")
        ->allow_extra_args(false);
    burn->add_flag("--test", o->testWrite, "Test write: the laser stays off, the disc stays blank");
    burn->add_flag("--multisession", o->multiSession, "Close the session but leave the disc appendable for a further one");
    burn->add_flag("--xa", o->xa, "Write a Mode 2 Form 1 (CD-ROM XA) data track");
    burn->add_flag("--close", o->close, "Close the session after the track (the default)");
    burn->add_flag("--no-close", o->noClose, "Leave the session open for further tracks");
    burn->add_option("--speed", o->speed, "Write speed: 8x, max, or 1411kB/s (1x is 176.4 kB/s on a CD, 1,385 kB/s on a DVD)")
        ->type_name("SPEED");
    burn->add_flag("--force", o->force, "Skip the checks of the disc (closed, free space, test write support)");
    burn->add_flag("--overburn", o->overburn, "Burn an image larger than the free space of the disc anyway");
    burn->add_flag("--eject", o->eject, "Eject the disc after the burn");
    burn->add_flag("--verify", o->verify,
        "Read the track (or session) back after the burn and compare it with its source; prints each track's MD5 and SHA-256, "
        "exit 1 on a difference");
    sorvancli::AddJsonFlag(burn, &o->json);
    burn->add_option("--progress-interval", o->progressInterval, "Seconds between progress reports (0: none)")->type_name("S");
    burn->add_option("--buffer-interval", o->bufferInterval, "Seconds between drive buffer reports (0: none)")->type_name("S");
    burn->add_flag("--sao", o->sao,
        "Burn the TRACK files as one session at once: no gaps but the pre-gaps, audio CDs, mixed mode; with --xa the data tracks "
        "are Mode 2 Form 1");
    auto files = std::make_shared<std::vector<std::string>>();
    auto pregaps = std::make_shared<std::vector<std::string>>();
    auto postgaps = std::make_shared<std::vector<std::string>>();
    CLI::Option* fileOption
        = burn->add_option("TRACK", *files, "Files of the session, in order (--sao); a name holding .wav, any case, is an audio track");
    CLI::Option* pregapOption = burn->add_option("--pregap", *pregaps,
                                        "Sectors of silence or zeros added to the 150 before the TRACK named last (--sao)")
                                    ->type_name("N")
                                    ->allow_extra_args(false)
                                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* postgapOption = burn->add_option("--postgap", *postgaps,
                                         "Sectors of silence or zeros after the TRACK named last (--sao; the last track always gets 600)")
                                     ->type_name("N")
                                     ->allow_extra_args(false)
                                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    sorvancli::OnRun(burn, [o, burn, fileOption, pregapOption, postgapOption, files, pregaps, postgaps] {
        AssignTracks(burn, fileOption, pregapOption, postgapOption, *o);
        return RunBurn(*o);
    });
    burn->footer("Single-session burns close the session and leave the disc closed; --multisession leaves it\n"
                 "appendable, and the next burn finds where to write by itself.\n"
                 "Session-at-once: sorvan burn -d DEV --sao one.wav two.wav --pregap 75 three.wav makes an audio CD\n"
                 "with 75 more sectors of silence before two.wav's music (a gap option follows its TRACK).");
});

} // namespace
