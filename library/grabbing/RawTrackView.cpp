#include "grabbing/RawTrackView.h"

#include <cstring>

#include "core/ByteOrderFields.h"
#include "grabbing/GrabbingSupport.h"
#include "grabbing/SubChannel.h"

namespace sorvan {

namespace {
    bool QFrameIsSound(const UCHAR* p__PUCHAR__Q12)
    {
        const uint16_t l__Stored = static_cast<uint16_t>(ReadBigEndian(p__PUCHAR__Q12 + 10, 2));
        return (p__PUCHAR__Q12[0] & 0x0F) == 1 && l__Stored == static_cast<uint16_t>(~QSubChannelCrc(p__PUCHAR__Q12));
    }

    // The Q the drive delivered with a sector: the formatted 16 bytes (read
    // mode 2) or bit 6 of the 96 raw P-W bytes (read mode 3).
    bool DriveQ(const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode, UCHAR* p__PUCHAR__Q12)
    {
        if (!p__PUCHAR__Read || (p__LONG__ReadMode != 2 && p__LONG__ReadMode != 3))
            return false;
        const UCHAR* l__PUCHAR__Sub = p__PUCHAR__Read + RawMainChannel;
        if (p__LONG__ReadMode == 2)
            memcpy(p__PUCHAR__Q12, l__PUCHAR__Sub, 12);
        else {
            memset(p__PUCHAR__Q12, 0, 12);
            for (unsigned n = 0; n < SubChannelBytes; ++n)
                if (l__PUCHAR__Sub[n] & 0x40)
                    p__PUCHAR__Q12[n / 8] |= static_cast<UCHAR>(0x80 >> (n % 8));
        }
        return QFrameIsSound(p__PUCHAR__Q12);
    }

    bool IsBcdIndex(UCHAR p__UCHAR__Value) { return (p__UCHAR__Value >> 4) <= 9 && (p__UCHAR__Value & 0x0F) <= 9 && p__UCHAR__Value != 0; }
} // namespace

RawTrackView::RawTrackView(const TOC_INFORMATION& p__Record, UCHAR p__UCHAR__TrackNumber)
    : m__Track(&p__Record.tracks[p__UCHAR__TrackNumber - 1])
    , m__Following(nullptr)
    , m__UCHAR__Control(static_cast<UCHAR>(p__Record.trackDescriptors[p__UCHAR__TrackNumber - 1].adrControl & 0x0F))
    , m__UCHAR__FollowingControl(0)
{
    if (p__UCHAR__TrackNumber < p__Record.numberOfTracks) {
        const TOC_TRACK_ENTRY& l__Next = p__Record.tracks[p__UCHAR__TrackNumber];
        if (l__Next.sessionNumber == m__Track->sessionNumber && l__Next.firstLBA > m__Track->firstLBA) {
            m__Following = &l__Next;
            m__UCHAR__FollowingControl = static_cast<UCHAR>(p__Record.trackDescriptors[p__UCHAR__TrackNumber].adrControl & 0x0F);
        }
    }
}

BOOLEAN RawTrackView::InFollowingPregap(LONG p__LONG__Lba, const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode) const
{
    if (!m__Following || p__LONG__Lba <= m__Track->firstLBA)
        return FALSE;
    UCHAR l__UCHAR__Q[12];
    if (DriveQ(p__PUCHAR__Read, p__LONG__ReadMode, l__UCHAR__Q)) {
        if (l__UCHAR__Q[1] == BcdOf(m__Following->trackNumber))
            return TRUE;
        if (l__UCHAR__Q[1] == BcdOf(m__Track->trackNumber))
            return FALSE;
    }
    return p__LONG__Lba >= m__Following->firstLBA - NearEndSectors && !(m__Track->isAudio && m__Following->isAudio);
}

SectorKind RawTrackView::KindAt(LONG p__LONG__Lba, const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode) const
{
    const TOC_TRACK_ENTRY* l__Entry = InFollowingPregap(p__LONG__Lba, p__PUCHAR__Read, p__LONG__ReadMode) ? m__Following : m__Track;
    if (l__Entry->isAudio)
        return SectorKind::Audio;
    return l__Entry->dataMode == 1 ? SectorKind::Mode1 : SectorKind::Mode2;
}

UCHAR RawTrackView::ModeByteAt(LONG p__LONG__Lba) const
{
    return (InFollowingPregap(p__LONG__Lba, nullptr, 1) ? m__Following : m__Track)->dataMode;
}

void RawTrackView::FinishRawSector(LONG p__LONG__Lba, const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode, PUCHAR p__PUCHAR__Out2448) const
{
    UCHAR l__UCHAR__Channels[SubChannelBytes];
    memset(l__UCHAR__Channels, 0, sizeof(l__UCHAR__Channels));
    if (p__PUCHAR__Read) {
        memcpy(p__PUCHAR__Out2448, p__PUCHAR__Read, RawMainChannel);
        if (p__LONG__ReadMode == 2)
            memcpy(l__UCHAR__Channels + ChannelBytes, p__PUCHAR__Read + RawMainChannel, 12);
        else if (p__LONG__ReadMode == 3)
            DeinterleaveSubChannel(p__PUCHAR__Read + RawMainChannel, l__UCHAR__Channels);
    }
    UCHAR* l__PUCHAR__Q = l__UCHAR__Channels + ChannelBytes;
    const BOOLEAN l__BOOLEAN__KeepDriveChannels = p__PUCHAR__Read && p__LONG__ReadMode == 3;
    const BOOLEAN l__BOOLEAN__Pause = InFollowingPregap(p__LONG__Lba, p__PUCHAR__Read, p__LONG__ReadMode);

    QSubChannelFrame l__Frame;
    l__Frame.lba = p__LONG__Lba;
    if (l__BOOLEAN__Pause) {
        l__Frame.control = m__UCHAR__FollowingControl;
        l__Frame.track = m__Following->trackNumber;
        l__Frame.index = 0;
        l__Frame.relative = m__Following->firstLBA - p__LONG__Lba;
    } else {
        l__Frame.control = m__UCHAR__Control;
        l__Frame.track = m__Track->trackNumber;
        l__Frame.index = 1;
        l__Frame.relative = p__LONG__Lba - m__Track->firstLBA;
        // Indices past 1 are not in the TOC: a sound Q from the drive for
        // this track gives them.
        if (p__PUCHAR__Read && p__LONG__ReadMode != 1 && QFrameIsSound(l__PUCHAR__Q) && l__PUCHAR__Q[1] == BcdOf(l__Frame.track)
            && IsBcdIndex(l__PUCHAR__Q[2]))
            l__Frame.index = static_cast<uint8_t>((l__PUCHAR__Q[2] >> 4) * 10 + (l__PUCHAR__Q[2] & 0x0F));
    }
    if (!l__BOOLEAN__KeepDriveChannels) {
        memset(l__UCHAR__Channels, 0, sizeof(l__UCHAR__Channels));
        memset(l__UCHAR__Channels, l__BOOLEAN__Pause ? 0xFF : 0x00, ChannelBytes);
    }
    // A sound frame of the catalog number (ADR 2) or an ISRC (ADR 3) from
    // the drive is kept as it is: those are on the disc nowhere else.
    const uint16_t l__Stored = static_cast<uint16_t>(ReadBigEndian(l__PUCHAR__Q + 10, 2));
    const UCHAR l__UCHAR__Adr = static_cast<UCHAR>(l__PUCHAR__Q[0] & 0x0F);
    if (l__BOOLEAN__KeepDriveChannels && (l__UCHAR__Adr == 2 || l__UCHAR__Adr == 3)
        && l__Stored == static_cast<uint16_t>(~QSubChannelCrc(l__PUCHAR__Q))) {
        InterleaveSubChannel(l__UCHAR__Channels, p__PUCHAR__Out2448 + RawMainChannel);
        return;
    }
    BuildQSubChannel(l__Frame, l__PUCHAR__Q);
    InterleaveSubChannel(l__UCHAR__Channels, p__PUCHAR__Out2448 + RawMainChannel);
}

} // namespace sorvan
