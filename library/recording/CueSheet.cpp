#include "recording/CueSheet.h"

#include <climits>
#include <cstring>

#include "scsi/MsfAddress.h"
#include "scsi/UserBlockSize.h"

namespace sorvan {

namespace {

    constexpr LONG LastLbaBelow90Minutes = 404849;

    // The MSF of an address computed in 64 bits: beyond 32 bits it is as
    // unrepresentable as any other address outside the disc.
    void PutAddress(CueSheetEntry& p__Entry, LONGLONG p__LONGLONG__Lba)
    {
        const LONG l__LONG__Lba = p__LONGLONG__Lba < INT_MIN || p__LONGLONG__Lba > INT_MAX ? INT_MAX : static_cast<LONG>(p__LONGLONG__Lba);
        LbaToMsf(l__LONG__Lba, &p__Entry.m__UCHAR__Minute, &p__Entry.m__UCHAR__Second, &p__Entry.m__UCHAR__Frame);
    }

} // namespace

SessionTrackFormat FormatOfSessionTrack(const SESSION_AT_ONCE_TRACK& p__Record, BOOLEAN p__BOOLEAN__IsXA)
{
    if (p__Record.isAudio == 1)
        return { 2352, CtlAdrAudio, 0x00, 0x01 };
    if (p__Record.isXA == 1 || p__BOOLEAN__IsXA == 1)
        return { 2336, CtlAdrData, 0x20, 0x24 };
    return { UserBlockSize, CtlAdrData, 0x10, 0x14 };
}

BOOLEAN LbaToMsf(LONG p__LONG__Lba, PUCHAR p__PUCHAR__Minute, PUCHAR p__PUCHAR__Second, PUCHAR p__PUCHAR__Frame)
{
    const MsfAddress l__Msf = MsfOfLba(p__LONG__Lba);
    *p__PUCHAR__Minute = l__Msf.m__UCHAR__Minute;
    *p__PUCHAR__Second = l__Msf.m__UCHAR__Second;
    *p__PUCHAR__Frame = l__Msf.m__UCHAR__Frame;
    return p__LONG__Lba <= LastLbaBelow90Minutes;
}

LONG BuildCueSheet(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, PUCHAR p__PUCHAR__Buffer, BOOLEAN p__BOOLEAN__IsXA,
    const LONG* p__PLONG__Pregaps, BOOLEAN p__BOOLEAN__CdTextInLeadIn)
{
    const LONG l__LONG__Tracks = p__TrackList->trackCount;
    CueSheetEntry l__Entries[CueSheetBufferLength / sizeof(CueSheetEntry)];
    memset(l__Entries, 0, sizeof(l__Entries));
    LONG l__LONG__Count = 0;

    const SessionTrackFormat l__First = FormatOfSessionTrack(p__TrackList->tracks[0], p__BOOLEAN__IsXA);
    CueSheetEntry& l__LeadIn = l__Entries[l__LONG__Count++];
    l__LeadIn.m__UCHAR__CtlAdr = l__First.m__UCHAR__CtlAdr;
    l__LeadIn.m__UCHAR__Tno = 0;
    l__LeadIn.m__UCHAR__Index = 0;
    l__LeadIn.m__UCHAR__DataForm
        = static_cast<UCHAR>(l__First.m__UCHAR__LeadDataForm | (p__BOOLEAN__CdTextInLeadIn ? LeadInRwFromHost : 0));

    LONGLONG l__LONGLONG__Address = -150;
    for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track) {
        const SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
        const SessionTrackFormat l__Format = FormatOfSessionTrack(l__Record, p__BOOLEAN__IsXA);
        const LONG l__LONG__Pregap = p__PLONG__Pregaps ? p__PLONG__Pregaps[l__LONG__Track] : 150 + l__Record.extraPreGap;
        const LONGLONG l__LONGLONG__Index1 = l__LONGLONG__Address + l__LONG__Pregap;
        for (UCHAR l__UCHAR__Index = l__LONG__Pregap == 0 ? 1 : 0; l__UCHAR__Index <= 1; ++l__UCHAR__Index) {
            CueSheetEntry& l__Entry = l__Entries[l__LONG__Count++];
            l__Entry.m__UCHAR__CtlAdr = l__Format.m__UCHAR__CtlAdr;
            l__Entry.m__UCHAR__Tno = static_cast<UCHAR>(l__LONG__Track + 1);
            l__Entry.m__UCHAR__Index = l__UCHAR__Index;
            l__Entry.m__UCHAR__DataForm = l__Format.m__UCHAR__DataForm;
            PutAddress(l__Entry, l__UCHAR__Index == 0 ? l__LONGLONG__Address : l__LONGLONG__Index1);
        }
        l__LONGLONG__Address = l__LONGLONG__Index1 + l__Record.lengthInSectors + l__Record.postGap;
    }

    const SessionTrackFormat l__Last = FormatOfSessionTrack(p__TrackList->tracks[l__LONG__Tracks - 1], p__BOOLEAN__IsXA);
    CueSheetEntry& l__LeadOut = l__Entries[l__LONG__Count];
    l__LeadOut.m__UCHAR__CtlAdr = l__Entries[l__LONG__Count - 1].m__UCHAR__CtlAdr;
    l__LeadOut.m__UCHAR__Tno = 0xAA;
    l__LeadOut.m__UCHAR__Index = 1;
    l__LeadOut.m__UCHAR__DataForm = l__Last.m__UCHAR__LeadDataForm;
    PutAddress(l__LeadOut, l__LONGLONG__Address);
    ++l__LONG__Count;

    memcpy(p__PUCHAR__Buffer, l__Entries, static_cast<size_t>(l__LONG__Count) * sizeof(CueSheetEntry));
    return l__LONG__Count * static_cast<LONG>(sizeof(CueSheetEntry));
}

} // namespace sorvan
