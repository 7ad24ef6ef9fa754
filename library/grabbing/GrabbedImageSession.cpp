/*
 * Turns a grabbed disc image, a media descriptor file with its data files, into streams from which
 * the disc can be copied. LayOutGrabbedCd handles one CD session: it checks the descriptor's
 * tracks against each other and against the data files, reads the Q sub-channel of the sectors for
 * pre-gaps, indexes, catalogue number and ISRCs, and then builds a stream for each track.
 * OpenGrabbedDvd joins the parts of a DVD into a single stream. Each of the two refuses the other
 * medium, so GrabbedImageIsDvd can be asked first. Descriptor loads the file for them, and its
 * Fail reports bad input by throwing.
 */
#include "grabbing/GrabbedImageSession.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "grabbing/MediaDescriptorRecords.h"
#include "grabbing/SubChannel.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_PieceFile.h"

namespace sorvan {

namespace {

    // 64 MiB, or 67108864 bytes. The descriptor is read into memory whole, so this bounds the
    // allocation.
    constexpr ULONGLONG LargestDescriptor = 64ULL << 20;
    // Minute 99, second 59, frame 74 is sector 449999 counted from time zero, and address 0 lies
    // 150 sectors after time zero, hence 449849.
    constexpr LONG LastCdLba = 449849;
    constexpr ULONG DvdBlockInFile = 2048;
    // Between two sessions: the lead-out of the one before (90 seconds
    // after the first session, 30 after a later one), the lead-in of the
    // next and its first track's pre-gap, as every recorder writes them.
    constexpr LONG FirstLeadOutBlocks = 6750;
    constexpr LONG LaterLeadOutBlocks = 2250;
    constexpr LONG LeadInBlocks = 4500;
    constexpr LONG SessionPregapBlocks = 150;

    // The descriptor's bytes with bounds-checked reads of its little-endian
    // fields and names.
    class Descriptor {
    public:
        // Loads the whole file and closes it, so later reads work on memory alone. Once the
        // constructor returns, the bytes hold at least a full header with the right signature,
        // which is why Header cannot run past the end.
        Descriptor(PCSTR p__PCSTR__Path, PCSTR p__PCSTR__Caller)
            : m__Path(p__PCSTR__Path ? p__PCSTR__Path : "")
            , m__PCSTR__Caller(p__PCSTR__Caller)
        {
            std::error_code l__Error;
            const ULONGLONG l__ULONGLONG__Size = std::filesystem::file_size(m__Path, l__Error);
            std::FILE* l__File = l__Error ? nullptr : std::fopen(m__Path.c_str(), "rb");
            if (!l__File)
                Fail("cannot be opened (%s)", l__Error ? l__Error.message().c_str() : strerror(errno));
            if (l__ULONGLONG__Size > LargestDescriptor) {
                // Closed by hand before Fail, because Fail throws and nothing else would close a
                // plain FILE pointer.
                std::fclose(l__File);
                Fail("is larger than any media descriptor");
            }
            m__Bytes.resize(static_cast<size_t>(l__ULONGLONG__Size));
            const size_t l__Got = std::fread(m__Bytes.data(), 1, m__Bytes.size(), l__File);
            std::fclose(l__File);
            if (l__Got != m__Bytes.size())
                Fail("cannot be read");
            if (m__Bytes.size() < sizeof(MEDIA_DESCRIPTOR) || memcmp(m__Bytes.data(), MediaDescriptorSignature, 16) != 0)
                Fail("is not a media descriptor file (no MEDIA DESCRIPTOR signature)");
            m__Folder = std::filesystem::path(m__Path).parent_path();
        }

        // Throws, so code after a call may rely on the tested condition. The caller's text becomes
        // part of a larger format string, after the function name and the path, so its conversions
        // must match the arguments in number and type.
        template <typename... Args> [[noreturn]] void Fail(const char* p__PCSTR__Format, const Args&... p__Args) const
        {
            const std::string l__Format = std::string("%s(): '%s' ") + p__PCSTR__Format + "!!!";
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, l__Format.c_str(), m__PCSTR__Caller, m__Path.c_str(), p__Args...);
        }

        // The count is compared with what remains after the offset instead of being added to it,
        // so huge values from the file cannot wrap round. With 100 bytes, an offset of 90 and a
        // count of 20, the 20 exceeds the 10 left and the answer is false.
        bool Has(ULONGLONG p__At, ULONGLONG p__Count) const { return p__At <= m__Bytes.size() && p__Count <= m__Bytes.size() - p__At; }

        template <typename Record> Record At(ULONGLONG p__At, PCSTR p__PCSTR__What) const
        {
            if (!Has(p__At, sizeof(Record)))
                Fail("is damaged: %s lies outside the file", p__PCSTR__What);
            // Copied out because an offset taken from the file need not be aligned for the record.
            Record l__Record;
            memcpy(&l__Record, m__Bytes.data() + p__At, sizeof(Record));
            return l__Record;
        }

        // A data file's name: plain, beside the descriptor.
        std::string DataFile(ULONG p__ULONG__NameOffset) const
        {
            // At least one byte must be there before the name is measured; this also keeps the
            // subtraction below from going negative.
            if (!Has(p__ULONG__NameOffset, 1))
                Fail("is damaged: a data file name lies outside the file");
            const char* l__Start = reinterpret_cast<const char*>(m__Bytes.data() + p__ULONG__NameOffset);
            const size_t l__Length = strnlen(l__Start, m__Bytes.size() - p__ULONG__NameOffset);
            const std::string l__Name(l__Start, l__Length);
            // A length equal to all the remaining bytes means that no terminating zero was found.
            // A slash or a dot name would point at something other than a file directly in the
            // descriptor's folder.
            if (l__Name.empty() || l__Length == m__Bytes.size() - p__ULONG__NameOffset || l__Name.find('/') != std::string::npos
                || l__Name == "." || l__Name == "..")
                Fail("names a data file that is not a plain name beside it");
            return (m__Folder / l__Name).string();
        }

        const MEDIA_DESCRIPTOR Header() const { return At<MEDIA_DESCRIPTOR>(0, "the header"); }
        const std::string& Path() const { return m__Path; }

    private:
        std::string m__Path;
        PCSTR m__PCSTR__Caller;
        std::vector<UCHAR> m__Bytes;
        std::filesystem::path m__Folder;
    };

    // Gives the size of a data file in bytes. One that is missing or cannot be examined ends the
    // operation here, with the system's reason in the message.
    ULONGLONG SizeOf(const Descriptor& p__Descriptor, const std::string& p__Path)
    {
        std::error_code l__Error;
        const ULONGLONG l__ULONGLONG__Size = std::filesystem::file_size(p__Path, l__Error);
        if (l__Error)
            p__Descriptor.Fail("names the data file '%s', which cannot be opened (%s)", p__Path.c_str(), l__Error.message().c_str());
        return l__ULONGLONG__Size;
    }

    // One track as the descriptor gives it: the first address and the length count sectors, while
    // the offset counts bytes to the track's first sector within m__File. Tracks may share a file,
    // each with its own offset.
    struct ImageTrack {
        UCHAR m__UCHAR__Number = 0;
        UCHAR m__UCHAR__Mode = 0;
        UCHAR m__UCHAR__Control = 0;
        LONG m__LONG__First = 0;
        LONG m__LONG__Length = 0;
        ULONGLONG m__ULONGLONG__Offset = 0;
        ULONG m__ULONG__SectorSize = RawSectorInFile;
        std::string m__File;
    };

    // The 6-bit character code of an ISRC's first five characters.
    char IsrcCharacter(UCHAR p__UCHAR__Code)
    {
        if (p__UCHAR__Code <= 9)
            return static_cast<char>('0' + p__UCHAR__Code);
        // The letters run without a gap: 0x11 gives A, 0x12 gives B and 0x2A, 25 further on, gives
        // Z.
        if (p__UCHAR__Code >= 0x11 && p__UCHAR__Code <= 0x2A)
            return static_cast<char>('A' + p__UCHAR__Code - 0x11);
        // The zero ends the finished string early, which is how the length test on the ISRC
        // notices a bad code.
        return 0;
    }

    // Collects the Q channel from raw sub-channel bytes, each of which holds one Q bit in bit 6,
    // highest bit first. Byte 10 lands in the second Q byte at 0x20, since 10 / 8 is 1 and 0x80 >>
    // 2 is 0x20. The result is TRUE only when the checksum agrees, but the twelve bytes are filled
    // in either way.
    BOOLEAN QOfRaw(const UCHAR* p__PUCHAR__Sub96, UCHAR* p__PUCHAR__Q12)
    {
        memset(p__PUCHAR__Q12, 0, 12);
        for (unsigned l__Bit = 0; l__Bit < SubChannelBytes; ++l__Bit)
            if (p__PUCHAR__Sub96[l__Bit] & 0x40)
                p__PUCHAR__Q12[l__Bit / 8] = static_cast<UCHAR>(p__PUCHAR__Q12[l__Bit / 8] | 0x80 >> (l__Bit % 8));
        // The checksum takes the last two bytes, high byte first, and is stored inverted.
        const uint16_t l__Stored = static_cast<uint16_t>(p__PUCHAR__Q12[10] << 8 | p__PUCHAR__Q12[11]);
        return l__Stored == static_cast<uint16_t>(~QSubChannelCrc(p__PUCHAR__Q12));
    }

    // 0x27 becomes 27. Digits above 9 are not refused: 0xAA gives 110, which matches no track
    // number from 1 to 99.
    UCHAR FromBcd(UCHAR p__UCHAR__Value) { return static_cast<UCHAR>((p__UCHAR__Value >> 4) * 10 + (p__UCHAR__Value & 0x0F)); }

} // namespace

// The chain goes first, as OpenGrabbedDvd hands it the piece file. A pointer left null by a failed
// allocation does no harm to delete.
GrabbedDvdImage::~GrabbedDvdImage()
{
    delete m__PCSorvan_FileChain;
    delete m__PCSorvan_PieceFile;
}

// Only the header is examined, so damage further on shows when the image is laid out or opened. A
// type that is neither CD nor DVD throws instead of counting as a CD.
BOOLEAN GrabbedImageIsDvd(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller)
{
    const Descriptor l__Descriptor(p__PCSTR__DescriptorPath, p__PCSTR__Caller);
    const UCHAR l__UCHAR__Type = l__Descriptor.Header().mediumType;
    if (l__UCHAR__Type != MediumTypeCd && l__UCHAR__Type != MediumTypeDvd)
        l__Descriptor.Fail("describes a medium of unknown type %ld", static_cast<LONG>(l__UCHAR__Type));
    return l__UCHAR__Type == MediumTypeDvd;
}

// The count comes straight from the header. Whether a given session really has its record is
// tested by LayOutGrabbedCd, for the session it is asked for.
ULONG GrabbedCdSessions(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller)
{
    const Descriptor l__Descriptor(p__PCSTR__DescriptorPath, p__PCSTR__Caller);
    const MEDIA_DESCRIPTOR l__Header = l__Descriptor.Header();
    if (l__Header.mediumType != MediumTypeCd)
        l__Descriptor.Fail("describes a DVD, not a CD");
    const ULONG l__ULONG__Sessions = l__Header.sessions.get();
    if (l__ULONG__Sessions < 1 || l__ULONG__Sessions > 99)
        l__Descriptor.Fail("describes %ld sessions, a CD has 1 to 99", static_cast<LONG>(l__ULONG__Sessions));
    return l__ULONG__Sessions;
}

// Fills the layout for one session, numbered from 1. The layout must come in empty, since tracks
// are appended and then found by their place from 0. The descriptor's tables are checked before
// the long pass over the data files, and the streams are built last, once that pass has settled
// where the pre-gaps start. A throw on the way can leave the layout partly filled.
void LayOutGrabbedCd(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller, SessionLayout* p__Layout, ULONG p__ULONG__Session)
{
    const ULONG l__ULONG__Sessions = GrabbedCdSessions(p__PCSTR__DescriptorPath, p__PCSTR__Caller);
    const Descriptor l__Descriptor(p__PCSTR__DescriptorPath, p__PCSTR__Caller);
    const MEDIA_DESCRIPTOR l__Header = l__Descriptor.Header();
    if (p__ULONG__Session < 1 || p__ULONG__Session > l__ULONG__Sessions)
        l__Descriptor.Fail("has no session %ld", static_cast<LONG>(p__ULONG__Session));
    // Session records lie 24 bytes apart, so session 3 is found 48 bytes after the first.
    const ULONGLONG l__ULONGLONG__SessionAt = l__Header.sessionDescriptorOffset.get() + 24ULL * (p__ULONG__Session - 1);
    const SESSION_DESCRIPTOR l__Session = l__Descriptor.At<SESSION_DESCRIPTOR>(l__ULONGLONG__SessionAt, "a session");
    if (l__Session.sessionNumber.get() != p__ULONG__Session)
        l__Descriptor.Fail("is damaged: the header counts %ld sessions and session %ld has no descriptor",
            static_cast<LONG>(l__ULONG__Sessions), static_cast<LONG>(p__ULONG__Session));
    const LONG l__LONG__LeadOut = static_cast<LONG>(l__Session.endLba.get());
    // Where a recorder starts the session's first track after the session
    // before: a copy can put it nowhere else.
    LONG l__LONG__SessionStart = 0;
    // If session 1 ends at 10000, session 2 must start at 10000 + 6750 + 4500 + 150 = 21400. If
    // session 2 ends at 30000, session 3 must start at 30000 + 2250 + 4500 + 150 = 36900.
    if (p__ULONG__Session > 1) {
        const SESSION_DESCRIPTOR l__Before = l__Descriptor.At<SESSION_DESCRIPTOR>(l__ULONGLONG__SessionAt - 24, "a session");
        l__LONG__SessionStart = static_cast<LONG>(l__Before.endLba.get())
            + (p__ULONG__Session == 2 ? FirstLeadOutBlocks : LaterLeadOutBlocks) + LeadInBlocks + SessionPregapBlocks;
    }
    const LONG l__LONG__FirstNumber = static_cast<LONG>(l__Session.firstTrack.get());

    std::vector<ImageTrack> l__Tracks;
    for (ULONG l__ULONG__Entry = 0; l__ULONG__Entry < l__Session.trackDescriptors; ++l__ULONG__Entry) {
        const TRACK_DESCRIPTOR l__Entry
            = l__Descriptor.At<TRACK_DESCRIPTOR>(l__Session.trackDescriptorOffset.get() + 80ULL * l__ULONG__Entry, "a track descriptor");
        // Not every entry is a track: the TOC points from A0h, 160, upwards lie above 99 and are
        // passed over.
        if (l__Entry.mode == 0 || l__Entry.point < 1 || l__Entry.point > 99)
            continue;
        ImageTrack l__Track;
        l__Track.m__UCHAR__Number = l__Entry.point;
        l__Track.m__UCHAR__Mode = l__Entry.mode;
        l__Track.m__UCHAR__Control = static_cast<UCHAR>(l__Entry.adrControl & 0x0F);
        l__Track.m__LONG__First = static_cast<LONG>(l__Entry.firstLba.get());
        l__Track.m__ULONGLONG__Offset = l__Entry.dataOffset.get();
        l__Track.m__ULONG__SectorSize = l__Entry.sectorSize.get();
        // For a CD this field leads to an index block, which holds the track's length in sectors.
        const Indexes l__Indexes = l__Descriptor.At<Indexes>(l__Entry.indexesOffset.get(), "an index block");
        l__Track.m__LONG__Length = static_cast<LONG>(l__Indexes.length.get());
        const FILE_DESCRIPTOR l__File = l__Descriptor.At<FILE_DESCRIPTOR>(l__Entry.fileDescriptorOffset.get(), "a file descriptor");
        l__Track.m__File = l__Descriptor.DataFile(l__File.nameOffset.get());
        // The Q pass further down reads the sub-channel stored behind each sector's 2352 bytes, so
        // an image grabbed without it is refused here.
        if (l__Track.m__ULONG__SectorSize != RawSectorInFile || l__Entry.subChannel != SubChannelInterleaved96)
            l__Descriptor.Fail(
                "holds track %ld in %ld-byte sectors: a copy needs the raw sectors with their sub-channel (grab the CD again "
                "with sorvan grab cd)",
                static_cast<LONG>(l__Track.m__UCHAR__Number), static_cast<LONG>(l__Track.m__ULONG__SectorSize));
        // The length is compared with the room left after the first address, so adding the two
        // later cannot overflow. A track at 449000 may hold at most 849 sectors.
        if (l__Track.m__LONG__First < 0 || l__Track.m__LONG__Length <= 0 || l__Track.m__LONG__First > LastCdLba
            || l__Track.m__LONG__Length > LastCdLba - l__Track.m__LONG__First)
            l__Descriptor.Fail("puts track %ld where no CD has room", static_cast<LONG>(l__Track.m__UCHAR__Number));
        l__Tracks.push_back(l__Track);
    }
    if (l__Tracks.empty())
        l__Descriptor.Fail("describes no track");
    // Sorted by address, so that the loop below can demand that the numbers rise in step with the
    // addresses.
    std::sort(
        l__Tracks.begin(), l__Tracks.end(), [](const ImageTrack& a, const ImageTrack& b) { return a.m__LONG__First < b.m__LONG__First; });
    // The last track number is the first plus the count less 1: from number 90 on, 10 tracks end
    // at 99 and pass, while 11 are refused.
    if (l__Tracks.front().m__LONG__First < 150 - 150 || l__Tracks.size() > 99 || l__LONG__FirstNumber < 1
        || l__LONG__FirstNumber + static_cast<LONG>(l__Tracks.size()) > 100)
        l__Descriptor.Fail("describes a track layout no CD has");
    // Gaps, overlaps and repeated numbers all fail here. A track at 0 with 5000 sectors needs its
    // successor at exactly 5000, and the last track must end at the lead-out. From here on a
    // track's place in the vector equals its number less the session's first number, which the Q
    // pass depends on.
    for (size_t l__Index = 0; l__Index < l__Tracks.size(); ++l__Index) {
        const ImageTrack& l__Track = l__Tracks[l__Index];
        const LONG l__LONG__End = l__Index + 1 < l__Tracks.size() ? l__Tracks[l__Index + 1].m__LONG__First : l__LONG__LeadOut;
        if (l__Track.m__LONG__First + l__Track.m__LONG__Length != l__LONG__End
            || l__Track.m__UCHAR__Number != l__LONG__FirstNumber + static_cast<LONG>(l__Index))
            l__Descriptor.Fail("describes tracks that do not follow each other from %ld up to the lead-out at %ld", l__LONG__FirstNumber,
                l__LONG__LeadOut);
        const ULONGLONG l__ULONGLONG__Needed
            = l__Track.m__ULONGLONG__Offset + static_cast<ULONGLONG>(l__Track.m__LONG__Length) * RawSectorInFile;
        // Compared before a sector is read, so that a short file is reported with both byte counts
        // and not as a failed read.
        const ULONGLONG l__ULONGLONG__Held = SizeOf(l__Descriptor, l__Track.m__File);
        if (l__ULONGLONG__Held < l__ULONGLONG__Needed)
            l__Descriptor.Fail("needs %llu bytes of '%s' for track %ld, which holds %llu: the data file is short",
                static_cast<unsigned long long>(l__ULONGLONG__Needed), l__Track.m__File.c_str(),
                static_cast<LONG>(l__Track.m__UCHAR__Number), static_cast<unsigned long long>(l__ULONGLONG__Held));
    }
    if (p__ULONG__Session == 1 && l__Tracks.front().m__LONG__First != 0)
        l__Descriptor.Fail("puts the first track at %ld: the image holds no sectors before it", l__Tracks.front().m__LONG__First);
    if (p__ULONG__Session > 1 && l__Tracks.front().m__LONG__First != l__LONG__SessionStart)
        l__Descriptor.Fail("puts session %ld at %ld, where a recorder starts it at %ld after the session before: a copy cannot have its "
                           "addresses",
            static_cast<LONG>(p__ULONG__Session), l__Tracks.front().m__LONG__First, l__LONG__SessionStart);

    // The layout from the descriptor, refined by the Q of every sector.
    for (const ImageTrack& l__Image : l__Tracks) {
        SessionLayoutTrack l__Track;
        l__Track.m__UCHAR__Control = l__Image.m__UCHAR__Control;
        // A mode that is neither audio nor mode 1 is taken as XA.
        l__Track.m__UCHAR__DataForm = l__Image.m__UCHAR__Mode == TrackModeAudio ? DataFormAudio
            : l__Image.m__UCHAR__Mode == TrackModeMode1                         ? DataFormMode1Raw
                                                                                : DataFormXARaw;
        // Bit 0x04 of CONTROL marks a data track, so it must be clear for audio and set for the
        // other forms. A CONTROL of 4 on an audio track is refused.
        if ((l__Track.m__UCHAR__Control & 0x04) != (l__Track.m__UCHAR__DataForm == DataFormAudio ? 0 : 0x04))
            l__Descriptor.Fail(
                "gives track %ld a CONTROL nibble that does not match its mode", static_cast<LONG>(l__Image.m__UCHAR__Number));
        l__Track.m__LONG__BlockSize = 2352;
        // Both begin at the track's first address. The Q pass may move only the pre-gap start, and
        // only to a lower address.
        l__Track.m__LONG__PregapStart = l__Image.m__LONG__First;
        l__Track.m__LONG__Start = l__Image.m__LONG__First;
        p__Layout->m__Tracks.push_back(l__Track);
    }
    // The first track's pre-gap is set from the fixed 150 blocks, not found from Q: a session at 0
    // begins at -150, one at 21400 at 21250.
    const LONG l__LONG__FirstAddress = l__Tracks.front().m__LONG__First - SessionPregapBlocks;
    p__Layout->m__Tracks.front().m__LONG__PregapStart = l__LONG__FirstAddress;
    p__Layout->m__LONG__FirstAddress = l__LONG__FirstAddress;
    p__Layout->m__UCHAR__FirstTrackNumber = static_cast<UCHAR>(l__LONG__FirstNumber);
    // Addresses below this one have no sector in the image; the stream loop at the end fills them
    // with zeros.
    p__Layout->m__LONG__HeldFrom = l__Tracks.front().m__LONG__First;
    p__Layout->m__LONG__LeadOut = l__LONG__LeadOut;

    std::vector<UCHAR> l__Buffer(64 * RawSectorInFile);
    for (size_t l__Index = 0; l__Index < l__Tracks.size(); ++l__Index) {
        const ImageTrack& l__Image = l__Tracks[l__Index];
        std::FILE* l__File = std::fopen(l__Image.m__File.c_str(), "rb");
        if (!l__File || fseeko(l__File, static_cast<off_t>(l__Image.m__ULONGLONG__Offset), SEEK_SET) != 0) {
            if (l__File)
                std::fclose(l__File);
            l__Descriptor.Fail("names the data file '%s', which cannot be read", l__Image.m__File.c_str());
        }
        // Advances by what was read, up to 64 sectors at a time: a track of 150 sectors is read as
        // 64, 64 and 22.
        for (LONG l__LONG__Done = 0; l__LONG__Done < l__Image.m__LONG__Length;) {
            const LONG l__LONG__Count = std::min<LONG>(64, l__Image.m__LONG__Length - l__LONG__Done);
            if (std::fread(l__Buffer.data(), RawSectorInFile, static_cast<size_t>(l__LONG__Count), l__File)
                != static_cast<size_t>(l__LONG__Count)) {
                // Closed first, since Fail throws.
                std::fclose(l__File);
                l__Descriptor.Fail("names the data file '%s', which cannot be read to its end", l__Image.m__File.c_str());
            }
            for (LONG l__LONG__Sector = 0; l__LONG__Sector < l__LONG__Count; ++l__LONG__Sector) {
                const LONG l__LONG__Lba = l__Image.m__LONG__First + l__LONG__Done + l__LONG__Sector;
                UCHAR l__UCHAR__Q[12];
                // The sub-channel starts 2352 bytes into the stored sector. A Q that fails its
                // checksum is passed over, so it cannot shift a pre-gap or add an index.
                if (!QOfRaw(l__Buffer.data() + static_cast<size_t>(l__LONG__Sector) * RawSectorInFile + 2352, l__UCHAR__Q))
                    continue;
                const UCHAR l__UCHAR__Adr = l__UCHAR__Q[0] & 0x0F;
                if (l__UCHAR__Adr == 1) {
                    // Counted from 1 within the session: with a first number of 5, track 6 becomes
                    // 2. The track being read is therefore l__Index + 1 and the one after it
                    // l__Index + 2.
                    const LONG l__LONG__Tno = static_cast<LONG>(FromBcd(l__UCHAR__Q[1])) - l__LONG__FirstNumber + 1;
                    const UCHAR l__UCHAR__IndexNumber = FromBcd(l__UCHAR__Q[2]);
                    // Index 0 of the following track, met among this track's sectors, is that
                    // track's pre-gap. The lowest such address becomes its start; the last track
                    // has no follower to adjust.
                    if (l__Index + 1 < l__Tracks.size() && l__LONG__Tno == static_cast<LONG>(l__Index) + 2 && l__UCHAR__IndexNumber == 0) {
                        SessionLayoutTrack& l__Next = p__Layout->m__Tracks[l__Index + 1];
                        l__Next.m__LONG__PregapStart = std::min(l__Next.m__LONG__PregapStart, l__LONG__Lba);
                    }
                    SessionLayoutTrack& l__Track = p__Layout->m__Tracks[l__Index];
                    // Index 1 is not stored, so an empty list waits for index 2 and a list of one
                    // for index 3. Only the first readable sector of an index matches, as the list
                    // has grown by the next one. If an index is never seen, the higher ones are
                    // not recorded either.
                    if (l__LONG__Tno == static_cast<LONG>(l__Index) + 1 && l__UCHAR__IndexNumber >= 2 && l__UCHAR__IndexNumber <= 99
                        && l__Track.m__Indices.size() + 2 == l__UCHAR__IndexNumber)
                        l__Track.m__Indices.push_back(l__LONG__Lba);
                } else if (l__UCHAR__Adr == 2 && p__Layout->m__Catalog.empty()) {
                    std::string l__Catalog;
                    // Thirteen BCD digits, high nibble first: digit 0 is the upper half of Q byte
                    // 1 and digit 12 the upper half of byte 7. A nibble above 9 stops the loop and
                    // leaves the string too short to be accepted.
                    for (int l__Digit = 0; l__Digit < 13; ++l__Digit) {
                        const UCHAR l__UCHAR__Byte = l__UCHAR__Q[1 + l__Digit / 2];
                        const UCHAR l__UCHAR__Value = l__Digit % 2 == 0 ? l__UCHAR__Byte >> 4 : l__UCHAR__Byte & 0x0F;
                        if (l__UCHAR__Value > 9)
                            break;
                        l__Catalog.push_back(static_cast<char>('0' + l__UCHAR__Value));
                    }
                    // An all-zero number is not kept. The catalogue then stays empty, so a later
                    // sector can still supply it.
                    if (l__Catalog.size() == 13 && l__Catalog != "0000000000000")
                        p__Layout->m__Catalog = l__Catalog;
                } else if (l__UCHAR__Adr == 3 && p__Layout->m__Tracks[l__Index].m__Isrc.empty()
                    && l__LONG__Lba >= p__Layout->m__Tracks[l__Index].m__LONG__Start) {
                    // Q bytes 1 to 8 as one 64-bit number, the first byte highest, so that fields
                    // crossing byte borders can be cut out by shifting.
                    uint64_t l__Bits = 0;
                    for (int l__Byte = 1; l__Byte <= 8; ++l__Byte)
                        l__Bits = l__Bits << 8 | l__UCHAR__Q[l__Byte];
                    std::string l__Isrc;
                    // Five 6-bit codes from the top down, at shifts 58, 52, 46, 40 and 34.
                    for (int l__Char = 0; l__Char < 5; ++l__Char)
                        l__Isrc.push_back(IsrcCharacter(static_cast<UCHAR>(l__Bits >> (58 - 6 * l__Char) & 0x3F)));
                    // Two bits are skipped after the characters; then come seven 4-bit digits at
                    // shifts 28 down to 4, and the lowest four bits go unused.
                    for (int l__Char = 0; l__Char < 7; ++l__Char) {
                        const UCHAR l__UCHAR__Value = static_cast<UCHAR>(l__Bits >> (28 - 4 * l__Char) & 0x0F);
                        l__Isrc.push_back(l__UCHAR__Value <= 9 ? static_cast<char>('0' + l__UCHAR__Value) : 0);
                    }
                    // strlen stops at the first zero put in for a bad code, so it reaches 12 only
                    // when all twelve characters are valid.
                    if (strlen(l__Isrc.c_str()) == 12)
                        p__Layout->m__Tracks[l__Index].m__Isrc = l__Isrc;
                }
            }
            l__LONG__Done += l__LONG__Count;
        }
        std::fclose(l__File);
    }

    // Every sector raw as grabbed; the pre-gap of the session's first
    // track, which no grab holds, as silence or zeros.
    for (size_t l__Index = 0; l__Index < p__Layout->m__Tracks.size(); ++l__Index) {
        CSorvan_PieceFile* l__Stream = p__Layout->NewTrackStreamAt(l__Index);
        LONG l__LONG__From = p__Layout->FirstAddressOf(l__Index);
        const LONG l__LONG__To = p__Layout->EndOf(l__Index);
        const LONG l__LONG__Held = l__Tracks.front().m__LONG__First;
        // For the session's first track these are the 150 blocks of pre-gap: 150 * 2352 = 352800
        // zero bytes.
        if (l__LONG__From < l__LONG__Held) {
            l__Stream->AddZeros(static_cast<ULONGLONG>(l__LONG__Held - l__LONG__From) * 2352);
            l__LONG__From = l__LONG__Held;
        }
        // The layout's track borders may differ from the image's, as a pre-gap lies in the sectors
        // of the track before. Each image track therefore gives the part that overlaps the
        // stream's range. For a range from 4850 to 9000 and image tracks meeting at 5000, the
        // first gives 150 sectors and the second 4000.
        for (const ImageTrack& l__Image : l__Tracks) {
            const LONG l__LONG__Start = std::max(l__LONG__From, l__Image.m__LONG__First);
            const LONG l__LONG__End = std::min(l__LONG__To, l__Image.m__LONG__First + l__Image.m__LONG__Length);
            if (l__LONG__Start >= l__LONG__End)
                continue;
            // The offset moves in stored sectors, sub-channel included, but the length counts only
            // the 2352 bytes of each that go into the stream.
            l__Stream->AddFileBytes(l__Image.m__File.c_str(),
                l__Image.m__ULONGLONG__Offset + static_cast<ULONGLONG>(l__LONG__Start - l__Image.m__LONG__First) * RawSectorInFile,
                static_cast<ULONGLONG>(l__LONG__End - l__LONG__Start) * 2352, FALSE, RawSectorInFile, 2352);
        }
        p__Layout->m__Tracks[l__Index].m__PCSorvan_FileChain->AddChainTail(l__Stream);
    }
}

// Expects a fresh image object, as its two pointers are overwritten. What has been allocated when
// a later check throws stays in that object, and its destructor frees it.
void OpenGrabbedDvd(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller, GrabbedDvdImage* p__Image)
{
    const Descriptor l__Descriptor(p__PCSTR__DescriptorPath, p__PCSTR__Caller);
    const MEDIA_DESCRIPTOR l__Header = l__Descriptor.Header();
    if (l__Header.mediumType != MediumTypeDvd)
        l__Descriptor.Fail("describes a CD, not a DVD");
    const SESSION_DESCRIPTOR l__Session = l__Descriptor.At<SESSION_DESCRIPTOR>(l__Header.sessionDescriptorOffset.get(), "the session");
    const TRACK_DESCRIPTOR l__Track = l__Descriptor.At<TRACK_DESCRIPTOR>(l__Session.trackDescriptorOffset.get(), "the track descriptor");
    // For a DVD this field holds the number of sectors itself, not the offset of an index block as
    // for a CD.
    const ULONG l__ULONG__Sectors = l__Track.indexesOffset.get();
    const ULONG l__ULONG__Parts = l__Track.dataFiles.get();
    if (l__Track.sectorSize.get() != DvdBlockInFile || l__ULONG__Sectors == 0 || l__ULONG__Sectors > 0x7FFFFFFF / 2048)
        l__Descriptor.Fail("does not describe a DVD track of 2048-byte sectors");
    if (l__ULONG__Parts == 0 || l__ULONG__Parts > 100000)
        l__Descriptor.Fail("names %ld data files", static_cast<LONG>(l__ULONG__Parts));
    p__Image->m__LONG__Sectors = static_cast<LONG>(l__ULONG__Sectors);
    p__Image->m__PCSorvan_FileChain = new (std::nothrow) CSorvan_FileChain();
    p__Image->m__PCSorvan_PieceFile = new (std::nothrow) CSorvan_PieceFile();
    if (!p__Image->m__PCSorvan_FileChain || !p__Image->m__PCSorvan_PieceFile)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "%s(): m__PCSorvan_PieceFile == NULL!!!", p__PCSTR__Caller);
    ULONGLONG l__ULONGLONG__Left = static_cast<ULONGLONG>(l__ULONG__Sectors) * DvdBlockInFile;
    for (ULONG l__ULONG__Part = 0; l__ULONG__Part < l__ULONG__Parts; ++l__ULONG__Part) {
        // File records lie 16 bytes apart, one for each part, in the order in which the parts are
        // joined.
        const FILE_DESCRIPTOR l__File
            = l__Descriptor.At<FILE_DESCRIPTOR>(l__Track.fileDescriptorOffset.get() + 16ULL * l__ULONG__Part, "a file descriptor");
        const std::string l__Path = l__Descriptor.DataFile(l__File.nameOffset.get());
        const ULONGLONG l__ULONGLONG__Size = SizeOf(l__Descriptor, l__Path);
        // A part must end on a sector border, so that no sector is split between two files.
        if (l__ULONGLONG__Size % DvdBlockInFile != 0)
            l__Descriptor.Fail("names the part '%s', which is not a whole number of 2048-byte sectors", l__Path.c_str());
        // The last part may be longer than needed and is cut. For 1000 sectors, 2048000 bytes,
        // held in two parts of 1048576, the second gives 999424. Parts after the end give no bytes
        // but are still listed in m__Parts.
        const ULONGLONG l__ULONGLONG__Taken = std::min(l__ULONGLONG__Size, l__ULONGLONG__Left);
        p__Image->m__PCSorvan_PieceFile->AddFileBytes(l__Path.c_str(), 0, l__ULONGLONG__Taken);
        p__Image->m__Parts.push_back(l__Path);
        l__ULONGLONG__Left -= l__ULONGLONG__Taken;
    }
    if (l__ULONGLONG__Left != 0)
        l__Descriptor.Fail("describes %ld sectors, its parts hold %llu fewer bytes: a part is missing or short",
            static_cast<LONG>(l__ULONG__Sectors), static_cast<unsigned long long>(l__ULONGLONG__Left));
    // Joined to the chain only once the parts are known to cover the whole sector count.
    p__Image->m__PCSorvan_FileChain->AddChainTail(p__Image->m__PCSorvan_PieceFile);
}

} // namespace sorvan
