/*
 * Turns album and track texts into CD-TEXT packs, reads a text back out of packs, and spreads
 * packs over lead-in sectors. A pack has a four-byte header (type, track, sequence number,
 * position), 12 bytes of payload and a two-byte CRC. BuildCdTextPacks checks the entries, writes
 * the text packs and closes with three size packs; CdTextLeadInSector repeats a finished list as
 * 6-bit symbols. CdTextOf goes the other way and skips packs whose CRC does not match.
 */
#include "recording/CdTextPacks.h"

#include <cstring>

#include "core/CSorvan_Exception.h"

namespace sorvan {

namespace {

    constexpr UCHAR PackTypes[] = { 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x8E };
    constexpr UCHAR SizeInformationType = 0x8F;
    constexpr ULONG PayloadInUCHARs = 12;
    constexpr UCHAR EnglishLanguageCode = 0x09;

    // Has to run last on a pack: changing its first 16 bytes afterwards would make CdTextOf skip
    // it.
    void SealPack(PUCHAR p__PUCHAR__Pack)
    {
        const USHORT l__USHORT__Crc = CdTextPackCrc(p__PUCHAR__Pack);
        p__PUCHAR__Pack[16] = static_cast<UCHAR>(l__USHORT__Crc >> 8);
        p__PUCHAR__Pack[17] = static_cast<UCHAR>(l__USHORT__Crc);
    }

} // namespace

// A bitwise CRC-16 with polynomial 0x1021, starting at 0, over the 4 header and 12 payload bytes;
// the stored CRC in bytes 16 and 17 stays out of it.
USHORT CdTextPackCrc(const UCHAR* p__PUCHAR__Pack)
{
    USHORT l__USHORT__Crc = 0;
    for (ULONG l__ULONG__At = 0; l__ULONG__At < 16; ++l__ULONG__At) {
        l__USHORT__Crc = static_cast<USHORT>(l__USHORT__Crc ^ (static_cast<USHORT>(p__PUCHAR__Pack[l__ULONG__At]) << 8));
        for (int l__int__Bit = 0; l__int__Bit < 8; ++l__int__Bit)
            l__USHORT__Crc = static_cast<USHORT>((l__USHORT__Crc & 0x8000) ? (l__USHORT__Crc << 1) ^ 0x1021 : (l__USHORT__Crc << 1));
    }
    // The inversion gives 16 zero bytes the CRC FFFFh, so a pack of 18 zero bytes does not pass as
    // valid.
    return static_cast<USHORT>(~l__USHORT__Crc);
}

BOOLEAN IsCdTextPackType(UCHAR p__UCHAR__Type)
{
    for (UCHAR l__UCHAR__Type : PackTypes)
        if (l__UCHAR__Type == p__UCHAR__Type)
            return TRUE;
    return FALSE;
}

// Returns the number of packs written, 0 without entries. Every entry is checked before the first
// pack is written, so a bad entry leaves the output untouched, while running out of packs throws
// with part of it filled.
LONG BuildCdTextPacks(
    const CD_TEXT_ENTRY* p__Entries, LONG p__LONG__Count, LONG p__LONG__LastTrack, PUCHAR p__PUCHAR__Packs, PCSTR p__PCSTR__Caller)
{
    if (p__LONG__Count <= 0)
        return 0;
    if (!p__Entries)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): cdText == NULL!!!", p__PCSTR__Caller);
    // Which entry holds each kind and track, checked first.
    const CD_TEXT_ENTRY* l__Found[sizeof(PackTypes)][SORVAN_MAX_SESSION_TRACKS] = {};
    // Track 0 stands for the album. The second index of l__Found is the track number itself, so
    // p__LONG__LastTrack has to be below SORVAN_MAX_SESSION_TRACKS.
    for (LONG l__LONG__Entry = 0; l__LONG__Entry < p__LONG__Count; ++l__LONG__Entry) {
        const CD_TEXT_ENTRY& l__Entry = p__Entries[l__LONG__Entry];
        size_t l__Kind = 0;
        while (l__Kind < sizeof(PackTypes) && PackTypes[l__Kind] != l__Entry.packType)
            ++l__Kind;
        if (l__Kind == sizeof(PackTypes))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): CD-TEXT entry %ld has the pack type %02Xh, which is not a text!!!",
                p__PCSTR__Caller, l__LONG__Entry + 1, static_cast<ULONG>(l__Entry.packType));
        if (l__Entry.track > p__LONG__LastTrack)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): CD-TEXT entry %ld is for track %ld of %ld!!!", p__PCSTR__Caller,
                l__LONG__Entry + 1, static_cast<LONG>(l__Entry.track), p__LONG__LastTrack);
        if (strnlen(l__Entry.text, sizeof(l__Entry.text)) == sizeof(l__Entry.text))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): the text of CD-TEXT entry %ld has no terminator within %ld bytes!!!",
                p__PCSTR__Caller, l__LONG__Entry + 1, static_cast<LONG>(sizeof(l__Entry.text)));
        if (l__Found[l__Kind][l__Entry.track])
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): CD-TEXT entry %ld repeats pack type %02Xh of track %ld!!!",
                p__PCSTR__Caller, l__LONG__Entry + 1, static_cast<ULONG>(l__Entry.packType), static_cast<LONG>(l__Entry.track));
        l__Found[l__Kind][l__Entry.track] = &l__Entry;
    }

    LONG l__LONG__Packs = 0;
    ULONG l__ULONG__PerType[16] = {};
    auto l__NewPack = [&](UCHAR p__UCHAR__Type, UCHAR p__UCHAR__Track, UCHAR p__UCHAR__Position) -> PUCHAR {
        // Three more follow: the size packs.
        if (l__LONG__Packs + 3 >= CdTextMaximumPacks)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): the CD-TEXT needs more than the %ld packs of one block!!!",
                p__PCSTR__Caller, CdTextMaximumPacks);
        PUCHAR l__PUCHAR__Pack = p__PUCHAR__Packs + static_cast<size_t>(l__LONG__Packs) * CdTextPackSizeInUCHARs;
        memset(l__PUCHAR__Pack, 0, CdTextPackSizeInUCHARs);
        l__PUCHAR__Pack[0] = p__UCHAR__Type;
        l__PUCHAR__Pack[1] = p__UCHAR__Track;
        l__PUCHAR__Pack[2] = static_cast<UCHAR>(l__LONG__Packs);
        l__PUCHAR__Pack[3] = p__UCHAR__Position;
        ++l__LONG__Packs;
        ++l__ULONG__PerType[p__UCHAR__Type & 0x0F];
        return l__PUCHAR__Pack;
    };

    for (size_t l__Kind = 0; l__Kind < sizeof(PackTypes); ++l__Kind) {
        BOOLEAN l__BOOLEAN__Any = FALSE;
        for (LONG l__LONG__Track = 0; l__LONG__Track <= p__LONG__LastTrack; ++l__LONG__Track)
            l__BOOLEAN__Any = l__BOOLEAN__Any || l__Found[l__Kind][l__LONG__Track];
        if (!l__BOOLEAN__Any)
            continue;
        // The texts of the album and of every track one after the other,
        // each with its terminator (an absent one is empty), cut into
        // 12-byte payloads. A pack names the track whose text its first
        // byte belongs to and how many characters of it came before (at
        // most 15).
        PUCHAR l__PUCHAR__Pack = nullptr;
        // Starting full makes the first byte open a pack, with none before it to seal. With album
        // "Hello" and track 1 "Morning Sun", the first pack names track 0 and holds "Hello", a NUL
        // and "Mornin"; the second names track 1 at position 6 and holds "g Sun", a NUL and six
        // zeros left by memset.
        ULONG l__ULONG__Filled = PayloadInUCHARs;
        for (LONG l__LONG__Track = 0; l__LONG__Track <= p__LONG__LastTrack; ++l__LONG__Track) {
            const CD_TEXT_ENTRY* l__Entry = l__Found[l__Kind][l__LONG__Track];
            const char* l__PCSTR__Text = l__Entry ? l__Entry->text : "";
            const size_t l__Length = strlen(l__PCSTR__Text) + 1;
            for (size_t l__At = 0; l__At < l__Length; ++l__At) {
                if (l__ULONG__Filled == PayloadInUCHARs) {
                    if (l__PUCHAR__Pack)
                        SealPack(l__PUCHAR__Pack);
                    l__PUCHAR__Pack
                        = l__NewPack(PackTypes[l__Kind], static_cast<UCHAR>(l__LONG__Track), static_cast<UCHAR>(l__At > 15 ? 15 : l__At));
                    l__ULONG__Filled = 0;
                }
                l__PUCHAR__Pack[4 + l__ULONG__Filled++] = static_cast<UCHAR>(l__PCSTR__Text[l__At]);
            }
        }
        // Seals the last pack, whose unfilled bytes stay 0. There is one, since even an empty text
        // adds its terminator.
        SealPack(l__PUCHAR__Pack);
    }

    // The size information: character code, first and last track, copy
    // protection, packs of each type, last sequence number of each block,
    // language of each block.
    UCHAR l__UCHAR__Size[36] = {};
    l__UCHAR__Size[0] = 0x00; // ISO 8859-1
    l__UCHAR__Size[1] = 1;
    l__UCHAR__Size[2] = static_cast<UCHAR>(p__LONG__LastTrack);
    // Set ahead of the three size packs because the table they carry has to count them too.
    l__ULONG__PerType[SizeInformationType & 0x0F] = 3;
    for (int l__int__Type = 0; l__int__Type < 16; ++l__int__Type)
        l__UCHAR__Size[4 + l__int__Type] = static_cast<UCHAR>(l__ULONG__PerType[l__int__Type]);
    // The size packs are still to come: after 5 text packs, numbered 0 to 4, they get 5, 6 and 7,
    // and 7 is 5 + 2.
    l__UCHAR__Size[20] = static_cast<UCHAR>(l__LONG__Packs + 2);
    l__UCHAR__Size[28] = EnglishLanguageCode;
    for (UCHAR l__UCHAR__Part = 0; l__UCHAR__Part < 3; ++l__UCHAR__Part) {
        PUCHAR l__PUCHAR__Pack = l__NewPack(SizeInformationType, l__UCHAR__Part, 0);
        // l__NewPack has counted this pack again; the 3 set above already includes it.
        --l__ULONG__PerType[SizeInformationType & 0x0F];
        memcpy(l__PUCHAR__Pack + 4, l__UCHAR__Size + l__UCHAR__Part * PayloadInUCHARs, PayloadInUCHARs);
        SealPack(l__PUCHAR__Pack);
    }
    return l__LONG__Packs;
}

// Returns the full length of the text without its terminator, even when the buffer cuts it short,
// and 0 when it is empty or not found. With 6 bytes for "Morning Sun" the buffer gets "Morni" and
// a NUL, and the result is 11. A length of 0 measures without touching the buffer.
LONG CdTextOf(const UCHAR* p__PUCHAR__Packs, LONG p__LONG__Packs, UCHAR p__UCHAR__Type, UCHAR p__UCHAR__Track, PCHAR p__PCHAR__Text,
    LONG p__LONG__Length)
{
    // The packs of the type, in order, give one stream of texts: the
    // album's, then each track's, each ending in a NUL. A pack's track
    // number is that of the text its first byte belongs to.
    LONG l__LONG__Found = 0;
    BOOLEAN l__BOOLEAN__Done = FALSE;
    if (p__LONG__Length > 0)
        p__PCHAR__Text[0] = '\0';
    for (LONG l__LONG__Pack = 0; l__LONG__Pack < p__LONG__Packs && !l__BOOLEAN__Done; ++l__LONG__Pack) {
        const UCHAR* l__PUCHAR__Pack = p__PUCHAR__Packs + static_cast<size_t>(l__LONG__Pack) * CdTextPackSizeInUCHARs;
        // Bits 4 to 6 of the position byte are the block number, so only the first block is read;
        // BuildCdTextPacks keeps to it by limiting the position to 15.
        if (l__PUCHAR__Pack[0] != p__UCHAR__Type || ((l__PUCHAR__Pack[3] >> 4) & 0x07) != 0)
            continue;
        const USHORT l__USHORT__Crc = CdTextPackCrc(l__PUCHAR__Pack);
        // A damaged pack is dropped, which can leave a gap in the text; the next one sets the
        // track again from its own header.
        if (l__PUCHAR__Pack[16] != static_cast<UCHAR>(l__USHORT__Crc >> 8) || l__PUCHAR__Pack[17] != static_cast<UCHAR>(l__USHORT__Crc))
            continue;
        LONG l__LONG__Track = l__PUCHAR__Pack[1] & 0x7F;
        for (ULONG l__ULONG__At = 0; l__ULONG__At < PayloadInUCHARs && l__LONG__Track <= p__UCHAR__Track; ++l__ULONG__At) {
            const UCHAR l__UCHAR__Byte = l__PUCHAR__Pack[4 + l__ULONG__At];
            if (l__UCHAR__Byte == 0) {
                if (l__LONG__Track == p__UCHAR__Track) {
                    l__BOOLEAN__Done = TRUE;
                    break;
                }
                // The NUL of an earlier track moves on to the next text in the same pack, so a
                // text that begins mid-pack is found too.
                ++l__LONG__Track;
                continue;
            }
            if (l__LONG__Track == p__UCHAR__Track) {
                if (l__LONG__Found + 1 < p__LONG__Length)
                    p__PCHAR__Text[l__LONG__Found] = static_cast<CHAR>(l__UCHAR__Byte);
                ++l__LONG__Found;
            }
        }
    }
    if (p__LONG__Length > 0)
        p__PCHAR__Text[l__LONG__Found < p__LONG__Length ? l__LONG__Found : p__LONG__Length - 1] = '\0';
    return l__LONG__Found;
}

// Four packs fill 96 bytes, and the list starts over at its end: with 10 packs, sector 2 carries
// packs 8, 9, 0 and 1. p__LONG__Packs is the divisor and must not be 0, which BuildCdTextPacks
// returns without entries.
void CdTextLeadInSector(const UCHAR* p__PUCHAR__Packs, LONG p__LONG__Packs, LONG p__LONG__Sector, PUCHAR p__PUCHAR__Out)
{
    for (LONG l__LONG__Quarter = 0; l__LONG__Quarter < 4; ++l__LONG__Quarter) {
        const LONG l__LONG__Pack = static_cast<LONG>((static_cast<LONGLONG>(p__LONG__Sector) * 4 + l__LONG__Quarter) % p__LONG__Packs);
        const UCHAR* l__PUCHAR__Pack = p__PUCHAR__Packs + static_cast<size_t>(l__LONG__Pack) * CdTextPackSizeInUCHARs;
        PUCHAR l__PUCHAR__Symbols = p__PUCHAR__Out + l__LONG__Quarter * 24;
        // Three bytes give four symbols.
        for (int l__int__Group = 0; l__int__Group < 6; ++l__int__Group) {
            // Each symbol holds six bits, high bits first: 8Fh 01h 07h becomes 23h 30h 04h 07h.
            const UCHAR* l__PUCHAR__In = l__PUCHAR__Pack + l__int__Group * 3;
            l__PUCHAR__Symbols[l__int__Group * 4 + 0] = static_cast<UCHAR>(l__PUCHAR__In[0] >> 2);
            l__PUCHAR__Symbols[l__int__Group * 4 + 1] = static_cast<UCHAR>(((l__PUCHAR__In[0] & 0x03) << 4) | (l__PUCHAR__In[1] >> 4));
            l__PUCHAR__Symbols[l__int__Group * 4 + 2] = static_cast<UCHAR>(((l__PUCHAR__In[1] & 0x0F) << 2) | (l__PUCHAR__In[2] >> 6));
            l__PUCHAR__Symbols[l__int__Group * 4 + 3] = static_cast<UCHAR>(l__PUCHAR__In[2] & 0x3F);
        }
    }
}

} // namespace sorvan
