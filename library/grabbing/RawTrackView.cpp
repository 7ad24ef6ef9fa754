#include "grabbing/RawTrackView.h"

#include <cstring>

#include "core/ByteOrderFields.h"
#include "grabbing/GrabbingSupport.h"
#include "grabbing/SubChannel.h"

namespace sorvan {

namespace {
    bool IsBcdIndex(UCHAR p__UCHAR__Value) { return (p__UCHAR__Value >> 4) <= 9 && (p__UCHAR__Value & 0x0F) <= 9 && p__UCHAR__Value != 0; }
} // namespace

void TakeDriveSubChannel(const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode, DriveSubChannel* p__Sub)
{
    p__Sub->m__LONG__ReadMode = p__LONG__ReadMode;
    p__Sub->m__BOOLEAN__QCrcSound = FALSE;
    const UCHAR* l__PUCHAR__Sub = p__PUCHAR__Read + RawMainChannel;
    if (p__LONG__ReadMode == 3)
        QChannelOfRaw(l__PUCHAR__Sub, p__Sub->m__UCHAR__Q);
    else if (p__LONG__ReadMode == 2)
        memcpy(p__Sub->m__UCHAR__Q, l__PUCHAR__Sub, ChannelBytes);
    else {
        memset(p__Sub->m__UCHAR__Q, 0, ChannelBytes);
        return;
    }
    const UCHAR* l__PUCHAR__Q = p__Sub->Q();
    p__Sub->m__BOOLEAN__QCrcSound
        = static_cast<uint16_t>(ReadBigEndian(l__PUCHAR__Q + 10, 2)) == static_cast<uint16_t>(~QSubChannelCrc(l__PUCHAR__Q));
}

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

BOOLEAN RawTrackView::InFollowingPregap(LONG p__LONG__Lba, const DriveSubChannel* p__Sub) const
{
    if (!m__Following || p__LONG__Lba <= m__Track->firstLBA)
        return FALSE;
    if (p__Sub && p__Sub->HasSoundPositionQ()) {
        const UCHAR l__UCHAR__Track = p__Sub->Q()[1];
        if (l__UCHAR__Track == BcdOf(m__Following->trackNumber))
            return TRUE;
        if (l__UCHAR__Track == BcdOf(m__Track->trackNumber))
            return FALSE;
    }
    if (p__LONG__Lba >= m__LONG__KnownPregapStart)
        return TRUE;
    if (p__LONG__Lba <= m__LONG__KnownOwnEnd)
        return FALSE;
    return p__LONG__Lba >= m__Following->firstLBA - NearEndSectors && !(m__Track->isAudio && m__Following->isAudio);
}

void RawTrackView::Learn(LONG p__LONG__Lba, const DriveSubChannel& p__Sub)
{
    if (!m__Following || !p__Sub.HasSoundPositionQ())
        return;
    const UCHAR l__UCHAR__Track = p__Sub.Q()[1];
    if (l__UCHAR__Track == BcdOf(m__Following->trackNumber) && p__LONG__Lba < m__LONG__KnownPregapStart)
        m__LONG__KnownPregapStart = p__LONG__Lba;
    else if (l__UCHAR__Track == BcdOf(m__Track->trackNumber) && p__LONG__Lba > m__LONG__KnownOwnEnd)
        m__LONG__KnownOwnEnd = p__LONG__Lba;
}

SectorKind RawTrackView::KindAt(LONG p__LONG__Lba, const DriveSubChannel* p__Sub) const
{
    const TOC_TRACK_ENTRY* l__Entry = InFollowingPregap(p__LONG__Lba, p__Sub) ? m__Following : m__Track;
    if (l__Entry->isAudio)
        return SectorKind::Audio;
    return l__Entry->dataMode == 1 ? SectorKind::Mode1 : SectorKind::Mode2;
}

UCHAR RawTrackView::ModeByteAt(LONG p__LONG__Lba) const
{
    return (InFollowingPregap(p__LONG__Lba, nullptr) ? m__Following : m__Track)->dataMode;
}

void RawTrackView::FinishRawSector(LONG p__LONG__Lba, const DriveSubChannel* p__Sub, PUCHAR p__PUCHAR__Sector2448) const
{
    const BOOLEAN l__BOOLEAN__KeepDriveChannels = p__Sub && p__Sub->m__LONG__ReadMode == 3;
    const BOOLEAN l__BOOLEAN__Pause = InFollowingPregap(p__LONG__Lba, p__Sub);
    PUCHAR l__PUCHAR__Raw = p__PUCHAR__Sector2448 + RawMainChannel;
    // A sound frame of the catalog number (ADR 2) or an ISRC (ADR 3) from
    // the drive is kept as it is, with the drive's other channels: those are
    // on the disc nowhere else.
    if (l__BOOLEAN__KeepDriveChannels && p__Sub->m__BOOLEAN__QCrcSound) {
        const UCHAR l__UCHAR__Adr = static_cast<UCHAR>(p__Sub->Q()[0] & 0x0F);
        if (l__UCHAR__Adr == 2 || l__UCHAR__Adr == 3)
            return;
    }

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
        if (p__Sub && p__Sub->HasSoundPositionQ()) {
            const UCHAR* l__PUCHAR__DriveQ = p__Sub->Q();
            if (l__PUCHAR__DriveQ[1] == BcdOf(l__Frame.track) && IsBcdIndex(l__PUCHAR__DriveQ[2]))
                l__Frame.index = static_cast<uint8_t>((l__PUCHAR__DriveQ[2] >> 4) * 10 + (l__PUCHAR__DriveQ[2] & 0x0F));
        }
    }
    UCHAR l__UCHAR__Q[ChannelBytes];
    BuildQSubChannel(l__Frame, l__UCHAR__Q);
    // Read mode 3 keeps the drive's P and R-W; otherwise P is set through a
    // pause and R-W are zero.
    if (l__BOOLEAN__KeepDriveChannels)
        PutQChannelIntoRaw(l__UCHAR__Q, l__PUCHAR__Raw);
    else
        MakeRawOfPAndQ(l__BOOLEAN__Pause, l__UCHAR__Q, l__PUCHAR__Raw);
}

} // namespace sorvan
