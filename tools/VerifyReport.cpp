/*
 * Turns the results and events of a track verification into what the user sees. While tracks are
 * read, OnVerifyEvent draws progress; afterwards ReportVerifiedTracks prints the results and
 * builds their JSON, and FailOnDifference turns a mismatch into an exception that carries that
 * JSON. The progress handler and the report share one ProgressLines object, so the report can end
 * a bar the handler left open. Callers should report before they check, since the check needs the
 * array and may not return.
 */
#include "VerifyReport.h"

#include <cstdio>

#include "CommandRegistry.h"
#include "JsonText.h"
#include "ProgressLines.h"
#include "TerminalText.h"

namespace sorvancli {

namespace {

    // Writes the high half of each byte first, so 0x3f becomes "3f" and the text is twice as long
    // as the input.
    std::string Hex(const uint8_t* bytes, size_t length)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 15];
        }
        return text;
    }

    // Created on first use and kept for the whole run. Separate objects would not do: EndBar must
    // reach the one that drew the bar.
    ProgressLines& Lines()
    {
        static ProgressLines lines;
        return lines;
    }

} // namespace

std::string ReportVerifiedTracks(const std::vector<VerifiedTrack>& tracks, bool json)
{
    // Ends any progress bar first, so that the track lines do not run into it.
    Lines().EndBar();
    std::string array = "[";
    for (const VerifiedTrack& t : tracks) {
        const SORVAN_VERIFY_RESULT& r = t.result;
        const std::string md5 = Hex(r.md5, sizeof r.md5), sha256 = Hex(r.sha256, sizeof r.sha256);
        // A length above 1 means an entry already follows the bracket. No tracks at all give "[]".
        if (array.size() > 1)
            array += ", ";
        // firstDifferingLba is null when nothing differs, because 0 would look like a real sector.
        // The hashes need no JsonQuoted, being hex digits only.
        array += "{\"track\": " + std::to_string(r.trackNumber) + ", \"source\": " + JsonQuoted(t.source)
            + ", \"audio\": " + (r.isAudio ? "true" : "false") + ", \"firstLba\": " + std::to_string(r.firstLBA)
            + ", \"sectors\": " + std::to_string(r.sectors) + ", \"trackSectors\": " + std::to_string(r.trackSectors)
            + ", \"runOutLeftOut\": " + std::to_string(r.runOutLeftOut) + ", \"differingSectors\": " + std::to_string(r.differingSectors)
            + ", \"firstDifferingLba\": " + (r.differingSectors ? std::to_string(r.firstDifferingLBA) : std::string("null"))
            + ", \"md5\": \"" + md5 + "\", \"sha256\": \"" + sha256 + "\"}";
        if (json)
            continue;
        // Made safe for the terminal only in the text output; the JSON above takes the name as
        // given and escapes it by its own rules.
        const std::string source = TerminalSafe(t.source);
        if (r.differingSectors)
            printf("track %d: %d of %d sectors differ from %s, the first at sector %d\n", r.trackNumber, r.differingSectors, r.sectors,
                source.c_str(), r.firstDifferingLBA);
        else
            printf("track %d: %d sectors equal %s\n", r.trackNumber, r.sectors, source.c_str());
        printf("  MD5     %s\n  SHA-256 %s\n", md5.c_str(), sha256.c_str());
    }
    return array + "]";
}

// Returns quietly when no track differs, which includes an empty list. Otherwise the first
// differing track in list order is named, while tracksJson still describes all of them.
void FailOnDifference(const std::vector<VerifiedTrack>& tracks, const std::string& tracksJson)
{
    for (const VerifiedTrack& t : tracks) {
        const SORVAN_VERIFY_RESULT& r = t.result;
        if (!r.differingSectors)
            continue;
        std::string missing;
        // Explains a mismatch that comes from length: a source of 1000 sectors against a track of
        // 900 adds both counts to the message.
        if (r.trackSectors < r.sectors)
            missing = " (the track has " + std::to_string(r.trackSectors) + " sectors, the source " + std::to_string(r.sectors) + ")";
        throw CommandFailure("the disc differs from what was burned: track " + std::to_string(r.trackNumber) + " differs from "
                + TerminalSafe(t.source) + " in " + std::to_string(r.differingSectors) + " of " + std::to_string(r.sectors)
                + " sectors, the first at sector " + std::to_string(r.firstDifferingLBA) + missing,
            {}, "\"tracks\": " + tracksJson);
    }
}

// What the two pointers refer to depends on the code: two int64_t for progress (total, then done),
// but an int32_t sector and a uint32_t count for run-out blocks. The casts must match the event,
// and codes not handled here are ignored.
void OnVerifyEvent(int32_t code, uint32_t, void* first, void* second)
{
    ProgressLines& lines = Lines();
    if (code == SORVAN_EVENT_VERIFY_PROGRESS) {
        const long long total = *static_cast<int64_t*>(first), done = *static_cast<int64_t*>(second);
        // A total of 0 counts as finished and avoids dividing by zero. The product is taken in 64
        // bits before dividing: 150 of 600 gives 25.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        // Two 20-digit numbers, the percentage and the words around them fit in 96 bytes, and
        // snprintf would cut anything longer.
        char text[96];
        if (lines.Terminal()) {
            snprintf(text, sizeof text, "verified %lld/%lld sectors", done, total);
            lines.Bar(percent, text);
        } else {
            snprintf(text, sizeof text, "verified %lld of %lld sectors (%d%%)", done, total, percent);
            lines.Say(text);
        }
    } else if (code == SORVAN_EVENT_RUN_OUT_LEFT_OUT) {
        lines.Say("note: the " + std::to_string(*static_cast<uint32_t*>(second)) + " run-out blocks from sector "
            + std::to_string(*static_cast<int32_t*>(first)) + " close the track-at-once track and are no part of it");
    }
}

} // namespace sorvancli
