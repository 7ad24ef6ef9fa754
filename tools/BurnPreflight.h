#pragma once
// What is checked before a blank is touched: the image file is one a burn
// can use (a regular file of at least one sector, not a cue sheet or a
// media descriptor, not a FIFO that would block), the disc is not closed,
// the image fits its free blocks, the medium can be test-written, and
// where the next track goes. --force skips the disc checks, --overburn the
// size check.

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceHandle.h"

namespace sorvancli {

// The track to burn as the checks see it.
struct TrackToBurn {
    uint64_t bytes = 0; // what the track holds (a wave file: its samples)
    bool audio = false;
    int32_t sectorSize = 2048; // user bytes per sector: 2048, or 2352 for audio
    int64_t Sectors() const { return static_cast<int64_t>((bytes + uint64_t(sectorSize) - 1) / uint64_t(sectorSize)); }
};

// The --image file checked without opening anything that could block;
// CommandFailure (exit 1) with what to use instead for a file that cannot
// be burned as it is. Notes and warnings for the user go to *notes.
TrackToBurn CheckImageFile(const std::string& path, std::vector<std::string>* notes);

// The same checks for a file whose kind is known: audio (a wave file, its
// samples counted from its data chunk) or data, whatever its name; shown
// is the name the user gave, when the file is a copy made from it.
TrackToBurn CheckTrackFile(const std::string& path, bool audio, std::vector<std::string>* notes, const std::string& shown = {});

// A note when the track is not a whole number of sectors (the last one is
// padded) and a warning for an audio track shorter than 4 seconds.
void NoteTrackShape(const TrackToBurn& track, std::vector<std::string>* notes);

// What the disc in the drive offers the next track.
struct DiscState {
    int32_t discType = 0;
    bool overwritable = false; // DVD+RW, DVD-RAM, DVD-RW restricted overwrite: no sessions
    bool closed = false;
    bool appendable = false; // disc status 01b: a further session may be written
    bool erasable = false;
    bool blank = false;
    bool nextWritableKnown = false;
    int32_t nextWritable = 0;
    int64_t freeBlocks = -1;    // -1: unknown
    bool lastTrackOpen = false; // the last track holds data and is not closed (a cut DVD+R burn)
};

// Reads the disc and track information of the disc in the drive.
DiscState ReadDiscState(DeviceHandle& drive);

struct BurnChecks {
    bool force = false;
    bool overburn = false;
    bool testWrite = false;
    bool multiSession = false;
};

// Refuses with a plain sentence what the disc cannot take; notes go to
// *notes.
void CheckDiscForBurn(
    DeviceHandle& drive, const DiscState& disc, const TrackToBurn& track, const BurnChecks& checks, std::vector<std::string>* notes);

// The media descriptor (BASE.xmd) whose data file path is (BASE.xmf, or a
// part BASE.xmN beside an existing BASE.xmd); empty for any other path.
std::string GrabbedDescriptorOf(const std::string& path);

// "60.0 MB": bytes as people read disc sizes (MiB, one decimal).
std::string Megabytes(uint64_t bytes);

// "DVD+RW", "CD-R"... for a SORVAN_DISC_* type.
const char* DiscTypeLabel(int32_t discType);

// What a cancelled burn left, for the user: "the burn was cancelled; the
// disc holds 3,120 sectors of an unfinished track; a CD-R cannot be used
// again". written: the sectors the burn wrote before it stopped; what: the
// unit being written ("track", "session").
std::string CancelledBurnSentence(const DiscState& disc, int64_t written, bool testWrite, const std::string& what);

} // namespace sorvancli
