/*
 * Turns the text of a cue sheet into a UserCueSheet and refuses the first thing it finds wrong,
 * naming the sheet and usually the line. ParseUserCueSheet cuts the text into lines, Split cuts a
 * line into words, and Parser::Command hands the words to the handler of their command. Handlers
 * write straight into the caller's sheet, whose last file and last track serve as the current
 * ones, so the order of commands decides what each line applies to. Finish has to run after the
 * last line, because a track is otherwise checked only when the next one starts. Times become
 * frame counts, 75 to the second.
 */
#include "recording/UserCueSheet.h"

#include <cctype>
#include <cstdio>

#include "core/CSorvan_Exception.h"
#include "sorvan.h"

namespace sorvan {

namespace {

    // Ties a track mode to its spelling in the sheet and to the bytes one sector takes in the
    // file.
    struct ModeName {
        UserCueTrackMode m__Mode;
        PCSTR m__PCSTR__Name;
        LONG m__LONG__SectorSize;
    };
    // The one table behind Track, SectorSizeOfUserCueMode and NameOfUserCueMode. Names must stay
    // in upper case, since Track compares them with an upper-cased word.
    constexpr ModeName ModeNames[] = {
        { UserCueTrackMode::Audio, "AUDIO", 2352 },
        { UserCueTrackMode::Mode1_2048, "MODE1/2048", 2048 },
        { UserCueTrackMode::Mode1_2352, "MODE1/2352", 2352 },
        { UserCueTrackMode::Mode2_2336, "MODE2/2336", 2336 },
        { UserCueTrackMode::Mode2_2352, "MODE2/2352", 2352 },
    };

    std::string Upper(std::string p__Text)
    {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 127 become where char is signed.
        for (char& l__Char : p__Text)
            l__Char = static_cast<char>(toupper(static_cast<unsigned char>(l__Char)));
        return p__Text;
    }

    // One line cut into words; a double-quoted word may hold blanks.
    struct Line {
        std::vector<std::string> m__Words;
        // Set when a quoted word never ends; the words before it are kept, but Command refuses the
        // line without looking at them.
        BOOLEAN m__BOOLEAN__Unterminated = FALSE;
    };

    // A quote is special only where a word starts: "a b" in quotes is one word, while a quote
    // inside an unquoted word is an ordinary character. There is no escape for a quote within
    // quotes.
    Line Split(const std::string& p__Text)
    {
        Line l__Line;
        size_t l__Position = 0;
        while (l__Position < p__Text.size()) {
            const char l__Char = p__Text[l__Position];
            if (l__Char == ' ' || l__Char == '\t') {
                ++l__Position;
                continue;
            }
            if (l__Char == '"') {
                const size_t l__End = p__Text.find('"', l__Position + 1);
                if (l__End == std::string::npos) {
                    l__Line.m__BOOLEAN__Unterminated = TRUE;
                    return l__Line;
                }
                // The quotes themselves are dropped, and an empty pair still yields an empty word,
                // so it counts as an argument.
                l__Line.m__Words.push_back(p__Text.substr(l__Position + 1, l__End - l__Position - 1));
                l__Position = l__End + 1;
                continue;
            }
            size_t l__End = l__Position;
            while (l__End < p__Text.size() && p__Text[l__End] != ' ' && p__Text[l__End] != '\t')
                ++l__End;
            l__Line.m__Words.push_back(p__Text.substr(l__Position, l__End - l__Position));
            l__Position = l__End;
        }
        return l__Line;
    }

    // An empty text is not a number. Callers also limit the length, which keeps the later atoi
    // within range.
    BOOLEAN AllDigits(const std::string& p__Text)
    {
        if (p__Text.empty())
            return FALSE;
        for (char l__Char : p__Text)
            if (l__Char < '0' || l__Char > '9')
                return FALSE;
        return TRUE;
    }

    // Country and owner: five letters or digits; year and serial: seven digits.
    BOOLEAN IsIsrc(const std::string& p__Text)
    {
        if (p__Text.size() != 12)
            return FALSE;
        // Positions 0 to 4 take digits or A to Z, positions 5 to 11 digits only. Lower-case
        // letters fail here, so Isrc upper-cases its word first.
        for (size_t l__Index = 0; l__Index < 12; ++l__Index) {
            const char l__Char = p__Text[l__Index];
            const bool l__bool__Digit = l__Char >= '0' && l__Char <= '9';
            if (!(l__bool__Digit || (l__Index < 5 && l__Char >= 'A' && l__Char <= 'Z')))
                return FALSE;
        }
        return TRUE;
    }

    // Holds no state between lines apart from the sheet being filled and the line number. What is
    // allowed next is read off the sheet: whether it has a file, a track, or indices in its last
    // track.
    class Parser {
    public:
        Parser(PCSTR p__PCSTR__SheetName, PCSTR p__PCSTR__Caller, UserCueSheet* p__Sheet)
            : m__PCSTR__SheetName(p__PCSTR__SheetName)
            , m__PCSTR__Caller(p__PCSTR__Caller)
            , m__Sheet(*p__Sheet)
        {
        }

        // Never returns, and the handlers rely on that: after a failed null check they go on to
        // dereference the pointer. Text from the sheet is passed as an argument, not as the
        // format, so a percent sign in it does no harm.
        [[noreturn]] void Fail(PCSTR p__PCSTR__What, const std::string& p__Detail = std::string()) const
        {
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): '%s' line %ld: %s%s!!!", m__PCSTR__Caller, m__PCSTR__SheetName,
                m__LONG__Line, p__PCSTR__What, p__Detail.c_str());
        }

        void Command(const Line& p__Line)
        {
            // Tested ahead of everything else because the word list is incomplete in this case; it
            // applies to REM lines as well.
            if (p__Line.m__BOOLEAN__Unterminated)
                Fail("a double quote is not closed");
            const std::vector<std::string>& w = p__Line.m__Words;
            if (w.empty())
                return;
            const std::string l__Keyword = Upper(w[0]);
            if (l__Keyword == "REM")
                return;
            if (l__Keyword == "CATALOG")
                return Catalog(w);
            if (l__Keyword == "CDTEXTFILE")
                return Text(w, &m__Sheet.m__CdTextFile, nullptr);
            // Before the first TRACK the text describes the disc, afterwards the latest track.
            // CDTEXTFILE above passes no track and so always lands on the sheet.
            if (l__Keyword == "TITLE")
                return Text(w, &m__Sheet.m__Title, Current() ? &Current()->m__Title : nullptr);
            if (l__Keyword == "PERFORMER")
                return Text(w, &m__Sheet.m__Performer, Current() ? &Current()->m__Performer : nullptr);
            if (l__Keyword == "SONGWRITER")
                return Text(w, &m__Sheet.m__Songwriter, Current() ? &Current()->m__Songwriter : nullptr);
            if (l__Keyword == "FILE")
                return File(w);
            if (l__Keyword == "TRACK")
                return Track(w);
            if (l__Keyword == "FLAGS")
                return Flags(w);
            if (l__Keyword == "ISRC")
                return Isrc(w);
            if (l__Keyword == "PREGAP" || l__Keyword == "POSTGAP")
                return Gap(w, l__Keyword == "PREGAP");
            if (l__Keyword == "INDEX")
                return Index(w);
            Fail("unknown command ", w[0]);
        }

        // The last track has no following TRACK line to trigger its check, so it is made here. An
        // empty sheet, or one with only remarks, is refused for having no track.
        void Finish()
        {
            m__LONG__Line = 0;
            if (m__Sheet.m__Tracks.empty())
                CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): '%s' has no TRACK!!!", m__PCSTR__Caller, m__PCSTR__SheetName);
            CheckTrackEnd();
        }

        // Counted from 1 by ParseUserCueSheet, which must raise it before each Command so that
        // messages and the stored line numbers are right.
        LONG m__LONG__Line = 0;

    private:
        // Both names are kept as pointers, not copied, so the caller's strings must outlive the
        // parser.
        PCSTR m__PCSTR__SheetName;
        PCSTR m__PCSTR__Caller;
        UserCueSheet& m__Sheet;

        // The pointer is good only until another track is added, since push_back may move the
        // tracks.
        UserCueTrack* Current() { return m__Sheet.m__Tracks.empty() ? nullptr : &m__Sheet.m__Tracks.back(); }

        // The count leaves out the command word: INDEX 01 00:00:00 has three words and two
        // arguments.
        void Arguments(const std::vector<std::string>& w, size_t p__size__Count) const
        {
            if (w.size() != p__size__Count + 1)
                Fail(p__size__Count == 1 ? "one argument expected after " : "arguments expected after ", w[0]);
        }

        void Catalog(const std::vector<std::string>& w)
        {
            Arguments(w, 1);
            if (Current())
                Fail("CATALOG must come before the first TRACK");
            // An accepted number is never empty, so a filled field proves that a CATALOG line came
            // before.
            if (!m__Sheet.m__Catalog.empty())
                Fail("a second CATALOG");
            if (w[1].size() != 13 || !AllDigits(w[1]))
                Fail("CATALOG must be 13 digits, not ", w[1]);
            m__Sheet.m__Catalog = w[1];
        }

        void Text(const std::vector<std::string>& w, std::string* p__Disc, std::string* p__Track)
        {
            Arguments(w, 1);
            std::string* l__Target = p__Track ? p__Track : p__Disc;
            *l__Target = w[1];
        }

        void File(const std::vector<std::string>& w)
        {
            // A name with blanks must be quoted; unquoted, its parts count as separate words and
            // the line is refused here.
            if (w.size() != 3)
                Fail("FILE takes a name and a type");
            const std::string l__Type = Upper(w[2]);
            UserCueFile l__File;
            l__File.m__Name = w[1];
            l__File.m__LONG__Line = m__LONG__Line;
            if (l__Type == "BINARY")
                l__File.m__Type = UserCueFileType::Binary;
            else if (l__Type == "MOTOROLA")
                l__File.m__Type = UserCueFileType::Motorola;
            else if (l__Type == "WAVE")
                l__File.m__Type = UserCueFileType::Wave;
            else
                Fail("FILE type must be BINARY, MOTOROLA or WAVE, not ", w[2]);
            if (l__File.m__Name.empty())
                Fail("FILE has no name");
            m__Sheet.m__Files.push_back(l__File);
        }

        // What a track must have before the next one starts (or the sheet ends).
        void CheckTrackEnd()
        {
            // Track calls this before adding the new track, so the current track is still the one
            // being closed. The message therefore gives that track's own line rather than the line
            // being read.
            const UserCueTrack* l__Track = Current();
            if (!l__Track)
                return;
            BOOLEAN l__BOOLEAN__Index1 = FALSE;
            for (const UserCueIndex& l__Index : l__Track->m__Indices)
                l__BOOLEAN__Index1 |= l__Index.m__UCHAR__Number == 1;
            if (!l__BOOLEAN__Index1)
                CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): '%s' line %ld: track %ld has no INDEX 01!!!", m__PCSTR__Caller,
                    m__PCSTR__SheetName, l__Track->m__LONG__Line, static_cast<LONG>(l__Track->m__UCHAR__Number));
        }

        void Track(const std::vector<std::string>& w)
        {
            Arguments(w, 2);
            if (m__Sheet.m__Files.empty())
                Fail("TRACK before the first FILE");
            if (w[1].size() > 2 || !AllDigits(w[1]))
                Fail("a track number is 1 to 99, not ", w[1]);
            const LONG l__LONG__Number = atoi(w[1].c_str());
            // The first track must be 1 and each later one the previous plus 1, so gaps, repeats
            // and a sheet starting at 2 are refused. A leading zero makes no difference: 01 and 1
            // both read as 1.
            const LONG l__LONG__Expected = Current() ? Current()->m__UCHAR__Number + 1 : 1;
            if (l__LONG__Number != l__LONG__Expected || l__LONG__Number > SORVAN_MAX_SESSION_TRACKS - 1)
                Fail("tracks must be numbered 1, 2, 3 ... up to 99; expected ",
                    "track " + std::to_string(l__LONG__Expected) + ", not " + w[1]);
            CheckTrackEnd();
            const std::string l__Mode = Upper(w[2]);
            UserCueTrack l__Track;
            l__Track.m__UCHAR__Number = static_cast<UCHAR>(l__LONG__Number);
            l__Track.m__LONG__Line = m__LONG__Line;
            BOOLEAN l__BOOLEAN__Known = FALSE;
            for (const ModeName& l__Name : ModeNames)
                if (l__Mode == l__Name.m__PCSTR__Name) {
                    l__Track.m__Mode = l__Name.m__Mode;
                    l__BOOLEAN__Known = TRUE;
                }
            if (!l__BOOLEAN__Known)
                Fail("the track mode must be AUDIO, MODE1/2048, MODE1/2352, MODE2/2336 or MODE2/2352, not ", w[2]);
            // A track is checked against the latest FILE. Index repeats the test, because another
            // FILE may stand between TRACK and its INDEX lines.
            const UserCueFileType l__Type = m__Sheet.m__Files.back().m__Type;
            if (l__Type != UserCueFileType::Binary && l__Track.m__Mode != UserCueTrackMode::Audio)
                Fail("a WAVE or MOTOROLA file holds audio only, not ", w[2]);
            m__Sheet.m__Tracks.push_back(l__Track);
        }

        // Guards the commands that describe a track as a whole: they need a track, and one that
        // has no index yet.
        UserCueTrack& BeforeFirstIndex(const std::vector<std::string>& w)
        {
            UserCueTrack* l__Track = Current();
            if (!l__Track)
                Fail(w[0].c_str(), " before the first TRACK");
            if (!l__Track->m__Indices.empty())
                Fail(w[0].c_str(), " must come before the track's first INDEX");
            return *l__Track;
        }

        void Flags(const std::vector<std::string>& w)
        {
            UserCueTrack& l__Track = BeforeFirstIndex(w);
            for (size_t l__Word = 1; l__Word < w.size(); ++l__Word) {
                const std::string l__Flag = Upper(w[l__Word]);
                // Flags only add up, also over several FLAGS lines. SCMS is accepted but leaves
                // nothing in the sheet.
                if (l__Flag == "DCP")
                    l__Track.m__BOOLEAN__Dcp = TRUE;
                else if (l__Flag == "4CH")
                    l__Track.m__BOOLEAN__FourChannel = TRUE;
                else if (l__Flag == "PRE")
                    l__Track.m__BOOLEAN__PreEmphasis = TRUE;
                else if (l__Flag != "SCMS")
                    Fail("a flag is DCP, 4CH, PRE or SCMS, not ", w[l__Word]);
            }
            // Tested after all words are read, so the order of the flags does not matter. DCP is
            // allowed on data tracks too.
            if ((l__Track.m__BOOLEAN__FourChannel || l__Track.m__BOOLEAN__PreEmphasis) && l__Track.m__Mode != UserCueTrackMode::Audio)
                Fail("4CH and PRE are flags of audio tracks");
        }

        void Isrc(const std::vector<std::string>& w)
        {
            Arguments(w, 1);
            UserCueTrack& l__Track = BeforeFirstIndex(w);
            const std::string l__Isrc = Upper(w[1]);
            if (!IsIsrc(l__Isrc))
                Fail("an ISRC is 5 letters or digits and 7 digits, not ", w[1]);
            if (l__Track.m__Mode != UserCueTrackMode::Audio)
                Fail("an ISRC belongs to an audio track");
            l__Track.m__Isrc = l__Isrc;
        }

        void Gap(const std::vector<std::string>& w, BOOLEAN p__BOOLEAN__Pregap)
        {
            Arguments(w, 1);
            LONG l__LONG__Frames = 0;
            if (!ParseUserCueMsf(w[1], &l__LONG__Frames))
                Fail("a time is mm:ss:ff, not ", w[1]);
            // The two gaps have opposite places: PREGAP before the track's first INDEX, POSTGAP
            // after at least one. PREGAP 00:02:00 is stored as 150 frames.
            if (p__BOOLEAN__Pregap) {
                BeforeFirstIndex(w).m__LONG__Pregap = l__LONG__Frames;
                return;
            }
            UserCueTrack* l__Track = Current();
            if (!l__Track || l__Track->m__Indices.empty())
                Fail("POSTGAP must follow the track's INDEX lines");
            l__Track->m__LONG__Postgap = l__LONG__Frames;
        }

        void Index(const std::vector<std::string>& w)
        {
            Arguments(w, 2);
            UserCueTrack* l__Track = Current();
            if (!l__Track)
                Fail("INDEX before the first TRACK");
            if (l__Track->m__LONG__Postgap > 0)
                Fail("INDEX after the track's POSTGAP");
            if (w[1].size() > 2 || !AllDigits(w[1]))
                Fail("an index number is 0 to 99, not ", w[1]);
            const LONG l__LONG__Number = atoi(w[1].c_str());
            // A track may start with index 0 or 1, then counts up by one. A first INDEX 02 expects
            // 1 and fails; after 00 and 01 only 02 is taken.
            const LONG l__LONG__Expected
                = l__Track->m__Indices.empty() ? (l__LONG__Number == 0 ? 0 : 1) : l__Track->m__Indices.back().m__UCHAR__Number + 1;
            if (l__LONG__Number != l__LONG__Expected)
                Fail("index out of order: expected ", "INDEX " + std::to_string(l__LONG__Expected) + ", not " + w[1]);
            UserCueIndex l__Index;
            l__Index.m__UCHAR__Number = static_cast<UCHAR>(l__LONG__Number);
            // An index belongs to the latest FILE, not to the one its track started in, so a track
            // can have index 0 in one file and index 1 in the next. Track refuses to run without a
            // FILE, so the number is never negative.
            l__Index.m__LONG__File = static_cast<LONG>(m__Sheet.m__Files.size()) - 1;
            l__Index.m__LONG__Line = m__LONG__Line;
            if (!ParseUserCueMsf(w[2], &l__Index.m__LONG__Position))
                Fail("a time is mm:ss:ff, not ", w[2]);
            if (m__Sheet.m__Files.back().m__Type != UserCueFileType::Binary && l__Track->m__Mode != UserCueTrackMode::Audio)
                Fail("a WAVE or MOTOROLA file holds audio only");
            // Positions strictly increase within one file.
            for (auto l__Other = m__Sheet.m__Tracks.rbegin(); l__Other != m__Sheet.m__Tracks.rend(); ++l__Other) {
                // The current track may have no index yet, so the search goes back to the nearest
                // track that has one. Only that last index is compared: if it lies in an earlier
                // file, the new position may start again from 00:00:00.
                if (l__Other->m__Indices.empty())
                    continue;
                const UserCueIndex& l__Last = l__Other->m__Indices.back();
                if (l__Last.m__LONG__File == l__Index.m__LONG__File && l__Last.m__LONG__Position >= l__Index.m__LONG__Position)
                    Fail("index out of order: ", "INDEX " + w[1] + " " + w[2] + " is not after the one before it in its FILE");
                break;
            }
            l__Track->m__Indices.push_back(l__Index);
        }
    };

} // namespace

LONG SectorSizeOfUserCueMode(UserCueTrackMode p__Mode)
{
    for (const ModeName& l__Name : ModeNames)
        if (l__Name.m__Mode == p__Mode)
            return l__Name.m__LONG__SectorSize;
    return 2352;
}

PCSTR NameOfUserCueMode(UserCueTrackMode p__Mode)
{
    for (const ModeName& l__Name : ModeNames)
        if (l__Name.m__Mode == p__Mode)
            return l__Name.m__PCSTR__Name;
    return "AUDIO";
}

// Takes mm:ss:ff with one to three minute digits and exactly two for seconds and frames. 02:03:04
// gives (2 * 60 + 3) * 75 + 4 = 9229. The largest, 999:59:74, is 4499999 and fits a LONG. On FALSE
// the output is left untouched.
BOOLEAN ParseUserCueMsf(const std::string& p__Text, PLONG p__PLONG__Frames)
{
    const size_t l__First = p__Text.find(':');
    const size_t l__Second = l__First == std::string::npos ? std::string::npos : p__Text.find(':', l__First + 1);
    if (l__Second == std::string::npos)
        return FALSE;
    const std::string l__Minutes = p__Text.substr(0, l__First);
    const std::string l__Seconds = p__Text.substr(l__First + 1, l__Second - l__First - 1);
    // Everything after the second colon is taken, so a third colon ends up here and fails the
    // length or digit test.
    const std::string l__Frames = p__Text.substr(l__Second + 1);
    if (l__Minutes.empty() || l__Minutes.size() > 3 || l__Seconds.size() != 2 || l__Frames.size() != 2 || !AllDigits(l__Minutes)
        || !AllDigits(l__Seconds) || !AllDigits(l__Frames))
        return FALSE;
    const LONG l__LONG__Seconds = atoi(l__Seconds.c_str());
    const LONG l__LONG__Frames = atoi(l__Frames.c_str());
    if (l__LONG__Seconds > 59 || l__LONG__Frames > 74)
        return FALSE;
    *p__PLONG__Frames = (atoi(l__Minutes.c_str()) * 60 + l__LONG__Seconds) * 75 + l__LONG__Frames;
    return TRUE;
}

// The sheet is emptied first, since the handlers append to it and read their state from it. When a
// line is refused the exception leaves the sheet with what was read up to then, so it is usable
// only after a normal return.
void ParseUserCueSheet(
    PCSTR p__PCSTR__Text, size_t p__size__Length, PCSTR p__PCSTR__SheetName, PCSTR p__PCSTR__Caller, UserCueSheet* p__Sheet)
{
    *p__Sheet = UserCueSheet();
    Parser l__Parser(p__PCSTR__SheetName, p__PCSTR__Caller, p__Sheet);
    size_t l__Start = 0;
    // A byte order mark before the first command is dropped.
    if (p__size__Length >= 3 && static_cast<UCHAR>(p__PCSTR__Text[0]) == 0xEF && static_cast<UCHAR>(p__PCSTR__Text[1]) == 0xBB
        && static_cast<UCHAR>(p__PCSTR__Text[2]) == 0xBF)
        l__Start = 3;
    while (l__Start < p__size__Length) {
        size_t l__End = l__Start;
        while (l__End < p__size__Length && p__PCSTR__Text[l__End] != '\n')
            ++l__End;
        std::string l__Text(p__PCSTR__Text + l__Start, l__End - l__Start);
        // Lines may end in LF or CR LF; a CR left at the end would otherwise become part of the
        // last word.
        if (!l__Text.empty() && l__Text.back() == '\r')
            l__Text.pop_back();
        // Blank lines count too, so the number matches what a text editor shows.
        ++l__Parser.m__LONG__Line;
        for (char l__Char : l__Text)
            if (l__Char == '\0')
                l__Parser.Fail("a NUL byte: this is not a cue sheet");
        l__Parser.Command(Split(l__Text));
        // Steps over the newline. For a last line without one this lands past the length, which
        // ends the loop just the same.
        l__Start = l__End + 1;
    }
    l__Parser.Finish();
}

} // namespace sorvan
