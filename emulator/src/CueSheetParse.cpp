// Reading cue sheets: line by line, each line one command and its arguments,
// checked against the order the commands may come in.

#include <cctype>
#include <optional>

#include "sorvanvr/CueSheet.h"

namespace sorvanvr::cue {
namespace {

    constexpr int kMaxTrack = 99;
    constexpr int kMaxIndex = 99;

    std::string Upper(std::string_view text)
    {
        std::string out(text);
        for (char& c : out)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }

    bool IsControl(char c)
    {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    }

    // Splits a line into words; a word that opens with a double quote runs to
    // the next double quote and loses both. Returns an error text or nothing.
    std::optional<std::string> SplitWords(std::string_view line, std::vector<std::string>* words)
    {
        size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            if (c == '"') {
                size_t close = line.find('"', i + 1);
                if (close == std::string_view::npos)
                    return std::string("unterminated quoted text");
                if (close + 1 < line.size() && line[close + 1] != ' ' && line[close + 1] != '\t')
                    return std::string("text directly after a closing quote");
                words->emplace_back(line.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
                if (line[end] == '"')
                    return std::string("quote inside a word");
                ++end;
            }
            words->emplace_back(line.substr(i, end - i));
            i = end;
        }
        return std::nullopt;
    }

    // A track or index number: one or two digits.
    bool ReadNumber(const std::string& word, int* value)
    {
        if (word.empty() || word.size() > 2)
            return false;
        *value = 0;
        for (char c : word) {
            if (c < '0' || c > '9')
                return false;
            *value = *value * 10 + (c - '0');
        }
        return true;
    }

    std::optional<TrackMode> ReadMode(const std::string& word)
    {
        static constexpr TrackMode kModes[]
            = { TrackMode::Audio, TrackMode::Mode1_2048, TrackMode::Mode1_2352, TrackMode::Mode2_2336, TrackMode::Mode2_2352 };
        for (TrackMode mode : kModes)
            if (Upper(word) == ModeName(mode))
                return mode;
        return std::nullopt;
    }

    bool IsFileType(const std::string& upper)
    {
        return upper == "BINARY" || upper == "MOTOROLA" || upper == "WAVE" || upper == "AIFF" || upper == "MP3";
    }

    bool IsCatalog(const std::string& word)
    {
        if (word.size() != 13)
            return false;
        for (char c : word)
            if (c < '0' || c > '9')
                return false;
        return true;
    }

    // CCOOOYYSSSSS: country and owner letters or digits, year and serial digits.
    bool IsIsrc(const std::string& word)
    {
        if (word.size() != 12)
            return false;
        for (size_t i = 0; i < word.size(); ++i) {
            char c = word[i];
            bool digit = c >= '0' && c <= '9';
            bool letter = c >= 'A' && c <= 'Z';
            if (i < 5 ? !(digit || letter) : !digit)
                return false;
        }
        return true;
    }

    std::string TwoDigits(int v)
    {
        std::string text = std::to_string(v);
        return text.size() < 2 ? "0" + text : text;
    }

    class Parser {
    public:
        explicit Parser(Sheet* sheet)
            : m_sheet(sheet)
        {
        }

        std::optional<std::string> Line(int number, std::vector<std::string>& words);
        std::optional<std::string> Finish();

    private:
        std::optional<std::string> CloseTrack();
        std::optional<std::string> CloseFile();
        std::optional<std::string> Text(const std::string& keyword, const std::vector<std::string>& args);
        std::optional<std::string> OnTrack(const std::vector<std::string>& args);
        std::optional<std::string> OnIndex(const std::vector<std::string>& args);
        std::optional<std::string> OnFlags(const std::vector<std::string>& args);
        std::optional<std::string> OnGap(const std::string& keyword, const std::vector<std::string>& args);

        // Files and tracks are only ever appended, so the current ones are last.
        File* CurrentFile() { return m_sheet->files.empty() ? nullptr : &m_sheet->files.back(); }
        Track* CurrentTrack() { return m_trackOpen ? &m_sheet->files.back().tracks.back() : nullptr; }

        Sheet* m_sheet;
        int m_fileLine = 0;
        bool m_trackOpen = false;
        int m_trackLine = 0;
        int m_lastTrackNumber = 0;
        bool m_sawFlags = false, m_sawIsrc = false, m_sawPregap = false, m_sawPostgap = false;
        bool m_sawTitle = false, m_sawPerformer = false, m_sawSongwriter = false;
        bool m_sheetTitle = false, m_sheetPerformer = false, m_sheetSongwriter = false;
        bool m_sawCatalog = false, m_sawCdText = false;
        std::optional<int32_t> m_lastPosition; // last index position in the current file
        int m_line = 0;
    };

    std::optional<std::string> Parser::CloseTrack()
    {
        if (!m_trackOpen)
            return std::nullopt;
        m_trackOpen = false;
        const Track& track = CurrentFile()->tracks.back();
        for (const Index& index : track.indices)
            if (index.number == 1)
                return std::nullopt;
        return "line " + std::to_string(m_trackLine) + ": track " + TwoDigits(track.number) + " has no INDEX 01";
    }

    std::optional<std::string> Parser::CloseFile()
    {
        const File* file = CurrentFile();
        if (!file || !file->tracks.empty())
            return std::nullopt;
        return "line " + std::to_string(m_fileLine) + ": FILE \"" + file->name + "\" has no TRACK";
        return std::nullopt;
    }

    std::optional<std::string> Parser::Text(const std::string& keyword, const std::vector<std::string>& args)
    {
        if (args.size() != 1)
            return keyword + " takes one text";
        Track* track = CurrentTrack();
        bool* seen;
        std::string* target;
        if (track) {
            seen = keyword == "TITLE" ? &m_sawTitle : keyword == "PERFORMER" ? &m_sawPerformer : &m_sawSongwriter;
            target = keyword == "TITLE" ? &track->title : keyword == "PERFORMER" ? &track->performer : &track->songwriter;
        } else if (!CurrentFile()) {
            seen = keyword == "TITLE" ? &m_sheetTitle : keyword == "PERFORMER" ? &m_sheetPerformer : &m_sheetSongwriter;
            target = keyword == "TITLE" ? &m_sheet->title : keyword == "PERFORMER" ? &m_sheet->performer : &m_sheet->songwriter;
        } else {
            return keyword + " between FILE and TRACK";
        }
        if (*seen)
            return "duplicate " + keyword;
        *seen = true;
        *target = args[0];
        return std::nullopt;
    }

    std::optional<std::string> Parser::OnTrack(const std::vector<std::string>& args)
    {
        File* file = CurrentFile();
        if (!file)
            return std::string("TRACK before any FILE");
        if (args.size() != 2)
            return std::string("TRACK takes a number and a mode");
        int number;
        if (!ReadNumber(args[0], &number))
            return "bad track number \"" + args[0] + "\"";
        if (number < 1 || number > kMaxTrack)
            return "track number " + args[0] + " out of range 01..99";
        if (m_lastTrackNumber != 0 && number != m_lastTrackNumber + 1)
            return "track " + TwoDigits(number) + " does not follow track " + TwoDigits(m_lastTrackNumber);
        std::optional<TrackMode> mode = ReadMode(args[1]);
        if (!mode)
            return "unknown track mode \"" + args[1] + "\"";
        if (auto error = CloseTrack())
            return error;
        Track track;
        track.number = static_cast<uint8_t>(number);
        track.mode = *mode;
        file->tracks.push_back(std::move(track));
        m_trackOpen = true;
        m_trackLine = m_line;
        m_lastTrackNumber = number;
        m_sawFlags = m_sawIsrc = m_sawPregap = m_sawPostgap = false;
        m_sawTitle = m_sawPerformer = m_sawSongwriter = false;
        return std::nullopt;
    }

    std::optional<std::string> Parser::OnIndex(const std::vector<std::string>& args)
    {
        Track* track = CurrentTrack();
        if (!track)
            return std::string("INDEX before any TRACK");
        if (m_sawPostgap)
            return std::string("INDEX after POSTGAP");
        if (args.size() != 2)
            return std::string("INDEX takes a number and a time");
        int number;
        if (!ReadNumber(args[0], &number) || number > kMaxIndex)
            return "bad index number \"" + args[0] + "\"";
        if (track->indices.empty()) {
            if (number > 1)
                return "first INDEX of track " + TwoDigits(track->number) + " is " + TwoDigits(number) + ", not 00 or 01";
        } else if (number != track->indices.back().number + 1) {
            return "INDEX " + TwoDigits(number) + " does not follow INDEX " + TwoDigits(track->indices.back().number);
        }
        int32_t position;
        if (!ParseMsf(args[1], &position))
            return "bad time \"" + args[1] + "\"";
        if (m_lastPosition && position <= *m_lastPosition)
            return "INDEX " + TwoDigits(number) + " at " + args[1] + " is not after the previous index at " + FormatMsf(*m_lastPosition);
        m_lastPosition = position;
        track->indices.push_back(Index { static_cast<uint8_t>(number), position });
        return std::nullopt;
    }

    std::optional<std::string> Parser::OnFlags(const std::vector<std::string>& args)
    {
        Track* track = CurrentTrack();
        if (!track)
            return std::string("FLAGS before any TRACK");
        if (!track->indices.empty())
            return std::string("FLAGS after INDEX");
        if (m_sawFlags)
            return std::string("duplicate FLAGS");
        m_sawFlags = true;
        for (const std::string& arg : args) {
            std::string flag = Upper(arg);
            if (flag == "DCP")
                track->flags.dcp = true;
            else if (flag == "4CH")
                track->flags.fourChannel = true;
            else if (flag == "PRE")
                track->flags.preEmphasis = true;
            else
                return "unknown flag \"" + arg + "\"";
        }
        return std::nullopt;
    }

    std::optional<std::string> Parser::OnGap(const std::string& keyword, const std::vector<std::string>& args)
    {
        Track* track = CurrentTrack();
        if (!track)
            return keyword + " before any TRACK";
        bool pre = keyword == "PREGAP";
        if (pre && !track->indices.empty())
            return std::string("PREGAP after INDEX");
        if (!pre && track->indices.empty())
            return std::string("POSTGAP before INDEX");
        bool& seen = pre ? m_sawPregap : m_sawPostgap;
        if (seen)
            return "duplicate " + keyword;
        if (args.size() != 1)
            return keyword + " takes one time";
        int32_t frames;
        if (!ParseMsf(args[0], &frames))
            return "bad time \"" + args[0] + "\"";
        seen = true;
        (pre ? track->pregap : track->postgap) = frames;
        return std::nullopt;
    }

    std::optional<std::string> Parser::Line(int number, std::vector<std::string>& words)
    {
        m_line = number;
        std::string keyword = Upper(words[0]);
        std::vector<std::string> args(words.begin() + 1, words.end());

        if (keyword == "FILE") {
            if (args.size() != 2)
                return std::string("FILE takes a name and a type");
            if (args[0].empty())
                return std::string("empty file name");
            std::string type = Upper(args[1]);
            if (!IsFileType(type))
                return "unknown file type \"" + args[1] + "\"";
            if (auto error = CloseTrack())
                return error;
            if (auto error = CloseFile())
                return error;
            m_sheet->files.push_back(File { args[0], type, {}, number });
            m_fileLine = number;
            m_lastPosition.reset();
            return std::nullopt;
        }
        if (keyword == "TRACK")
            return OnTrack(args);
        if (keyword == "INDEX")
            return OnIndex(args);
        if (keyword == "FLAGS")
            return OnFlags(args);
        if (keyword == "PREGAP" || keyword == "POSTGAP")
            return OnGap(keyword, args);
        if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER")
            return Text(keyword, args);
        if (keyword == "ISRC") {
            Track* track = CurrentTrack();
            if (!track)
                return std::string("ISRC before any TRACK");
            if (!track->indices.empty())
                return std::string("ISRC after INDEX");
            if (m_sawIsrc)
                return std::string("duplicate ISRC");
            if (args.size() != 1 || !IsIsrc(args[0]))
                return std::string("ISRC must be 12 characters CCOOOYYSSSSS");
            m_sawIsrc = true;
            track->isrc = args[0];
            return std::nullopt;
        }
        if (keyword == "CATALOG" || keyword == "CDTEXTFILE") {
            if (CurrentFile())
                return keyword + " after FILE";
            bool catalog = keyword == "CATALOG";
            bool& seen = catalog ? m_sawCatalog : m_sawCdText;
            if (seen)
                return "duplicate " + keyword;
            if (catalog && (args.size() != 1 || !IsCatalog(args[0])))
                return std::string("CATALOG must be 13 digits");
            if (!catalog && (args.size() != 1 || args[0].empty()))
                return std::string("CDTEXTFILE takes one file name");
            seen = true;
            (catalog ? m_sheet->catalog : m_sheet->cdTextFile) = args[0];
            return std::nullopt;
        }
        return "unknown command \"" + words[0] + "\"";
    }

    std::optional<std::string> Parser::Finish()
    {
        if (auto error = CloseTrack())
            return error;
        if (auto error = CloseFile())
            return error;
        if (m_sheet->files.empty())
            return std::string("the cue sheet has no FILE");
        return std::nullopt;
    }

} // namespace

bool Parse(std::string_view text, Sheet* sheet, std::string* error)
{
    *sheet = Sheet {};
    // A UTF-8 byte order mark some editors put in front.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    Parser parser(sheet);
    int number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        auto fail = [&](const std::string& what) {
            *error = what.rfind("line ", 0) == 0 ? what : "line " + std::to_string(number) + ": " + what;
            return false;
        };
        for (char c : line)
            if (IsControl(c))
                return fail("control character in the line");

        std::vector<std::string> words;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            continue;
        if (Upper(line.substr(first, 3)) == "REM" && (line.size() == first + 3 || line[first + 3] == ' ' || line[first + 3] == '\t'))
            continue;
        if (auto what = SplitWords(line, &words))
            return fail(*what);
        if (auto what = parser.Line(number, words))
            return fail(*what);
    }
    if (auto what = parser.Finish()) {
        *error = *what;
        return false;
    }
    return true;
}

} // namespace sorvanvr::cue
