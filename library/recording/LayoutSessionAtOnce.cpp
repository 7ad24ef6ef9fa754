// Session-at-once writing of a laid-out session: what a cue sheet or a
// grabbed image says is what goes on the disc. The drive gets the cue sheet
// of every track and index, ISRC and catalog number; then each track's
// stream is written from its first index on, its gaps being part of it.

#include <cstring>

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "recording/CSorvan_WritePipeline.h"
#include "recording/CdTextPacks.h"
#include "recording/CueSheet.h"
#include "device/SessionLayout.h"
#include "scsi/InformationRecords.h"
#include "streams/CSorvan_FileChain.h"

using namespace sorvan;

namespace {

constexpr PCSTR Writer = "CSorvan_CdvdBurnerGrabber::SessionAtOnceFromLayout";
constexpr ULONG TrackInformationLength = 4096;
constexpr LONG FirstPregapAddress = -150;
// Disc types above this are refused before the pipeline is made.
constexpr LONG LastCdDiscType = 3;

// What no drive takes: tracks out of order or without sectors, a first
// track whose data begins before LBA 0, a stream of another length than
// its sectors.
void CheckLayout(const SessionLayout& p__Layout, CSorvan_FileChain* const* p__Streams)
{
    const size_t l__size__Tracks = p__Layout.m__Tracks.size();
    if (l__size__Tracks < 1 || l__size__Tracks > 99)
        CSorvan_Exception::Throw(
            EN_INVALID_PARAMETER, 0, "%s(): %ld tracks, 1 to 99 are allowed!!!", Writer, static_cast<LONG>(l__size__Tracks));
    for (size_t l__Index = 0; l__Index < l__size__Tracks; ++l__Index) {
        const SessionLayoutTrack& l__Track = p__Layout.m__Tracks[l__Index];
        const LONG l__LONG__First = p__Layout.FirstAddressOf(l__Index);
        const LONG l__LONG__End = p__Layout.EndOf(l__Index);
        LONG l__LONG__Previous = l__Track.m__LONG__Start;
        for (LONG l__LONG__Index : l__Track.m__Indices) {
            // The comparison starts from the track's INDEX 01 and is strict, so a point equal to
            // the one before is refused too: a start of 1000 with points 1500 and 1500 fails.
            if (l__LONG__Index <= l__LONG__Previous)
                CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): the index points of track %ld are out of order!!!", Writer,
                    static_cast<LONG>(l__Index + 1));
            l__LONG__Previous = l__LONG__Index;
        }
        // The previous address now is the last index point, or INDEX 01 if there are no others.
        // With a track from 300 to 1000 (end not included), a last point at 999 passes and one at
        // 1000 does not. Once this holds, the end is above the first address and the difference
        // taken below is positive.
        if (l__Track.m__LONG__Start < l__LONG__First || l__LONG__Previous >= l__LONG__End || (l__Index == 0 && l__Track.m__LONG__Start < 0))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld (INDEX 01 at %ld) has no sectors between %ld and %ld!!!",
                Writer, static_cast<LONG>(l__Index + 1), l__Track.m__LONG__Start, l__LONG__First, l__LONG__End);
        if (l__Track.m__Indices.size() > 97)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "%s(): track %ld has more than 99 index points!!!", Writer, static_cast<LONG>(l__Index + 1));
        ULONGLONG l__ULONGLONG__Size = 0;
        // Streams passed by the caller replace the layout's own, one for each track in the same
        // order. The write loop makes the same choice, so what is measured here is what gets
        // written.
        CSorvan_FileChain* l__PCSorvan_FileChain = p__Streams ? p__Streams[l__Index] : l__Track.m__PCSorvan_FileChain;
        if (!l__PCSorvan_FileChain)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has no stream!!!", Writer, static_cast<LONG>(l__Index + 1));
        l__PCSorvan_FileChain->GetSizeInUCHARs(&l__ULONGLONG__Size);
        const ULONGLONG l__ULONGLONG__Expected
            = static_cast<ULONGLONG>(l__LONG__End - l__LONG__First) * static_cast<ULONGLONG>(l__Track.m__LONG__BlockSize);
        // The size must match to the byte, because the cue sheet fixes how many sectors each track
        // has: 300 sectors of 2352 bytes need 705,600 bytes.
        if (l__ULONGLONG__Size != l__ULONGLONG__Expected)
            CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "%s(): the stream of track %ld holds %llu bytes instead of %llu!!!", Writer,
                static_cast<LONG>(l__Index + 1), static_cast<unsigned long long>(l__ULONGLONG__Size),
                static_cast<unsigned long long>(l__ULONGLONG__Expected));
    }
}

// The layout's texts as CD-TEXT packs (the cue sheet's bytes taken as
// ISO 8859-1, as cue sheets and CD-TEXT have them); none without texts.
std::vector<UCHAR> CdTextPacksOf(const SessionLayout& p__Layout)
{
    std::vector<CD_TEXT_ENTRY> l__Entries;
    auto l__Add = [&](UCHAR p__UCHAR__Type, LONG p__LONG__Track, const std::string& p__Text) {
        // A text that is not there makes no entry, so a layout without texts ends with an empty
        // list.
        if (p__Text.empty())
            return;
        // The text needs one byte for its terminator, so a length equal to the field's size is
        // already too long.
        if (p__Text.size() >= sizeof(CD_TEXT_ENTRY::text))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): a CD-TEXT item of track %ld has %ld characters, at most %ld fit!!!",
                Writer, p__LONG__Track, static_cast<LONG>(p__Text.size()), static_cast<LONG>(sizeof(CD_TEXT_ENTRY::text) - 1));
        CD_TEXT_ENTRY l__Entry;
        // The copy below brings no terminator; it comes from these zeros.
        memset(&l__Entry, 0, sizeof(l__Entry));
        l__Entry.packType = p__UCHAR__Type;
        l__Entry.track = static_cast<uint8_t>(p__LONG__Track);
        memcpy(l__Entry.text, p__Text.data(), p__Text.size());
        l__Entries.push_back(l__Entry);
    };
    auto l__AddAll
        = [&](LONG p__LONG__Track, const std::string& p__Title, const std::string& p__Performer, const std::string& p__Songwriter) {
              l__Add(SORVAN_CD_TEXT_TITLE, p__LONG__Track, p__Title);
              l__Add(SORVAN_CD_TEXT_PERFORMER, p__LONG__Track, p__Performer);
              l__Add(SORVAN_CD_TEXT_SONGWRITER, p__LONG__Track, p__Songwriter);
          };
    // Track 0 stands for the album; the tracks themselves count from 1.
    l__AddAll(0, p__Layout.m__Title, p__Layout.m__Performer, p__Layout.m__Songwriter);
    for (size_t l__Index = 0; l__Index < p__Layout.m__Tracks.size(); ++l__Index) {
        const SessionLayoutTrack& l__Track = p__Layout.m__Tracks[l__Index];
        l__AddAll(static_cast<LONG>(l__Index + 1), l__Track.m__Title, l__Track.m__Performer, l__Track.m__Songwriter);
    }
    // The empty result tells SessionAtOnceFromLayout to leave the lead-in to the drive.
    if (l__Entries.empty())
        return {};
    // Sized for the most one block can hold, 253 * 18 = 4,554 bytes, and cut afterwards to the
    // packs made: 10 packs leave 180 bytes.
    std::vector<UCHAR> l__Packs(CdTextPackBufferLength);
    const LONG l__LONG__Packs = BuildCdTextPacks(
        l__Entries.data(), static_cast<LONG>(l__Entries.size()), static_cast<LONG>(p__Layout.m__Tracks.size()), l__Packs.data(), Writer);
    l__Packs.resize(static_cast<size_t>(l__LONG__Packs) * CdTextPackSizeInUCHARs);
    return l__Packs;
}

} // namespace

// Works in a fixed order: check the layout, build the cue sheet and packs, set the write
// parameters, compare the drive's next writable address and room with the layout, send the cue
// sheet, write the CD-TEXT lead-in if there is one, then the tracks one after another.
void CSorvan_CdvdBurnerGrabber::SessionAtOnceFromLayout(const SessionLayout& p__Layout, BOOLEAN p__BOOLEAN__TestWrite,
    BOOLEAN p__BOOLEAN__MultiSession, ULONG p__ULONG__ProgressIntervalSeconds, ULONG p__ULONG__BufferIntervalSeconds,
    CSorvan_FileChain* const* p__Streams)
{
    // The layout is checked and its cue sheet and packs are built before the device is locked, so
    // a bad layout is refused without a command to the drive.
    CheckLayout(p__Layout, p__Streams);
    std::vector<UCHAR> l__CueSheet = BuildLayoutCueSheet(p__Layout);
    // With CD-TEXT the lead-in entry (ADR 1, TNO 0) says the host sends
    // its R-W sub-channel.
    const std::vector<UCHAR> l__CdTextPacks = CdTextPacksOf(p__Layout);
    if (!l__CdTextPacks.empty())
        for (size_t l__At = 0; l__At + 8 <= l__CueSheet.size(); l__At += 8)
            if ((l__CueSheet[l__At] & 0x0F) == 1 && l__CueSheet[l__At + 1] == 0) {
                // Byte 3 of an 8-byte entry is its data form: 01h for an audio lead-in becomes
                // 41h. The test of the low nibble passes over entries whose ADR is not 1.
                l__CueSheet[l__At + 3] |= LeadInRwFromHost;
                break;
            }

    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    TestUnitReady();
    __atomic_store_n(&m__BOOLEAN__IsCancel, 0, __ATOMIC_RELAXED);
    m__UCHAR__WriteMode = WriteTypeSessionAtOnce;
    const LONG l__LONG__DiscType = GetDiscType();
    if (l__LONG__DiscType > LastCdDiscType)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "%s(): Disc type (%ld) NWA not valid for SAO!!!", Writer, l__LONG__DiscType);

    CSorvan_WritePipeline l__Pipeline(*this, Writer, p__ULONG__ProgressIntervalSeconds, p__ULONG__BufferIntervalSeconds, l__LONG__DiscType);
    // A later session of the disc begins where the drive's open session
    // does.
    const LONG l__LONG__FirstAddress = p__Layout.m__LONG__FirstAddress;
    // Starts at the session's first address, so that a failure before the drive is asked for its
    // own does not count as written data.
    LONG l__LONG__Address = l__LONG__FirstAddress;
    BOOLEAN l__BOOLEAN__LeadInWritten = FALSE;
    try {
        RestoreWriteParameters();
        l__Pipeline.SetWriteParameters(p__Layout.IsXA() ? WriteKind::SessionAtOnceXA : WriteKind::SessionAtOnce, p__BOOLEAN__TestWrite,
            p__BOOLEAN__MultiSession, 0, 0, 0, 0);
        RaiseEvent(SORVAN_EVENT_WRITE_PARAMETERS_SET, nullptr, nullptr);

        LONGLONG l__LONGLONG__SessionUCHARs = 0;
        LONGLONG l__LONGLONG__SessionSectors = 0;
        for (size_t l__Index = 0; l__Index < p__Layout.m__Tracks.size(); ++l__Index) {
            // Counted from the track's first address and not from INDEX 01, so the totals include
            // the gaps that are part of the stream.
            const LONG l__LONG__Sectors = p__Layout.EndOf(l__Index) - p__Layout.FirstAddressOf(l__Index);
            l__LONGLONG__SessionSectors += l__LONG__Sectors;
            l__LONGLONG__SessionUCHARs += static_cast<LONGLONG>(l__LONG__Sectors) * p__Layout.m__Tracks[l__Index].m__LONG__BlockSize;
        }
        RaiseEvent(SORVAN_EVENT_SIZE_KNOWN, &l__LONGLONG__SessionUCHARs, &l__LONGLONG__SessionSectors);

        UCHAR l__UCHAR__TrackInformation[TrackInformationLength];
        memset(l__UCHAR__TrackInformation, 0, sizeof(l__UCHAR__TrackInformation));
        // Track FFh is the one not yet complete, where the next session will go.
        ReadTrackInformation(l__UCHAR__TrackInformation, TrackInformationLength, 1, 0xFF);
        TRACK_INFORMATION l__Track;
        TrackInformationFromAnswer(l__UCHAR__TrackInformation, &l__Track);
        l__LONG__Address = l__Track.nextWritableAddress;
        if (!l__Track.isBlank)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "%s(): Track is not blank!!!", Writer);
        if (!l__Track.isNextWritableAddressValid)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "%s(): NWA not valid!!!", Writer);
        // Some answers name the first track's data and not its pre-gap, 150 sectors earlier. For a
        // session from -150 both 0 and -150 are accepted, and the address is set to -150.
        if (l__LONG__Address == l__LONG__FirstAddress - FirstPregapAddress)
            l__LONG__Address = l__LONG__FirstAddress;
        // The cue sheet's addresses are already fixed, so a session that would begin elsewhere
        // cannot be written from this layout.
        if (l__LONG__Address != l__LONG__FirstAddress)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "%s(): NWA not valid, %ld instead of %ld!!!", Writer,
                static_cast<LONG>(l__Track.nextWritableAddress), l__LONG__FirstAddress);
        // The free blocks start at the first track's data: the session's
        // lead-out must lie within them.
        const LONG l__LONG__Needed = p__Layout.m__LONG__LeadOut - (l__LONG__FirstAddress - FirstPregapAddress);
        // A free block count of 0 or less is taken as no answer and skips the check.
        if (l__Track.freeBlocks > 0 && l__LONG__Needed > l__Track.freeBlocks)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): the session needs %ld blocks, the disc has %ld free!!!", Writer,
                l__LONG__Needed, static_cast<LONG>(l__Track.freeBlocks));

        // The cue sheet has to come before any data, as it tells the drive what the following
        // writes are.
        SendCueSheet(const_cast<UCHAR*>(l__CueSheet.data()), static_cast<ULONG>(l__CueSheet.size()));
        if (!l__CdTextPacks.empty()) {
            // Set before the call, so that a lead-in that fails halfway also counts as written.
            l__BOOLEAN__LeadInWritten = TRUE;
            WriteCdTextLeadIn(l__CdTextPacks.data(), static_cast<LONG>(l__CdTextPacks.size() / CdTextPackSizeInUCHARs));
        }

        for (size_t l__Index = 0; l__Index < p__Layout.m__Tracks.size(); ++l__Index) {
            const SessionLayoutTrack& l__Layout = p__Layout.m__Tracks[l__Index];
            // Set for each track anew, since audio and data tracks of one session can differ in
            // block size.
            m__LONG__BlockSizeInUCHARs = l__Layout.m__LONG__BlockSize;
            // Taken from the layout for each track and not carried over from the last write.
            l__LONG__Address = p__Layout.FirstAddressOf(l__Index);
            try {
                l__Pipeline.StartReaderAndWaitForFullCache(p__Streams ? p__Streams[l__Index] : l__Layout.m__PCSorvan_FileChain);
                // The count passed is the whole session's and not this track's.
                const BOOLEAN l__BOOLEAN__LastWritten = l__Pipeline.WriteQueuedObjects(&l__LONG__Address, l__LONGLONG__SessionSectors);
                l__Pipeline.CheckComplete(l__BOOLEAN__LastWritten);
            } catch (CSorvan_Exception*) {
                // Stops this track's reader before the outer handler cleans up; the same exception
                // then goes on to it.
                l__Pipeline.StopReader();
                throw;
            }
            // The reader must be done with this stream before the next round starts one on the
            // next track's.
            l__Pipeline.StopReader();
        }
        // Called once after the last track: the session is one write, and ending it between tracks
        // would break it off.
        l__Pipeline.Finish();
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        // The address alone is not enough to tell whether the disc was touched: writing the
        // lead-in does not move it, so that has its own flag.
        throw l__Pipeline.CleanUpAfterFailure(
            l__PCSorvan_Exception, l__LONG__Address > l__LONG__FirstAddress || l__Pipeline.AnythingWritten() || l__BOOLEAN__LeadInWritten);
    }
}
