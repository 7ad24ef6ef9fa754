/*
 * Turns a parsed cue sheet into a session layout: disc addresses for every track and index, and a
 * byte stream for each track. The sheet's files are found and measured first, then joined end to
 * end on one line of frames, from which each track takes its share. PREGAP and POSTGAP sectors
 * exist in no file, so they are inserted as zeros and shift all later addresses. Positions are
 * thus counted in two ways, file frames without those gaps and disc addresses with them, and the
 * two must not be mixed. Bad input ends in an exception, which may leave the caller's layout
 * partly filled.
 */
#include "recording/UserCueSession.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/CSorvan_Exception.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_PieceFile.h"

namespace sorvan {

namespace {

    // Two seconds at 75 sectors a second, lying before address 0.
    constexpr LONG FirstPregap = 150;
    // 1048576 bytes. A sheet of exactly this size is still accepted.
    constexpr size_t LargestSheet = 1 << 20;

    // One FILE of the sheet as found on disk.
    struct FoundFile {
        // The resolved path, under which the stream pieces are added later.
        std::string m__Path;
        ULONGLONG m__ULONGLONG__Offset = 0; // of the first sample or sector
        ULONGLONG m__ULONGLONG__Bytes = 0;  // from there on
        LONG m__LONG__SectorSize = 0;       // set by the first track in it
        // Whole sectors, a partial last one included; 0 until SizeFiles has run.
        LONG m__LONG__Frames = 0;
        LONGLONG m__LONGLONG__Base = 0; // frames of the files before it
    };

    // Put together byte by byte, so neither the host's byte order nor alignment matters: 44 AC 00
    // 00 in hex is 68 + 172 * 256 = 44100.
    ULONG Le32(const UCHAR* p__PUCHAR__Bytes)
    {
        return static_cast<ULONG>(p__PUCHAR__Bytes[0]) | static_cast<ULONG>(p__PUCHAR__Bytes[1]) << 8
            | static_cast<ULONG>(p__PUCHAR__Bytes[2]) << 16 | static_cast<ULONG>(p__PUCHAR__Bytes[3]) << 24;
    }

    // The samples of a CD-audio wave file: after its "data" chunk's header, as
    // many bytes as the chunk says or the file holds, whichever is fewer.
    BOOLEAN FindWaveSamples(std::FILE* p__File, ULONGLONG p__ULONGLONG__FileSize, ULONGLONG* p__Offset, ULONGLONG* p__Bytes)
    {
        UCHAR l__UCHAR__Riff[12];
        if (std::fread(l__UCHAR__Riff, 1, 12, p__File) != 12 || memcmp(l__UCHAR__Riff, "RIFF", 4) != 0
            || memcmp(l__UCHAR__Riff + 8, "WAVE", 4) != 0)
            return FALSE;
        ULONGLONG l__ULONGLONG__At = 12;
        BOOLEAN l__BOOLEAN__Format = FALSE;
        // The chunks are walked by their headers, as others may stand before or between "fmt " and
        // "data". A file that ends before a "data" chunk falls out of the loop and is refused.
        while (l__ULONGLONG__At + 8 <= p__ULONGLONG__FileSize) {
            UCHAR l__UCHAR__Chunk[8];
            if (std::fseek(p__File, static_cast<long>(l__ULONGLONG__At), SEEK_SET) != 0 || std::fread(l__UCHAR__Chunk, 1, 8, p__File) != 8)
                return FALSE;
            const ULONG l__ULONG__Size = Le32(l__UCHAR__Chunk + 4);
            if (memcmp(l__UCHAR__Chunk, "fmt ", 4) == 0) {
                UCHAR l__UCHAR__Format[16];
                if (l__ULONG__Size < 16 || std::fread(l__UCHAR__Format, 1, 16, p__File) != 16)
                    return FALSE;
                // PCM, 2 channels, 44100 Hz, 16 bits.
                if (l__UCHAR__Format[0] != 1 || l__UCHAR__Format[1] != 0 || l__UCHAR__Format[2] != 2 || l__UCHAR__Format[3] != 0
                    || Le32(l__UCHAR__Format + 4) != 44100 || l__UCHAR__Format[14] != 16)
                    return FALSE;
                l__BOOLEAN__Format = TRUE;
            } else if (memcmp(l__UCHAR__Chunk, "data", 4) == 0) {
                // Samples are accepted only once their format has been seen, so "data" ahead of
                // "fmt " is refused.
                if (!l__BOOLEAN__Format)
                    return FALSE;
                *p__Offset = l__ULONGLONG__At + 8;
                // Cannot go below zero: the loop condition has shown that the 8 header bytes lie
                // within the file. With samples from byte 44 in a file of 500044 bytes, a chunk
                // claiming 600000 yields 500000.
                const ULONGLONG l__ULONGLONG__Rest = p__ULONGLONG__FileSize - *p__Offset;
                *p__Bytes = l__ULONG__Size < l__ULONGLONG__Rest ? l__ULONG__Size : l__ULONGLONG__Rest;
                return TRUE;
            }
            // RIFF chunks are padded to an even length, and the pad byte is not in the size: a
            // chunk of 17 bytes moves on by 8 + 17 + 1 = 26. Without it the next header would be
            // read one byte off.
            l__ULONGLONG__At += 8 + l__ULONG__Size + (l__ULONG__Size & 1);
        }
        return FALSE;
    }

    // Minute, second and frame for messages, at 75 frames a second: 10000 gives 02:13:25.
    std::string MsfText(LONGLONG p__LONGLONG__Frames)
    {
        char l__CHAR__Text[32];
        snprintf(l__CHAR__Text, sizeof(l__CHAR__Text), "%02d:%02d:%02d", static_cast<int>(p__LONGLONG__Frames / 4500),
            static_cast<int>(p__LONGLONG__Frames / 75 % 60), static_cast<int>(p__LONGLONG__Frames % 75));
        return l__CHAR__Text;
    }

    // Works in three passes that share m__Files, which runs parallel to the sheet's own file list:
    // the same number names the same file in both. The object keeps a reference and two bare
    // pointers, so the sheet and both strings must outlive it.
    class Layout {
    public:
        Layout(const UserCueSheet& p__Sheet, PCSTR p__PCSTR__SheetPath, PCSTR p__PCSTR__Caller)
            : m__Sheet(p__Sheet)
            , m__PCSTR__SheetPath(p__PCSTR__SheetPath)
            , m__PCSTR__Caller(p__PCSTR__Caller)
        {
        }

        // The order is fixed: SizeFiles needs the byte counts from FindFiles, and Place needs the
        // bases and the total from SizeFiles. An object serves one run, as the file list and the
        // total only grow.
        void Run(SessionLayout* p__Layout)
        {
            FindFiles();
            SizeFiles();
            Place(p__Layout);
        }

    private:
        const UserCueSheet& m__Sheet;
        PCSTR m__PCSTR__SheetPath;
        PCSTR m__PCSTR__Caller;
        std::vector<FoundFile> m__Files;
        // Frames of all files together. While SizeFiles runs it is the total so far, and so the
        // base of the next file.
        LONGLONG m__LONGLONG__Frames = 0;

        // The caller's name and the sheet's path fill the first two places of the joined format,
        // so p__Args must match only the caller's own part. Strings have to come as c_str(),
        // because they end up in a printf-style call. Callers rely on this not returning.
        template <typename... Args> [[noreturn]] void Fail(const char* p__PCSTR__Format, const Args&... p__Args) const
        {
            const std::string l__Format = std::string("%s(): '%s': ") + p__PCSTR__Format + "!!!";
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, l__Format.c_str(), m__PCSTR__Caller, m__PCSTR__SheetPath, p__Args...);
        }

        // FILE names are looked up in the sheet's folder and must stay in it.
        void FindFiles()
        {
            namespace fs = std::filesystem;
            std::error_code l__Error;
            // A sheet named without a folder has an empty parent path, which stands for the
            // current directory.
            const fs::path l__Folder = fs::path(m__PCSTR__SheetPath).parent_path();
            const fs::path l__Root = fs::weakly_canonical(l__Folder.empty() ? fs::path(".") : l__Folder, l__Error);
            for (const UserCueFile& l__File : m__Sheet.m__Files) {
                const fs::path l__Name(l__File.m__Name);
                fs::path l__Target;
                // Tested before joining, because the path operator / drops its left side when the
                // right side is absolute.
                BOOLEAN l__BOOLEAN__Inside = !l__Name.is_absolute() && !l__Name.has_root_name() && !l__Error;
                if (l__BOOLEAN__Inside) {
                    // Resolves ".." and symbolic links that exist, so the comparison with the root
                    // sees where the name really leads and not how it is spelled.
                    l__Target = fs::weakly_canonical(l__Root / l__Name, l__Error);
                    auto l__R = l__Root.begin();
                    auto l__T = l__Target.begin();
                    for (; l__BOOLEAN__Inside && l__R != l__Root.end(); ++l__R, ++l__T)
                        l__BOOLEAN__Inside = l__T != l__Target.end() && *l__R == *l__T;
                    // At least one component must be left beyond the root: a name such as "."
                    // resolves to the folder itself and is refused.
                    l__BOOLEAN__Inside = l__BOOLEAN__Inside && !l__Error && l__T != l__Target.end();
                }
                if (!l__BOOLEAN__Inside)
                    Fail("line %ld: FILE \"%s\" must name a file in the cue sheet's own folder", l__File.m__LONG__Line,
                        l__File.m__Name.c_str());
                FoundFile l__Found;
                l__Found.m__Path = l__Target.string();
                std::FILE* l__Stream = std::fopen(l__Found.m__Path.c_str(), "rb");
                if (!l__Stream || !fs::is_regular_file(l__Target, l__Error))
                    Fail("line %ld: FILE \"%s\" cannot be opened (%s)", l__File.m__LONG__Line, l__File.m__Name.c_str(),
                        l__Stream ? "not a regular file" : strerror(errno));
                const ULONGLONG l__ULONGLONG__Size = fs::file_size(l__Target, l__Error);
                // Right for every type but Wave, with the offset left at 0. For Wave,
                // FindWaveSamples replaces both, so that the headers are not burned as sound.
                l__Found.m__ULONGLONG__Bytes = l__ULONGLONG__Size;
                BOOLEAN l__BOOLEAN__Good = !l__Error;
                if (l__BOOLEAN__Good && l__File.m__Type == UserCueFileType::Wave)
                    l__BOOLEAN__Good
                        = FindWaveSamples(l__Stream, l__ULONGLONG__Size, &l__Found.m__ULONGLONG__Offset, &l__Found.m__ULONGLONG__Bytes);
                // Closed ahead of the test below, since Fail throws and would leave the stream
                // open.
                std::fclose(l__Stream);
                if (!l__BOOLEAN__Good)
                    Fail("line %ld: FILE \"%s\" is not a CD-audio wave file (PCM, 2 channels, 44100 Hz, 16 bits)", l__File.m__LONG__Line,
                        l__File.m__Name.c_str());
                // One entry per FILE in the sheet's order; skipping one would shift the numbers
                // that the indices carry.
                m__Files.push_back(l__Found);
            }
        }

        // The global frame of an index.
        LONGLONG FrameOf(const UserCueIndex& p__Index) const
        {
            // Counts from the start of the first file, with no inserted gaps. Valid only after
            // SizeFiles has set the bases.
            return m__Files[static_cast<size_t>(p__Index.m__LONG__File)].m__LONGLONG__Base + p__Index.m__LONG__Position;
        }

        // Track 1 starts at frame 0 wherever its first index stands, so material ahead of it is
        // kept: with INDEX 01 at 00:02:00, frames 0 to 149 still go to track 1. Later tracks start
        // at their first index, INDEX 00 if there is one, and need at least one index.
        LONGLONG FirstFrameOf(size_t p__size__Track) const
        {
            return p__size__Track == 0 ? 0 : FrameOf(m__Sheet.m__Tracks[p__size__Track].m__Indices.front());
        }
        // A track runs up to the start of the next, so the next track's INDEX 00 part is not in
        // it; the last track runs to the end of the files.
        LONGLONG EndFrameOf(size_t p__size__Track) const
        {
            return p__size__Track + 1 < m__Sheet.m__Tracks.size() ? FirstFrameOf(p__size__Track + 1) : m__LONGLONG__Frames;
        }

        // Each file's sector size is its tracks' (one only); its frames follow.
        void SizeFiles()
        {
            for (const UserCueTrack& l__Track : m__Sheet.m__Tracks) {
                const LONG l__LONG__Size = SectorSizeOfUserCueMode(l__Track.m__Mode);
                // Goes by index and not by track, because the indices of one track may lie in
                // different files, such as INDEX 00 at the end of one and INDEX 01 in the next.
                // Sizes are compared, not modes, so modes of equal sector size may share a file.
                for (const UserCueIndex& l__Index : l__Track.m__Indices) {
                    FoundFile& l__File = m__Files[static_cast<size_t>(l__Index.m__LONG__File)];
                    if (l__File.m__LONG__SectorSize == 0)
                        l__File.m__LONG__SectorSize = l__LONG__Size;
                    else if (l__File.m__LONG__SectorSize != l__LONG__Size)
                        Fail("line %ld: track %ld is %s, but FILE \"%s\" already holds tracks of %ld-byte sectors: one FILE holds sectors "
                             "of one size",
                            l__Track.m__LONG__Line, static_cast<LONG>(l__Track.m__UCHAR__Number), NameOfUserCueMode(l__Track.m__Mode),
                            m__Sheet.m__Files[static_cast<size_t>(l__Index.m__LONG__File)].m__Name.c_str(), l__File.m__LONG__SectorSize);
                }
            }
            for (size_t l__Index = 0; l__Index < m__Files.size(); ++l__Index) {
                FoundFile& l__File = m__Files[l__Index];
                const UserCueFile& l__Named = m__Sheet.m__Files[l__Index];
                if (l__File.m__LONG__SectorSize == 0)
                    Fail("line %ld: FILE \"%s\" holds no INDEX", l__Named.m__LONG__Line, l__Named.m__Name.c_str());
                const ULONGLONG l__ULONGLONG__Size = static_cast<ULONGLONG>(l__File.m__LONG__SectorSize);
                // Audio may end in part of a sector, which is filled with
                // silence; a data file holds whole sectors.
                BOOLEAN l__BOOLEAN__Audio = TRUE;
                // One index of a data track is enough to demand whole sectors, even when audio
                // tracks share the file.
                for (const UserCueTrack& l__Track : m__Sheet.m__Tracks)
                    for (const UserCueIndex& l__Mark : l__Track.m__Indices)
                        if (static_cast<size_t>(l__Mark.m__LONG__File) == l__Index && l__Track.m__Mode != UserCueTrackMode::Audio)
                            l__BOOLEAN__Audio = FALSE;
                if (!l__BOOLEAN__Audio && l__File.m__ULONGLONG__Bytes % l__ULONGLONG__Size != 0)
                    Fail("FILE \"%s\" (line %ld) holds %llu bytes, not a whole number of %ld-byte sectors: the data file is short or not "
                         "of this mode",
                        l__Named.m__Name.c_str(), l__Named.m__LONG__Line, static_cast<unsigned long long>(l__File.m__ULONGLONG__Bytes),
                        l__File.m__LONG__SectorSize);
                // Rounds up: 5000 bytes of audio at 2352 a sector make (5000 + 2351) / 2352 = 3
                // frames.
                const ULONGLONG l__ULONGLONG__Frames = (l__File.m__ULONGLONG__Bytes + l__ULONGLONG__Size - 1) / l__ULONGLONG__Size;
                // 450000 frames are 100 minutes. Tested before the count is narrowed to LONG.
                if (l__ULONGLONG__Frames > 100 * 60 * 75)
                    Fail("FILE \"%s\" (line %ld) is larger than a CD", l__Named.m__Name.c_str(), l__Named.m__LONG__Line);
                l__File.m__LONG__Frames = static_cast<LONG>(l__ULONGLONG__Frames);
                l__File.m__LONGLONG__Base = m__LONGLONG__Frames;
                m__LONGLONG__Frames += l__File.m__LONG__Frames;
            }
            // A pass of its own, as the frame counts are known only now. Positions are relative to
            // their own file, so they are held against that file's count and not the total. An
            // empty file has 0 frames and fails here at its first index.
            for (const UserCueTrack& l__Track : m__Sheet.m__Tracks)
                for (const UserCueIndex& l__Index : l__Track.m__Indices) {
                    const FoundFile& l__File = m__Files[static_cast<size_t>(l__Index.m__LONG__File)];
                    if (l__Index.m__LONG__Position >= l__File.m__LONG__Frames)
                        Fail("line %ld: INDEX %02ld of track %ld is at %s, but FILE \"%s\" holds only %ld sectors (%s): the file is "
                             "shorter than its tracks",
                            l__Index.m__LONG__Line, static_cast<LONG>(l__Index.m__UCHAR__Number),
                            static_cast<LONG>(l__Track.m__UCHAR__Number), MsfText(l__Index.m__LONG__Position).c_str(),
                            m__Sheet.m__Files[static_cast<size_t>(l__Index.m__LONG__File)].m__Name.c_str(), l__File.m__LONG__Frames,
                            MsfText(l__File.m__LONG__Frames).c_str());
                }
        }

        // The frames [from, to) of the files, in the stream.
        void AddFrames(CSorvan_PieceFile* p__Stream, LONGLONG p__LONGLONG__From, LONGLONG p__LONGLONG__To)
        {
            // A range may span several files. Each turn takes what one file holds of it and moves
            // the start to that file's end, which is the base of the next.
            for (size_t l__Index = 0; l__Index < m__Files.size() && p__LONGLONG__From < p__LONGLONG__To; ++l__Index) {
                const FoundFile& l__File = m__Files[l__Index];
                const LONGLONG l__LONGLONG__End = l__File.m__LONGLONG__Base + l__File.m__LONG__Frames;
                if (p__LONGLONG__From >= l__LONGLONG__End)
                    continue;
                const LONGLONG l__LONGLONG__Last = p__LONGLONG__To < l__LONGLONG__End ? p__LONGLONG__To : l__LONGLONG__End;
                const ULONGLONG l__ULONGLONG__Size = static_cast<ULONGLONG>(l__File.m__LONG__SectorSize);
                const ULONGLONG l__ULONGLONG__First
                    = static_cast<ULONGLONG>(p__LONGLONG__From - l__File.m__LONGLONG__Base) * l__ULONGLONG__Size;
                const ULONGLONG l__ULONGLONG__Wanted = static_cast<ULONGLONG>(l__LONGLONG__Last - p__LONGLONG__From) * l__ULONGLONG__Size;
                // Stays above zero: the start lies in one of this file's frames, and even the last
                // frame holds at least one byte.
                const ULONGLONG l__ULONGLONG__Held = l__File.m__ULONGLONG__Bytes - l__ULONGLONG__First;
                const ULONGLONG l__ULONGLONG__Taken = l__ULONGLONG__Held < l__ULONGLONG__Wanted ? l__ULONGLONG__Held : l__ULONGLONG__Wanted;
                p__Stream->AddFileBytes(l__File.m__Path.c_str(), l__File.m__ULONGLONG__Offset + l__ULONGLONG__First, l__ULONGLONG__Taken,
                    m__Sheet.m__Files[l__Index].m__Type == UserCueFileType::Motorola);
                // Zeros are due only when the range reaches a partial last sector. For the 5000
                // bytes above, 3 * 2352 = 7056 are wanted, 5000 taken and 2056 filled, so the next
                // piece begins on a sector boundary.
                p__Stream->AddZeros(l__ULONGLONG__Wanted - l__ULONGLONG__Taken);
                p__LONGLONG__From = l__LONGLONG__Last;
            }
        }

        // Walks the tracks once and keeps addresses and streams in step: each sector added to a
        // stream is also counted in the addresses. If they drifted apart, the indices and the
        // lead-out would no longer fit the data written.
        void Place(SessionLayout* p__Layout)
        {
            p__Layout->m__Catalog = m__Sheet.m__Catalog;
            p__Layout->m__Title = m__Sheet.m__Title;
            p__Layout->m__Performer = m__Sheet.m__Performer;
            p__Layout->m__Songwriter = m__Sheet.m__Songwriter;
            LONGLONG l__LONGLONG__Inserted = 0; // gap frames before the current point
            for (size_t l__Index = 0; l__Index < m__Sheet.m__Tracks.size(); ++l__Index) {
                const UserCueTrack& l__Cue = m__Sheet.m__Tracks[l__Index];
                SessionLayoutTrack l__Track;
                const BOOLEAN l__BOOLEAN__Audio = l__Cue.m__Mode == UserCueTrackMode::Audio;
                // The four control bits of the track: 4 marks data, so a data track with
                // m__BOOLEAN__Dcp set gets 4 | 2 = 6, and an audio track with pre-emphasis gets 1.
                l__Track.m__UCHAR__Control = static_cast<UCHAR>((l__BOOLEAN__Audio ? 0 : 4) | (l__Cue.m__BOOLEAN__Dcp ? 2 : 0)
                    | (l__Cue.m__BOOLEAN__PreEmphasis ? 1 : 0) | (l__Cue.m__BOOLEAN__FourChannel ? 8 : 0));
                // Data modes of 2352 bytes take the raw forms, the shorter ones the plain forms.
                // There is no default: a new mode needs its own case, or the form stays as
                // SessionLayoutTrack starts it.
                switch (l__Cue.m__Mode) {
                case UserCueTrackMode::Audio:
                    l__Track.m__UCHAR__DataForm = DataFormAudio;
                    break;
                case UserCueTrackMode::Mode1_2048:
                    l__Track.m__UCHAR__DataForm = DataFormMode1;
                    break;
                case UserCueTrackMode::Mode1_2352:
                    l__Track.m__UCHAR__DataForm = DataFormMode1Raw;
                    break;
                case UserCueTrackMode::Mode2_2336:
                    l__Track.m__UCHAR__DataForm = DataFormXA;
                    break;
                case UserCueTrackMode::Mode2_2352:
                    l__Track.m__UCHAR__DataForm = DataFormXARaw;
                    break;
                }
                l__Track.m__LONG__BlockSize = SectorSizeOfUserCueMode(l__Cue.m__Mode);
                l__Track.m__Isrc = l__Cue.m__Isrc;
                l__Track.m__Title = l__Cue.m__Title;
                l__Track.m__Performer = l__Cue.m__Performer;
                l__Track.m__Songwriter = l__Cue.m__Songwriter;

                // Taken before this track's PREGAP is counted, so the gap starts right behind the
                // previous track. If track 2 starts at frame 1000 with a PREGAP of 150 and nothing
                // was inserted before, the gap starts at 1000 and an INDEX 01 there lands at 1150.
                const LONGLONG l__LONGLONG__GapStart = FirstFrameOf(l__Index) + l__LONGLONG__Inserted;
                l__LONGLONG__Inserted += l__Cue.m__LONG__Pregap;
                LONGLONG l__LONGLONG__Index1 = 0;
                for (const UserCueIndex& l__Mark : l__Cue.m__Indices) {
                    const LONGLONG l__LONGLONG__Lba = FrameOf(l__Mark) + l__LONGLONG__Inserted;
                    // INDEX 00 gets no entry of its own; m__LONG__PregapStart tells where that
                    // part begins.
                    if (l__Mark.m__UCHAR__Number == 1) {
                        l__Track.m__LONG__Start = static_cast<LONG>(l__LONGLONG__Lba);
                        // Kept in file frames, because EndFrameOf below counts that way; the disc
                        // address includes inserted gaps and would not compare.
                        l__LONGLONG__Index1 = FrameOf(l__Mark);
                    } else if (l__Mark.m__UCHAR__Number > 1) {
                        l__Track.m__Indices.push_back(static_cast<LONG>(l__LONGLONG__Lba));
                    }
                }
                // The first track's pre-gap starts at -150, ahead of address 0. A PREGAP in the
                // sheet comes on top and pushes its INDEX 01 further on.
                l__Track.m__LONG__PregapStart = l__Index == 0 ? -FirstPregap : static_cast<LONG>(l__LONGLONG__GapStart);
                if (EndFrameOf(l__Index) <= l__LONGLONG__Index1)
                    Fail("line %ld: track %ld has no sectors after its INDEX 01", l__Cue.m__LONG__Line,
                        static_cast<LONG>(l__Cue.m__UCHAR__Number));
                // Both bounds come from first indices, so an INDEX 02 at frame 600 is refused when
                // the next track starts at 500.
                for (size_t l__Mark = 0; l__Mark < l__Cue.m__Indices.size(); ++l__Mark)
                    if (FrameOf(l__Cue.m__Indices[l__Mark]) >= EndFrameOf(l__Index)
                        || FrameOf(l__Cue.m__Indices[l__Mark]) < FirstFrameOf(l__Index))
                        Fail("line %ld: index out of order: INDEX %02ld of track %ld lies outside the track",
                            l__Cue.m__Indices[l__Mark].m__LONG__Line, static_cast<LONG>(l__Cue.m__Indices[l__Mark].m__UCHAR__Number),
                            static_cast<LONG>(l__Cue.m__UCHAR__Number));
                // Must come before back() is used below to link the stream to this track.
                p__Layout->m__Tracks.push_back(l__Track);

                CSorvan_PieceFile* l__Stream = p__Layout->NewTrackStream();
                const ULONGLONG l__ULONGLONG__Block = static_cast<ULONGLONG>(l__Track.m__LONG__BlockSize);
                // The pieces go in as they lie on disc: opening pre-gap, PREGAP, file frames,
                // POSTGAP. For audio the opening is 150 * 2352 = 352800 bytes of zeros.
                if (l__Index == 0)
                    l__Stream->AddZeros(FirstPregap * l__ULONGLONG__Block);
                l__Stream->AddZeros(static_cast<ULONGLONG>(l__Cue.m__LONG__Pregap) * l__ULONGLONG__Block);
                AddFrames(l__Stream, FirstFrameOf(l__Index), EndFrameOf(l__Index));
                l__Stream->AddZeros(static_cast<ULONGLONG>(l__Cue.m__LONG__Postgap) * l__ULONGLONG__Block);
                p__Layout->m__Tracks.back().m__PCSorvan_FileChain->AddChainTail(l__Stream);
                // Added only now, as the POSTGAP follows this track's own indices and moves just
                // the later tracks and the lead-out.
                l__LONGLONG__Inserted += l__Cue.m__LONG__Postgap;
            }
            const LONGLONG l__LONGLONG__LeadOut = m__LONGLONG__Frames + l__LONGLONG__Inserted;
            // Addresses start at 0, behind the opening 150 sectors, so those come off the 450000:
            // a lead-out of 449850 is the last one accepted.
            if (l__LONGLONG__LeadOut > 100 * 60 * 75 - FirstPregap)
                Fail("the session of %ld sectors is larger than any CD", static_cast<LONG>(l__LONGLONG__LeadOut));
            p__Layout->m__LONG__LeadOut = static_cast<LONG>(l__LONGLONG__LeadOut);
        }
    };

} // namespace

// The Layout object lives only for this statement, so its reference and pointers need hold no
// longer than the call.
void LayOutUserCueSheet(const UserCueSheet& p__Sheet, PCSTR p__PCSTR__SheetPath, PCSTR p__PCSTR__Caller, SessionLayout* p__Layout)
{
    Layout(p__Sheet, p__PCSTR__SheetPath, p__PCSTR__Caller).Run(p__Layout);
}

void LayOutUserCueSheetFile(PCSTR p__PCSTR__SheetPath, PCSTR p__PCSTR__Caller, SessionLayout* p__Layout)
{
    if (!p__PCSTR__SheetPath || !*p__PCSTR__SheetPath)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): cueSheet == NULL!!!", p__PCSTR__Caller);
    std::FILE* l__Stream = std::fopen(p__PCSTR__SheetPath, "rb");
    if (!l__Stream) {
        // Saved at once, since later library calls may change errno before the message is built.
        const int l__int__Error = errno;
        CSorvan_Exception::Throw(EN_WIN32_ERROR, static_cast<ULONG_PTR>(l__int__Error),
            "%s(): cannot open the cue sheet '%s' (%s), status %ld!!!", p__PCSTR__Caller, p__PCSTR__SheetPath, strerror(l__int__Error),
            static_cast<LONG>(l__int__Error));
    }
    std::string l__Text;
    char l__CHAR__Chunk[4096];
    size_t l__Got = 0;
    // Stops soon after the limit is passed, so a huge file costs at most one chunk of 4096 bytes
    // more than 1 MiB in memory.
    while ((l__Got = std::fread(l__CHAR__Chunk, 1, sizeof(l__CHAR__Chunk), l__Stream)) > 0 && l__Text.size() <= LargestSheet)
        l__Text.append(l__CHAR__Chunk, l__Got);
    std::fclose(l__Stream);
    if (l__Text.size() > LargestSheet)
        CSorvan_Exception::Throw(
            EN_INVALID_PARAMETER, 0, "%s(): '%s' is larger than 1 MiB: not a cue sheet!!!", p__PCSTR__Caller, p__PCSTR__SheetPath);
    // Lives until the layout is done, as LayOutUserCueSheet works on a reference to it.
    UserCueSheet l__Sheet;
    ParseUserCueSheet(l__Text.data(), l__Text.size(), p__PCSTR__SheetPath, p__PCSTR__Caller, &l__Sheet);
    LayOutUserCueSheet(l__Sheet, p__PCSTR__SheetPath, p__PCSTR__Caller, p__Layout);
}

} // namespace sorvan
