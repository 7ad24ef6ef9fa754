#include "MultiDriveBurn.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "BurnPreflight.h"
#include "DeviceArgument.h"
#include "DiscCopy.h"
#include "DiscImageVerify.h"
#include "CommandRegistry.h"
#include "DeviceHandle.h"
#include "ErrorDescription.h"
#include "InterruptCancels.h"
#include "JsonText.h"
#include "TerminalText.h"
#include "VerifyReport.h"
#include "passthrough/IscsiUrl.h"
#include "sorvan.h"

namespace sorvancli {
namespace {

    // What the burn of one drive reports through its handle's callback; the
    // callback's context is the drive's index.
    struct DriveProgress {
        std::atomic<int64_t> total { 0 };
        std::atomic<int64_t> written { 0 }; // of the track being written
        std::atomic<int64_t> before { 0 };  // of the session's tracks before it
        std::atomic<int64_t> sectors { 0 }; // what the burn said it writes
    };

    constexpr size_t MaxDrives = 64;
    DriveProgress g_progress[MaxDrives];

    void OnDriveEvent(int32_t code, uint32_t context, void* first, void* second)
    {
        if (context >= MaxDrives)
            return;
        DriveProgress& p = g_progress[context];
        if (code == SORVAN_EVENT_WRITE_PROGRESS && first && second) {
            p.total = *static_cast<const int64_t*>(first);
            p.written = *static_cast<const int64_t*>(second);
        } else if (code == SORVAN_EVENT_SIZE_KNOWN && second) {
            p.sectors += *static_cast<const int64_t*>(second); // each session of a copy says its own
        } else if (code == SORVAN_EVENT_CACHE_FILLING) {
            // Each track of a session fills the cache anew; its progress
            // counts from 0.
            p.before += p.written.exchange(0);
        }
    }

    struct Drive {
        std::string name; // as the user gave it
        uint8_t port = 0;
        uint8_t target = 0;
        std::unique_ptr<DeviceHandle> handle;
        DiscState disc;
        std::string failure; // empty while the drive is in the burn
        int32_t status = EN_SUCCESS;
        bool burned = false;
        bool appendable = false;
        std::vector<VerifiedTrack> verified; // a track, or a session's tracks
    };

    bool IsAddress(const std::string& text)
    {
        const size_t colon = text.find(':');
        return colon != std::string::npos && colon > 0 && colon + 1 < text.size()
            && text.find_first_not_of("0123456789:") == std::string::npos && text.find(':', colon + 1) == std::string::npos;
    }

    // The drives as addresses: PORT:TARGET as given, or device specs, which
    // then make up this process's device list, the k-th at k:0. A copy's
    // source (*source, when not empty) goes with them, first in the list;
    // *source is then what opens it.
    std::vector<Drive> ResolveDrives(const std::vector<std::string>& names, std::string* source)
    {
        if (names.size() < 2)
            throw CommandFailure("--drives names the drives of one burn, at least two (one drive: -d DEV)", ExitUsage);
        if (names.size() > MaxDrives)
            throw CommandFailure(
                "--drives names " + std::to_string(names.size()) + " drives; one burn takes at most " + std::to_string(MaxDrives),
                ExitUsage);
        std::set<std::string> seen;
        size_t addresses = 0;
        for (const std::string& name : names) {
            if (!seen.insert(name).second)
                throw CommandFailure("drive " + TerminalSafe(name) + " is named twice in --drives", ExitUsage);
            addresses += IsAddress(name) ? 1 : 0;
        }
        const bool copy = !source->empty();
        if (copy && seen.count(*source))
            throw CommandFailure(
                "the source drive " + TerminalSafe(*source) + " is among the destinations: copy reads one disc and burns others",
                ExitUsage);
        if (addresses != 0 && addresses != names.size())
            throw CommandFailure("--drives takes either addresses as sorvan devices prints them (PORT:TARGET) or device specs, "
                                 "not both",
                ExitUsage);
        if (copy && IsAddress(*source) != (addresses == names.size()))
            throw CommandFailure("the source and the destinations are either addresses as sorvan devices prints them (PORT:TARGET) or "
                                 "device specs, not both",
                ExitUsage);
        std::vector<Drive> drives(names.size());
        if (addresses == names.size()) {
            for (size_t i = 0; i < names.size(); ++i) {
                drives[i].name = names[i];
                const DeviceAddress address = ResolveDeviceArgumentOrThrow(names[i]);
                drives[i].port = address.portId;
                drives[i].target = address.targetId;
            }
            if (copy)
                ResolveDeviceArgumentOrThrow(*source);
            return drives;
        }
        std::string list;
        const size_t first = copy ? 1 : 0;
        for (size_t i = 0; i < names.size() + first; ++i) {
            const std::string& name = i < first ? *source : names[i - first];
            if (name.find(';') != std::string::npos)
                throw CommandFailure(
                    "the device spec " + TerminalSafe(name) + " holds a ';', which separates entries of the device list", ExitUsage);
            list += (i ? ";" : "") + name;
            if (i < first)
                continue;
            Drive& d = drives[i - first];
            d.name = name.rfind("iscsi://", 0) == 0 ? HideIscsiPasswords(name) : name;
            d.port = uint8_t(i);
        }
        setenv("SORVAN_DEVICES", list.c_str(), 1);
        if (copy)
            *source = "0:0";
        return drives;
    }

    std::string Percent(int64_t done, int64_t total)
    {
        return total > 0 ? std::to_string(std::min<int64_t>(100, done * 100 / total)) + "%" : "-";
    }

    // One line a second while the burns run: each drive, then the source.
    class ProgressPrinter {
    public:
        ProgressPrinter(const std::vector<Drive>& drives, void* fanOut, uint64_t sourceBytes, uint32_t interval)
            : m_drives(drives)
            , m_fanOut(fanOut)
            , m_sourceBytes(sourceBytes)
        {
            if (interval == 0 || QuietRequested() || JsonRequested())
                return;
            m_tty = isatty(STDERR_FILENO);
            m_thread = std::thread([this, interval] { Run(interval); });
        }
        ~ProgressPrinter()
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_wake.notify_all();
            if (m_thread.joinable())
                m_thread.join();
            if (m_printed && m_tty)
                fputc('\n', stderr);
        }

    private:
        void Run(uint32_t interval)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_wake.wait_for(lock, std::chrono::seconds(interval), [this] { return m_stop; })) {
                std::string line;
                for (size_t i = 0; i < m_drives.size(); ++i)
                    line += "drive " + TerminalSafe(m_drives[i].name) + " "
                        + (m_drives[i].failure.empty() ? Percent(g_progress[i].before + g_progress[i].written, g_progress[i].total)
                                                       : std::string("failed"))
                        + " | ";
                uint32_t high = 0;
                const uint32_t low = Sorvan_FanOut_GetSourceSizeRead(m_fanOut, &high);
                line += "source " + Megabytes((uint64_t(high) << 32) | low)
                    + (m_sourceBytes ? " of " + Megabytes(m_sourceBytes) + " read" : std::string(" read"));
                fprintf(stderr, m_tty ? "\r%s\x1b[K" : "%s\n", line.c_str());
                fflush(stderr);
                m_printed = true;
            }
        }

        const std::vector<Drive>& m_drives;
        void* m_fanOut;
        uint64_t m_sourceBytes;
        bool m_tty = false;
        bool m_printed = false;
        bool m_stop = false;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::thread m_thread;
    };

    // The fan-out the drives burn from, released on every way out.
    class FanOut {
    public:
        ~FanOut()
        {
            if (m_fanOut)
                Sorvan_Destroy(&m_fanOut);
        }
        template <typename Create> void Make(Create&& create)
        {
            ErrorReturn error;
            const int32_t status = create(&m_fanOut, error.text, ErrorReturn::TextLength(), &error.osError);
            if (status != EN_SUCCESS)
                throw ExportFailure("read the source once for every drive", status, error);
        }
        void* Get() const { return m_fanOut; }

    private:
        void* m_fanOut = nullptr;
    };

    void Say(const std::string& line)
    {
        if (!QuietRequested())
            fprintf(stderr, "%s\n", line.c_str());
    }

    // Where the next track goes on the disc: an overwritable one is written
    // from block 0.
    int32_t StartOf(const DiscState& disc) { return disc.overwritable || !disc.nextWritableKnown ? 0 : disc.nextWritable; }

    // An image mastered on the fly is laid out for one start block: the
    // discs still in the burn must all take their next track there, or
    // none is written (which of them would be the right one is the user's
    // to say).
    void RequireOneStart(const std::vector<Drive>& drives)
    {
        std::set<int32_t> starts;
        std::string each;
        for (const Drive& d : drives) {
            if (!d.failure.empty())
                continue;
            starts.insert(StartOf(d.disc));
            each += (each.empty() ? "" : ", ") + TerminalSafe(d.name) + " at " + std::to_string(StartOf(d.disc));
        }
        if (starts.size() > 1)
            throw CommandFailure("the discs do not take their next track at the same block, and one image mastered for all of them "
                                 "starts at one; burn discs that agree (blank ones start at 0): "
                + each);
    }

    // A tree burned to one drive takes over the files of the disc's last
    // session, or grows a DVD+RW's file system in place with
    // --multisession. Mastered once for several drives it does neither:
    // rather than leave the earlier files out of every disc (or write over
    // them) unasked, the burn is refused, unless --no-import says so.
    void RequireNoEarlierFiles(const std::vector<Drive>& drives, bool multiSession)
    {
        std::string holding, growing;
        for (const Drive& d : drives) {
            if (!d.failure.empty())
                continue;
            if (d.disc.appendable && !d.disc.blank && !d.disc.overwritable)
                holding += (holding.empty() ? "" : ", ") + TerminalSafe(d.name);
            if (d.disc.overwritable && !d.disc.blank && multiSession)
                growing += (growing.empty() ? "" : ", ") + TerminalSafe(d.name);
        }
        if (!holding.empty())
            throw CommandFailure("a tree burned to several drives at once does not take over the files of the discs' earlier "
                                 "sessions: burn one drive at a time (-d DEV) to keep them, or give --no-import to leave them out; "
                                 "discs that hold sessions: "
                + holding);
        if (!growing.empty())
            throw CommandFailure("--multisession grows the file system of a DVD+RW, DVD-RAM or restricted-overwrite DVD-RW in place one "
                                 "drive at a time: burn each with -d DEV, or give --no-import to write a fresh file system over it; "
                                 "such discs: "
                + growing);
    }

    // The track every drive gets, as the single-drive burn measures it.
    TrackToBurn MeasureTrack(const MultiDriveBurn& burn, std::vector<std::string>* notes)
    {
        TrackToBurn track;
        if (!burn.image.empty())
            track = CheckImageFile(burn.image, notes);
        else if (burn.fromStdin) {
            track.bytes = burn.size;
            NoteTrackShape(track, notes);
        }
        if (track.audio)
            throw CommandFailure("--drives burns one data track from --image; an audio track goes to several drives as a session: --drives "
                                 "A,B --sao FILE.wav",
                ExitUsage);
        return track;
    }

    // A session every drive gets: the sheet or the image checked in full,
    // as the single-drive burn checks it.
    struct SessionToBurn {
        int32_t sectors = 0; // a CD's from LBA -150 to the lead-out, a DVD's
        bool dvd = false;
    };

    std::string LibraryCause(const ErrorReturn& error)
    {
        std::string text = error.Text();
        const size_t method = text.find("(): ");
        if (method != std::string::npos)
            text.erase(0, method + 4);
        while (!text.empty() && text.back() == '!')
            text.pop_back();
        return TerminalSafe(text);
    }

    SessionToBurn MeasureSession(const MultiDriveBurn& burn)
    {
        SessionToBurn session;
        ErrorReturn check;
        if (!burn.cue.empty()) {
            const int32_t status
                = Sorvan_CheckCueSheet(check.text, ErrorReturn::TextLength(), &check.osError, burn.cue.c_str(), &session.sectors);
            if (status != EN_SUCCESS)
                throw ExportFailure("burn the cue sheet '" + TerminalSafe(burn.cue) + "'", LibraryCause(check), status, check);
            return session;
        }
        uint8_t dvd = 0;
        const int32_t status
            = Sorvan_CheckImage(check.text, ErrorReturn::TextLength(), &check.osError, burn.descriptor.c_str(), &session.sectors, &dvd);
        if (status != EN_SUCCESS)
            throw ExportFailure("burn the image '" + TerminalSafe(burn.descriptor) + "'", LibraryCause(check), status, check);
        session.dvd = dvd != 0;
        return session;
    }

    ImageBurn ImageBurnOf(const MultiDriveBurn& burn)
    {
        ImageBurn o;
        o.testWrite = burn.testWrite;
        o.multiSession = burn.multiSession;
        o.force = burn.force;
        o.overburn = burn.overburn;
        return o;
    }

    // What the single-drive session-at-once burn checks of the disc.
    void CheckDiscForSession(DeviceHandle& handle, const DiscState& disc, const MultiDriveBurn& burn, std::vector<std::string>* notes)
    {
        if (burn.force)
            return;
        if (disc.discType > SORVAN_DISC_CD_RW)
            throw CommandFailure(std::string("session-at-once writes CDs only, and the disc is a ") + DiscTypeLabel(disc.discType)
                + ": burn its tracks one at a time without --sao");
        BurnChecks checks;
        checks.testWrite = burn.testWrite;
        checks.overburn = burn.overburn;
        TrackToBurn whole;
        whole.bytes = uint64_t(burn.sessionSectors) * 2048;
        CheckDiscForBurn(handle, disc, whole, checks, notes);
        if (!disc.blank)
            throw CommandFailure("session-at-once needs a blank CD, and this one already holds data"
                + std::string(disc.erasable ? " (a rewritable disc can be blanked first: sorvan blank)" : ""));
    }

    std::string Reasons(const std::vector<Drive>& drives)
    {
        std::string reasons;
        for (const Drive& d : drives)
            reasons += "\n  " + TerminalSafe(d.name) + ": " + d.failure;
        return reasons;
    }

    void LeaveOut(Drive& d, const CommandFailure& failure)
    {
        d.failure = failure.what();
        d.status = EN_INVALID_PARAMETER;
        d.handle.reset();
    }

    // Runs step(drive, index) for every drive still in the job, all at the
    // same time, a thread each: opening a drive and reading its disc wait on
    // the drive (a drive whose disc was just loaded answers "not ready" to
    // its first command and is asked again a moment later), and N drives
    // would wait N times one after the other. A drive that cannot take the
    // job is left out; any other failure is the command's, the first drive's
    // first, once every step has ended.
    template <typename Step> void OnEveryDrive(std::vector<Drive>& drives, Step&& step)
    {
        std::vector<std::exception_ptr> failures(drives.size());
        auto run = [&](size_t i) {
            try {
                step(drives[i], i);
            } catch (const CommandFailure& failure) {
                LeaveOut(drives[i], failure);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < drives.size(); ++i) {
            if (!drives[i].failure.empty())
                continue;
            try {
                threads.emplace_back(run, i);
            } catch (const std::system_error&) {
                run(i); // no thread to be had: this one on the caller's
            }
        }
        for (std::thread& t : threads)
            t.join();
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
    }

} // namespace

int RunMultiDriveBurn(const MultiDriveBurn& burn)
{
    const bool copy = !burn.copySource.empty();
    const bool trackList = burn.trackList != nullptr;
    const bool session = copy || trackList || !burn.cue.empty() || !burn.descriptor.empty();
    const std::string job = copy ? "copy" : "burn";
    std::string source = burn.copySource;
    std::vector<Drive> drives = ResolveDrives(burn.drives, &source);
    for (auto& p : g_progress) {
        p.total = 0;
        p.written = 0;
        p.before = 0;
        p.sectors = 0;
    }
    std::vector<std::string> notes;
    TrackToBurn track;
    SessionToBurn layout;
    if (!session)
        track = MeasureTrack(burn, &notes);
    else if (!copy && !trackList)
        layout = MeasureSession(burn);
    for (const std::string& note : notes)
        Say(note);

    // A copy looks at every blank before the source is read: a copy that
    // no drive can take is not grabbed.
    const ImageBurn imageChecks = ImageBurnOf(burn);
    if (copy) {
        OnEveryDrive(drives, [&](Drive& d, size_t i) {
            d.handle = std::make_unique<DeviceHandle>(d.port, d.target, OnDriveEvent, uint32_t(i), 0);
            CheckDiscForCopy(ReadDiscState(*d.handle), imageChecks);
        });
        if (std::none_of(drives.begin(), drives.end(), [](const Drive& d) { return d.failure.empty(); }))
            throw CommandFailure("no drive can take the copy:" + Reasons(drives));
        burn.grab(source);
        layout = MeasureSession(burn);
    }

    // Every drive opened and its disc checked before anything is written;
    // one that cannot take the track is left out and named at the end.
    BurnChecks checks;
    checks.force = burn.force;
    checks.overburn = burn.overburn;
    checks.testWrite = burn.testWrite;
    checks.multiSession = burn.multiSession;
    std::vector<std::vector<std::string>> driveNotes(drives.size());
    OnEveryDrive(drives, [&](Drive& d, size_t i) {
        if (!d.handle)
            d.handle = std::make_unique<DeviceHandle>(d.port, d.target, OnDriveEvent, uint32_t(i), 0);
        d.disc = ReadDiscState(*d.handle);
        if (trackList)
            CheckDiscForSession(*d.handle, d.disc, burn, &driveNotes[i]);
        else if (!burn.cue.empty())
            CheckDiscForCueBurn(*d.handle, d.disc, layout.sectors, imageChecks, &driveNotes[i]);
        else if (session)
            CheckDiscForImageBurn(*d.handle, d.disc, layout.sectors, layout.dvd, imageChecks, &driveNotes[i]);
        else
            CheckDiscForBurn(*d.handle, d.disc, burn.master ? TrackToBurn() : track, checks, &driveNotes[i]);
    });
    // Said in the drives' order, and the first drive that takes the job
    // gives the start of a mastered image.
    std::optional<int32_t> start;
    for (size_t i = 0; i < drives.size(); ++i) {
        for (const std::string& note : driveNotes[i])
            Say("drive " + TerminalSafe(drives[i].name) + ": " + note);
        if (drives[i].failure.empty() && !start)
            start = StartOf(drives[i].disc);
    }
    if (std::none_of(drives.begin(), drives.end(), [](const Drive& d) { return d.failure.empty(); }))
        throw CommandFailure("no drive can take the " + job + ":" + Reasons(drives));

    if (burn.master) {
        RequireOneStart(drives);
        if (!burn.noImport)
            RequireNoEarlierFiles(drives, burn.multiSession);
    }

    std::unique_ptr<TreeHandle> tree;
    FanOut fanOut;
    if (burn.master) {
        Say(start.value_or(0) ? "mastering the image to start at block " + std::to_string(*start) : std::string("mastering the image"));
        tree = burn.master(start.value_or(0));
        uint32_t high = 0;
        const uint32_t low = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree->Get(), &high);
        track.bytes = (uint64_t(high) << 32) | low;
        for (Drive& d : drives) {
            if (!d.failure.empty())
                continue;
            try {
                std::vector<std::string> driveNotes;
                CheckDiscForBurn(*d.handle, d.disc, track, checks, &driveNotes);
            } catch (const CommandFailure& failure) {
                d.failure = failure.what();
                d.status = EN_INVALID_PARAMETER;
            }
        }
    }
    // Each drive still in the burn reads its own consumer of the source.
    std::vector<size_t> burning;
    for (size_t i = 0; i < drives.size(); ++i)
        if (drives[i].failure.empty())
            burning.push_back(i);
    if (burning.empty())
        throw CommandFailure("no drive can take the " + job + ":" + Reasons(drives));
    const int32_t consumers = int32_t(burning.size());
    uint64_t sourceBytes = track.bytes;
    if (tree) {
        fanOut.Make(
            [&](void** f, char* t, int32_t l, int32_t* e) { return Sorvan_FanOut_CreateFromTree(f, t, l, e, tree->Get(), consumers, 0); });
    } else if (trackList) {
        fanOut.Make([&](void** f, char* t, int32_t l, int32_t* e) {
            return Sorvan_FanOut_CreateFromTrackList(f, t, l, e, burn.trackList, burn.xa ? 1 : 0, burn.trackOptions,
                burn.cdText.empty() ? nullptr : burn.cdText.data(), int32_t(burn.cdText.size()), consumers, 0);
        });
    } else if (!burn.cue.empty()) {
        fanOut.Make([&](void** f, char* t, int32_t l, int32_t* e) {
            return Sorvan_FanOut_CreateFromCueSheet(f, t, l, e, burn.cue.c_str(), consumers, 0);
        });
    } else if (session) {
        fanOut.Make([&](void** f, char* t, int32_t l, int32_t* e) {
            return Sorvan_FanOut_CreateFromImage(f, t, l, e, burn.descriptor.c_str(), consumers, 0);
        });
    } else if (burn.fromStdin) {
        fanOut.Make([&](void** f, char* t, int32_t l, int32_t* e) {
            return Sorvan_FanOut_CreateFromPipe(f, t, l, e, reinterpret_cast<void*>(static_cast<intptr_t>(STDIN_FILENO)),
                uint32_t(burn.size), uint32_t(burn.size >> 32), consumers, 0);
        });
    } else {
        fanOut.Make([&](void** f, char* t, int32_t l, int32_t* e) {
            return Sorvan_FanOut_CreateFromFile(f, t, l, e, burn.image.c_str(), consumers, 0);
        });
    }
    // A DVD image's parts are its sectors; a CD session's streams mix
    // sizes of sector, so its progress shows what was read so far.
    if (session)
        sourceBytes = layout.dvd ? uint64_t(layout.sectors) * 2048 : 0;

    {
        std::vector<void*> handles;
        for (size_t i : burning)
            handles.push_back(drives[i].handle->Get());
        InterruptCancels cancels(handles, "\nsorvan: cancelling the burns (Ctrl-C again ends at once)\n");
        ProgressPrinter printer(drives, fanOut.Get(), sourceBytes, burn.progressInterval);
        std::vector<std::thread> threads;
        for (size_t k = 0; k < burning.size(); ++k) {
            threads.emplace_back([&, k] {
                Drive& d = drives[burning[k]];
                const uint8_t xa = burn.xa ? 1 : 0, test = burn.testWrite ? 1 : 0, multi = burn.multiSession ? 1 : 0;
                d.status = d.handle->Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                    if (session)
                        return Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut(
                            h, t, l, e, f, fanOut.Get(), int32_t(k), test, multi, burn.progressInterval, 0);
                    return Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut(
                        h, t, l, e, f, fanOut.Get(), int32_t(k), xa, test, multi, burn.progressInterval, 0);
                });
                if (d.status != EN_SUCCESS) {
                    d.failure = d.handle->LastFailureSummary(job);
                    return;
                }
                d.burned = true;
                // A CD session written at once is closed by the burn; a
                // DVD image's track is closed as a track-at-once one.
                if (burn.closeSession && (!session || layout.dvd)) {
                    const uint8_t finalize = burn.multiSession ? 0 : 1;
                    d.status = d.handle->Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                        return Sorvan_CdvdBurnerGrabber_CloseSessionEx(h, t, l, e, f, finalize);
                    });
                    if (d.status != EN_SUCCESS)
                        d.failure = d.handle->LastFailureSummary("close the session");
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
    }

    for (Drive& d : drives)
        if (d.failure.empty() && !burn.testWrite)
            d.appendable = ReadDiscState(*d.handle).appendable;

    // Each disc read back and compared with the source: from an image file
    // every drive at the same time, each reading the file itself; a
    // mastered tree is one stream, read back for one drive after the other.
    auto verify = [&](Drive& d) {
        TOC_INFORMATION toc {};
        const bool tocRead = d.handle->Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GetTOCInformation(h, t, l, e, f, &toc);
        }) == EN_SUCCESS;
        int32_t status = EN_SUCCESS;
        if (!burn.cue.empty() || !burn.descriptor.empty()) {
            // Against the sheet or the image, every track as it lays it out.
            try {
                d.verified = VerifyAgainstImage(*d.handle, burn.cue.empty() ? burn.descriptor : burn.cue, 0);
                if (copy)
                    for (VerifiedTrack& t : d.verified)
                        t.source = "the grabbed image";
            } catch (const CommandFailure& failure) {
                d.status = EN_UNEXPECTED_RESULT;
                d.failure = failure.what();
                return;
            }
        } else if (trackList) {
            // The session's tracks are the last the disc lists.
            const int first = int(toc.numberOfTracks) - burn.trackList->trackCount + 1;
            std::vector<SORVAN_VERIFY_RESULT> results(size_t(burn.trackList->trackCount));
            if (!tocRead || first < 1) {
                d.status = EN_UNEXPECTED_RESULT;
                d.failure = "the disc lists fewer tracks than were burned: it cannot be verified";
                return;
            }
            status = d.handle->Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_VerifySession(h, t, l, e, f, uint8_t(first), burn.trackList, 0, results.data());
            });
            for (size_t i = 0; i < results.size(); ++i)
                d.verified.push_back({ results[i], i < burn.trackNames.size() ? burn.trackNames[i] : std::string() });
        } else {
            const int32_t at = StartOf(d.disc);
            uint8_t number = 1;
            if (tocRead)
                for (int k = 0; k < toc.numberOfTracks && k < 100; ++k)
                    if (toc.tracks[k].firstLBA == at)
                        number = toc.tracks[k].trackNumber;
            VerifiedTrack one;
            one.source = tree ? std::string("the mastered image") : burn.image;
            status = d.handle->Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                if (tree)
                    return Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree(h, t, l, e, f, number, tree->Get(), 0, &one.result);
                return Sorvan_CdvdBurnerGrabber_VerifyTrack(h, t, l, e, f, number, burn.image.c_str(), 0, &one.result);
            });
            d.verified.push_back(one);
        }
        const VerifiedTrack* differing = nullptr;
        for (const VerifiedTrack& t : d.verified)
            if (!differing && t.result.differingSectors > 0)
                differing = &t;
        if (status != EN_SUCCESS || differing) {
            d.status = status != EN_SUCCESS ? status : EN_UNEXPECTED_RESULT;
            d.failure = differing
                ? (d.verified.size() > 1 ? "track " + std::to_string(differing->result.trackNumber) + ": " : std::string())
                    + std::to_string(differing->result.differingSectors) + " sectors differ from the source, the first at LBA "
                    + std::to_string(differing->result.firstDifferingLBA)
                : d.handle->LastFailureSummary("verify the burn");
        }
    };
    if (burn.verify) {
        std::vector<Drive*> burned;
        for (Drive& d : drives)
            if (d.failure.empty())
                burned.push_back(&d);
        if (tree) {
            for (Drive* d : burned) {
                Say("verifying drive " + TerminalSafe(d->name));
                verify(*d);
            }
        } else {
            Say("verifying the " + std::to_string(burned.size()) + " drive" + (burned.size() == 1 ? "" : "s") + " at once");
            std::vector<std::thread> threads;
            for (Drive* d : burned)
                threads.emplace_back([&verify, d] { verify(*d); });
            for (std::thread& t : threads)
                t.join();
        }
    }
    if (burn.eject)
        for (Drive& d : drives)
            if (d.burned && d.handle)
                d.handle->Try(Sorvan_CdvdBurnerGrabber_Eject);

    uint32_t high = 0;
    const uint32_t low = Sorvan_FanOut_GetSourceSizeRead(fanOut.Get(), &high);
    const uint64_t sourceRead = (uint64_t(high) << 32) | low;
    const size_t failed = size_t(std::count_if(drives.begin(), drives.end(), [](const Drive& d) { return !d.failure.empty(); }));
    // What each drive wrote: the track's sectors, or those its session
    // burn said it writes.
    auto sectorsOf = [&](size_t i) -> long long {
        if (!drives[i].burned)
            return 0;
        return session ? static_cast<long long>(g_progress[i].sectors) : static_cast<long long>(track.Sectors());
    };
    const std::string done = copy ? (burn.testWrite ? "test-copied" : "copied") : (burn.testWrite ? "test-wrote" : "burned");
    if (burn.json) {
        std::string list;
        for (size_t i = 0; i < drives.size(); ++i) {
            const Drive& d = drives[i];
            list += std::string(i ? ", " : "") + "{\"device\": " + JsonQuoted(d.name) + ", \"status\": "
                + (d.failure.empty() ? "\"ok\"" : "\"failed\"") + ", \"sectors\": " + std::to_string(sectorsOf(i)) + ", \"appendable\": "
                + (d.appendable ? "true" : "false") + (d.failure.empty() ? std::string() : ", \"error\": " + JsonQuoted(d.failure))
                + (burn.verify && d.burned ? ", \"verified\": " + ReportVerifiedTracks(d.verified, true) : std::string()) + "}";
        }
        printf("{\"status\": \"%s\", \"testWrite\": %s, %s\"sourceBytesRead\": %llu, \"drives\": [%s]}\n", failed ? "failed" : "ok",
            burn.testWrite ? "true" : "false",
            session ? (std::string("\"medium\": \"") + (layout.dvd ? "dvd" : "cd") + "\", ").c_str() : "",
            static_cast<unsigned long long>(sourceRead), list.c_str());
    } else {
        for (size_t i = 0; i < drives.size(); ++i) {
            const Drive& d = drives[i];
            if (d.failure.empty())
                printf("drive %s: %s %lld sectors%s%s.\n", TerminalSafe(d.name).c_str(), done.c_str(), sectorsOf(i),
                    session && !layout.dvd ? " session-at-once" : "",
                    burn.testWrite           ? ""
                        : !burn.closeSession ? ", session left open"
                        : d.appendable       ? ", session closed, disc appendable"
                                             : ", session closed");
            else
                printf("drive %s: failed: %s\n", TerminalSafe(d.name).c_str(), d.failure.c_str());
        }
        printf("source read once: %s.\n", Megabytes(sourceRead).c_str());
    }
    if (failed == 0)
        return ExitSuccess;
    std::string names;
    for (const Drive& d : drives)
        if (!d.failure.empty())
            names += std::string(names.empty() ? "" : ", ") + TerminalSafe(d.name);
    if (burn.json)
        return ExitFailure;
    throw CommandFailure(
        "the " + job + " failed on " + std::to_string(failed) + " of " + std::to_string(drives.size()) + " drives: " + names);
}

} // namespace sorvancli
