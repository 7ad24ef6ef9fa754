// Writing cue sheets in one canonical form.

#include <stdexcept>

#include "sorvanvr/CueSheet.h"

namespace sorvanvr::cue {
namespace {

    std::string TwoDigits(int v)
    {
        std::string text = std::to_string(v);
        return text.size() < 2 ? "0" + text : text;
    }

    // A quoted text, refused when it cannot stand between double quotes on one
    // line: a quote would end it early, a line break would start a new command.
    std::string Quoted(const std::string& what, const std::string& text)
    {
        for (char c : text) {
            auto u = static_cast<unsigned char>(c);
            if (c == '"' || (u < 0x20 && c != '\t') || u == 0x7F)
                throw std::invalid_argument(what + " holds a character a cue sheet cannot carry");
        }
        return "\"" + text + "\"";
    }

    // A bare word (catalog number, ISRC, file type): no blanks, quotes or
    // control characters.
    const std::string& Word(const std::string& what, const std::string& text)
    {
        for (char c : text) {
            auto u = static_cast<unsigned char>(c);
            if (c == '"' || u <= 0x20 || u == 0x7F)
                throw std::invalid_argument(what + " holds a character a cue sheet cannot carry");
        }
        return text;
    }

    void PutText(std::string& out, const char* indent, const char* keyword, const std::string& text)
    {
        if (!text.empty())
            out += std::string(indent) + keyword + " " + Quoted(keyword, text) + "\n";
    }

} // namespace

std::string Write(const Sheet& sheet)
{
    std::string out;
    if (!sheet.catalog.empty())
        out += "CATALOG " + Word("CATALOG", sheet.catalog) + "\n";
    if (!sheet.cdTextFile.empty())
        out += "CDTEXTFILE " + Quoted("CDTEXTFILE", sheet.cdTextFile) + "\n";
    PutText(out, "", "TITLE", sheet.title);
    PutText(out, "", "PERFORMER", sheet.performer);
    PutText(out, "", "SONGWRITER", sheet.songwriter);
    for (const File& file : sheet.files) {
        out += "FILE " + Quoted("file name", file.name) + " " + Word("file type", file.type) + "\n";
        for (const Track& track : file.tracks) {
            out += "  TRACK " + TwoDigits(track.number) + " " + ModeName(track.mode) + "\n";
            PutText(out, "    ", "TITLE", track.title);
            PutText(out, "    ", "PERFORMER", track.performer);
            PutText(out, "    ", "SONGWRITER", track.songwriter);
            if (track.flags.dcp || track.flags.fourChannel || track.flags.preEmphasis) {
                out += "    FLAGS";
                if (track.flags.dcp)
                    out += " DCP";
                if (track.flags.fourChannel)
                    out += " 4CH";
                if (track.flags.preEmphasis)
                    out += " PRE";
                out += "\n";
            }
            if (!track.isrc.empty())
                out += "    ISRC " + Word("ISRC", track.isrc) + "\n";
            if (track.pregap != 0)
                out += "    PREGAP " + FormatMsf(track.pregap) + "\n";
            for (const Index& index : track.indices)
                out += "    INDEX " + TwoDigits(index.number) + " " + FormatMsf(index.position) + "\n";
            if (track.postgap != 0)
                out += "    POSTGAP " + FormatMsf(track.postgap) + "\n";
        }
    }
    // Everything the reader checks (numbering, order, formats) is checked by
    // reading the text back: what is written is always readable.
    Sheet check;
    std::string error;
    if (!Parse(out, &check, &error))
        throw std::invalid_argument("the cue sheet cannot be written: " + error);
    return out;
}

} // namespace sorvanvr::cue
