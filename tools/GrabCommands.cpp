// sorvan grab: one track into a file (audio tracks as wave files), a whole
// CD into a raw image, a whole DVD into an image split into parts, each
// image described by its .xmd file. A progress bar on a terminal and plain
// lines otherwise; Ctrl-C asks the grab to stop after the chunk being read.
// The files are written under temporary names beside their targets and
// moved into place when the grab is complete: an unfinished image leaves
// no file and the targets as they were. At the end the sectors that could
// not be read and were replaced are listed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "DeviceHandle.h"
#include "ErrorDescription.h"
#include "GrabAudio.h"
#include "InterruptCancels.h"
#include "JsonText.h"
#include "OutputFiles.h"
#include "ProgressLines.h"
#include "ScopedCurrent.h"
#include "TerminalText.h"
#include "sorvan.h"

namespace {

using sorvancli::CommandFailure;

struct GrabOptions {
    std::string device;
    int track = 0;
    std::string output;
    std::string base;
    int32_t readMode = 3;
    int32_t retries = 2;
    bool ignoreErrors = false;
    bool singleBlock = false;
    bool rawRecovery = false;
    int32_t splitMiB = 0;
    uint32_t progressInterval = 1;
};

// --- progress ----------------------------------------------------------------

// What the callback shows; the callback context is only 32 bits, so the one
// running grab is found here.
struct Progress {
    sorvancli::ProgressLines lines;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::vector<int32_t> replaced;
    int32_t rereads = 0;
    // 1x: 75 sectors a second on a CD, 1,385 kB/s on a DVD.
    double sectorsAt1x = 75;
};
Progress* g_progress = nullptr;

void Say(const std::string& line)
{
    if (g_progress)
        g_progress->lines.Say(line);
    else
        fprintf(stderr, "%s\n", line.c_str());
}

void ShowProgress(int64_t total, int64_t done)
{
    Progress& p = *g_progress;
    const int percent = total > 0 ? int(std::min<int64_t>(100, done * 100 / total)) : 100;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.since).count();
    const double perSecond = seconds > 0 ? double(done) / seconds : 0;
    // The speed as a drive's x-factor and the time left at it, once there
    // is a rate to go by.
    std::string rate;
    if (perSecond > 0 && done > 0) {
        const long long left = static_cast<long long>(double(std::max<int64_t>(0, total - done)) / perSecond + 0.5);
        char words[64];
        snprintf(words, sizeof words, ", %.1fx, %lld:%02lld left", perSecond / p.sectorsAt1x, left / 60, left % 60);
        rate = words;
    }
    char text[160];
    if (p.lines.Terminal()) {
        snprintf(text, sizeof text, "%lld/%lld sectors%s", static_cast<long long>(done), static_cast<long long>(total), rate.c_str());
        p.lines.Bar(percent, text);
    } else {
        snprintf(text, sizeof text, "read %lld of %lld sectors (%d%%)%s", static_cast<long long>(done), static_cast<long long>(total),
            percent, rate.c_str());
        p.lines.Say(text);
    }
}

void OnGrabEvent(int32_t code, uint32_t, void* first, void* second)
{
    if (!g_progress)
        return;
    Progress& p = *g_progress;
    switch (code) {
    case SORVAN_EVENT_GRAB_PROGRESS:
        ShowProgress(*static_cast<int64_t*>(first), *static_cast<int64_t*>(second));
        break;
    case SORVAN_EVENT_CD_TRACK_BEGIN:
        p.since = std::chrono::steady_clock::now();
        Say("track " + std::to_string(*static_cast<int32_t*>(first)) + " of " + std::to_string(*static_cast<int32_t*>(second)));
        break;
    case SORVAN_EVENT_DVD_PART_CREATED:
        p.since = std::chrono::steady_clock::now();
        Say("part " + std::to_string(*static_cast<int32_t*>(first) + 1) + " of " + std::to_string(*static_cast<int32_t*>(second)));
        break;
    case SORVAN_EVENT_BLOCK_REPLACED:
        p.replaced.push_back(*static_cast<int32_t*>(first));
        break;
    case SORVAN_EVENT_RUN_OUT_LEFT_OUT:
        Say("note: the " + std::to_string(*static_cast<uint32_t*>(second)) + " run-out blocks from sector "
            + std::to_string(*static_cast<int32_t*>(first)) + " close the track-at-once track and hold no sector: not read");
        break;
    case SORVAN_EVENT_CHUNK_REREAD:
        if (p.rereads++ < 20)
            Say("reading again block by block from sector " + std::to_string(*static_cast<int32_t*>(first)));
        break;
    default:
        break;
    }
}

// "LBA 500, 501, 502 to 510" from the ascending replaced sectors.
std::string SectorList(const std::vector<int32_t>& lbas)
{
    std::string text;
    for (size_t i = 0; i < lbas.size();) {
        size_t j = i;
        while (j + 1 < lbas.size() && lbas[j + 1] == lbas[j] + 1)
            ++j;
        if (!text.empty())
            text += ", ";
        text += std::to_string(lbas[i]);
        if (j > i)
            text += (j == i + 1 ? ", " : " to ") + std::to_string(lbas[j]);
        i = j + 1;
    }
    return text;
}

// --- the grabs ---------------------------------------------------------------

// Runs one grab export; its files are written beside their targets under
// temporary names (StagedOutputs) and moved into place only when the grab
// is complete, so a failed or cancelled grab leaves what was there before.
template <typename Call>
int RunGrab(const GrabOptions& o, const std::string& what, const std::string& done, sorvancli::StagedOutputs& staged, Call&& call)
{
    Progress progress;
    sorvancli::ScopedCurrent<Progress> current(g_progress, progress);
    sorvancli::DeviceHandle handle(o.device, OnGrabEvent, 0, 1);
    const int32_t discType = Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle.Get());
    if ((discType >= SORVAN_DISC_DVD_ROM && discType <= SORVAN_DISC_DVD_PLUS_RW) || discType == SORVAN_DISC_DVD_PLUS_R)
        progress.sectorsAt1x = 1385000.0 / 2048;
    int32_t status;
    {
        sorvancli::InterruptCancels cancels(handle.Get(), "\nsorvan: cancelling after the chunk being read (Ctrl-C again to kill)\n");
        status = handle.Try(call);
    }
    progress.lines.EndBar();
    if (status == EN_CANCELLED)
        throw CommandFailure("the grab was cancelled; " + what + " was removed");
    if ((status == EN_INVALID_PARAMETER || status == EN_SCSI_COMMAND_FAILED) && o.track > 0) {
        // A track the disc does not have: say how many it has.
        const sorvancli::ErrorReturn error = handle.LastError();
        auto toc = std::make_unique<TOC_INFORMATION>();
        if (handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_GetTOCInformation(h, t, l, e, f, toc.get());
            }) == EN_SUCCESS
            && toc->numberOfTracks > 0 && o.track > toc->tracks[toc->numberOfTracks - 1].trackNumber) {
            const int count = toc->numberOfTracks;
            throw sorvancli::ExportFailure("grab " + what,
                "the disc has no track " + std::to_string(o.track) + ": it has " + std::to_string(count) + " track"
                    + (count == 1 ? "" : "s") + " (sorvan toc lists them)",
                status, error);
        }
    }
    if (status != EN_SUCCESS) {
        if (status == EN_UNEXPECTED_RESULT && !o.ignoreErrors
            && std::string(handle.LastError().text).find("cannot be recovered") != std::string::npos)
            Say("a sector could not be read: --ignore-errors replaces what cannot be read and goes on");
        throw sorvancli::ExportFailure("grab " + what, status, handle.LastError());
    }
    staged.Commit();
    std::vector<int32_t> replaced = progress.replaced;
    std::sort(replaced.begin(), replaced.end());
    if (sorvancli::JsonRequested()) {
        std::string list;
        for (size_t i = 0; i < replaced.size(); ++i)
            list += (i ? ", " : "") + std::to_string(replaced[i]);
        printf("{\"status\": \"ok\", \"done\": %s, \"replacedSectors\": [%s]}\n", JsonQuoted(done).c_str(), list.c_str());
        return sorvancli::ExitSuccess;
    }
    printf("%s.\n", done.c_str());
    if (replaced.empty())
        printf("Every sector was read.\n");
    else
        printf("%zu sector%s could not be read and %s replaced: %s\n", replaced.size(), replaced.size() == 1 ? "" : "s",
            replaced.size() == 1 ? "was" : "were", SectorList(replaced).c_str());
    return sorvancli::ExitSuccess;
}

int RunTrack(const GrabOptions& o)
{
    if (o.track < 1 || o.track > 99)
        throw CommandFailure("the track number is 1 to 99", sorvancli::ExitUsage);
    const std::string file = sorvancli::TerminalSafe(o.output);
    sorvancli::StagedOutputs staged(o.output);
    const std::string output = staged.PathFor(o.output);
    return RunGrab(o, "track " + std::to_string(o.track) + " into " + file, "Grabbed track " + std::to_string(o.track) + " into " + file,
        staged, [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GrabTrack(
                h, t, l, e, f, uint8_t(o.track), output.c_str(), o.retries, o.ignoreErrors, o.singleBlock, o.progressInterval);
        });
}

int RunCd(const GrabOptions& o)
{
    const std::string base = sorvancli::TerminalSafe(o.base);
    sorvancli::StagedOutputs staged(o.base + ".xmd");
    staged.PathFor(o.base + ".xmd");
    const std::string stagedBase = staged.BaseFor(o.base);
    return RunGrab(o, "the CD image " + base + ".xmd", "Grabbed the CD into " + base + ".xmd and " + base + ".xmf", staged,
        [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GrabCD(
                h, t, l, e, f, stagedBase.c_str(), o.readMode, o.retries, o.ignoreErrors, o.singleBlock, o.progressInterval, o.rawRecovery);
        });
}

int RunDvd(const GrabOptions& o)
{
    const std::string base = sorvancli::TerminalSafe(o.base);
    sorvancli::StagedOutputs staged(o.base + ".xmd");
    staged.PathFor(o.base + ".xmd");
    const std::string stagedBase = staged.BaseFor(o.base);
    return RunGrab(o, "the DVD image " + base + ".xmd", "Grabbed the DVD into " + base + ".xmd and its parts", staged,
        [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GrabDVD(
                h, t, l, e, f, stagedBase.c_str(), o.splitMiB, o.retries, o.ignoreErrors, o.singleBlock, o.progressInterval);
        });
}

void AddRecoveryOptions(CLI::App* command, GrabOptions* o)
{
    sorvancli::AddDeviceOption(command, &o->device);
    command->add_option("--retries", o->retries, "Times an unreadable chunk is read again block by block (0 to 255)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    command->add_flag("--ignore-errors", o->ignoreErrors, "Replace sectors that cannot be read and go on");
    command->add_flag("--single-block", o->singleBlock, "Read one sector at a time");
    // The grab's result as JSON (JsonRequested()): the flag's value is not kept.
    static bool json = false;
    sorvancli::AddJsonFlag(command, &json);
}

const sorvancli::CommandRegistrar registrar("grab", [](CLI::App& app) {
    CLI::App* grab = app.add_subcommand("grab", "Read a track into a file, or a whole CD or DVD into an image");
    grab->require_subcommand(1);

    sorvancli::AddGrabAudioCommand(grab);

    auto t = std::make_shared<GrabOptions>();
    CLI::App* track = grab->add_subcommand("track", "One track into a file (an audio track as a wave file)");
    AddRecoveryOptions(track, t.get());
    track->add_option("N", t->track, "track number")->required();
    track->add_option("-o,--output", t->output, "file to write")->required()->type_name("FILE");
    sorvancli::OnRun(track, [t] { return RunTrack(*t); });

    auto c = std::make_shared<GrabOptions>();
    CLI::App* cd = grab->add_subcommand("cd", "A whole CD into BASE.xmd and BASE.xmf (raw sectors with sub-channel)");
    AddRecoveryOptions(cd, c.get());
    cd->add_option("BASE", c->base, "image name without extension")->required();
    cd->add_option("--read-mode", c->readMode, "1: main channel only, 2: with formatted Q, 3: with raw P-W")
        ->check(CLI::IsMember({ 1, 2, 3 }))
        ->capture_default_str();
    cd->add_flag("--raw-recovery", c->rawRecovery, "Set the drive's error recovery for raw reading (no retries inside the drive)");
    sorvancli::OnRun(cd, [c] { return RunCd(*c); });

    auto d = std::make_shared<GrabOptions>();
    CLI::App* dvd = grab->add_subcommand("dvd", "A whole DVD into BASE.xmd and parts BASE.xmf, BASE.xm1 ...");
    AddRecoveryOptions(dvd, d.get());
    dvd->add_option("BASE", d->base, "image name without extension")->required();
    dvd->add_option("--split", d->splitMiB, "size of one part in MiB (2 or more; an odd size counts as one less)")
        ->required()
        ->check(CLI::Range(2, 2000000000));
    sorvancli::OnRun(dvd, [d] { return RunDvd(*d); });
});

} // namespace
