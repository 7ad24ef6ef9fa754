// sorvan burn: one track written track-at-once, from an image file, from
// standard input or from directories mastered on the fly as ISO 9660 (and
// Joliet), with a progress bar on a terminal and plain lines otherwise.
// Before the disc is touched the image and the disc are checked
// (BurnPreflight.h); the session is closed afterwards, leaving the disc
// appendable with --multisession. Ctrl-C or SIGTERM asks the burn to stop
// (it stops after the chunk being read); a second one ends the process.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "BurnPreflight.h"
#include "DeviceHandle.h"
#include "ImageSources.h"
#include "JsonText.h"
#include "SpeedArgument.h"
#include "ErrorDescription.h"
#include "sorvan.h"
#include "SourcePaths.h"
#include "TerminalText.h"
#include "TreeHandle.h"

namespace {

using sorvancli::CommandFailure;
using sorvancli::ErrorReturn;

struct BurnOptions {
    std::string device;
    std::string image;
    bool fromStdin = false;
    uint64_t size = 0;
    std::vector<std::string> tree;
    // The master options, for --tree.
    bool joliet = false;
    sorvancli::VolumeTexts texts;
    int32_t start = 0;
    bool continueOnError = false;
    bool lockFiles = false;
    std::string dates = "write";
    bool startGiven = false;
    // The burn.
    bool testWrite = false;
    bool multiSession = false;
    bool xa = false;
    bool close = false;
    bool noClose = false;
    bool force = false;
    bool overburn = false;
    bool eject = false;
    bool json = false;
    std::string speed;
    uint32_t progressInterval = 1;
    uint32_t bufferInterval = 1;
};

// --- progress ----------------------------------------------------------------

// What the callback shows; the callback context is only 32 bits, so the one
// running burn is found here.
struct Progress {
    bool tty = isatty(STDERR_FILENO) != 0;
    int64_t sectors = 0;
    int64_t sectorSize = 2048;
    sorvancli::MediumFamily family = sorvancli::MediumFamily::Cd;
    int64_t written = 0;
    uint32_t bufferLength = 0;
    uint32_t bufferFree = 0;
    bool barShown = false;
    std::chrono::steady_clock::time_point writingSince;
};
Progress* g_progress = nullptr;

void EndBar()
{
    if (g_progress && g_progress->barShown) {
        fputc('\n', stderr);
        g_progress->barShown = false;
    }
}

void Say(const char* line)
{
    EndBar();
    fprintf(stderr, "%s\n", line);
}

void ShowProgress()
{
    Progress& p = *g_progress;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.writingSince).count();
    const double bytesPerSecond = seconds > 0 ? double(p.written) * double(p.sectorSize) / seconds : 0;
    const int percent = p.sectors > 0 ? int(std::min<int64_t>(100, p.written * 100 / p.sectors)) : 100;
    // The rate in the medium's own 1x: 176.4 kB/s for a CD, 1,385 kB/s for a
    // DVD.
    const double speed = bytesPerSecond / (sorvancli::OneTimesKilobytes(p.family) * 1000.0);
    char eta[32] = "";
    if (bytesPerSecond > 0 && p.written < p.sectors) {
        const long long left = static_cast<long long>(double(p.sectors - p.written) * double(p.sectorSize) / bytesPerSecond + 0.5);
        snprintf(eta, sizeof eta, ", %lld:%02lld left", left / 60, left % 60);
    }
    char buffer[32] = "";
    if (p.bufferLength)
        snprintf(buffer, sizeof buffer, ", buffer %u%%", unsigned((uint64_t(p.bufferLength - std::min(p.bufferFree, p.bufferLength)) * 100) / p.bufferLength));
    if (p.tty) {
        constexpr int width = 30;
        std::string bar(size_t(percent * width / 100), '#');
        bar.resize(width, '-');
        fprintf(stderr, "\r[%s] %3d%% %lld/%lld sectors, %.1f MB/s (%.1fx)%s%s   ", bar.c_str(), percent,
            static_cast<long long>(p.written), static_cast<long long>(p.sectors), bytesPerSecond / 1e6, speed, buffer, eta);
        p.barShown = true;
    } else {
        fprintf(stderr, "written %lld of %lld sectors (%d%%), %.1f MB/s (%.1fx)%s%s\n", static_cast<long long>(p.written),
            static_cast<long long>(p.sectors), percent, bytesPerSecond / 1e6, speed, buffer, eta);
    }
    fflush(stderr);
}

void OnBurnEvent(int32_t code, uint32_t, void* first, void* second)
{
    if (!g_progress)
        return;
    Progress& p = *g_progress;
    char line[160];
    switch (code) {
    case SORVAN_EVENT_WRITE_PARAMETERS_SET:
        Say("write parameters set");
        break;
    case SORVAN_EVENT_SIZE_KNOWN:
        p.sectors = *static_cast<int64_t*>(second);
        if (p.sectors > 0)
            p.sectorSize = *static_cast<int64_t*>(first) / p.sectors;
        snprintf(line, sizeof line, "track: %lld bytes, %lld sectors", static_cast<long long>(*static_cast<int64_t*>(first)),
            static_cast<long long>(p.sectors));
        Say(line);
        break;
    case SORVAN_EVENT_CACHE_FILLING:
        snprintf(line, sizeof line, "filling the cache (time-out %d ms)", *static_cast<int32_t*>(first));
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
        p.written = p.sectors;
        ShowProgress();
        Say("all data written, flushing");
        break;
    case SORVAN_EVENT_FINISHED:
        Say("track finished");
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

// The cancel export only sets a byte on the handle, which a signal handler
// may do. A second Ctrl-C ends the process the default way.
std::atomic<void*> g_cancelHandle { nullptr };

extern "C" void OnInterrupt(int)
{
    if (void* handle = g_cancelHandle.load())
        Sorvan_CdvdBurnerGrabber_Cancel(handle);
    static const char note[] = "\nsorvan: cancelling after the chunk being read; a track already read whole into the cache "
                               "is finished (Ctrl-C again ends the process at once)\n";
    ssize_t ignored = write(STDERR_FILENO, note, sizeof note - 1);
    (void)ignored;
}

class InterruptCancels {
public:
    explicit InterruptCancels(void* handle)
    {
        g_cancelHandle = handle;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previousInt);
        sigaction(SIGTERM, &action, &m_previousTerm);
    }
    ~InterruptCancels()
    {
        sigaction(SIGINT, &m_previousInt, nullptr);
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        g_cancelHandle = nullptr;
    }
    InterruptCancels(const InterruptCancels&) = delete;
    InterruptCancels& operator=(const InterruptCancels&) = delete;

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

// --- sources -------------------------------------------------------------------

// The image of --tree, built before the drive is opened.
std::unique_ptr<sorvancli::TreeHandle> BuildTree(const BurnOptions& o)
{
    auto tree = std::make_unique<sorvancli::TreeHandle>(nullptr, o.joliet, o.continueOnError, o.lockFiles);
    int32_t selector = 2;
    if (o.dates == "creation")
        selector = 0;
    else if (o.dates == "access")
        selector = 1;
    for (const std::string& argument : o.tree) {
        const sorvancli::ImageSource source = sorvancli::ParseImageSource(argument);
        const std::string absolute = sorvancli::AbsoluteSourcePath(source.source);
        std::string failedPath;
        if (sorvancli::AddImageSource(*tree, source, absolute, selector, &failedPath) != EN_SUCCESS)
            throw sorvancli::ExportFailure("add '" + sorvancli::TerminalSafe(failedPath) + "' to the image", tree->LastStatus(),
                tree->LastError());
    }
    tree->Run("build the image", [&](void* t, char* x, int32_t l, int32_t* e) {
        const sorvancli::VolumeTexts& v = o.texts;
        return Sorvan_ISO9660JolietFileTree_BuildImageEx(t, x, l, e, o.start, 0, o.xa ? 1 : 0, v.label.c_str(),
            v.publisher.c_str(), v.application.c_str(), v.systemId.c_str(), v.copyrightFile.c_str(),
            v.bibliographicFile.c_str(), v.creationDate.c_str(), v.modificationDate.c_str(), v.expirationDate.c_str(),
            v.effectiveDate.c_str());
    });
    return tree;
}

// --- the burn ----------------------------------------------------------------

int RunBurn(BurnOptions o)
{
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
    std::optional<sorvancli::Speed> speed;
    if (!o.speed.empty()) {
        std::string error;
        speed = sorvancli::ParseSpeed(o.speed, &error);
        if (!speed)
            throw CommandFailure(error, sorvancli::ExitUsage);
    }
    // The session is closed unless asked otherwise; a test write leaves the
    // disc blank, so there is nothing to close.
    const bool closeSession = !o.noClose && !o.testWrite;

    Progress progress;
    g_progress = &progress;
    struct Reset {
        ~Reset()
        {
            EndBar();
            g_progress = nullptr;
        }
    } reset;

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
    if (!o.tree.empty()) {
        if (!o.startGiven && disc.nextWritableKnown && !disc.overwritable)
            o.start = disc.nextWritableKnown ? disc.nextWritable : 0;
        if (o.start)
            Say(("mastering the image to start at block " + std::to_string(o.start)).c_str());
        else
            Say("mastering the image");
        tree = BuildTree(o);
        uint32_t high = 0;
        const uint32_t low = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree->Get(), &high);
        track.bytes = (uint64_t(high) << 32) | low;
    }
    sorvancli::CheckDiscForBurn(handle, disc, track, checks, &notes);
    for (const std::string& note : notes)
        Say(note.c_str());

    if (speed) {
        const int32_t kilobytes = sorvancli::SpeedInKilobytes(*speed, progress.family);
        handle.Run("set the write speed", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_SetSpeeds(h, t, l, e, f, sorvancli::kMaximumSpeed, kilobytes);
        });
        Say(("write speed: " + sorvancli::DescribeSpeed(kilobytes, progress.family)).c_str());
    }

    int32_t status;
    {
        InterruptCancels cancels(handle.Get());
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
            throw sorvancli::ExportFailure("burn", "the burn was cancelled; the disc holds what was written so far", status, error);
        if (o.fromStdin && status == EN_UNEXPECTED_RESULT)
            throw sorvancli::ExportFailure("burn", "standard input ended before the " + std::to_string(o.size)
                    + " bytes of --size: the track is incomplete", status, error);
        throw sorvancli::ExportFailure("burn", status, error);
    }

    if (closeSession) {
        Say(o.multiSession ? "closing the session; the disc stays appendable" : "closing the session");
        handle.Run("close the session", Sorvan_CdvdBurnerGrabber_CloseSession);
    }
    if (o.eject)
        handle.Run("eject the disc", Sorvan_CdvdBurnerGrabber_Eject);
    const std::string closing = closeSession ? (o.multiSession && !disc.overwritable ? ", session closed, disc appendable" : ", session closed")
                                             : (o.testWrite ? "" : ", session left open");
    if (o.json) {
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"sectors\": %lld, \"sessionClosed\": %s, \"appendable\": %s, "
               "\"ejected\": %s, \"discType\": %s}\n",
            o.testWrite ? "true" : "false", static_cast<long long>(progress.sectors), closeSession ? "true" : "false",
            (!closeSession || o.multiSession) && !o.testWrite && !disc.overwritable ? "true" : "false", o.eject ? "true" : "false",
            JsonQuoted(sorvancli::DiscTypeLabel(disc.discType)).c_str());
        return sorvancli::ExitSuccess;
    }
    printf("%s %lld sectors%s.\n", o.testWrite ? "Test-wrote" : "Burned", static_cast<long long>(progress.sectors), closing.c_str());
    return sorvancli::ExitSuccess;
}

const sorvancli::CommandRegistrar registrar("burn", [](CLI::App& app) {
    auto o = std::make_shared<BurnOptions>();
    CLI::App* burn = app.add_subcommand("burn", "Burn one track track-at-once from an image, standard input or directories");
    sorvancli::AddDeviceOption(burn, &o->device);
    burn->add_option("--image", o->image, "Image file to burn (a name containing .wav, any case, burns an audio track)")
        ->type_name("FILE");
    burn->add_flag("--stdin", o->fromStdin, "Burn --size bytes read from standard input");
    burn->add_option("--size", o->size, "Bytes to read from standard input")->type_name("BYTES");
    burn->add_option("--tree", o->tree, "DIR (its contents at the root), FILE or PATH_IN_IMAGE=SOURCE to master as ISO 9660 and burn")->type_name("PATH")->expected(1, -1);
    burn->add_flag("--joliet", o->joliet, "Add a Joliet hierarchy with the long names (--tree)");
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
    burn->add_option("--dates", o->dates, "File time to record (--tree)")->check(CLI::IsMember({ "creation", "access", "write" }));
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
    sorvancli::AddJsonFlag(burn, &o->json);
    burn->add_option("--progress-interval", o->progressInterval, "Seconds between progress reports (0: none)")->type_name("S");
    burn->add_option("--buffer-interval", o->bufferInterval, "Seconds between drive buffer reports (0: none)")->type_name("S");
    sorvancli::OnRun(burn, [o] { return RunBurn(*o); });
    burn->footer("Single-session burns close the session and leave the disc closed; --multisession leaves it\n"
                 "appendable, and the next burn finds where to write by itself.");
});

} // namespace
