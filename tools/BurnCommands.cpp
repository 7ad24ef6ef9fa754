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
#include <sys/stat.h>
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
#include <map>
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
#include "AudioFiles.h"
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
#include "SessionImportText.h"

namespace {

using sorvancli::CommandFailure;
using sorvancli::ErrorReturn;

// What the command line gives. The parser writes straight into one shared instance, AssignTracks
// then fills tracks and albumTexts from the order of the arguments, and RunBurn works on a copy,
// because mastering may move start and CheckVolumeTexts is handed the texts to work on.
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
    // Tells an explicit --start 0 from the default 0. Without it RunBurn would replace a start of
    // 0 that was asked for by the disc's next writable address.
    bool startGiven = false;
    // The last session's files carried into the new one (an appendable
    // disc, --tree), but for those asked to be left out.
    bool noImport = false;
    // Paths on the disc, not on this machine. BuildTree hands them to the import joined with line
    // feeds, and they are refused when no files are taken over from the disc.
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
    enum class Kind { ByContent, Audio, Data };
    struct Track {
        std::string file;
        Kind kind = Kind::ByContent;
        int32_t pregap = -1; // the whole pre-gap; -1: 150
        int32_t postgap = 0;
        std::map<uint8_t, std::string> texts; // CD-TEXT by pack type, UTF-8 as given
    };
    std::vector<Track> tracks;
    std::map<uint8_t, std::string> albumTexts;
    bool resample = false;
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
    // The total the percentage is taken of. It comes with SORVAN_EVENT_SIZE_KNOWN, is refreshed by
    // each progress event, and is also the count the closing message and the JSON print.
    int64_t sectors = 0;
    // Worked out from the byte and sector counts of SORVAN_EVENT_SIZE_KNOWN; 2048 stands until
    // then and when the sector count is 0.
    int64_t sectorSize = 2048;
    sorvancli::MediumFamily family = sorvancli::MediumFamily::Cd;
    int64_t written = 0;
    uint32_t bufferLength = 0;
    uint32_t bufferFree = 0;
    // Set when the cache is filled, for each track of a session anew, so the rate shown is the
    // current track's. RunBurn also reads it after a failure: the default time point means that
    // writing had not begun, so no open session is reported.
    std::chrono::steady_clock::time_point writingSince;
    // Session-at-once: the track being written (from 1) of how many, and
    // the sectors of the tracks before it; sectors is then the session's.
    bool session = false;
    // 0 until the first track fills its cache, which lets OnBurnEvent see that there is no earlier
    // track to add to writtenBefore.
    int track = 0;
    int tracks = 0;
    std::vector<int64_t> trackSectors; // what each track's file gives
    // The bar's position is this plus written, because written starts from 0 again with each
    // track.
    int64_t writtenBefore = 0;
    // The sectors written when a cancel stopped the burn, -1 until then.
    int64_t writtenWhenCancelled = -1;
};
// Null while no Progress is current: OnBurnEvent then ignores its events, EndBar does nothing and
// Say prints plainly. ShowProgress does not test it and must be called with it set.
Progress* g_progress = nullptr;

void EndBar()
{
    if (g_progress)
        g_progress->lines.EndBar();
}

// BuildTree and SetSpeed speak through this as well as the callback, so their lines and the
// progress bar share one ProgressLines. Results go to standard output by printf instead, apart
// from these messages.
void Say(const char* line)
{
    if (g_progress)
        g_progress->lines.Say(line);
    else
        fprintf(stderr, "%s\n", line);
}

// Rates come from the current track's sectors over the time since its cache was filled; the time
// left applies that rate to what remains of the whole burn. With 3000 of 9000 sectors of 2048
// bytes written in 10 seconds, the rate is 614,400 bytes a second, shown as 0.6 MB/s, and the
// other 6000 sectors need 20 seconds, shown as "0:20 left".
void ShowProgress()
{
    Progress& p = *g_progress;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.writingSince).count();
    const double bytesPerSecond = seconds > 0 ? double(p.written) * double(p.sectorSize) / seconds : 0;
    // In a session the bar and the percentage are the session's.
    const int64_t done = p.writtenBefore + p.written;
    // Held to 100 so that a count beyond the announced total cannot overrun the bar. A total of 0
    // shows as 100, which also avoids the division by zero.
    const int percent = p.sectors > 0 ? int(std::min<int64_t>(100, done * 100 / p.sectors)) : 100;
    // The rate in the medium's own 1x: 176.4 kB/s for a CD, 1,385 kB/s for a
    // DVD.
    const double speed = bytesPerSecond / (sorvancli::OneTimesKilobytes(p.family) * 1000.0);
    char eta[32] = "";
    if (bytesPerSecond > 0 && done < p.sectors) {
        // The half second added rounds to the nearest second instead of cutting off: 89.7 seconds
        // become 90 and show as "1:30". The condition above keeps a rate of 0 out of the division.
        const long long left = static_cast<long long>(double(p.sectors - done) * double(p.sectorSize) / bytesPerSecond + 0.5);
        snprintf(eta, sizeof eta, ", %lld:%02lld left", left / 60, left % 60);
    }
    char buffer[32] = "";
    // No figure until the drive has reported a buffer size. The free bytes are held to the size
    // first, as the unsigned subtraction would otherwise wrap to a huge number. A buffer of
    // 2,000,000 bytes with 500,000 free gives 75%.
    if (p.bufferLength)
        snprintf(buffer, sizeof buffer, ", buffer %u%%",
            unsigned((uint64_t(p.bufferLength - std::min(p.bufferFree, p.bufferLength)) * 100) / p.bufferLength));
    char text[256];
    if (p.session) {
        if (p.lines.Terminal()) {
            snprintf(text, sizeof text, "track %d of %d: %lld sectors, session %lld/%lld, %.1f MB/s (%.1fx)%s%s", p.track, p.tracks,
                static_cast<long long>(p.written), static_cast<long long>(done), static_cast<long long>(p.sectors), bytesPerSecond / 1e6,
                speed, buffer, eta);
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

// The library's callback for RunBurn and RunSessionAtOnce. What first and second point at depends
// on the code: each case must read them at the width that event uses (int64_t, int32_t or
// uint32_t), so a new case has to follow the event's own types. The state kept between events is
// in g_progress.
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
        // 2,352,000 bytes in 1000 sectors give 2352, the size of an audio sector, and 2,048,000
        // bytes give 2048. In a session that mixes audio and data this is an average, so the MB/s
        // shown there are approximate.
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
        // This event marks the step to the next track. With files of 1000, 2000 and 500 sectors,
        // the first event adds nothing as track is still 0, the second adds 1000 and the third
        // 2000, so writtenBefore is 3000 while track 3 is written. The bound check keeps an event
        // too many from reading past trackSectors.
        if (p.session) {
            // Each track of a session fills the cache anew.
            if (p.track > 0 && size_t(p.track) <= p.trackSectors.size())
                p.writtenBefore += p.trackSectors[size_t(p.track - 1)];
            // Cleared before the new track's first progress event, or the old track's sectors
            // would count twice, here and in writtenBefore.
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
        // The clock starts after the cache is filled, so the time spent filling it does not lower
        // the rate.
        p.writingSince = std::chrono::steady_clock::now();
        break;
    case SORVAN_EVENT_WRITE_PROGRESS:
        p.sectors = *static_cast<int64_t*>(first);
        // Counted from the start of the current track; ShowProgress adds the earlier tracks of a
        // session itself.
        p.written = *static_cast<int64_t*>(second);
        ShowProgress();
        break;
    case SORVAN_EVENT_DRIVE_BUFFER:
        p.bufferLength = *static_cast<uint32_t*>(first);
        p.bufferFree = *static_cast<uint32_t*>(second);
        break;
    case SORVAN_EVENT_FLUSHING:
        // A session gets one closing line and no last bar: written belongs to its last track, so
        // setting it to the session's total would count the earlier tracks twice.
        if (p.session) {
            snprintf(line, sizeof line, "all %lld sectors of the %d tracks written, flushing", static_cast<long long>(p.sectors), p.tracks);
            Say(line);
            break;
        }
        // The last progress event may have come before the last sectors, so the count is set to
        // the total for the bar to end at 100%.
        p.written = p.sectors;
        ShowProgress();
        Say("all data written, flushing");
        break;
    case SORVAN_EVENT_FINISHED:
        Say(p.session ? "session finished" : "track finished");
        break;
    case SORVAN_EVENT_BURN_CANCELLED:
        // Kept for CancelledBurn, which tells from it what the disc holds. The bar is ended before
        // the message so that the message gets a line of its own.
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
    // writtenWhenCancelled is still -1 here if the burn was cancelled without a cancel event, so
    // the sentence must cope with a position that is not known.
    return sorvancli::ExportFailure(
        action, sorvancli::CancelledBurnSentence(disc, progress.writtenWhenCancelled, testWrite, what), status, error);
}

// --- sources -------------------------------------------------------------------

// The image of --tree; what was left out of it is listed in events.
// The volume an overwritable disc holds is grown in place: the image goes
// after it, on the next 16-block boundary (a DVD's ECC block).
constexpr uint32_t GrowthAlignment = 16;

// With importFrom the files of the disc's last session are taken over; with
// grow (an overwritable disc) too, when it holds a volume: *start is then
// set after it and *grown to true.
std::unique_ptr<sorvancli::TreeHandle> BuildTree(const BurnOptions& o, sorvancli::TreeEvents* events, sorvancli::DeviceHandle* importFrom,
    bool grow = false, int32_t* start = nullptr, bool* grown = nullptr)
{
    sorvancli::TreeEventsScope collecting(events);
    // The steps follow one another: settings, the sources, then the files of the disc, the boot
    // options and last BuildImage. BuildImage cannot come earlier, because the start block it
    // needs may be known only after the import.
    auto tree = std::make_unique<sorvancli::TreeHandle>(
        sorvancli::OnTreeEvent, o.joliet || o.imageOptions.jolietLong, o.continueOnError, o.lockFiles);
    // As master has it: links met inside directories are left out and
    // listed unless asked for; the PATHs themselves are taken as given.
    Sorvan_ISO9660JolietFileTree_SetFollowLinks(tree->Get(), o.followLinks ? 1 : 0);
    sorvancli::ApplyImageOptions(*tree, o.imageOptions);
    // True when links are recorded in the image as links. Links that are neither followed nor
    // recorded are left out, and only then does AddImageSource get the function that lists them in
    // events->skipped; in the other cases it gets an empty one.
    const bool recordsLinks = (o.imageOptions.rock || o.imageOptions.rationalRock) && !o.followLinks;
    // 0 is the creation time, 1 the last access and 2 the last write. The parser accepts just
    // those three words, so what falls through to 2 is "write".
    int32_t selector = 2;
    if (o.dates == "creation")
        selector = 0;
    else if (o.dates == "access")
        selector = 1;
    for (const std::string& argument : o.tree) {
        const sorvancli::ImageSource source = sorvancli::ParseImageSource(argument);
        const std::string absolute = sorvancli::AbsoluteSourcePath(source.source);
        // Receives the entry that failed, which may lie deep inside the directory given, so that
        // the message names that file and not the argument.
        std::string failedPath;
        if (sorvancli::AddImageSource(
                *tree, source, absolute, selector, &failedPath,
                o.followLinks || recordsLinks ? std::function<void(const std::string&)>()
                                              : [events](const std::string& link) { events->skipped.push_back(link); })
            != EN_SUCCESS) {
            // Empty unless the file is too large for the image; otherwise it replaces the general
            // reason in the message.
            const std::string tooLarge = sorvancli::FileTooLargeSentence(failedPath);
            throw sorvancli::ExportFailure("add '" + sorvancli::TerminalSafe(failedPath) + "' to the image",
                tooLarge.empty() ? "could not add '" + sorvancli::TerminalSafe(failedPath)
                        + "' to the image: " + sorvancli::PlainReason(tree->LastStatus(), tree->LastError())
                                 : tooLarge,
                tree->LastStatus(), tree->LastError());
        }
    }
    int32_t startBlock = o.start;
    if (importFrom && grow) {
        // One path to a line: --remove a/b --remove c gives "a/b", a line feed, "c" and a line
        // feed. With nothing to remove the string is empty.
        std::string excluded;
        for (const std::string& path : o.remove)
            excluded += path + "\n";
        uint32_t sessionStart = 0, volumeBlocks = 0;
        const int32_t status = importFrom->Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_ISO9660JolietFileTree_ImportSession(tree->Get(), x, l, e, f, h, excluded.c_str(), &sessionStart, &volumeBlocks);
        });
        // Status alone cannot tell a disc without a file system from a failed import, as both may
        // come as EN_UNEXPECTED_RESULT, so the text decides. The two phrases below are matched
        // word for word: if the library's wording changes, a disc that holds no volume ends the
        // burn with an error instead of getting a fresh image.
        const std::string text = importFrom->LastError().text;
        if (status == EN_SUCCESS) {
            // Rounds up to the next multiple of 16: a volume of 1000 blocks puts the new image at
            // 1008, and one of 1008 blocks also at 1008, since a boundary already reached is kept.
            // Starting lower would write over the end of the files being kept.
            startBlock = int32_t((volumeBlocks + GrowthAlignment - 1) / GrowthAlignment * GrowthAlignment);
            *start = startBlock;
            *grown = true;
            Say(("growing the disc's file system in place: its files are kept, the new ones go from block " + std::to_string(startBlock))
                    .c_str());
        } else if (status == EN_UNEXPECTED_RESULT
            && (text.find("no ISO 9660 volume") != std::string::npos || text.find("no session to take over") != std::string::npos)) {
            // A disc with nothing to take over is no error: the image is mastered at o.start as a
            // fresh one and *grown stays false. Only --remove makes no sense then and is refused.
            if (!o.remove.empty())
                throw CommandFailure("--remove leaves out files of the disc's file system, and the disc holds none", sorvancli::ExitUsage);
        } else {
            // Other failures end the command here, before a write. Going on would put a fresh file
            // system over files that the user expects to keep.
            throw sorvancli::ImportFailure("take over the files of the disc (--no-import writes a fresh file system over them)", "the disc",
                status, importFrom->LastError());
        }
    } else if (importFrom) {
        // On an appendable disc the start block stays as it is, since RunBurn has set it to the
        // next writable address unless --start was given. Here every failed import ends the
        // command, a missing volume included.
        std::string excluded;
        for (const std::string& path : o.remove)
            excluded += path + "\n";
        uint32_t sessionStart = 0, volumeBlocks = 0;
        if (importFrom->Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_ISO9660JolietFileTree_ImportSession(
                    tree->Get(), x, l, e, f, h, excluded.c_str(), &sessionStart, &volumeBlocks);
            })
            != EN_SUCCESS)
            throw sorvancli::ImportFailure("take over the files of the disc's last session (--no-import leaves them out)",
                "the disc's last session", importFrom->LastStatus(), importFrom->LastError());
        Say(("the files of the last session (from block " + std::to_string(sessionStart) + ") are kept").c_str());
    }
    sorvancli::ApplyBootOptions(*tree, o.imageOptions);
    // ISO 9660 records hold block addresses counted from the start of the disc, not of the image.
    // An image built for block 0 but written at block 12000 would point into the wrong place, so
    // the start must be settled by now.
    sorvancli::BuildImage(*tree, startBlock, o.xa, o.texts);
    return tree;
}

// --- the burn ----------------------------------------------------------------

std::optional<sorvancli::Speed> SpeedOption(const BurnOptions& o)
{
    // No --speed gives an empty optional, and the callers then leave the drive's speed alone. Both
    // callers parse it before they open the drive, so a mistyped speed ends the command before the
    // device is opened.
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
    // The same factor means a different rate on each family of media: 8x is about 1411 kB/s on a
    // CD and about 11,080 kB/s on a DVD. That is why the disc has to be read before the speed is
    // set.
    const int32_t kilobytes = sorvancli::SpeedInKilobytes(speed, family);
    handle.Run("set the write speed", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_SetSpeeds(h, t, l, e, f, sorvancli::kMaximumSpeed, kilobytes);
    });
    // What the drive took, read back: a drive rounds a request to a speed
    // it has, and one faster than it can write becomes its fastest.
    int32_t s[4] = {};
    // s[2] is the value held against the request. A failed read, or a value of 0 or less, does not
    // stop the burn: the speed asked for is reported, with the remark that the drive's choice is
    // not known.
    if (handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GetSpeeds(h, t, l, e, f, &s[0], &s[1], &s[2], &s[3]);
        }) != EN_SUCCESS
        || s[2] <= 0) {
        Say(("write speed: " + sorvancli::DescribeSpeed(kilobytes, family) + " asked (the drive does not say which it took)").c_str());
        return;
    }
    if (s[2] == kilobytes)
        Say(("write speed: " + sorvancli::DescribeSpeed(s[2], family)).c_str());
    else
        Say(("write speed: " + sorvancli::DescribeSpeed(s[2], family) + ", what the drive took for the "
            + sorvancli::DescribeSpeed(kilobytes, family) + " asked")
                .c_str());
}

// The tracks of the disc as its TOC lists them now.
TOC_INFORMATION ReadToc(sorvancli::DeviceHandle& handle)
{
    TOC_INFORMATION toc;
    // Zeroed so that a field the call leaves alone reads as 0; numberOfTracks is used without a
    // further check of the structure.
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
    // Asks for track after track until the drive refuses a number or returns an invalid entry.
    // With tracks at blocks 0 and 12000, a burn that began at 12000 gives 2.
    for (int32_t number = 1; number <= 99; ++number) {
        TRACK_INFORMATION t;
        memset(&t, 0, sizeof t);
        if (handle.Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_GetTrackInformation(h, x, l, e, f, number, &t);
            }) != EN_SUCCESS
            || !t.isValid)
            break;
        // An entry still marked blank has no data to compare, so it does not count even when its
        // address matches.
        if (t.trackStartAddress == start && !t.isBlank)
            return uint8_t(number);
    }
    return ReadToc(handle).numberOfTracks;
}

// A verify export's outcome: a difference is reported with the others, any
// other failure ends the command.
void CheckVerified(sorvancli::DeviceHandle& handle, int32_t status, const std::vector<sorvancli::VerifiedTrack>& tracks)
{
    // Splits two meanings of EN_UNEXPECTED_RESULT: with differing sectors in at least one track
    // the comparison did run, and the callers go on to print the report, eject and then fail
    // through FailOnDifference. Without them the status is an ordinary failure and is thrown here.
    bool differs = false;
    for (const sorvancli::VerifiedTrack& t : tracks)
        differs = differs || t.result.differingSectors > 0;
    if (status != EN_SUCCESS && !(status == EN_UNEXPECTED_RESULT && differs))
        throw sorvancli::ExportFailure("verify the burn", status, handle.LastError());
}

// Whether the disc takes a further session, as the drive says after the
// burn.
bool DiscAppendable(sorvancli::DeviceHandle& handle) { return sorvancli::ReadDiscState(handle).appendable; }

// The gaps the session gets, as one line: the pre-gap before each track
// (150 sectors, 2 seconds, unless asked otherwise) and any post-gap.
std::string DescribeGaps(const BurnOptions& o)
{
    // For two tracks, the second with --pregap 0 --postgap 75, the line reads "gaps (sectors of
    // 1/75 s): 150 before track 1 (the CD's first pre-gap), 0 before track 2 (gapless); 75 after
    // track 2". The post-gaps are gathered apart, so that "no post-gap" can stand in for an empty
    // list.
    std::string line = "gaps (sectors of 1/75 s):";
    for (size_t i = 0; i < o.tracks.size(); ++i) {
        const int32_t pregap = o.tracks[i].pregap >= 0 ? o.tracks[i].pregap : 150;
        line += std::string(i ? "," : "") + " " + std::to_string(pregap) + " before track " + std::to_string(i + 1);
        if (i == 0)
            line += " (the CD's first pre-gap)";
        else if (pregap == 0)
            line += " (gapless)";
    }
    std::string post;
    for (size_t i = 0; i < o.tracks.size(); ++i)
        if (o.tracks[i].postgap > 0)
            post += std::string(post.empty() ? "" : ",") + " " + std::to_string(o.tracks[i].postgap) + " after track "
                + std::to_string(i + 1);
    return line + (post.empty() ? "; no post-gap" : ";" + post);
}

// UTF-8 as given to ISO 8859-1, as CD-TEXT holds it; a character outside
// it is refused (usage) naming the option.
std::string Latin1(const std::string& text, const std::string& what)
{
    // Goes through the text one UTF-8 character at a time and writes one byte for each. ISO 8859-1
    // has the same numbers as the first 256 Unicode code points, so a decoded code up to 0xFF is
    // the output byte itself.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0x80) {
            // Two bytes are enough for codes up to 0xFF, so longer forms need no decoding. The
            // bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9, the letter é. The length is tested
            // before the second byte is read, so a text cut off in mid-character is not read past
            // its end.
            if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && (uint8_t(text[i + 1]) & 0xC0) == 0x80) {
                code = (uint32_t(c & 0x1F) << 6) | (uint8_t(text[i + 1]) & 0x3F);
                length = 2;
            } else {
                // One above the last Unicode code point, so that longer sequences, stray
                // continuation bytes and broken pairs all fail the range test below.
                code = 0x110000;
            }
        }
        // Besides codes above 0xFF this refuses the control characters, 0x00 to 0x1F and 0x7F to
        // 0x9F, so a tab or a line feed in a title ends the command too.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code > 0xFF)
            throw CommandFailure(
                what + " holds a character CD-TEXT cannot carry (it holds ISO 8859-1, Latin-1): '" + sorvancli::TerminalSafe(text) + "'",
                sorvancli::ExitUsage);
        out += char(code);
        i += length;
    }
    // Counted after the conversion, so é counts once although it took two bytes. CdTextEntries
    // copies the result into a fixed field without a length check of its own and relies on this
    // bound.
    if (out.size() > 159)
        throw CommandFailure(
            what + " has " + std::to_string(out.size()) + " characters, CD-TEXT takes at most 159 per item", sorvancli::ExitUsage);
    return out;
}

// The option to name in an error about a text. UPC/EAN and ISRC share one pack type, so the type
// alone cannot tell which was given and the default names both.
const char* CdTextOptionName(uint8_t type)
{
    switch (type) {
    case SORVAN_CD_TEXT_TITLE:
        return "--title";
    case SORVAN_CD_TEXT_PERFORMER:
        return "--performer";
    case SORVAN_CD_TEXT_SONGWRITER:
        return "--songwriter";
    case SORVAN_CD_TEXT_COMPOSER:
        return "--composer";
    case SORVAN_CD_TEXT_ARRANGER:
        return "--arranger";
    case SORVAN_CD_TEXT_MESSAGE:
        return "--message";
    default:
        return "--upc/--isrc";
    }
}

// Turns the texts of the album and of the tracks into the library's entries, track 0 standing for
// the album and 1 upwards for the tracks. It throws on a text that Latin1 refuses, which is why
// RunSessionAtOnce calls it before the drive is opened.
std::vector<CD_TEXT_ENTRY> CdTextEntries(const BurnOptions& o)
{
    std::vector<CD_TEXT_ENTRY> entries;
    auto add = [&](uint8_t track, const std::map<uint8_t, std::string>& texts) {
        for (const auto& [type, text] : texts) {
            CD_TEXT_ENTRY e;
            // memcpy below brings no terminator along; the zeroed entry supplies the zeros after
            // the text.
            memset(&e, 0, sizeof e);
            e.packType = type;
            e.track = track;
            const std::string what = std::string(CdTextOptionName(type)) + (track ? " of track " + std::to_string(track) : " of the album");
            const std::string latin = Latin1(text, what);
            memcpy(e.text, latin.data(), latin.size());
            entries.push_back(e);
        }
    };
    add(0, o.albumTexts);
    for (size_t i = 0; i < o.tracks.size(); ++i)
        add(uint8_t(i + 1), o.tracks[i].texts);
    return entries;
}

sorvancli::MultiDriveBurn MultiDriveBurnOf(const BurnOptions& o);

// --sao: the TRACK files as one session, written at once. The drive closes
// the session itself (appendable with --multisession).
int RunSessionAtOnce(const BurnOptions& o)
{
    // This and the checks after it need neither the files nor the drive, so a wrong combination of
    // options ends the command before anything is decoded or opened.
    if (!o.image.empty() || o.fromStdin || !o.tree.empty())
        throw CommandFailure("--sao burns the TRACK files given; --image, --stdin and --tree are for one track", sorvancli::ExitUsage);
    if (o.tracks.empty())
        throw CommandFailure("--sao needs at least one TRACK file", sorvancli::ExitUsage);
    // Must hold before the loop below, which uses the track's index in the library's per-track
    // arrays.
    if (o.tracks.size() > MaxCdTracks)
        throw CommandFailure(
            "a CD has room for at most 99 tracks, " + std::to_string(o.tracks.size()) + " were given", sorvancli::ExitUsage);
    if (o.noClose)
        throw CommandFailure("--no-close does not apply to --sao: a session written at once is closed by the burn "
                             "(--multisession leaves the disc appendable)",
            sorvancli::ExitUsage);
    if (o.verify && o.testWrite)
        throw CommandFailure("--verify reads back what was burned, and --test writes nothing", sorvancli::ExitUsage);
    const std::optional<sorvancli::Speed> speed = SpeedOption(o);

    Progress progress;
    progress.session = true;
    progress.tracks = int(o.tracks.size());
    // The bar ends when progress goes, after the pointer is cleared.
    sorvancli::ScopedCurrent<Progress> current(g_progress, progress);

    // Every file checked (and decoded) first; the session's size with its
    // gaps for the free space.
    auto list = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>();
    memset(list.get(), 0, sizeof(*list));
    list->trackCount = int32_t(o.tracks.size());
    auto options = std::make_unique<SESSION_AT_ONCE_OPTIONS>();
    memset(options.get(), 0, sizeof(*options));
    options->keepLastPostGap = 1;
    std::vector<std::string> notes;
    int64_t sessionSectors = 0;
    // Has to outlive the burn and the verify: the track list holds paths into its folder, and the
    // library reads those files in both. The copies go when this function ends, by return or by
    // exception.
    sorvancli::DecodedAudio decoded;
    for (size_t i = 0; i < o.tracks.size(); ++i) {
        const BurnOptions::Track& t = o.tracks[i];
        const std::string number = std::to_string(i + 1);
        // A pregap of -1 means none was given and passes; 0 to 149 is refused and 150 or more is
        // kept. Later tracks may have less, down to 0.
        if (i == 0 && t.pregap >= 0 && t.pregap < 150)
            throw CommandFailure("track 1 keeps the 150-sector pre-gap a CD requires before its first track: --pregap "
                    + std::to_string(t.pregap) + " after it cannot be burned (150 or more can)",
                sorvancli::ExitUsage);
        // From here on file.path is what gets burned, either the user's file or its decoded copy;
        // t.file stays the name that verify reports use.
        const sorvancli::SessionTrackFile file = sorvancli::PrepareSessionTrack(
            t.file, t.kind == BurnOptions::Kind::Audio, t.kind == BurnOptions::Kind::Data, o.resample, int(i + 1), &decoded, &notes);
        // Equality is refused as well, because the copy below takes the terminating zero with it:
        // size() + 1 bytes must fit the field.
        if (file.path.size() >= sizeof(list->tracks[i].fileName))
            throw CommandFailure("track " + number + ": the file name must have 1 to "
                    + std::to_string(sizeof(list->tracks[i].fileName) - 1) + " characters",
                sorvancli::ExitUsage);
        const sorvancli::TrackToBurn track = sorvancli::CheckTrackFile(file.path, file.audio, &notes, t.file);
        // The sum for the free space, worked through: track 1 of 1000 sectors with the usual 150
        // adds 0 + 1000, and track 2 of 2000 sectors with 150 adds 150 + 2000, so the session
        // needs 3150 sectors. With --pregap 200 on track 1 the 50 above the required 150 are
        // added.
        const int32_t pregap = t.pregap >= 0 ? t.pregap : 150;
        // OnBurnEvent adds these up as the tracks go by, so they must stand in the order of the
        // tracks and be complete before the burn starts.
        progress.trackSectors.push_back(track.Sectors());
        // The first track's 150-sector pre-gap lies before block 0, where
        // the free blocks begin; every later one takes free blocks.
        sessionSectors += (i == 0 ? pregap - 150 : pregap) + track.Sectors() + t.postgap;
        memcpy(list->tracks[i].fileName, file.path.c_str(), file.path.size() + 1);
        list->tracks[i].postGap = t.postgap;
        options->trackKinds[i] = file.audio ? SORVAN_TRACK_KIND_AUDIO : SORVAN_TRACK_KIND_DATA;
        options->pregaps[i] = pregap;
    }
    for (const std::string& note : notes)
        Say(note.c_str());
    // Emptied so that the second round of notes, after the check of the disc, does not print these
    // again.
    notes.clear();
    Say(DescribeGaps(o).c_str());
    // Built before the choice between one drive and several, so both get the same entries and the
    // same refusals.
    const std::vector<CD_TEXT_ENTRY> cdText = CdTextEntries(o);
    if (!cdText.empty())
        Say(("CD-TEXT: " + std::to_string(cdText.size()) + " item" + (cdText.size() == 1 ? "" : "s") + " in the lead-in").c_str());
    if (!o.drives.empty()) {
        sorvancli::MultiDriveBurn burn = MultiDriveBurnOf(o);
        // Plain pointers into list and options, which this function owns; RunMultiDriveBurn has
        // returned by the time they are freed.
        burn.trackList = list.get();
        burn.trackOptions = options.get();
        burn.cdText = cdText;
        burn.sessionSectors = sessionSectors;
        for (const BurnOptions::Track& t : o.tracks)
            burn.trackNames.push_back(t.file);
        return sorvancli::RunMultiDriveBurn(burn);
    }

    sorvancli::DeviceHandle handle(o.device, OnBurnEvent, 0, 0);
    const sorvancli::DiscState disc = sorvancli::ReadDiscState(handle);
    progress.family = sorvancli::FamilyOfDisc(disc.discType);
    // --force skips the whole block: the kind of disc, the free space and the demand for a blank
    // one are then left to the drive and the library.
    if (!o.force) {
        // Relies on the order of the disc type values: those up to SORVAN_DISC_CD_RW count as CDs,
        // so a CD type numbered after it would be refused here.
        if (disc.discType > SORVAN_DISC_CD_RW)
            throw CommandFailure(std::string("session-at-once writes CDs only, and the disc is a ")
                + sorvancli::DiscTypeLabel(disc.discType) + ": burn its tracks one at a time without --sao");
        sorvancli::BurnChecks checks;
        checks.testWrite = o.testWrite;
        checks.overburn = o.overburn;
        sorvancli::TrackToBurn session;
        // TrackToBurn carries bytes, so the session is described as one data track of the same
        // number of sectors: 3150 sectors become 6,451,200 bytes. The real byte count would not
        // do, as audio sectors hold 2352 bytes and gaps belong to no file.
        session.bytes = uint64_t(sessionSectors) * 2048;
        sorvancli::CheckDiscForBurn(handle, disc, session, checks, &notes);
        if (!disc.blank)
            throw CommandFailure("session-at-once needs a blank CD, and this one already holds data"
                + std::string(disc.erasable ? " (a rewritable disc can be blanked first: sorvan blank)" : ""));
    }
    for (const std::string& note : notes)
        Say(note.c_str());
    // Set after the checks, so a refused disc leaves the drive's speed as it was.
    if (speed)
        SetSpeed(handle, *speed, progress.family);

    int32_t status;
    {
        // The braces end this as soon as the burn call returns, so Ctrl-C is tied to cancelling
        // during the burn alone and not during the verify or the eject.
        sorvancli::InterruptCancels cancels(handle.Get(), InterruptNote);
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_SessionAtOnceEx(h, t, l, e, f, list.get(), o.xa ? 1 : 0, o.testWrite ? 1 : 0,
                o.multiSession ? 1 : 0, o.progressInterval, o.bufferInterval, options.get(), cdText.empty() ? nullptr : cdText.data(),
                int32_t(cdText.size()));
        });
    }
    // Before any message or exception, so that an error does not start on the bar's line.
    EndBar();
    if (status != EN_SUCCESS) {
        const sorvancli::ErrorReturn& error = handle.LastError();
        if (status == EN_CANCELLED)
            throw CancelledBurn("burn the session", progress, disc, o.testWrite, "session", status, error);
        throw sorvancli::ExportFailure("burn the session", status, error);
    }
    // Asked before the eject below, while the disc is still in the drive to answer.
    const bool appendable = DiscAppendable(handle);
    std::string verified;
    std::vector<sorvancli::VerifiedTrack> tracks;
    if (o.verify) {
        Say("verifying");
        const TOC_INFORMATION toc = ReadToc(handle);
        // The burned tracks are the last ones on the disc: if it lists 5 and 3 were burned, they
        // begin at 5 - 3 + 1 = 3. On a disc that was blank this gives 1. A result below 1 means
        // that the disc lists fewer tracks than were sent.
        const int first = int(toc.numberOfTracks) - list->trackCount + 1;
        if (first < 1)
            throw CommandFailure("the disc lists fewer tracks than were burned: it cannot be verified");
        // Sized to the burned tracks, since the library fills one result for each. The loop below
        // pairs them with the names the user gave, by index.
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
    // Comes after the eject, so that a disc which differs is still ejected before the command
    // fails.
    if (o.verify)
        sorvancli::FailOnDifference(tracks, verified);

    int audio = 0;
    for (int32_t i = 0; i < list->trackCount; ++i)
        audio += list->tracks[i].isAudio ? 1 : 0;
    if (o.json) {
        // The strings whose c_str() is passed are temporaries, and they last until printf returns.
        // Taking such a pointer into a variable first would leave it dangling.
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"tracks\": %d, \"audioTracks\": %d, \"sectors\": %lld, "
               "\"sessionClosed\": %s, \"appendable\": %s, \"ejected\": %s, \"discType\": %s%s}\n",
            o.testWrite ? "true" : "false", list->trackCount, audio, static_cast<long long>(progress.sectors),
            o.testWrite ? "false" : "true", appendable ? "true" : "false", o.eject ? "true" : "false",
            JsonQuoted(sorvancli::DiscTypeLabel(disc.discType)).c_str(), o.verify ? (", \"verified\": " + verified).c_str() : "");
        return sorvancli::ExitSuccess;
    }
    printf("%s %d track%s (%d audio) session-at-once, %lld sectors%s.\n", o.testWrite ? "Test-wrote" : "Burned", list->trackCount,
        list->trackCount == 1 ? "" : "s", audio, static_cast<long long>(progress.sectors),
        o.testWrite      ? ""
            : appendable ? ", session closed, disc appendable"
                         : ", session closed");
    return sorvancli::ExitSuccess;
}

// The burn options a cue sheet's or a grabbed image's burn takes.
sorvancli::ImageBurn ImageBurnOf(const BurnOptions& o, const std::string& image)
{
    // Has no place for --xa and --no-close: both callers, RunCue and the grabbed-image branch of
    // RunBurn, refuse them first, so nothing is dropped silently. A new caller has to do the same.
    sorvancli::ImageBurn burn;
    burn.device = o.device;
    burn.image = image;
    burn.testWrite = o.testWrite;
    burn.multiSession = o.multiSession;
    burn.force = o.force;
    burn.overburn = o.overburn;
    burn.eject = o.eject;
    burn.json = o.json;
    burn.verify = o.verify;
    burn.speed = o.speed;
    burn.progressInterval = o.progressInterval;
    burn.bufferInterval = o.bufferInterval;
    return burn;
}

// The options every burn to several drives takes; the source is the
// caller's to set. The drives record at the speed each is set to.
sorvancli::MultiDriveBurn MultiDriveBurnOf(const BurnOptions& o)
{
    // Refused rather than ignored, so that nobody takes the speed asked for as the one used. As
    // the callers all come through here, the rule holds for tracks, sessions, cue sheets and
    // grabbed images alike.
    if (!o.speed.empty())
        throw CommandFailure("--speed is not taken with --drives: each drive records at the speed it is set to", sorvancli::ExitUsage);
    sorvancli::MultiDriveBurn burn;
    burn.drives = o.drives;
    burn.testWrite = o.testWrite;
    burn.multiSession = o.multiSession;
    burn.noImport = o.noImport;
    burn.xa = o.xa;
    // The same rule as closeSession in RunBurn: closing is the default, and a test write has
    // nothing to close. The two must change together.
    burn.closeSession = !o.noClose && !o.testWrite;
    burn.force = o.force;
    burn.overburn = o.overburn;
    burn.eject = o.eject;
    burn.verify = o.verify;
    burn.json = o.json;
    burn.progressInterval = o.progressInterval;
    return burn;
}

// --cue: the sheet's session at once; the options of one track or of
// --sao have no place beside it.
int RunCue(const BurnOptions& o)
{
    // Other sources are refused here and not passed over, which works because RunBurn comes here
    // before it looks at them.
    if (!o.image.empty() || o.fromStdin || !o.tree.empty() || o.sao || !o.tracks.empty())
        throw CommandFailure(
            "--cue burns the cue sheet's own files; --image, --stdin, --tree, --sao and TRACK files are other ways to burn",
            sorvancli::ExitUsage);
    if (o.verify && o.testWrite)
        throw CommandFailure("--verify reads back what was burned, and --test writes nothing", sorvancli::ExitUsage);
    // When both are given the message names --xa; once that is removed, the next run names
    // --no-close.
    if (o.noClose || o.xa)
        throw CommandFailure(std::string(o.xa ? "--xa" : "--no-close")
                + " does not apply to --cue: the cue sheet gives the tracks' modes "
                  "and a session written at once is closed by the burn",
            sorvancli::ExitUsage);
    if (!o.drives.empty()) {
        sorvancli::MultiDriveBurn burn = MultiDriveBurnOf(o);
        burn.cue = o.cue;
        return sorvancli::RunMultiDriveBurn(burn);
    }
    return sorvancli::RunCueBurn(ImageBurnOf(o, o.cue));
}

// --image BASE.xmd: a grabbed disc as it was.
bool NamesDescriptor(const std::string& path)
{
    // Takes the text from the last dot on, so "Disc.XMD" gives ".xmd" after the loop. A dot in a
    // directory's name does no harm: "/a.b/disc" gives ".b/disc", which does not match.
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    // The cast matters: tolower is undefined for a negative char, and the bytes of UTF-8 names can
    // be negative.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Decided by name without opening the file, so a missing .xmd file is also handed to
    // RunDescriptorBurn.
    if (extension == ".xmd")
        return true;
    // Only a regular file is looked into: opening a FIFO would wait for a
    // writer.
    struct stat status;
    // stat follows symbolic links, so a link to a regular file is looked into. A path that cannot
    // be read is no descriptor here, and the image check later on deals with it.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    char head[16] = {};
    FILE* file = fopen(path.c_str(), "rb");
    const size_t got = file ? fread(head, 1, sizeof head, file) : 0;
    if (file)
        fclose(file);
    // The signature is 16 characters long, the size of head, and is compared without a terminator.
    // A file of fewer than 16 bytes or one that cannot be opened does not match.
    return got == sizeof head && memcmp(head, "MEDIA DESCRIPTOR", sizeof head) == 0;
}

// Chooses the way to burn, and the order of the tests matters: a cue sheet first, then a grabbed
// image, then a session, and what remains is one track from exactly one source. For one track the
// usage checks come first, then the source, the disc, the mastering and the free space, then the
// burn, and after it the close, the verify and the eject.
int RunBurn(BurnOptions o)
{
    // Several -d options do not meet this test, as the command's handler moves them into drives
    // and clears device first.
    if (!o.drives.empty() && !o.device.empty())
        throw CommandFailure(
            "-d names the drive of a burn and --drives the drives of one burn to several: give one of them", sorvancli::ExitUsage);
    if (!o.cue.empty())
        return RunCue(o);
    // Looks into the file only when --image is the sole source, so mixed sources reach the checks
    // below and get their own messages.
    if (!o.image.empty() && !o.fromStdin && o.tree.empty() && !o.sao && o.tracks.empty() && NamesDescriptor(o.image)) {
        if (o.verify && o.testWrite)
            throw CommandFailure("--verify reads back what was burned, and --test writes nothing", sorvancli::ExitUsage);
        if (o.noClose || o.xa)
            throw CommandFailure(
                std::string(o.xa ? "--xa" : "--no-close") + " does not apply to a grabbed image: it is burned as the disc was",
                sorvancli::ExitUsage);
        if (!o.drives.empty()) {
            sorvancli::MultiDriveBurn burn = MultiDriveBurnOf(o);
            burn.descriptor = o.image;
            return sorvancli::RunMultiDriveBurn(burn);
        }
        return sorvancli::RunDescriptorBurn(ImageBurnOf(o, o.image));
    }
    if (o.sao)
        return RunSessionAtOnce(o);
    if (!o.tracks.empty())
        throw CommandFailure("TRACK files are burned with --sao; one track takes --image FILE", sorvancli::ExitUsage);
    // Adds up the sources that were given: --image with --tree makes 2 and none makes 0, and both
    // are refused.
    const int sources = int(!o.image.empty()) + int(o.fromStdin) + int(!o.tree.empty());
    if (sources != 1)
        throw CommandFailure("burn needs exactly one of --image FILE, --stdin --size BYTES or --tree PATH...", sorvancli::ExitUsage);
    // 0 is also the value when --size was not given, so an empty track cannot be asked for.
    if (o.fromStdin && o.size == 0)
        throw CommandFailure("--stdin needs --size BYTES", sorvancli::ExitUsage);
    if (!o.tree.empty())
        sorvancli::CheckVolumeTexts(&o.texts);
    if (o.multiSession && o.noClose)
        throw CommandFailure("--multisession closes the session and leaves the disc appendable; --no-close leaves the session "
                             "open: give one of them",
            sorvancli::ExitUsage);
    if (o.verify && o.testWrite)
        throw CommandFailure("--verify reads back what was burned, and --test writes nothing", sorvancli::ExitUsage);
    if (o.verify && o.fromStdin)
        throw CommandFailure(
            "--verify compares the disc with the image, and standard input cannot be read twice: burn an image file", sorvancli::ExitUsage);
    const std::optional<sorvancli::Speed> speed = SpeedOption(o);
    // The session is closed unless asked otherwise; a test write leaves the
    // disc blank, so there is nothing to close.
    const bool closeSession = !o.noClose && !o.testWrite;
    if (!o.drives.empty()) {
        sorvancli::MultiDriveBurn burn = MultiDriveBurnOf(o);
        burn.image = o.image;
        burn.fromStdin = o.fromStdin;
        burn.size = o.size;
        if (!o.tree.empty())
            burn.master = [o](int32_t start) mutable {
                // The function has its own copy of the options, which is why it is mutable: the
                // start is set there and not in RunBurn's o. The image is built for the start
                // block handed in, because its addresses depend on it.
                o.start = start;
                sorvancli::TreeEvents events;
                // No device is passed, so nothing is taken over from a disc here: each call
                // masters a fresh file system.
                std::unique_ptr<sorvancli::TreeHandle> tree = BuildTree(o, &events, nullptr);
                sorvancli::PrintSkipped(events);
                return tree;
            };
        return sorvancli::RunMultiDriveBurn(burn);
    }

    Progress progress;
    // The bar ends when progress goes, after the pointer is cleared.
    sorvancli::ScopedCurrent<Progress> current(g_progress, progress);

    std::vector<std::string> notes;
    sorvancli::TrackToBurn track;
    if (!o.image.empty()) {
        // An image file or the size of standard input is known before the drive is opened, so a
        // bad image is refused without touching the disc. For --tree the track stays empty until
        // the image is built.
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
    // --tree --multisession on an overwritable disc grows its file system.
    const bool growCandidate = !o.tree.empty() && o.multiSession && disc.overwritable && !o.noImport;
    // Growing the volume takes the place of a further session on such a disc, so the check is not
    // asked about one.
    if (growCandidate)
        checks.multiSession = false;
    if (!o.tree.empty()) {
        // What does not depend on the image's size is checked before it is
        // mastered.
        sorvancli::CheckDiscForBurn(handle, disc, sorvancli::TrackToBurn(), checks, &notes);
        for (const std::string& note : notes)
            Say(note.c_str());
        notes.clear();
        // Cleared so that the second check does not go over --multisession again.
        checks.multiSession = false;
    }

    // The image of --tree starts where the track will: the next writable
    // address of the disc, found here rather than asked for.
    std::unique_ptr<sorvancli::TreeHandle> tree;
    sorvancli::TreeEvents treeEvents;
    // Set by BuildTree only when the disc's files were taken over in place, and it picks the
    // library call below. It stays false when the disc held no volume.
    bool grown = false;
    if (!o.tree.empty()) {
        // An explicit --start wins, and an overwritable disc keeps the default of 0. If the next
        // writable address is not known, the start also stays 0.
        if (!o.startGiven && disc.nextWritableKnown && !disc.overwritable)
            o.start = disc.nextWritableKnown ? disc.nextWritable : 0;
        if (o.start)
            Say(("mastering the image to start at block " + std::to_string(o.start)).c_str());
        else
            Say("mastering the image");
        // Together with growCandidate this settles what happens to files on the disc. A blank disc
        // has none, an appendable disc has its last session taken over, an overwritable one is
        // grown with --multisession and gets a fresh image without it, and --no-import turns both
        // off.
        const bool import = !o.noImport && disc.appendable && !disc.blank && !disc.overwritable;
        // Refused when nothing is taken over, as a file the user wants left out could not be there
        // at all.
        if (!o.remove.empty() && !import && !growCandidate)
            throw CommandFailure("--remove leaves out files of the disc's last session, and none is taken over here"
                    + std::string(o.noImport ? " (--no-import)" : ""),
                sorvancli::ExitUsage);
        // The drive is handed over only for an import or a growth; with a null pointer BuildTree
        // reads nothing from the disc. It may move o.start past the volume already there.
        tree = BuildTree(o, &treeEvents, import || growCandidate ? &handle : nullptr, growCandidate, &o.start, &grown);
        if (treeEvents.tty && treeEvents.created >= 1000)
            fputc('\n', stderr);
        sorvancli::PrintSkipped(treeEvents);
        uint32_t high = 0;
        // The size comes in two halves of 32 bits: for an image of 5,000,000,000 bytes high is 1
        // and low is 705,032,704, which the next line joins. Widening high before the shift keeps
        // it from being lost.
        const uint32_t low = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree->Get(), &high);
        track.bytes = (uint64_t(high) << 32) | low;
    }
    // For an image file or standard input this is the first check of the disc, for --tree the
    // second, now with the number of bytes to fit.
    sorvancli::CheckDiscForBurn(handle, disc, track, checks, &notes);
    for (const std::string& note : notes)
        Say(note.c_str());

    if (speed)
        SetSpeed(handle, *speed, progress.family);

    int32_t status;
    {
        // Lasts as long as the burn call and no longer; closing and verifying are outside the
        // braces.
        sorvancli::InterruptCancels cancels(handle.Get(), InterruptNote);
        const uint8_t xa = o.xa ? 1 : 0, test = o.testWrite ? 1 : 0, multi = o.multiSession ? 1 : 0;
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            // Tested before the plain tree below: a grown image also has a tree, and would
            // otherwise be sent as a new track.
            if (tree && grown)
                return Sorvan_CdvdBurnerGrabber_GrowInPlaceFromTree(h, t, l, e, f, tree->Get(), o.progressInterval, o.bufferInterval);
            if (tree)
                return Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(
                    h, t, l, e, f, tree->Get(), xa, test, multi, o.progressInterval, o.bufferInterval);
            // The size goes over in two halves of 32 bits, the low one first, so --size may be
            // above 4 GB.
            if (o.fromStdin)
                // The library reads its own duplicate of descriptor 0; ours stays open.
                return Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe(h, t, l, e, f,
                    reinterpret_cast<void*>(static_cast<intptr_t>(STDIN_FILENO)), uint32_t(o.size), uint32_t(o.size >> 32), xa, test, multi,
                    o.progressInterval, o.bufferInterval);
            return Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(
                h, t, l, e, f, o.image.c_str(), xa, test, multi, o.progressInterval, o.bufferInterval);
        });
    }
    EndBar();
    if (status != EN_SUCCESS) {
        const sorvancli::ErrorReturn& error = handle.LastError();
        if (status == EN_CANCELLED)
            throw CancelledBurn("burn", progress, disc, o.testWrite, "track", status, error);
        // For standard input this status is read as the data having run out before --size was
        // reached, and it is reported so before the general messages below.
        if (o.fromStdin && status == EN_UNEXPECTED_RESULT)
            throw sorvancli::ExportFailure("burn",
                "standard input ended before the " + std::to_string(o.size) + " bytes of --size: the track is incomplete", status, error);
        // Writing had begun: the track and its session stay open on the disc.
        if (!o.testWrite && progress.writingSince != std::chrono::steady_clock::time_point())
            throw sorvancli::ExportFailure("burn",
                sorvancli::ExportFailure("burn", status, error).what()
                    + std::string("; the disc now holds an open session: sorvan close-session") + sorvancli::DeviceArgumentWords()
                    + " closes it",
                status, error);
        throw sorvancli::ExportFailure("burn", status, error);
    }

    // A failed or cancelled burn has thrown by now, so only a track that was written whole is
    // closed here.
    if (closeSession) {
        Say("closing the session");
        // 1 closes the disc for good, 0 leaves room for a further session.
        const uint8_t finalize = o.multiSession ? 0 : 1;
        handle.Run("close the session", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_CloseSessionEx(h, t, l, e, f, finalize);
        });
    }
    // What the disc says now, not what was asked for.
    const bool appendable = DiscAppendable(handle);
    if (closeSession && o.multiSession)
        Say(appendable ? "session closed; the disc stays appendable" : "session closed; the disc takes no further session");
    std::string verified;
    std::vector<sorvancli::VerifiedTrack> tracks;
    if (o.verify) {
        Say("verifying");
        // The address comes from the state read before the burn: what was then the next writable
        // block is where this track began. After the burn the drive would give a later one. On an
        // overwritable disc the search is for block 0.
        const uint8_t number = TrackStartingAt(handle, disc.overwritable ? 0 : disc.nextWritableKnown ? disc.nextWritable : 0);
        sorvancli::VerifiedTrack t;
        t.source = tree ? std::string("the mastered image") : o.image;
        const int32_t verifyStatus = handle.Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            // Compares with the tree, which is why it is kept after the burn: there is no image
            // file to read back.
            if (tree)
                return Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree(h, x, l, e, f, number, tree->Get(), o.progressInterval, &t.result);
            return Sorvan_CdvdBurnerGrabber_VerifyTrack(h, x, l, e, f, number, o.image.c_str(), o.progressInterval, &t.result);
        });
        // Added after the call because it is a copy; added earlier it would miss the result the
        // library writes into t.
        tracks.push_back(t);
        CheckVerified(handle, verifyStatus, tracks);
        verified = sorvancli::ReportVerifiedTracks(tracks, o.json);
    }
    if (o.eject)
        handle.Run("eject the disc", Sorvan_CdvdBurnerGrabber_Eject);
    // Last of the steps that can fail, so a disc that differs has been reported and ejected before
    // this ends the command.
    if (o.verify)
        sorvancli::FailOnDifference(tracks, verified);
    // The close shows when there was one, with "disc appendable" when the drive says so. Without
    // one, a test write adds nothing and --no-close gives "session left open".
    const std::string closing = closeSession ? (appendable ? ", session closed, disc appendable" : ", session closed")
                                             : (o.testWrite ? "" : ", session left open");
    if (o.json) {
        // As in RunSessionAtOnce, the pointers into temporary strings hold only until printf
        // returns. "skipped" appears with --tree alone and "verified" with --verify alone, each
        // bringing its own leading comma.
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"sectors\": %lld, \"sessionClosed\": %s, \"appendable\": %s, "
               "\"ejected\": %s, \"discType\": %s%s%s}\n",
            o.testWrite ? "true" : "false", static_cast<long long>(progress.sectors), closeSession ? "true" : "false",
            appendable ? "true" : "false", o.eject ? "true" : "false", JsonQuoted(sorvancli::DiscTypeLabel(disc.discType)).c_str(),
            o.tree.empty() ? "" : (", \"skipped\": " + sorvancli::SkippedJson(treeEvents)).c_str(),
            o.verify ? (", \"verified\": " + verified).c_str() : "");
        return sorvancli::ExitSuccess;
    }
    printf("%s %lld sectors%s.\n", o.testWrite ? "Test-wrote" : "Burned", static_cast<long long>(progress.sectors), closing.c_str());
    return sorvancli::ExitSuccess;
}

// TRACK --pregap N --postgap N --title T ...: each gap and text option
// belongs to the TRACK (or --audio FILE, --data FILE) named last before it;
// a text option before the first TRACK is the album's. CLI11 keeps every
// value in the order it was parsed.
struct TrackOptions {
    // The parser's own option objects. AssignTracks compares these pointers with the entries of
    // parse_order to see which option came at each place.
    CLI::Option* files = nullptr;
    CLI::Option* audio = nullptr;
    CLI::Option* data = nullptr;
    CLI::Option* pregaps = nullptr;
    CLI::Option* postgaps = nullptr;
    // --isrc and --upc map to the same pack type, so AssignTracks has to tell them apart by name.
    std::map<CLI::Option*, uint8_t> texts; // option -> CD-TEXT pack type
};

// Walks the options in the order they were typed and takes the next unused value of each. For
// --title Album one.flac --title One, the first --title finds no track and goes to the album,
// one.flac starts track 1, and the second --title takes value 1, "One", for that track. It must
// run before RunBurn, which reads the tracks it makes.
void AssignTracks(CLI::App* burn, const TrackOptions& options, BurnOptions& o)
{
    o.tracks.clear();
    o.albumTexts.clear();
    std::map<CLI::Option*, size_t> next;
    // Relies on parse_order naming an option once for each of its values. The map starts each
    // count at 0, and at() throws instead of reading past the end should the two disagree.
    auto value = [&](CLI::Option* option) -> const std::string& { return option->results().at(next[option]++); };
    auto gap = [&](CLI::Option* option, const char* name) {
        if (o.tracks.empty())
            throw CommandFailure(std::string(name) + " belongs after the TRACK it is for", sorvancli::ExitUsage);
        const std::string& text = value(option);
        char* end = nullptr;
        // strtol reports a number too large for a long through errno and does not clear it on
        // success, so an old error would otherwise refuse a good number.
        errno = 0;
        const long number = strtol(text.c_str(), &end, 10);
        // "75" passes, while "75x" is refused because the end stops at the x. An empty text needs
        // its own test: strtol leaves the end at its terminator, which would look like a complete
        // number.
        if (text.empty() || *end != '\0' || errno != 0 || number < 0 || number > 449850)
            throw CommandFailure(
                std::string(name) + " takes a number of sectors from 0 to 449850, not '" + sorvancli::TerminalSafe(text) + "'",
                sorvancli::ExitUsage);
        return int32_t(number);
    };
    for (CLI::Option* option : burn->parse_order()) {
        if (option == options.files || option == options.audio || option == options.data) {
            BurnOptions::Track t;
            t.file = value(option);
            t.kind = option == options.audio ? BurnOptions::Kind::Audio
                : option == options.data     ? BurnOptions::Kind::Data
                                             : BurnOptions::Kind::ByContent;
            o.tracks.push_back(t);
        } else if (option == options.pregaps) {
            // From C++17 on the right side of an assignment is evaluated first, so gap refuses an
            // option without a TRACK before back() is called on an empty list.
            o.tracks.back().pregap = gap(option, "--pregap");
        } else if (option == options.postgaps) {
            o.tracks.back().postgap = gap(option, "--postgap");
        } else if (auto text = options.texts.find(option); text != options.texts.end()) {
            const std::string& given = value(option);
            const std::string name = option->get_name();
            uint8_t type = text->second;
            // Belongs to the album wherever it stands, even after a TRACK. The length and the
            // digits are tested, the check digit is not, so a 12-digit UPC needs a leading zero.
            if (name == "--upc") {
                if (given.size() != 13 || given.find_first_not_of("0123456789") != std::string::npos)
                    throw CommandFailure("--upc takes the 13 digits of the album's UPC/EAN, not '" + sorvancli::TerminalSafe(given) + "'",
                        sorvancli::ExitUsage);
                o.albumTexts[type] = given;
                continue;
            }
            if (name == "--isrc") {
                if (o.tracks.empty())
                    throw CommandFailure("--isrc belongs after the TRACK it is for", sorvancli::ExitUsage);
                bool valid = given.size() == 12;
                for (size_t k = 0; valid && k < 12; ++k) {
                    const char c = given[k];
                    // Positions 0 and 1 take capital letters, 2 to 4 capital letters or digits,
                    // and 5 to 11 digits: USABC2412345 passes, while usabc2412345 and the form
                    // with hyphens do not.
                    valid = k < 5 ? ((c >= 'A' && c <= 'Z') || (k >= 2 && c >= '0' && c <= '9')) : (c >= '0' && c <= '9');
                }
                if (!valid)
                    throw CommandFailure("--isrc takes 12 characters CCOOOYYSSSSS (country, owner, year, serial), not '"
                            + sorvancli::TerminalSafe(given) + "'",
                        sorvancli::ExitUsage);
            }
            // An empty text adds no item, but its value has already been taken, so the texts after
            // it still find their own. Of two texts with one type for the same track, the later
            // one stays.
            if (given.empty())
                continue;
            (o.tracks.empty() ? o.albumTexts : o.tracks.back().texts)[type] = given;
        }
    }
}

const sorvancli::CommandRegistrar registrar("burn", [](CLI::App& app) {
    // Shared, because the parser writes into it after this function has returned, and the handlers
    // below that run later hold it too. A local object would be gone by then.
    auto o = std::make_shared<BurnOptions>();
    CLI::App* burn = app.add_subcommand(
        "burn", "Burn one track track-at-once from an image, standard input or directories, or a session of TRACK files at once (--sao)");
    // -d given more than once names the drives of one burn, as --drives.
    CLI::Option* deviceOption = sorvancli::AddDeviceOption(burn, &o->device)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    burn->add_option("--image", o->image,
            "Image file to burn (a name containing .wav, any case, burns an audio track), or the BASE.xmd of a grabbed CD or DVD to burn "
            "as it was")
        ->type_name("FILE");
    burn->add_option("--drives", o->drives,
            "Burn the same track or session (--cue, --image BASE.xmd, --sao) to each of these drives at once, the source read once "
            "(A,B,...; or -d more than once)")
        ->delimiter(',')
        ->type_name("DEV,DEV...");
    burn->add_option("--cue", o->cue, "Cue sheet to burn session-at-once with the files it names, as it lays them out")
        ->type_name("FILE.cue");
    burn->add_flag("--stdin", o->fromStdin, "Burn --size bytes read from standard input");
    burn->add_option("--size", o->size, "Bytes to read from standard input")->type_name("BYTES");
    // Takes one or more paths after a single --tree, so it reads on until the next option; RunBurn
    // refuses it beside --image or --stdin.
    burn->add_option("--tree", o->tree, "DIR (its contents at the root), FILE or PATH_IN_IMAGE=SOURCE to master as ISO 9660 and burn")
        ->type_name("PATH")
        ->expected(1, -1);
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
    // The function given to each() runs only when the option is on the command line, which is how
    // startGiven learns of a --start 0.
    burn->add_option(
            "--start", o->start, "First logical block of the image on the disc (--tree; default: the disc's next writable address)")
        ->check(CLI::NonNegativeNumber)
        ->each([o](const std::string&) { o->startGiven = true; });
    burn->add_flag("--continue-on-error", o->continueOnError, "Skip entries that cannot be added (--tree)");
    burn->add_flag("--lock-files", o->lockFiles, "Keep every source file open until the image is written (--tree)");
    burn->add_flag("--follow-links", o->followLinks,
        "Follow symbolic links found inside directories (--tree; without, they are skipped and listed; a link back into a directory being "
        "read is always skipped)");
    burn->add_option("--dates", o->dates, "File time to record (--tree)")->check(CLI::IsMember({ "creation", "access", "write" }));
    burn->add_flag("--no-import", o->noImport,
        "Master a fresh file system: without, --tree on an appendable disc keeps the files of its last session");
    // One path to each --remove: without the limit on extra arguments a single --remove would also
    // take the words that follow it.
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
    // Every value of a track option, in the order given (AssignTracks).
    auto values = std::make_shared<std::vector<std::vector<std::string>>>(16);
    TrackOptions options;
    // Keeps every value of a repeated option and lets each occurrence take just one. Otherwise
    // --title One two.mp3 would take two.mp3 as a second title, and the counting in AssignTracks
    // would no longer match.
    auto many = [&](CLI::Option* option) {
        return option->type_name("TEXT")->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    // The one positional argument, so words that belong to no option land here. Whether they are
    // allowed is settled in RunBurn, which refuses them without --sao.
    options.files = burn->add_option("TRACK", (*values)[0],
        "Files of the session, in order (--sao): audio when the file is WAV, FLAC, Ogg Vorbis or MP3 by its header, data otherwise");
    options.audio
        = many(burn->add_option("--audio", (*values)[1], "An audio track of the session, whatever its name (--sao)"))->type_name("FILE");
    options.data
        = many(burn->add_option("--data", (*values)[2], "A data track of the session, whatever it holds (--sao)"))->type_name("FILE");
    options.pregaps = many(burn->add_option("--pregap", (*values)[3],
                               "The whole pre-gap of the TRACK named last, in sectors (--sao; default 150, 2 s; 0: gapless; the first "
                               "track keeps 150 or more)"))
                          ->type_name("N");
    options.postgaps
        = many(burn->add_option("--postgap", (*values)[4], "Sectors of silence or zeros after the TRACK named last (--sao; default 0)"))
              ->type_name("N");
    const std::pair<const char*, uint8_t> texts[] = { { "--title", SORVAN_CD_TEXT_TITLE }, { "--performer", SORVAN_CD_TEXT_PERFORMER },
        { "--songwriter", SORVAN_CD_TEXT_SONGWRITER }, { "--composer", SORVAN_CD_TEXT_COMPOSER }, { "--arranger", SORVAN_CD_TEXT_ARRANGER },
        { "--message", SORVAN_CD_TEXT_MESSAGE }, { "--isrc", SORVAN_CD_TEXT_UPC_ISRC }, { "--upc", SORVAN_CD_TEXT_UPC_ISRC } };
    // Lists 0 to 4 belong to the options above and 5 to 12 to the eight texts, which fits the 16
    // made at the start. Those lists must not be added to later: the parser keeps references to
    // them, and a vector that grows moves its elements. A further text option needs no more than a
    // line in texts, up to three of them.
    size_t slot = 5;
    for (const auto& [name, type] : texts) {
        // name + 2 skips the two dashes, so "--title" reads as "title" in the help.
        const std::string help = std::string(name) == "--upc" ? "The album's UPC/EAN, 13 digits, in the CD-TEXT (--sao)"
            : std::string(name) == "--isrc"
            ? "The ISRC of the TRACK named last, in the CD-TEXT (--sao)"
            : std::string("CD-TEXT ") + (name + 2) + " of the TRACK named last, or of the album before the first TRACK (--sao; Latin-1)";
        options.texts[many(burn->add_option(name, (*values)[slot++], help))] = type;
    }
    burn->add_flag("--resample", o->resample,
        "Convert audio that is not 44.1 kHz 16-bit stereo (rate with libsoxr, mono on both channels, the first two of more) (--sao)");
    // values is held here though the handler does not read it: it keeps the lists alive that the
    // parser writes into. options is copied, since the local one ends with this function, while
    // the option objects it points at belong to the command.
    sorvancli::OnRun(burn, [o, burn, deviceOption, options, values] {
        if (deviceOption->count() > 1) {
            if (!o->drives.empty())
                throw CommandFailure(
                    "-d given more than once names the drives of one burn, as --drives does: give one of them", sorvancli::ExitUsage);
            o->drives = deviceOption->results();
            // Cleared because RunBurn refuses a device together with drives, and both would be set
            // now.
            o->device.clear();
        }
        // Done here and not while parsing, because the order across different options is complete
        // only when the whole command line has been read.
        AssignTracks(burn, options, *o);
        return RunBurn(*o);
    });
    burn->footer("Single-session burns close the session and leave the disc closed; --multisession leaves it\n"
                 "appendable, and the next burn finds where to write by itself.\n"
                 "Session-at-once: sorvan burn -d DEV --sao --title Album one.flac --title One two.mp3 --pregap 0 three.wav\n"
                 "makes an audio CD with CD-TEXT, three.wav following two.mp3 without a gap (an option follows its TRACK).");
});

} // namespace
