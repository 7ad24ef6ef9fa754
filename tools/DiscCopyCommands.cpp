// sorvan burn --cue: a cue sheet and the files it names burned session at
// once, exactly as the sheet lays them out; sorvan burn --image BASE.xmd: a
// grabbed CD burned session at once as the source was, raw, or a grabbed
// DVD's parts burned as one track.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "BurnPreflight.h"
#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "DeviceHandle.h"
#include "DiscCopy.h"
#include "DiscImageVerify.h"
#include "ErrorDescription.h"
#include "InterruptCancels.h"
#include "JsonText.h"
#include "MultiDriveBurn.h"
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
        // Goes up with each cache-filling event and is not reset between sessions, so it numbers
        // the tracks of the whole image in a row; its final value is the track count of the
        // report.
        int track = 0;
        int sessions = 0;
        // The sum of the sizes announced per session: sessions of 1000 and 500 sectors give 1500.
        // It does not follow the write progress.
        int64_t sectors = 0;
    };
    // The callback gets no pointer to an object of ours, so the progress it writes to has to be
    // reachable from here. Null whenever no ProgressScope is alive.
    CopyProgress* g_copyProgress = nullptr;

    // Called by the library during a burn or a grab. The two pointers mean something different for
    // each code: for the size and progress events they point to int64_t values, which are read at
    // once and not kept.
    void OnCopyEvent(int32_t code, uint32_t, void* first, void* second)
    {
        if (!g_copyProgress)
            return;
        CopyProgress& p = *g_copyProgress;
        char line[160];
        switch (code) {
        case SORVAN_EVENT_SIZE_KNOWN:
            // Once per session: an image of several sessions burns them in turn.
            p.sectors += *static_cast<int64_t*>(second);
            ++p.sessions;
            snprintf(line, sizeof line, "session: %lld sectors", static_cast<long long>(*static_cast<int64_t*>(second)));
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
            // A terminal gets a bar, other output a line per event. Multiplying before dividing
            // keeps the percentage from staying 0 until the end: 45000 of 300000 sectors gives 15.
            // A total of 0 counts as 100, which avoids dividing by zero.
            if (p.lines.Terminal())
                p.lines.Bar(total > 0 ? int(written * 100 / total) : 100, line);
            else
                p.lines.Say(line);
            break;
        }
        case SORVAN_EVENT_GRAB_PROGRESS: {
            const int64_t total = *static_cast<int64_t*>(first);
            const int64_t done = *static_cast<int64_t*>(second);
            snprintf(line, sizeof line, "grabbed %lld of %lld sectors", static_cast<long long>(done), static_cast<long long>(total));
            if (p.lines.Terminal())
                p.lines.Bar(total > 0 ? int(done * 100 / total) : 100, line);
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
        case SORVAN_EVENT_VERIFY_PROGRESS:
        case SORVAN_EVENT_RUN_OUT_LEFT_OUT:
            OnVerifyEvent(code, 0, first, second);
            break;
        default:
            break;
        }
    }

    // What the library says is wrong with a sheet or an image, without the
    // name of its method and the marks around it: the cause a user can act on.
    std::string LibraryCause(const ErrorReturn& error)
    {
        std::string text = error.Text();
        // Cuts up to and including the first "(): ", four characters, so "Sheet::Check(): no such
        // file!!" becomes "no such file" once the trailing marks are gone too. A text without that
        // marker keeps its beginning.
        const size_t method = text.find("(): ");
        if (method != std::string::npos)
            text.erase(0, method + 4);
        while (!text.empty() && text.back() == '!')
            text.pop_back();
        return TerminalSafe(text);
    }

    // The sessions a grabbed CD image's descriptor counts (its header's
    // bytes 20 and 21, little-endian); 1 when they cannot be read.
    int SessionsOfImage(const std::string& descriptor)
    {
        unsigned char head[22] = {};
        FILE* file = fopen(descriptor.c_str(), "rb");
        const size_t got = file ? fread(head, 1, sizeof head, file) : 0;
        if (file)
            fclose(file);
        // Byte 20 is the low half and byte 21 the high half, so bytes 2 and 1 give 2 + 256 = 258.
        // A missing file or one shorter than 22 bytes counts as one session, and so does a stored
        // 0.
        const int sessions = got == sizeof head ? head[20] | head[21] << 8 : 1;
        return sessions > 0 ? sessions : 1;
    }

    // The tracks burn --verify read back (one burn runs at a time).
    std::vector<VerifiedTrack> g_verified;

    // burn --verify: the disc read back and compared with the cue sheet or
    // the image it was burned from; the tracks are printed (not with
    // --json) and their JSON array returned. Empty without --verify.
    std::string VerifyBurned(DeviceHandle& handle, const ImageBurn& o, CopyProgress& progress)
    {
        // Cleared even without --verify, so that the later FailOnDifference gets an empty list and
        // not the tracks of an earlier burn.
        g_verified.clear();
        if (!o.verify)
            return "";
        progress.lines.Say("verifying");
        g_verified = VerifyAgainstImage(handle, o.image, o.progressInterval);
        // A copy's image lies in a folder that goes with the copy.
        if (!o.summary.empty())
            for (VerifiedTrack& t : g_verified)
                t.source = "the grabbed image";
        return ReportVerifiedTracks(g_verified, o.json);
    }

    // Declare it after the CopyProgress and before the DeviceHandle. Destruction runs backwards,
    // so the handle is gone before the pointer is cleared, and the pointer is cleared before the
    // progress it points to goes. Scopes do not nest: the end of an inner one would leave the
    // outer burn without progress.
    struct ProgressScope {
        explicit ProgressScope(CopyProgress& p) { g_copyProgress = &p; }
        ~ProgressScope() { g_copyProgress = nullptr; }
    };

} // namespace

void CheckDiscForCueBurn(
    DeviceHandle& handle, const DiscState& disc, int32_t sessionSectors, const ImageBurn& o, std::vector<std::string>* notes)
{
    if (o.force)
        return;
    // The comparison relies on the order of the disc type constants: whatever comes after CD-RW is
    // refused here.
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
    // A session of 1150 sectors needs 1000 free blocks, 2048000 bytes. A session of 150 sectors or
    // fewer asks for 0 bytes, because the subtraction would otherwise go negative and turn into a
    // huge unsigned number.
    session.bytes = uint64_t(sessionSectors > 150 ? sessionSectors - 150 : 0) * 2048;
    CheckDiscForBurn(handle, disc, session, checks, notes);
}

void CheckDiscForImageBurn(
    DeviceHandle& handle, const DiscState& disc, int32_t sectors, bool isDvd, const ImageBurn& o, std::vector<std::string>* notes)
{
    if (o.force)
        return;
    // Both ends of the range are tested, so cdDisc holds just for the CD types. The DVD branch
    // below has to ask for SORVAN_DISC_NONE as well, since a drive without a disc must not pass as
    // "not a CD".
    const bool cdDisc = disc.discType >= SORVAN_DISC_CD_ROM && disc.discType <= SORVAN_DISC_CD_RW;
    if (!isDvd && !cdDisc)
        throw CommandFailure(std::string("the image is of a CD, and the disc is a ") + DiscTypeLabel(disc.discType)
            + ": put a blank CD-R or CD-RW in the drive");
    if (isDvd && (cdDisc || disc.discType == SORVAN_DISC_NONE))
        throw CommandFailure(std::string("the image is of a DVD, and the disc is a ") + DiscTypeLabel(disc.discType)
            + ": put a blank DVD-R, DVD-RW, DVD+R or DVD+RW in the drive");
    // Blankness is demanded here for a CD image alone; a DVD that already holds data goes on to
    // CheckDiscForBurn with the size of the image.
    if (!isDvd && !disc.blank)
        throw CommandFailure("a CD image is burned onto a blank CD, and this one already holds data"
            + std::string(disc.erasable ? " (a rewritable disc can be blanked first: sorvan blank)" : ""));
    BurnChecks checks;
    checks.testWrite = o.testWrite;
    checks.overburn = o.overburn;
    checks.multiSession = o.multiSession;
    TrackToBurn track;
    // A DVD image counts in full, a CD image without its first 150 sectors, as for a cue sheet.
    // The cast comes before the multiplication because a DVD passes 32 bits: 2295104 sectors are
    // 4700372992 bytes.
    track.bytes = uint64_t(isDvd ? sectors : (sectors > 150 ? sectors - 150 : 0)) * 2048;
    CheckDiscForBurn(handle, disc, track, checks, notes);
}

// Runs before anything is grabbed, when the size and the kind of the image are not yet known. Room
// and a matching medium are therefore left to CheckDiscForImageBurn, which sees the finished
// image.
void CheckDiscForCopy(const DiscState& disc, const ImageBurn& o)
{
    if (o.force)
        return;
    if (disc.discType == SORVAN_DISC_NONE)
        throw CommandFailure("the destination drive holds no disc: put a blank in it");
    if (!disc.blank && !disc.overwritable)
        throw CommandFailure(std::string("the disc in the destination drive (") + DiscTypeLabel(disc.discType) + ") is not blank"
            + (disc.erasable ? ": a rewritable disc can be blanked first (sorvan blank)" : ""));
}

// Goes from the cheapest check to the burn: speed text, sheet, disc, then writing, verifying and
// ejecting. Each failed step throws, so reaching the report at the end means that the burn
// succeeded and that FailOnDifference let the verified tracks pass.
int RunCueBurn(const ImageBurn& o)
{
    const std::string shown = "'" + TerminalSafe(o.image) + "'";
    // Parsed before the sheet or the drive is touched, so a mistyped speed ends as a usage error
    // at once. The conversion to kilobytes waits until the handle is open.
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
        throw ExportFailure("burn the cue sheet " + shown, LibraryCause(check), checked, check);

    CopyProgress progress;
    ProgressScope scope(progress);
    DeviceHandle handle(o.device, OnCopyEvent, 0, 0);
    // Read once, before writing. The discType in the JSON report therefore describes the disc as
    // it was found.
    const DiscState disc = ReadDiscState(handle);
    std::vector<std::string> notes;
    CheckDiscForCueBurn(handle, disc, sessionSectors, o, &notes);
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
        // The extra braces limit cancelling to the burn itself: the guard ends with them, before
        // the verifying and ejecting that follow.
        InterruptCancels cancels(handle.Get(), InterruptNote);
        // Try and not Run, because the status is needed here: a cancelled burn gets its own
        // sentence, and the progress bar has to be ended before an exception leaves.
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet(
                h, t, l, e, f, o.image.c_str(), o.testWrite ? 1 : 0, o.multiSession ? 1 : 0, o.progressInterval, o.bufferInterval);
        });
    }
    progress.lines.EndBar();
    if (status != EN_SUCCESS) {
        if (status == EN_CANCELLED)
            throw ExportFailure("burn the cue sheet " + shown, "the burn was cancelled; the disc holds what was written so far", status,
                handle.LastError());
        throw ExportFailure("burn the cue sheet " + shown, status, handle.LastError());
    }
    // Has to come before the eject, as the disc is read back through the same handle. The
    // comparison is judged after the eject, so a disc that differs is still ejected when --eject
    // was given, and no "ok" is printed for it.
    const std::string verified = VerifyBurned(handle, o, progress);
    if (o.eject)
        handle.Run("eject the disc", Sorvan_CdvdBurnerGrabber_Eject);
    FailOnDifference(g_verified, verified);
    // A test write leaves nothing to append to, so --test wins over a multi-session burn here.
    const bool appendable = o.multiSession && !o.testWrite;
    if (o.json) {
        // The verified text is already a JSON array and goes in unquoted. The temporary strings
        // behind the c_str() calls live until the end of the printf statement, so the whole report
        // has to stay one statement.
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"tracks\": %d, \"sectors\": %lld, \"sessionClosed\": %s, \"appendable\": %s, "
               "\"ejected\": %s, \"discType\": %s%s}\n",
            o.testWrite ? "true" : "false", progress.track, static_cast<long long>(progress.sectors), o.testWrite ? "false" : "true",
            appendable ? "true" : "false", o.eject ? "true" : "false", JsonQuoted(DiscTypeLabel(disc.discType)).c_str(),
            o.verify ? (", \"verified\": " + verified).c_str() : "");
        return ExitSuccess;
    }
    printf("%s %d track%s of %s session-at-once, %lld sectors%s.\n", o.testWrite ? "Test-wrote" : "Burned", progress.track,
        progress.track == 1 ? "" : "s", shown.c_str(), static_cast<long long>(progress.sectors),
        o.testWrite      ? ""
            : appendable ? ", session closed, disc appendable"
                         : ", session closed");
    return ExitSuccess;
}

// Serves sorvan burn --image and is also the second half of RunCopy, which fills in the device,
// the image and the summary. The steps are those of RunCueBurn, with the kind of image deciding
// the disc check, the speed conversion and whether a session is closed afterwards.
int RunDescriptorBurn(const ImageBurn& o)
{
    const std::string shown = "'" + TerminalSafe(o.image) + "'";
    std::optional<Speed> speed;
    if (!o.speed.empty()) {
        std::string error;
        speed = ParseSpeed(o.speed, &error);
        if (!speed)
            throw CommandFailure(error, ExitUsage);
    }
    ErrorReturn check;
    int32_t sectors = 0;
    uint8_t isDvd = 0;
    // Fills in the size and the kind of the image from its descriptor, still without a drive. The
    // later steps trust isDvd from here and do not look at the disc type to tell a CD from a DVD
    // image.
    const int32_t checked = Sorvan_CheckImage(check.text, ErrorReturn::TextLength(), &check.osError, o.image.c_str(), &sectors, &isDvd);
    if (checked != EN_SUCCESS)
        throw ExportFailure("burn the image " + shown, LibraryCause(check), checked, check);

    CopyProgress progress;
    ProgressScope scope(progress);
    DeviceHandle handle(o.device, OnCopyEvent, 0, 0);
    const DiscState disc = ReadDiscState(handle);
    std::vector<std::string> notes;
    CheckDiscForImageBurn(handle, disc, sectors, isDvd != 0, o, &notes);
    // A test write records nothing a later session could follow.
    const int imageSessions = isDvd ? 1 : SessionsOfImage(o.image);
    if (o.testWrite && imageSessions > 1)
        notes.push_back("note: a test write tries the first of the image's " + std::to_string(imageSessions)
            + " sessions: the later ones follow sessions the test leaves unwritten");
    for (const std::string& note : notes)
        progress.lines.Say(note);
    if (speed) {
        // An x factor stands for a different data rate on CD and on DVD, so the same "8x" has to
        // be converted for the kind of image being burned.
        const MediumFamily family = isDvd ? MediumFamily::Dvd : MediumFamily::Cd;
        const int32_t kilobytes = SpeedInKilobytes(*speed, family);
        handle.Run("set the write speed", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_SetSpeeds(h, t, l, e, f, kMaximumSpeed, kilobytes);
        });
    }
    int32_t status;
    {
        InterruptCancels cancels(handle.Get(), InterruptNote);
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_BurnImage(
                h, t, l, e, f, o.image.c_str(), o.testWrite ? 1 : 0, o.multiSession ? 1 : 0, o.progressInterval, o.bufferInterval);
        });
    }
    progress.lines.EndBar();
    if (status != EN_SUCCESS) {
        if (status == EN_CANCELLED)
            throw ExportFailure(
                "burn the image " + shown, "the burn was cancelled; the disc holds what was written so far", status, handle.LastError());
        throw ExportFailure("burn the image " + shown, status, handle.LastError());
    }
    // A DVD track is closed as sorvan burn closes one; a CD session written
    // at once is closed by the burn.
    if (isDvd && !o.testWrite)
        handle.Run("close the session", Sorvan_CdvdBurnerGrabber_CloseSession);
    // Follows the closing of a DVD's session, so the read-back sees the disc in its final state,
    // and comes before the eject for want of a disc afterwards.
    const std::string verified = VerifyBurned(handle, o, progress);
    if (o.eject)
        handle.Run("eject the disc", Sorvan_CdvdBurnerGrabber_Eject);
    FailOnDifference(g_verified, verified);
    // An overwritable disc is reported as not appendable even for a multi-session burn. The state
    // used is the one read before the burn.
    const bool appendable = o.multiSession && !o.testWrite && !disc.overwritable;
    // The summary replaces the plain sentence only. With --json the object below is printed even
    // for a copy, so a script gets the same form from both commands.
    if (!o.summary.empty() && !o.json) {
        printf("%s\n", o.summary.c_str());
        return ExitSuccess;
    }
    if (o.json) {
        printf("{\"status\": \"ok\", \"testWrite\": %s, \"medium\": \"%s\", \"sessions\": %d, \"tracks\": %d, \"sectors\": %lld, "
               "\"sessionClosed\": %s, \"appendable\": %s, \"ejected\": %s, \"discType\": %s%s}\n",
            o.testWrite ? "true" : "false", isDvd ? "dvd" : "cd", progress.sessions, progress.track,
            static_cast<long long>(progress.sectors), o.testWrite ? "false" : "true", appendable ? "true" : "false",
            o.eject ? "true" : "false", JsonQuoted(DiscTypeLabel(disc.discType)).c_str(),
            o.verify ? (", \"verified\": " + verified).c_str() : "");
        return ExitSuccess;
    }
    // Counted from the events of this burn and not from the descriptor, so it tells how many
    // sessions were announced while writing.
    const std::string sessions = progress.sessions > 1 ? " in " + std::to_string(progress.sessions) + " sessions" : "";
    printf("%s the %s image %s, %lld sectors%s%s.\n", o.testWrite ? "Test-wrote" : "Burned", isDvd ? "DVD" : "CD", shown.c_str(),
        static_cast<long long>(progress.sectors), sessions.c_str(),
        o.testWrite      ? ""
            : appendable ? ", session closed, disc appendable"
                         : ", session closed");
    return ExitSuccess;
}

// Opens the source drive for itself and releases it on return, before RunCopy opens the
// destination for the burn. The returned kind comes from the disc in the drive and is used by
// RunCopy for its summary.
bool GrabForCopy(const std::string& device, const std::string& base, int32_t retries, int32_t splitMiB, uint32_t progressInterval)
{
    CopyProgress progress;
    ProgressScope scope(progress);
    DeviceHandle handle(device, OnCopyEvent, 0, 0);
    const DiscState disc = ReadDiscState(handle);
    if (disc.discType == SORVAN_DISC_NONE)
        throw CommandFailure("the source drive holds no disc that can be read");
    if (disc.blank)
        throw CommandFailure(
            std::string("the disc in the source drive is a blank ") + DiscTypeLabel(disc.discType) + ": there is nothing to copy");
    // An empty drive and a blank disc are already refused, so a type after CD-RW is taken as a
    // DVD. The same flag picks the export, the wording and the return value.
    const bool dvd = disc.discType > SORVAN_DISC_CD_RW;
    progress.lines.Say(std::string("grabbing the ") + (dvd ? "DVD" : "CD") + " into " + TerminalSafe(base) + ".xmd");
    int32_t status;
    {
        InterruptCancels cancels(handle.Get(), InterruptNote);
        // Both exports write under the same base, so the caller finds BASE.xmd either way. The
        // part size matters to a DVD only and is not passed for a CD.
        status = handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return dvd ? Sorvan_CdvdBurnerGrabber_GrabDVD(h, t, l, e, f, base.c_str(), splitMiB, retries, 0, 0, progressInterval)
                       : Sorvan_CdvdBurnerGrabber_GrabCD(h, t, l, e, f, base.c_str(), 3, retries, 0, 0, progressInterval, 0);
        });
    }
    progress.lines.EndBar();
    if (status != EN_SUCCESS)
        throw ExportFailure(std::string("grab the source ") + (dvd ? "DVD" : "CD"), status, handle.LastError());
    return dvd;
}

namespace {

    // The folder of a copy's image: made in the current directory, removed
    // with all it holds when the copy ends, whatever the way.
    class CopyFolder {
    public:
        CopyFolder()
        {
            // Has to be a writable array and not a pointer to a literal, because mkdtemp replaces
            // the X characters in place. The name is relative, which puts the folder into the
            // current directory.
            char name[] = ".sorvan-copy-XXXXXX";
            if (!mkdtemp(name))
                throw CommandFailure(std::string("cannot make a folder for the image in the current directory: ") + std::strerror(errno));
            // Kept as an absolute path, so the removal still finds the folder if the working
            // directory changes in between.
            m_path = std::filesystem::absolute(name).string();
        }
        ~CopyFolder()
        {
            // The overload with an error code reports a failed removal there and does not throw.
            // An exception leaving a destructor would end the process, and this one may run while
            // another exception is on its way.
            std::error_code error;
            std::filesystem::remove_all(m_path, error);
        }
        // Not copyable: the first of two copies to be destroyed would remove the folder while the
        // other still names it.
        CopyFolder(const CopyFolder&) = delete;
        CopyFolder& operator=(const CopyFolder&) = delete;
        const std::string& Path() const { return m_path; }

    private:
        std::string m_path;
    };

} // namespace

namespace {

    // The copy to several destinations: every blank looked at, the disc
    // grabbed once, the image burned to every blank that can take it at
    // the same time, its files read once.
    int RunCopyToSeveral(const DiscCopy& o)
    {
        // Refused before a folder is made or a drive is opened.
        if (!o.burn.speed.empty())
            throw CommandFailure("--speed is not taken with several destinations: each drive records at the speed it is set to", ExitUsage);
        // Stays null with --keep-image, so nothing is removed then. Otherwise it is declared at
        // function level to outlive RunMultiDriveBurn, which needs the image files during the
        // burn.
        std::unique_ptr<CopyFolder> folder;
        std::string base = o.keepImage;
        if (base.empty()) {
            folder = std::make_unique<CopyFolder>();
            base = folder->Path() + "/image";
        }
        MultiDriveBurn burn;
        burn.drives = o.destinations;
        burn.copySource = o.source;
        // Names a file that does not exist yet; the grab below writes it from the same base, so
        // the two must be kept in step.
        burn.descriptor = base + ".xmd";
        // Captures base and o by reference. That holds because the call to RunMultiDriveBurn is
        // made while both are alive; the function must not be kept for later.
        burn.grab = [&](const std::string& source) { GrabForCopy(source, base, o.retries, o.splitMiB, o.burn.progressInterval); };
        burn.testWrite = o.burn.testWrite;
        burn.multiSession = o.burn.multiSession;
        burn.closeSession = !o.burn.testWrite;
        burn.force = o.burn.force;
        burn.overburn = o.burn.overburn;
        burn.eject = o.burn.eject;
        burn.verify = o.burn.verify;
        burn.json = o.burn.json;
        burn.progressInterval = o.burn.progressInterval;
        const int code = RunMultiDriveBurn(burn);
        // Written to stderr, so that standard output carries just the result of the burn.
        if (!o.keepImage.empty() && !o.burn.json && !QuietRequested())
            fprintf(stderr, "the image stays as %s.xmd\n", TerminalSafe(o.keepImage).c_str());
        return code;
    }

} // namespace

// Sends more than one destination to RunCopyToSeveral; for a single one it looks at the blank,
// grabs the source and hands the image to RunDescriptorBurn. The clash of --verify and --test is
// tested first because it applies to both ways.
int RunCopy(const DiscCopy& o)
{
    if (o.burn.verify && o.burn.testWrite)
        throw CommandFailure("--verify reads back what was burned, and --test writes nothing", ExitUsage);
    if (o.destinations.size() > 1)
        return RunCopyToSeveral(o);
    if (o.source.empty() || o.destination.empty())
        throw CommandFailure("copy takes two drives: -d SOURCE -d DESTINATION", ExitUsage);
    if (o.source == o.destination)
        throw CommandFailure("the source and the destination are the same drive: copy reads one disc and burns another "
                             "(grab it with sorvan grab, then burn the image with sorvan burn --image BASE.xmd)",
            ExitUsage);
    // Called for the exception alone, the addresses are dropped: a bad destination is reported
    // before either drive is opened, not after a long grab.
    ResolveDeviceArgumentOrThrow(o.source);
    ResolveDeviceArgumentOrThrow(o.destination);
    // The blank is looked at before the source is read: a copy that cannot
    // be burned is not grabbed first.
    if (!o.burn.force) {
        // Lives just for this block, so the destination is released during the grab.
        // RunDescriptorBurn opens it again and repeats the look at the disc, which may have been
        // changed meanwhile.
        DeviceHandle handle(o.destination);
        CheckDiscForCopy(ReadDiscState(handle), o.burn);
    }
    // Declared in the body of the function so that it lasts until RunDescriptorBurn has returned
    // or thrown; in the block below, the folder would be gone before the grab.
    std::unique_ptr<CopyFolder> folder;
    std::string base = o.keepImage;
    if (base.empty()) {
        folder = std::make_unique<CopyFolder>();
        base = folder->Path() + "/image";
    }
    const bool dvd = GrabForCopy(o.source, base, o.retries, o.splitMiB, o.burn.progressInterval);
    // A copy of the options, since o is const and the device and image are known only now.
    ImageBurn burn = o.burn;
    burn.device = o.destination;
    burn.image = base + ".xmd";
    // Being non-empty, it also makes VerifyBurned name the source of the tracks "the grabbed
    // image" and not a path that is about to vanish.
    burn.summary = std::string(o.burn.testWrite ? "Test-copied" : "Copied") + " the " + (dvd ? "DVD" : "CD") + " in "
        + TerminalSafe(o.source) + " onto the disc in " + TerminalSafe(o.destination)
        + (o.keepImage.empty() ? "" : "; the image stays as " + TerminalSafe(o.keepImage) + ".xmd") + ".";
    return RunDescriptorBurn(burn);
}

namespace {

    // Registers the command as this namespace-scope object is constructed. The options are bound
    // by reference to the shared objects, and the lambda given to OnRun holds a share in each,
    // which keeps them alive after this function has returned.
    const CommandRegistrar registrar("copy", [](CLI::App& app) {
        auto o = std::make_shared<DiscCopy>();
        auto devices = std::make_shared<std::vector<std::string>>();
        auto drives = std::make_shared<std::vector<std::string>>();
        CLI::App* copy = app.add_subcommand("copy", "Copy a disc: grab the disc in SOURCE and burn it onto the blank in DESTINATION");
        // Each -d takes one value and repeated ones add up in the order given; that order tells
        // the source from the destinations.
        copy->add_option("-d,--device", *devices,
                "SOURCE, then DESTINATION (more than one: the copy is burned to all of them at once): PORT:TARGET from \"sorvan "
                "devices\", or a device spec")
            ->type_name("DEV")
            ->required()
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        copy->add_option("--drives", *drives, "The destinations, burned at once from one grab (A,B,...; or -d more than once)")
            ->delimiter(',')
            ->type_name("DEV,DEV...");
        copy->add_option("--keep-image", o->keepImage, "Keep the grabbed image as BASE.xmd and its data files instead of removing it")
            ->type_name("BASE");
        copy->add_flag("--test", o->burn.testWrite, "Test write: the laser stays off, the blank stays blank");
        copy->add_option("--speed", o->burn.speed, "Write speed: 8x, max, or 1411kB/s")->type_name("SPEED");
        copy->add_option("--retries", o->retries, "Times an unreadable chunk is read again block by block (0 to 255)")
            ->check(CLI::Range(0, 255))
            ->capture_default_str();
        copy->add_flag("--force", o->burn.force, "Skip the checks of the blank");
        copy->add_flag("--eject", o->burn.eject, "Eject the copy after the burn");
        copy->add_flag("--verify", o->burn.verify, "Read the copy back and compare every track with the grabbed image");
        AddJsonFlag(copy, &o->burn.json);
        OnRun(copy, [o, devices, drives] {
            // With --drives there must be exactly one -d, the source; without it at least two.
            // Past both tests the list of destinations cannot be empty, which the indexing below
            // relies on.
            if (!drives->empty() && devices->size() != 1)
                throw CommandFailure("--drives names the destinations, -d the source: give -d once with --drives", ExitUsage);
            if (drives->empty() && devices->size() < 2)
                throw CommandFailure(
                    "copy takes two drives: -d SOURCE -d DESTINATION (" + std::to_string(devices->size()) + " given)", ExitUsage);
            o->source = (*devices)[0];
            // "-d 0:0 -d 1:0 -d 2:0" and "-d 0:0 --drives 1:0,2:0" both give the source 0:0 and
            // the destinations 1:0 and 2:0. A single name in --drives leaves one destination, and
            // RunCopy then takes the ordinary way with o->destination.
            o->destinations = drives->empty() ? std::vector<std::string>(devices->begin() + 1, devices->end()) : *drives;
            o->destination = o->destinations[0];
            return RunCopy(*o);
        });
        copy->footer("The image lies in a folder of its own in the current directory while the copy runs and is removed afterwards.\n"
                     "Example: sorvan copy -d 0:0 -d 1:0   (or sorvan grab cd -d 0:0 disc, then sorvan burn -d 1:0 --image disc.xmd)\n"
                     "Several copies at once: sorvan copy -d 0:0 --drives 1:0,2:0,3:0   (the disc is read once)");
    });

} // namespace

} // namespace sorvancli
