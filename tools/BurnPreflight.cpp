#include "BurnPreflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "TerminalText.h"

namespace sorvancli {
namespace {

    bool NameHasWave(const std::string& path)
    {
        std::string lower;
        for (char c : path)
            lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return lower.find(".wav") != std::string::npos;
    }

    bool EndsWith(const std::string& path, const char* extension)
    {
        std::string lower;
        for (char c : path)
            lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        const size_t n = std::strlen(extension);
        return lower.size() >= n && lower.compare(lower.size() - n, n, extension) == 0;
    }

    // The first bytes of a regular file (opened without waiting, in case it
    // was swapped for a FIFO since it was looked at).
    std::string FirstBytes(const std::string& path, size_t count)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return "";
        std::string bytes(count, '\0');
        const ssize_t n = read(fd, bytes.data(), count);
        close(fd);
        bytes.resize(n > 0 ? size_t(n) : 0);
        return bytes;
    }

    // A cue sheet begins with one of its keywords.
    bool LooksLikeCueSheet(const std::string& head)
    {
        size_t at = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
        if (at == std::string::npos)
            return false;
        static const char* const keywords[] = { "FILE ", "REM ", "TRACK ", "CATALOG ", "PERFORMER ", "TITLE ", "CDTEXTFILE " };
        for (const char* keyword : keywords)
            if (head.compare(at, std::strlen(keyword), keyword) == 0)
                return true;
        return false;
    }

} // namespace

std::string GrabbedDescriptorOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return {};
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool part = extension == ".xmf"
        || (extension.size() == 4 && extension.compare(0, 3, ".xm") == 0 && std::isdigit(static_cast<unsigned char>(extension[3])));
    if (!part)
        return {};
    const std::string descriptor = path.substr(0, dot) + ".xmd";
    struct stat status;
    return stat(descriptor.c_str(), &status) == 0 || extension == ".xmf" ? descriptor : std::string();
}

std::string Megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

const char* DiscTypeLabel(int32_t type)
{
    static const char* const names[] = { "no disc", "CD-ROM", "CD-R", "CD-RW", "DVD-ROM", "DVD-R", "DVD-RAM",
        "DVD-RW (restricted overwrite)", "DVD-RW", "DVD+RW", "DDCD-ROM", "DDCD-R", "DDCD-RW", "DVD+R" };
    return type >= 0 && type < 14 ? names[type] : "unknown disc";
}

namespace {

    // 3120 as "3,120".
    std::string Grouped(int64_t value)
    {
        std::string digits = std::to_string(value < 0 ? -value : value);
        for (size_t at = digits.size(); at > 3; at -= 3)
            digits.insert(at - 3, ",");
        return value < 0 ? "-" + digits : digits;
    }

} // namespace

std::string CancelledBurnSentence(const DiscState& disc, int64_t written, bool testWrite, const std::string& what)
{
    if (testWrite)
        return "the test write was cancelled; the laser was off, so the disc is as it was";
    if (written <= 0)
        return "the burn was cancelled before anything was written; the disc is as it was";
    std::string sentence = "the burn was cancelled; the disc holds " + Grouped(written) + (written == 1 ? " sector" : " sectors")
        + " of an unfinished " + what + "; ";
    const std::string medium = DiscTypeLabel(disc.discType);
    if (disc.overwritable)
        sentence += "the " + medium + " can be written again";
    else if (disc.erasable)
        sentence += "the " + medium + " can be used again once blanked (sorvan blank)";
    else if (disc.discType == SORVAN_DISC_CD_R && what == "track")
        // A drive closes a track-at-once track where its data stopped (the
        // flush after the cancel): the session stays open for more tracks.
        sentence += "the drive closed it there and the CD-R's session stays open: a further burn adds a track after it, "
                    "sorvan close-session closes the session";
    else if (disc.discType == SORVAN_DISC_DVD_PLUS_R && what == "track")
        // A DVD+R keeps the cut track open: no burn goes after it, and
        // closing the disc makes what it holds readable.
        sentence += "the DVD+R's track stays open and takes no further burn: sorvan close-session closes the disc with what it holds";
    else
        sentence += "a " + medium + " cannot be used again";
    return sentence;
}

TrackToBurn CheckImageFile(const std::string& path, std::vector<std::string>* notes)
{
    return CheckTrackFile(path, NameHasWave(path), notes);
}

TrackToBurn CheckTrackFile(const std::string& path, bool audio, std::vector<std::string>* notes, const std::string& given)
{
    const std::string shown = "'" + TerminalSafe(given.empty() ? path : given) + "'";
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw CommandFailure("cannot find " + shown + ": " + std::strerror(errno));
    if (S_ISFIFO(status.st_mode))
        throw CommandFailure(shown
            + " is a FIFO (named pipe), which --image would wait on: burn what it delivers with "
              "--stdin --size BYTES < "
            + TerminalSafe(path));
    if (S_ISDIR(status.st_mode))
        throw CommandFailure(shown + " is a directory: burn --tree " + TerminalSafe(path) + " masters it and burns the image");
    if (!S_ISREG(status.st_mode))
        throw CommandFailure(shown + " is not a regular file (a device or a socket): copy it to a file first, or use --stdin --size BYTES");
    TrackToBurn track;
    track.bytes = static_cast<uint64_t>(status.st_size);
    const std::string head = FirstBytes(path, 512);
    if (EndsWith(path, ".cue") || LooksLikeCueSheet(head))
        throw CommandFailure(shown + " is a cue sheet, not an image: burn it with sorvan burn -d DEVICE --cue " + TerminalSafe(path));
    if (EndsWith(path, ".xmd") || head.compare(0, 16, "MEDIA DESCRIPTOR") == 0)
        throw CommandFailure(
            shown + " is the media descriptor of a grabbed disc: burn it with sorvan burn -d DEVICE --image " + TerminalSafe(path));
    // The data files of a grabbed disc, and raw CD sectors (which start with
    // the sync pattern), are no image of 2048-byte blocks: burned as one,
    // they would ruin the blank.
    static const char sync[12] = { 0, '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 0 };
    const std::string descriptor = GrabbedDescriptorOf(path);
    if (!descriptor.empty())
        throw CommandFailure(shown
            + " holds the sectors of a grabbed disc, not an image: burn its descriptor with sorvan burn -d DEVICE --image "
            + TerminalSafe(descriptor));
    if (head.size() >= 12 && head.compare(0, 12, std::string(sync, 12)) == 0) {
        std::string cue = path;
        const size_t dot = cue.rfind('.');
        cue = (dot == std::string::npos || cue.find('/', dot) != std::string::npos ? cue : cue.substr(0, dot)) + ".cue";
        struct stat cueStatus;
        throw CommandFailure(shown + " holds raw 2352-byte CD sectors (it starts with the sync pattern), not an image of 2048-byte blocks: "
            + (stat(cue.c_str(), &cueStatus) == 0
                    ? "burn its cue sheet with sorvan burn -d DEVICE --cue " + TerminalSafe(cue)
                    : std::string("burn the cue sheet that describes it with sorvan burn -d DEVICE --cue FILE.cue")));
    }
    if (track.bytes == 0)
        throw CommandFailure(shown + " is empty: there is nothing to burn");
    if (audio) {
        track.audio = true;
        track.sectorSize = 2352;
        // The library checks the header itself; what follows it is sound.
        track.bytes = track.bytes > 44 ? track.bytes - 44 : 0;
        if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0) {
            // Chunks before "data" (LIST...) are not sound either.
            for (size_t at = 12; at + 8 <= head.size();) {
                const uint32_t size = uint32_t(uint8_t(head[at + 4])) | uint32_t(uint8_t(head[at + 5])) << 8
                    | uint32_t(uint8_t(head[at + 6])) << 16 | uint32_t(uint8_t(head[at + 7])) << 24;
                if (head.compare(at, 4, "data") == 0) {
                    // The samples are the data chunk's, or what the file
                    // holds of them when it ends early (FFFFFFFFh: a
                    // writer that never knew the length).
                    const uint64_t offset = at + 8;
                    const uint64_t rest = uint64_t(status.st_size) > offset ? uint64_t(status.st_size) - offset : 0;
                    track.bytes = size == 0xFFFFFFFFu ? rest : std::min<uint64_t>(size, rest);
                    if (size != 0xFFFFFFFFu && size > rest)
                        notes->push_back("warning: " + shown + " ends " + std::to_string(size - rest)
                            + " bytes before the samples its header announces: the track holds the " + std::to_string(rest)
                            + " bytes there are");
                    break;
                }
                at += 8 + size + (size & 1);
            }
        }
        if (track.bytes == 0)
            throw CommandFailure(shown + " holds no audio samples: a track of no sector cannot be burned");
    } else if (track.bytes < 2048) {
        throw CommandFailure(shown + " is " + std::to_string(track.bytes)
            + " bytes, less than one 2048-byte sector: "
              "it is not a disc image; burn --tree "
            + TerminalSafe(path) + " puts the file on a disc");
    }
    NoteTrackShape(track, notes);
    return track;
}

void NoteTrackShape(const TrackToBurn& track, std::vector<std::string>* notes)
{
    const uint64_t rest = track.bytes % uint64_t(track.sectorSize);
    if (rest)
        notes->push_back("note: the track is " + std::to_string(track.bytes) + " bytes, not a whole number of "
            + std::to_string(track.sectorSize) + "-byte sectors: the last sector is padded with "
            + std::to_string(uint64_t(track.sectorSize) - rest) + " zero bytes");
    // 4 seconds of CD audio: 300 sectors.
    if (track.audio && track.bytes < 300ull * 2352)
        notes->push_back("warning: the audio track is shorter than 4 seconds, the shortest track a CD may hold; "
                         "some drives and players refuse it");
}

DiscState ReadDiscState(DeviceHandle& drive)
{
    DiscState state;
    state.discType = Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(drive.Get());
    state.overwritable
        = state.discType == SORVAN_DISC_DVD_PLUS_RW || state.discType == SORVAN_DISC_DVD_RAM || state.discType == SORVAN_DISC_DVD_RW_RO;
    DISC_INFORMATION d;
    std::memset(&d, 0, sizeof d);
    drive.Run("read the disc information", [&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_GetDiscInformation(h, t, l, o, f, &d);
    });
    state.closed = (d.discStatus & 3) == 2;
    state.blank = (d.discStatus & 3) == 0;
    state.appendable = (d.discStatus & 3) == 1;
    state.erasable = d.isErasable != 0;
    if (state.closed && !state.overwritable)
        return state;
    // The track that takes the next data: the last one of the last session
    // (the invisible or incomplete track on sequential media).
    TRACK_INFORMATION t;
    std::memset(&t, 0, sizeof t);
    const int32_t track = d.lastTrackInLastSession ? d.lastTrackInLastSession : 1;
    if (drive.Try([&](void* h, char* x, int32_t l, int32_t* o, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GetTrackInformation(h, x, l, o, f, track, &t);
        }) == EN_SUCCESS
        && t.isValid) {
        state.nextWritableKnown = t.isNextWritableAddressValid != 0;
        state.nextWritable = t.nextWritableAddress;
        if (!state.overwritable)
            state.freeBlocks = t.freeBlocks;
        state.lastTrackOpen = state.appendable && !state.overwritable && !t.isBlank && state.nextWritableKnown;
    }
    return state;
}

void CheckDiscForBurn(
    DeviceHandle& drive, const DiscState& disc, const TrackToBurn& track, const BurnChecks& checks, std::vector<std::string>* notes)
{
    const std::string medium = DiscTypeLabel(disc.discType);
    if (checks.multiSession && disc.overwritable) {
        // Said at once: it holds even when a check below refuses the burn.
        std::fprintf(stderr,
            "note: a %s has no sessions and cannot stay appendable: the image is written as one session "
            "and the disc stays rewritable\n",
            medium.c_str());
        std::fflush(stderr);
    }
    if (checks.force)
        return;
    if (disc.discType == SORVAN_DISC_CD_ROM || disc.discType == SORVAN_DISC_DVD_ROM || disc.discType == SORVAN_DISC_DDCD_ROM)
        throw CommandFailure("the disc is a pressed " + medium + ": it cannot be written");
    if (disc.closed && !disc.overwritable)
        throw CommandFailure(std::string("the disc is closed: nothing more can be written")
            + (disc.erasable ? " (a rewritable disc can be blanked first: sorvan blank)" : ""));
    if (disc.discType == SORVAN_DISC_DVD_PLUS_R && disc.lastTrackOpen)
        throw CommandFailure("the DVD+R's last track is still open and takes no further burn: "
                             "sorvan close-session closes the disc with what it holds");
    if (checks.testWrite) {
        uint8_t f[10] = {};
        Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(
            drive.Get(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
        const bool noTestOnMedium = disc.discType == SORVAN_DISC_DVD_PLUS_RW || disc.discType == SORVAN_DISC_DVD_PLUS_R
            || disc.discType == SORVAN_DISC_DVD_RAM || disc.discType == SORVAN_DISC_DVD_RW_RO;
        if (!f[5] || noTestOnMedium)
            throw CommandFailure((noTestOnMedium ? "a " + medium + " cannot be test-written" : std::string("this drive cannot test-write"))
                + ": leave out --test to burn for real");
    }
    if (disc.freeBlocks >= 0 && track.Sectors() > disc.freeBlocks) {
        const std::string sentence = "the image is " + Megabytes(track.bytes) + ", the disc has "
            + Megabytes(uint64_t(disc.freeBlocks) * uint64_t(track.sectorSize)) + " free (" + std::to_string(track.Sectors())
            + " sectors for " + std::to_string(disc.freeBlocks) + ")";
        if (!checks.overburn)
            throw CommandFailure(sentence + ": it does not fit (--overburn tries anyway)");
        notes->push_back("warning: " + sentence + "; overburning as asked");
    }
}

} // namespace sorvancli
