// The last block of a track as it was burned. A data track written
// track-at-once on a CD ends in two run-out blocks that the TOC counts as
// part of the track but that hold no sector a drive can decode: where the
// track information says the track was not written in packets and both of
// those blocks fail to read, they are left out (event 4100 says so). Where
// the track holds an ISO 9660 volume ending within those last two blocks,
// the volume space size is the length (extents of a later session count
// from the start of the disc, those of a single image from the track).
// Where a track of the same session follows, the run-out lies before its
// pre-gap, within the range the TOC gives the track.

#include <cstring>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_Exception.h"
#include "grabbing/GrabbingSupport.h"
#include "grabbing/RawTrackView.h"
#include "scsi/TocInformation.h"
#include "sorvan.h"

using namespace sorvan;

namespace {

constexpr ULONG TrackInformationLength = 36;
// READ TRACK INFORMATION byte 6 bit 5: written in packets (incremental).
constexpr UCHAR PacketBit = 0x20;
constexpr LONG RunOutBlocks = 2;

} // namespace

BOOLEAN CSorvan_CdvdBurnerGrabber::ReadsCooked(LONG p__LONG__Lba, PUCHAR p__PUCHAR__Block2048)
{
    UCHAR l__UCHAR__Scratch[2352];
    try {
        ReadCd(0, static_cast<ULONG>(p__LONG__Lba), 1, 0, 0, 1, 0, 0, 0, p__PUCHAR__Block2048 ? p__PUCHAR__Block2048 : l__UCHAR__Scratch,
            2352);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        return FALSE;
    }
    return TRUE;
}

LONG CSorvan_CdvdBurnerGrabber::ExactLastLba(const TOC_INFORMATION* p__Record, UCHAR p__UCHAR__TrackNumber, BOOLEAN p__BOOLEAN__Note)
{
    const TOC_TRACK_ENTRY& l__Track = p__Record->tracks[p__UCHAR__TrackNumber - 1];
    const LONG l__LONG__Last = l__Track.lastLBA;
    if (p__Record->medium == 1 || l__Track.isAudio || l__Track.blockSize != 2048 || l__LONG__Last - l__Track.firstLBA < 2 + 16)
        return l__LONG__Last;
    const LONGLONG l__LONGLONG__Length = static_cast<LONGLONG>(l__LONG__Last) - l__Track.firstLBA + 1;

    UCHAR l__UCHAR__Info[TrackInformationLength];
    memset(l__UCHAR__Info, 0, sizeof(l__UCHAR__Info));
    try {
        ReadTrackInformation(l__UCHAR__Info, sizeof(l__UCHAR__Info), 1, p__UCHAR__TrackNumber);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        return l__LONG__Last;
    }
    if (l__UCHAR__Info[6] & PacketBit)
        return l__LONG__Last;

    LONG l__LONG__Exact = l__LONG__Last;
    BOOLEAN l__BOOLEAN__RunOut = FALSE;
    if (!ReadsCooked(l__LONG__Last - 1, nullptr) && !ReadsCooked(l__LONG__Last, nullptr)) {
        l__LONG__Exact = l__LONG__Last - 2;
        l__BOOLEAN__RunOut = TRUE;
    }
    // An ISO 9660 volume whose end lies within the last two blocks.
    UCHAR l__UCHAR__Pvd[2352];
    if (ReadsCooked(l__Track.firstLBA + 16, l__UCHAR__Pvd) && l__UCHAR__Pvd[0] == 1 && memcmp(l__UCHAR__Pvd + 1, "CD001", 5) == 0) {
        const LONGLONG l__LONGLONG__Size = static_cast<LONGLONG>(l__UCHAR__Pvd[80]) | static_cast<LONGLONG>(l__UCHAR__Pvd[81]) << 8
            | static_cast<LONGLONG>(l__UCHAR__Pvd[82]) << 16 | static_cast<LONGLONG>(l__UCHAR__Pvd[83]) << 24;
        for (const LONGLONG l__LONGLONG__Candidate : { l__LONGLONG__Size, l__LONGLONG__Size - l__Track.firstLBA }) {
            if (l__LONGLONG__Candidate >= l__LONGLONG__Length - 2 && l__LONGLONG__Candidate <= l__LONGLONG__Length) {
                const LONG l__LONG__VolumeLast = static_cast<LONG>(l__Track.firstLBA + l__LONGLONG__Candidate - 1);
                if (l__LONG__VolumeLast < l__LONG__Exact)
                    l__BOOLEAN__RunOut = TRUE;
                l__LONG__Exact = l__LONG__VolumeLast < l__LONG__Exact ? l__LONG__VolumeLast : l__LONG__Exact;
                break;
            }
        }
    }
    if (l__BOOLEAN__RunOut && p__BOOLEAN__Note) {
        LONG l__LONG__First = l__LONG__Exact + 1;
        ULONG l__ULONG__Count = static_cast<ULONG>(l__LONG__Last - l__LONG__Exact);
        RaiseEvent(SORVAN_EVENT_RUN_OUT_LEFT_OUT, &l__LONG__First, &l__ULONG__Count);
    }
    return l__LONG__Exact;
}

LONG CSorvan_CdvdBurnerGrabber::RunOutStart(const TOC_INFORMATION* p__Record, UCHAR p__UCHAR__TrackNumber)
{
    const RawTrackView l__View(*p__Record, p__UCHAR__TrackNumber);
    const TOC_TRACK_ENTRY& l__Track = *l__View.m__Track;
    if (p__Record->medium == 1 || l__Track.isAudio)
        return -1;
    const LONG l__LONG__End = l__View.m__Following ? l__View.m__Following->firstLBA - PregapBlocks : l__Track.lastLBA + 1;
    const LONG l__LONG__RunOut = l__LONG__End - RunOutBlocks;
    if (l__LONG__RunOut <= l__Track.firstLBA || l__LONG__End > l__Track.lastLBA + 1)
        return -1;
    UCHAR l__UCHAR__Info[TrackInformationLength];
    memset(l__UCHAR__Info, 0, sizeof(l__UCHAR__Info));
    try {
        ReadTrackInformation(l__UCHAR__Info, sizeof(l__UCHAR__Info), 1, p__UCHAR__TrackNumber);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        return -1;
    }
    if (l__UCHAR__Info[6] & PacketBit)
        return -1;
    if (ReadsCooked(l__LONG__RunOut, nullptr) || ReadsCooked(l__LONG__RunOut + 1, nullptr))
        return -1;
    return l__LONG__RunOut;
}
