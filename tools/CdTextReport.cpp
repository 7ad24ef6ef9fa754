/*
 * Reads the CD-TEXT packs from the drive once, extracts one item per text found, and renders the
 * items as terminal lines or as JSON. Both renderers work on the item list alone, without the
 * drive, and take track 0 to be the album.
 */
#include "CdTextReport.h"

#include <map>

#include "JsonText.h"
#include "TerminalText.h"
#include "sorvan.h"

namespace sorvancli {
namespace {

    const std::pair<uint8_t, const char*> Fields[] = { { SORVAN_CD_TEXT_TITLE, "title" }, { SORVAN_CD_TEXT_PERFORMER, "performer" },
        { SORVAN_CD_TEXT_SONGWRITER, "songwriter" }, { SORVAN_CD_TEXT_COMPOSER, "composer" }, { SORVAN_CD_TEXT_ARRANGER, "arranger" },
        { SORVAN_CD_TEXT_MESSAGE, "message" }, { SORVAN_CD_TEXT_UPC_ISRC, "code" } };

    // Each byte from 80h up becomes two: E9h gives C3h A9h. The unsigned cast matters, since a
    // negative char would pass the test for ASCII.
    std::string Utf8(const char* latin)
    {
        std::string out;
        for (const char* p = latin; *p; ++p) {
            const auto u = static_cast<unsigned char>(*p);
            if (u < 0x80) {
                out += *p;
            } else {
                out += char(0xC0 | (u >> 6));
                out += char(0x80 | (u & 0x3F));
            }
        }
        return out;
    }

} // namespace

std::vector<CdTextItem> ReadCdTextItems(DeviceHandle& drive, int lastTrack)
{
    // Room for 8 blocks of 256 packs of 18 bytes, 36,864 bytes in all.
    std::vector<uint8_t> packs(8 * 256 * 18);
    int32_t count = 0;
    if (drive.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_ReadCdText(h, t, l, e, f, packs.data(), int32_t(packs.size()), &count);
        }) != EN_SUCCESS
        || count <= 0)
        return {};
    std::vector<CdTextItem> items;
    for (int track = 0; track <= lastTrack && track <= 99; ++track)
        for (const auto& [type, name] : Fields) {
            char text[256];
            // The buffer is read only after a positive result, so absent texts add no item. One
            // pack type carries both codes, hence the table's \"code\" gives way to upc for the
            // album and isrc for a track.
            if (Sorvan_CdText_GetText(packs.data(), count, type, uint8_t(track), text, sizeof text) > 0)
                items.push_back({ track, type == SORVAN_CD_TEXT_UPC_ISRC ? (track ? "isrc" : "upc") : name, Utf8(text) });
        }
    return items;
}

std::string CdTextLines(const std::vector<CdTextItem>& items)
{
    if (items.empty())
        return "";
    std::string out = "CD-TEXT:\n";
    for (const CdTextItem& item : items)
        out += "  " + (item.track ? "track " + std::to_string(item.track) : std::string("album")) + " " + item.field + ": "
            + TerminalSafe(item.text) + "\n";
    return out;
}

std::string CdTextJson(const std::vector<CdTextItem>& items)
{
    // The map gathers the fields by track and sorts the tracks, whatever order the items come in.
    // Tracks without items are left out, but the album object is present even when empty.
    std::map<int, std::string> objects;
    for (const CdTextItem& item : items) {
        std::string& o = objects[item.track];
        o += (o.empty() ? "" : ", ") + JsonQuoted(item.field) + ": " + JsonQuoted(item.text);
    }
    std::string album = objects.count(0) ? objects[0] : "", tracks;
    for (const auto& [track, fields] : objects)
        if (track)
            tracks += (tracks.empty() ? "" : ", ") + std::string("{\"track\": ") + std::to_string(track) + ", " + fields + "}";
    return "{\"album\": {" + album + "}, \"tracks\": [" + tracks + "]}";
}

} // namespace sorvancli
