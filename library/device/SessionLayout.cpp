/*
 * Releases the per-track streams of a session and turns its layout into the flat byte sheet that
 * tells the drive what each stretch of the disc holds. The track list, the start addresses and the
 * lead-out must be set before extents or the sheet are asked for. Extents are derived, not stored:
 * a track ends where the next one begins, so moving one boundary changes the length of both
 * neighbours. The sheet is a run of 8-byte entries, and its helpers only append, so the order of
 * calls is the order of entries.
 */
#include "device/SessionLayout.h"

#include <new>

#include "core/CSorvan_Exception.h"
#include "scsi/MsfAddress.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_PieceFile.h"

namespace sorvan {

namespace {

    // The data form of the blocks the drive makes itself (lead-in, lead-out)
    // next to a track of that form.
    UCHAR GeneratedFormOf(UCHAR p__UCHAR__DataForm)
    {
        // Cooked and raw variants share a result, since the host's block size does not matter for
        // blocks the drive makes. The default takes both XA forms and any value not listed above.
        switch (p__UCHAR__DataForm) {
        case DataFormAudio:
            return 0x01;
        case DataFormMode1:
        case DataFormMode1Raw:
            return 0x14;
        default:
            return 0x24;
        }
    }

    void PutEntry(std::vector<UCHAR>& p__Sheet, UCHAR p__UCHAR__CtlAdr, UCHAR p__UCHAR__Tno, UCHAR p__UCHAR__Index,
        UCHAR p__UCHAR__DataForm, LONG p__LONG__Lba)
    {
        // The sheet carries minute, second and frame at 75 frames a second; in CD addressing LBA 0
        // is 00:02:00, so -150 is 00:00:00.
        const MsfAddress l__Msf = MsfOfLba(p__LONG__Lba);
        const UCHAR l__UCHAR__Msf[3] = { l__Msf.m__UCHAR__Minute, l__Msf.m__UCHAR__Second, l__Msf.m__UCHAR__Frame };
        p__Sheet.insert(p__Sheet.end(),
            { p__UCHAR__CtlAdr, p__UCHAR__Tno, p__UCHAR__Index, p__UCHAR__DataForm, 0, l__UCHAR__Msf[0], l__UCHAR__Msf[1],
                l__UCHAR__Msf[2] });
    }

    // Seven characters after the CTL/ADR byte, then the next seven (a catalog
    // number's last entry ends in a zero byte).
    void PutCharacters(
        std::vector<UCHAR>& p__Sheet, UCHAR p__UCHAR__CtlAdr, const std::string& p__Text, size_t p__size__From, size_t p__size__Count)
    {
        p__Sheet.push_back(p__UCHAR__CtlAdr);
        for (size_t l__Index = 0; l__Index < p__size__Count; ++l__Index) {
            // Positions past the end of the text give 0, which keeps the entry at 8 bytes: for 13
            // characters the second call covers positions 7 to 13, and 13 is the zero.
            const size_t l__At = p__size__From + l__Index;
            p__Sheet.push_back(l__At < p__Text.size() ? static_cast<UCHAR>(p__Text[l__At]) : 0);
        }
    }

} // namespace

SessionLayout::~SessionLayout()
{
    // Tracks that never got streams hold null, which delete ignores. The track type has no
    // destructor, so only tracks still in the list are released here.
    for (SessionLayoutTrack& l__Track : m__Tracks) {
        delete l__Track.m__PCSorvan_FileChain;
        delete l__Track.m__PCSorvan_PieceFile;
    }
}

// Needs at least one track in the list; with none, the subtraction would wrap around.
CSorvan_PieceFile* SessionLayout::NewTrackStream() { return NewTrackStreamAt(m__Tracks.size() - 1); }

CSorvan_PieceFile* SessionLayout::NewTrackStreamAt(size_t p__size__Track)
{
    SessionLayoutTrack& l__Track = m__Tracks[p__size__Track];
    // Stored in the track at once, so the layout's destructor still frees the chain if the second
    // allocation throws. Meant for a track without streams, because earlier pointers are
    // overwritten, not deleted.
    l__Track.m__PCSorvan_FileChain = new (std::nothrow) CSorvan_FileChain();
    if (!l__Track.m__PCSorvan_FileChain)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "SessionLayout::NewTrackStream(): m__PCSorvan_FileChain == NULL!!!");
    l__Track.m__PCSorvan_PieceFile = new (std::nothrow) CSorvan_PieceFile();
    if (!l__Track.m__PCSorvan_PieceFile)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "SessionLayout::NewTrackStream(): m__PCSorvan_PieceFile == NULL!!!");
    return l__Track.m__PCSorvan_PieceFile;
}

BOOLEAN SessionLayout::IsXA() const
{
    for (const SessionLayoutTrack& l__Track : m__Tracks)
        if (l__Track.m__UCHAR__DataForm == DataFormXA || l__Track.m__UCHAR__DataForm == DataFormXARaw)
            return TRUE;
    return FALSE;
}

LONG SessionLayout::FirstAddressOf(size_t p__size__Track) const
{
    // For track 0 the session's own start counts and the track's pre-gap field is not consulted.
    return p__size__Track == 0 ? m__LONG__FirstAddress : m__Tracks[p__size__Track].m__LONG__PregapStart;
}

LONG SessionLayout::EndOf(size_t p__size__Track) const
{
    // The end is exclusive: if the next track's pre-gap starts at 14850, this track's last sector
    // is 14849.
    return p__size__Track + 1 < m__Tracks.size() ? FirstAddressOf(p__size__Track + 1) : m__LONG__LeadOut;
}

std::vector<UCHAR> BuildLayoutCueSheet(const SessionLayout& p__Layout)
{
    std::vector<UCHAR> l__Sheet;
    // Requires a non-empty track list, as front() and back() are undefined on an empty vector.
    const SessionLayoutTrack& l__First = p__Layout.m__Tracks.front();
    const SessionLayoutTrack& l__Last = p__Layout.m__Tracks.back();
    if (p__Layout.m__Catalog.size() == 13) {
        PutCharacters(l__Sheet, 0x02, p__Layout.m__Catalog, 0, 7);
        PutCharacters(l__Sheet, 0x02, p__Layout.m__Catalog, 7, 7);
    }
    // CONTROL fills the high nibble and ADR 1 the low one, so a data track with control 4 gives
    // 0x41.
    PutEntry(l__Sheet, static_cast<UCHAR>(l__First.m__UCHAR__Control << 4 | 1), 0, 0, GeneratedFormOf(l__First.m__UCHAR__DataForm), -150);
    for (size_t l__Index = 0; l__Index < p__Layout.m__Tracks.size(); ++l__Index) {
        const SessionLayoutTrack& l__Track = p__Layout.m__Tracks[l__Index];
        const UCHAR l__UCHAR__Tno = static_cast<UCHAR>(p__Layout.m__UCHAR__FirstTrackNumber + l__Index);
        const UCHAR l__UCHAR__CtlAdr = static_cast<UCHAR>(l__Track.m__UCHAR__Control << 4 | 1);
        // An ISRC of any other length is left out. Each half is 2 header bytes plus 6 characters,
        // again 8 bytes.
        if (l__Track.m__Isrc.size() == 12) {
            const UCHAR l__UCHAR__IsrcAdr = static_cast<UCHAR>(l__Track.m__UCHAR__Control << 4 | 3);
            l__Sheet.insert(l__Sheet.end(), { l__UCHAR__IsrcAdr, l__UCHAR__Tno });
            for (size_t l__Char = 0; l__Char < 6; ++l__Char)
                l__Sheet.push_back(static_cast<UCHAR>(l__Track.m__Isrc[l__Char]));
            l__Sheet.insert(l__Sheet.end(), { l__UCHAR__IsrcAdr, l__UCHAR__Tno });
            for (size_t l__Char = 6; l__Char < 12; ++l__Char)
                l__Sheet.push_back(static_cast<UCHAR>(l__Track.m__Isrc[l__Char]));
        }
        const LONG l__LONG__First = p__Layout.FirstAddressOf(l__Index);
        // A first track starting at 0 in a session from -150 gets an INDEX 00 entry at -150; a
        // later track whose pre-gap equals its start gets none.
        if (l__LONG__First < l__Track.m__LONG__Start)
            PutEntry(l__Sheet, l__UCHAR__CtlAdr, l__UCHAR__Tno, 0, l__Track.m__UCHAR__DataForm, l__LONG__First);
        PutEntry(l__Sheet, l__UCHAR__CtlAdr, l__UCHAR__Tno, 1, l__Track.m__UCHAR__DataForm, l__Track.m__LONG__Start);
        // Numbers 0 and 1 are taken, so element 0 becomes index 2.
        for (size_t l__Further = 0; l__Further < l__Track.m__Indices.size(); ++l__Further)
            PutEntry(l__Sheet, l__UCHAR__CtlAdr, l__UCHAR__Tno, static_cast<UCHAR>(l__Further + 2), l__Track.m__UCHAR__DataForm,
                l__Track.m__Indices[l__Further]);
    }
    // 0xAA is the track number reserved for the lead-out, which follows the last track's control
    // and form as the lead-in follows the first's.
    PutEntry(l__Sheet, static_cast<UCHAR>(l__Last.m__UCHAR__Control << 4 | 1), 0xAA, 1, GeneratedFormOf(l__Last.m__UCHAR__DataForm),
        p__Layout.m__LONG__LeadOut);
    return l__Sheet;
}

} // namespace sorvan
