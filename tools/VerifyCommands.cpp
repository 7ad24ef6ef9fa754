// sorvan verify: reads tracks back and compares them with the files they
// were burned from (an image file for a data track, a wave file for an
// audio track), printing the MD5 and SHA-256 of each track as read. The
// first SOURCE is track --track (1 by default), the next the track after it.
// A cue sheet, or a grabbed image (BASE.xmd), given alone, is compared with
// the disc track by track as it lays the tracks out, pre-gaps included.
// Exit 1 when a track differs from its source.

#include <sys/stat.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "DeviceHandle.h"
#include "DiscImageVerify.h"
#include "ErrorDescription.h"
#include "InterruptCancels.h"
#include "TerminalText.h"
#include "VerifyReport.h"
#include "sorvan.h"

namespace {

using sorvancli::CommandFailure;

// firstTrack's default also serves as "not given": RunVerify refuses any other value beside a cue
// sheet or grabbed image, while an explicit --track 1 passes.
struct VerifyOptions {
    std::string device;
    std::vector<std::string> sources;
    int firstTrack = 1;
    bool json = false;
    uint32_t progressInterval = 1;
};

// Refuses a source that is missing or a directory. It looks only at the file's status, not its
// contents, and runs for all sources before the drive is opened.
void CheckSource(const std::string& source)
{
    struct stat st { };
    if (stat(source.c_str(), &st) != 0)
        throw CommandFailure("the source " + sorvancli::TerminalSafe(source) + " cannot be read: " + strerror(errno), sorvancli::ExitUsage);
    if (S_ISDIR(st.st_mode))
        throw CommandFailure("a directory cannot be compared with a disc, its image is made anew each time (the dates differ): "
                             "compare the image file it was mastered into, or burn with --verify",
            sorvancli::ExitUsage);
}

// Works in three stages: check all arguments, read the tracks back into a list, then report. An
// ordinary source is compared by one library call per track, an image by VerifyAgainstImage; both
// fill the same VerifiedTrack list, so reporting does not care which was used.
int RunVerify(const VerifyOptions& o)
{
    if (o.sources.empty())
        throw CommandFailure("verify needs at least one SOURCE file", sorvancli::ExitUsage);
    // The last track number is firstTrack plus the count less one: --track 98 with two sources
    // ends at 99 and passes, with three it would reach 100 and is refused. The limit also keeps
    // the later cast to uint8_t from losing anything.
    if (o.firstTrack < 1 || o.firstTrack + int(o.sources.size()) - 1 > 99)
        throw CommandFailure("the tracks to verify are numbered 1 to 99", sorvancli::ExitUsage);
    for (const std::string& source : o.sources)
        CheckSource(source);
    bool image = false;
    // Goes through all sources, so an image is noticed wherever it stands among them. Once this
    // loop ends with image set, it is the only source, which is why front() is enough below.
    for (const std::string& source : o.sources)
        if (sorvancli::NamesCueSheet(source) || sorvancli::NamesGrabbedImage(source)) {
            const std::string kind = sorvancli::NamesCueSheet(source) ? "a cue sheet" : "a grabbed image";
            if (o.sources.size() > 1)
                throw CommandFailure(kind + " names the files of every track itself: give " + sorvancli::TerminalSafe(source) + " alone",
                    sorvancli::ExitUsage);
            if (o.firstTrack != 1)
                throw CommandFailure(kind + " numbers its tracks itself: --track does not apply to it", sorvancli::ExitUsage);
            sorvancli::CheckImageToVerify(source);
            image = true;
        }
    // Opened only after every check on the sources, so a mistyped name is reported without
    // touching the drive. OnVerifyEvent is handed over here and turns the events of the reading
    // into progress output.
    sorvancli::DeviceHandle handle(o.device, sorvancli::OnVerifyEvent, 0, 1);
    std::vector<sorvancli::VerifiedTrack> tracks;
    if (image) {
        // Lives only as long as this block, so Ctrl-C asks for a cancel while tracks are read and
        // no longer does so during the report.
        sorvancli::InterruptCancels cancels(handle.Get(), "\nsorvan: cancelling after the chunk being read (Ctrl-C again to kill)\n");
        tracks = sorvancli::VerifyAgainstImage(handle, o.sources.front(), o.progressInterval);
    } else {
        // Declared outside the loop, so one guard covers the reading of all tracks and the moments
        // between them.
        sorvancli::InterruptCancels cancels(handle.Get(), "\nsorvan: cancelling after the chunk being read (Ctrl-C again to kill)\n");
        for (size_t i = 0; i < o.sources.size(); ++i) {
            sorvancli::VerifiedTrack t;
            t.source = o.sources[i];
            const uint8_t number = uint8_t(o.firstTrack + int(i));
            // The lambda takes the handle and the error buffers from Try and adds the track
            // number, the source and the interval. The result is written straight into t, so t
            // must outlive the call.
            const int32_t status = handle.Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_VerifyTrack(h, x, l, e, f, number, o.sources[i].c_str(), o.progressInterval, &t.result);
            });
            // A mismatch comes back as EN_UNEXPECTED_RESULT with a count of differing sectors, and
            // is kept as a result: if track 2 of 3 differs in 5 sectors, track 3 is still read.
            // The same status with a count of 0, or any other error, ends the command at once, and
            // the tracks already read are not reported.
            if (status != EN_SUCCESS && !(status == EN_UNEXPECTED_RESULT && t.result.differingSectors > 0))
                throw sorvancli::ExportFailure(
                    "verify track " + std::to_string(number) + " against " + sorvancli::TerminalSafe(t.source), status, handle.LastError());
            tracks.push_back(t);
        }
    }
    // Reporting comes before the check, so in text mode the hashes of all tracks are printed even
    // when one differs. The array is passed on so that the failure carries the same track data.
    const std::string array = sorvancli::ReportVerifiedTracks(tracks, o.json);
    sorvancli::FailOnDifference(tracks, array);
    // Reached only when no track differs, as FailOnDifference throws otherwise. With json,
    // ReportVerifiedTracks prints no track lines, so the object here holds them all.
    if (o.json)
        printf("{\"status\": \"ok\", \"tracks\": %s}\n", array.c_str());
    else
        printf("Every track equals its source.\n");
    return sorvancli::ExitSuccess;
}

// The callback captures the shared_ptr by value, which keeps the options alive until the command
// runs; the parser writes into them through the references given here.
const sorvancli::CommandRegistrar registrar("verify", [](CLI::App& app) {
    auto o = std::make_shared<VerifyOptions>();
    CLI::App* verify = app.add_subcommand("verify", "Read tracks back and compare them with the files they were burned from");
    sorvancli::AddDeviceOption(verify, &o->device);
    verify
        ->add_option("SOURCE", o->sources,
            "Image file of a data track, wave file of an audio track; one per track, in order. Or, alone, the cue sheet "
            "(FILE.cue) or grabbed image (BASE.xmd) the disc was burned from")
        ->required();
    // capture_default_str copies the present value, 1, into the help text, so the field's
    // initializer stays the one place to change it.
    verify->add_option("--track", o->firstTrack, "Track the first SOURCE is compared with (the next SOURCE with the next track)")
        ->capture_default_str();
    verify->add_option("--progress-interval", o->progressInterval, "Seconds between progress reports (0: none)")->type_name("S");
    sorvancli::AddJsonFlag(verify, &o->json);
    sorvancli::OnRun(verify, [o] { return RunVerify(*o); });
    verify->footer("Each track's MD5 and SHA-256 are those of its sectors as read; a data track written track-at-once ends\n"
                   "without its two run-out blocks. A cue sheet or a grabbed image is compared track by track as it lays the\n"
                   "tracks out, pre-gaps included: audio by its samples, data by its user data.\n"
                   "Exit 1 when a track differs, naming its first differing sector.");
});

} // namespace
