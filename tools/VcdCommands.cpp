// sorvan vcd: a Video CD (or with --svcd a Super Video CD) from one MPEG
// file: the data track made from the template and the movie track, written
// track-at-once (the session is closed afterwards) or, with --sao, as one
// session at once. Progress as for burn: a bar on a terminal, plain lines
// otherwise. Ctrl-C or SIGTERM asks the burn to stop after the chunk being
// read; a second one ends the process.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BurnPreflight.h"
#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "DeviceHandle.h"
#include "ErrorDescription.h"
#include "InterruptCancels.h"
#include "JsonText.h"
#include "ProgressLines.h"
#include "ScopedCurrent.h"
#include "TerminalText.h"
#include "sorvan.h"

namespace {

using sorvancli::CommandFailure;

struct VcdOptions {
    std::string device;
    std::string mpeg;
    std::string label;
    bool svcd = false;
    bool sao = false;
    uint32_t volumes = 1;
    uint32_t volume = 1;
    bool testWrite = false;
    bool force = false;
    bool json = false;
    uint32_t progressInterval = 1;
    uint32_t bufferInterval = 1;
};

// The MPEG units of a Video CD: 2324 bytes of the program stream each, 75
// a second; 30 filler units on each side of the movie.
constexpr uint64_t UnitBytes = 2324;
constexpr int64_t FillerUnits = 60;
// The data track and what lies between it and the movie track.
constexpr int64_t DataTrackSectors = 598;
constexpr int64_t GapSectors = 152;
constexpr int TracksOfAVideoCd = 2;

// --- progress ----------------------------------------------------------------

// What the callback shows; the callback context is only 32 bits, so the one
// running burn is found here.
struct Progress {
    sorvancli::ProgressLines lines;
    bool session = false;
    int track = 0;
    int64_t sectors = 0;
    int64_t written = 0;
    // The sectors written when a cancel stopped the burn, -1 until then.
    int64_t writtenWhenCancelled = -1;
};
Progress* g_progress = nullptr;

void EndBar()
{
    if (g_progress)
        g_progress->lines.EndBar();
}

void Say(const std::string& line)
{
    if (g_progress)
        g_progress->lines.Say(line);
    else
        fprintf(stderr, "%s\n", line.c_str());
}

void ShowProgress()
{
    Progress& p = *g_progress;
    const int percent = p.sectors > 0 ? int(std::min<int64_t>(100, p.written * 100 / p.sectors)) : 100;
    const char* of = p.session ? "of the session" : "of the track";
    const std::string track = "track " + std::to_string(p.track) + " of " + std::to_string(TracksOfAVideoCd) + ": ";
    if (p.lines.Terminal())
        p.lines.Bar(percent, track + std::to_string(p.written) + "/" + std::to_string(p.sectors) + " sectors " + of);
    else
        p.lines.Say(track + "written " + std::to_string(p.written) + " of " + std::to_string(p.sectors) + " sectors " + of + " ("
            + std::to_string(percent) + "%)");
}

void OnVcdEvent(int32_t code, uint32_t, void* first, void* second)
{
    if (!g_progress)
        return;
    Progress& p = *g_progress;
    switch (code) {
    case SORVAN_EVENT_WRITE_PARAMETERS_SET:
        if (!p.session)
            ++p.track;
        // The library's steps are for --verbose.
        if (sorvancli::VerboseRequested())
            Say(p.session ? "write parameters set" : "track " + std::to_string(p.track) + " of 2: write parameters set");
        break;
    case SORVAN_EVENT_SIZE_KNOWN:
        p.sectors = *static_cast<int64_t*>(second);
        Say((p.session ? "session: " : "track " + std::to_string(p.track) + ": ") + std::to_string(*static_cast<int64_t*>(first))
            + " bytes, " + std::to_string(p.sectors) + " sectors");
        break;
    case SORVAN_EVENT_CACHE_FILLING:
        if (p.session)
            ++p.track;
        p.written = 0;
        if (sorvancli::VerboseRequested())
            Say("track " + std::to_string(p.track) + " of 2: filling the cache (time-out " + std::to_string(*static_cast<int32_t*>(first))
                + " ms)");
        else if (p.session)
            Say("track " + std::to_string(p.track) + " of 2");
        break;
    case SORVAN_EVENT_CACHE_FILLED:
        Say("writing");
        break;
    case SORVAN_EVENT_WRITE_PROGRESS:
        p.sectors = *static_cast<int64_t*>(first);
        p.written = *static_cast<int64_t*>(second);
        ShowProgress();
        break;
    case SORVAN_EVENT_FLUSHING:
        Say(p.session ? "all tracks written, flushing" : "track " + std::to_string(p.track) + ": all data written, flushing");
        break;
    case SORVAN_EVENT_FINISHED:
        Say(p.session ? "session finished" : "track " + std::to_string(p.track) + " finished");
        break;
    case SORVAN_EVENT_BURN_CANCELLED:
        p.writtenWhenCancelled = *static_cast<int64_t*>(second);
        EndBar();
        Say("cancelled: stopped at sector " + std::to_string(*static_cast<int32_t*>(first)));
        break;
    default:
        break;
    }
}

constexpr const char* InterruptNote = "\nsorvan: cancelling: the burn stops after the WRITE in progress "
                                      "(Ctrl-C again ends the process at once)\n";

// --- the MPEG file -------------------------------------------------------------

// The MPEG version of a program stream from the byte after its first pack
// start code: '01' opens an MPEG-2 pack header, '0010' an MPEG-1 one; 0
// for neither.
int MpegVersion(unsigned char packByte)
{
    if ((packByte & 0xC0) == 0x40)
        return 2;
    if ((packByte & 0xF0) == 0x20)
        return 1;
    return 0;
}

// The units of the movie; refuses, in plain words, a file that is no MPEG
// program stream or holds not one whole unit, and (unless force) an MPEG-2
// stream for a Video CD or an MPEG-1 one for a Super Video CD, which
// players do not play.
uint64_t CheckMpegFile(const std::string& path, bool svcd, bool force)
{
    const std::string shown = sorvancli::TerminalSafe(path);
    struct stat st { };
    if (stat(path.c_str(), &st) != 0)
        throw CommandFailure("cannot read the MPEG file " + shown + ": " + strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw CommandFailure("the MPEG file " + shown + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    unsigned char start[4] = {};
    if (!in.read(reinterpret_cast<char*>(start), sizeof start) || start[0] != 0 || start[1] != 0 || start[2] != 1 || start[3] != 0xBA)
        throw CommandFailure("the file " + shown
            + " is not an MPEG program stream (it does not begin with a pack header); "
              "make one with: ffmpeg -i INPUT -target pal-vcd OUTPUT.mpg (or ntsc-vcd, pal-svcd, ntsc-svcd)");
    unsigned char packByte = 0;
    in.read(reinterpret_cast<char*>(&packByte), 1);
    const int version = in ? MpegVersion(packByte) : 0;
    if (!force && !svcd && version == 2)
        throw CommandFailure("the file " + shown
            + " is MPEG-2, and a Video CD holds MPEG-1: burn it as a Super Video CD "
              "(--svcd), or make an MPEG-1 stream with: ffmpeg -i INPUT -target pal-vcd OUTPUT.mpg "
              "(--force burns it anyway)");
    if (!force && svcd && version == 1)
        throw CommandFailure("the file " + shown
            + " is MPEG-1, and a Super Video CD holds MPEG-2: burn it as a Video CD "
              "(without --svcd), or make an MPEG-2 stream with: ffmpeg -i INPUT -target pal-svcd OUTPUT.mpg "
              "(--force burns it anyway)");
    const uint64_t units = uint64_t(st.st_size) / UnitBytes;
    if (units == 0)
        throw CommandFailure("the MPEG file " + shown + " holds less than one sector of movie (2324 bytes)");
    return units;
}

std::string PlayingTime(uint64_t units)
{
    const uint64_t seconds = units / 75;
    char text[32];
    snprintf(
        text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

// --- the burn ----------------------------------------------------------------

int RunVcd(const VcdOptions& o)
{
    if (o.label.empty())
        throw CommandFailure("--label needs a text: the disc's volume label and album name", sorvancli::ExitUsage);
    if (o.volumes < 1 || o.volumes > 65535 || o.volume < 1 || o.volume > o.volumes)
        throw CommandFailure("--volume K of --volumes N needs 1 <= K <= N <= 65535 (given " + std::to_string(o.volume) + " of "
                + std::to_string(o.volumes) + ")",
            sorvancli::ExitUsage);
    const char* kind = o.svcd ? "Super Video CD" : "Video CD";
    const uint64_t units = CheckMpegFile(o.mpeg, o.svcd, o.force);

    Progress progress;
    progress.session = o.sao;
    sorvancli::ScopedCurrent<Progress> current(g_progress, progress);

    // The disc's fields are 32 characters (volume label) and 16 (album
    // name): what does not fit is cut, and said so with what the disc holds.
    const std::string volumeLabel = o.label.substr(0, 32), albumName = o.label.substr(0, 16);
    if (o.label.size() > 16)
        sorvancli::Warn("the label has " + std::to_string(o.label.size()) + " characters; the disc holds the volume label \""
            + sorvancli::TerminalSafe(volumeLabel) + "\"" + (o.label.size() > 32 ? " (32 characters)" : "") + " and the album name \""
            + sorvancli::TerminalSafe(albumName) + "\" (16 characters)");

    sorvancli::DeviceHandle handle(o.device, OnVcdEvent, 0, 0);
    const sorvancli::DiscState disc = sorvancli::ReadDiscState(handle);
    if (disc.discType > SORVAN_DISC_CD_RW || disc.discType == SORVAN_DISC_CD_ROM)
        throw CommandFailure(
            std::string("a ") + kind + " is written on a CD-R or CD-RW, and the disc is a " + sorvancli::DiscTypeLabel(disc.discType));
    if (!disc.blank)
        throw CommandFailure(std::string("a ") + kind + " needs a blank CD, and this one already holds data"
            + (disc.erasable ? " (a rewritable disc can be blanked first: sorvan blank)" : ""));
    std::vector<std::string> notes;
    sorvancli::BurnChecks checks;
    checks.testWrite = o.testWrite;
    sorvancli::TrackToBurn whole;
    whole.bytes = uint64_t(DataTrackSectors + GapSectors + FillerUnits + int64_t(units)) * 2048;
    sorvancli::CheckDiscForBurn(handle, disc, whole, checks, &notes);
    for (const std::string& note : notes)
        Say(note);

    Say(std::string(o.testWrite ? "test-writing a " : "burning a ") + kind + (o.sao ? " session-at-once" : " track-at-once") + ": movie of "
        + std::to_string(units) + " sectors (" + PlayingTime(units) + ")");
    int32_t status;
    {
        sorvancli::InterruptCancels cancels(handle.Get(), InterruptNote);
        const uint16_t count = uint16_t(o.volumes), number = uint16_t(o.volume);
        const uint8_t test = o.testWrite ? 1 : 0;
        const int32_t writeMode = o.sao ? 1 : 0;
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return o.svcd ? Sorvan_CdvdBurnerGrabber_SVCDEx(
                       h, t, l, e, f, writeMode, o.mpeg.c_str(), o.label.c_str(), count, number, test, o.progressInterval, o.bufferInterval)
                          : Sorvan_CdvdBurnerGrabber_VCDEx(h, t, l, e, f, writeMode, o.mpeg.c_str(), o.label.c_str(), count, number, test,
                              o.progressInterval, o.bufferInterval);
        });
    }
    EndBar();
    const std::string action = std::string("burn the ") + kind;
    if (status != EN_SUCCESS) {
        const sorvancli::ErrorReturn& error = handle.LastError();
        if (status == EN_CANCELLED)
            throw sorvancli::ExportFailure(action,
                sorvancli::CancelledBurnSentence(disc, progress.writtenWhenCancelled, o.testWrite, o.sao ? "session" : "track"), status,
                error);
        const std::string text = error.Text();
        if (status == EN_WIN32_ERROR && text.find(o.svcd ? "SVCD.ISO" : "VCD.ISO") != std::string::npos)
            throw sorvancli::ExportFailure(action,
                std::string("the ") + kind + " template " + (o.svcd ? "SVCD.ISO" : "VCD.ISO")
                    + " was not found or cannot be read; nothing was written",
                status, error);
        throw sorvancli::ExportFailure(action, status, error);
    }
    // Track-at-once leaves the session open; the drive closes a session
    // written at once itself. A test write leaves the disc blank.
    const bool closeSession = !o.sao && !o.testWrite;
    if (closeSession) {
        Say("closing the session");
        handle.Run("close the session", Sorvan_CdvdBurnerGrabber_CloseSession);
    }
    if (o.json) {
        printf("{\"status\": \"ok\", \"kind\": \"%s\", \"writeMode\": \"%s\", \"testWrite\": %s, \"label\": %s, \"volumeCount\": %u, "
               "\"volumeNumber\": %u, \"movieSectors\": %llu, \"playingTime\": %s, \"sessionClosed\": %s, \"discType\": %s}\n",
            o.svcd ? "svcd" : "vcd", o.sao ? "sao" : "tao", o.testWrite ? "true" : "false", JsonQuoted(volumeLabel).c_str(), o.volumes,
            o.volume, static_cast<unsigned long long>(units), JsonQuoted(PlayingTime(units)).c_str(), o.testWrite ? "false" : "true",
            JsonQuoted(sorvancli::DiscTypeLabel(disc.discType)).c_str());
        return sorvancli::ExitSuccess;
    }
    printf("%s a %s (%s): \"%s\", volume %u of %u, movie of %llu sectors (%s)%s.\n", o.testWrite ? "Test-wrote" : "Burned", kind,
        o.sao ? "session-at-once" : "track-at-once", sorvancli::TerminalSafe(volumeLabel).c_str(), o.volume, o.volumes,
        static_cast<unsigned long long>(units), PlayingTime(units).c_str(), o.testWrite ? "" : ", session closed");
    return sorvancli::ExitSuccess;
}

const sorvancli::CommandRegistrar registrar("vcd", [](CLI::App& app) {
    auto o = std::make_shared<VcdOptions>();
    CLI::App* vcd = app.add_subcommand("vcd", "Burn a Video CD (or a Super Video CD) of one MPEG file onto a blank CD");
    sorvancli::AddDeviceOption(vcd, &o->device);
    vcd->add_option("--mpeg", o->mpeg, "MPEG program stream of the movie (MPEG-1 for a Video CD, MPEG-2 for a Super Video CD)")
        ->type_name("FILE")
        ->required();
    vcd->add_option("--label", o->label, "Volume label and album name of the disc")->type_name("TEXT")->required();
    vcd->add_flag("--svcd", o->svcd, "Make a Super Video CD");
    vcd->add_flag("--sao", o->sao, "Write the disc session-at-once instead of track-at-once");
    vcd->add_option("--volumes", o->volumes, "Discs in the album (default 1)")->type_name("N");
    vcd->add_option("--volume", o->volume, "Number of this disc in the album (default 1)")->type_name("K");
    vcd->add_flag("--test", o->testWrite, "Test write: the laser stays off, the disc stays blank");
    vcd->add_flag("--force", o->force, "Burn an MPEG-2 stream as a Video CD, or an MPEG-1 one as a Super Video CD, anyway");
    sorvancli::AddJsonFlag(vcd, &o->json);
    vcd->add_option("--progress-interval", o->progressInterval, "Seconds between progress reports (0: none)")->type_name("S");
    vcd->add_option("--buffer-interval", o->bufferInterval, "Seconds between drive buffer reports (0: none)")->type_name("S");
    sorvancli::OnRun(vcd, [o] { return RunVcd(*o); });
    vcd->footer("The template VCD.ISO (SVCD.ISO) is taken from the current directory, else from the installed data folder.\n"
                "Make a movie for it with: ffmpeg -i INPUT -target pal-vcd movie.mpg");
});

} // namespace
