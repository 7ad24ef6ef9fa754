// The cue sheet of a session-at-once burn, byte for byte, and the address
// conversion it uses.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "recording/CueSheet.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace sorvan;

struct Track {
    uint8_t isAudio, isXA;
    int32_t length, extraPregap, postgap;
};

Bytes Sheet(const std::vector<Track>& tracks, BOOLEAN isXA)
{
    auto list = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>();
    memset(list.get(), 0, sizeof(*list));
    list->trackCount = int32_t(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        list->tracks[i].isAudio = tracks[i].isAudio;
        list->tracks[i].isXA = tracks[i].isXA;
        list->tracks[i].lengthInSectors = tracks[i].length;
        list->tracks[i].extraPreGap = tracks[i].extraPregap;
        list->tracks[i].postGap = tracks[i].postgap;
    }
    UCHAR buffer[CueSheetBufferLength];
    memset(buffer, 0xEE, sizeof(buffer));
    const LONG length = BuildCueSheet(list.get(), buffer, isXA);
    EXPECT_EQ(length, LONG(8 * (2 + 2 * tracks.size())));
    return Bytes(buffer, buffer + length);
}

TEST(CueSheet, DataAndAudioSession)
{
    EXPECT_EQ(Sheet({ { 0, 0, 1000, 0, 0 }, { 1, 0, 500, 0, 600 } }, 0),
        (Bytes {
            0x41, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, //
            0x41, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, //
            0x41, 0x01, 0x01, 0x10, 0x00, 0x00, 0x02, 0x00, //
            0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x19, //
            0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x11, 0x19, //
            0x01, 0xAA, 0x01, 0x01, 0x00, 0x00, 0x20, 0x00, //
        }));
}

// The XA flag of a record or of the session gives data tracks the XA forms;
// audio keeps its own forms in an XA session too, and the lead-in and
// lead-out take the form of the track next to them. Extra pre-gaps and
// post-gaps move the addresses.
TEST(CueSheet, XaAudioFirstWithGaps)
{
    EXPECT_EQ(Sheet({ { 1, 0, 300, 75, 10 }, { 0, 0, 100, 0, 600 } }, 1),
        (Bytes {
            0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, // lead-in
            0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // -150
            0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, // 75
            0x41, 0x02, 0x00, 0x20, 0x00, 0x00, 0x07, 0x0A, // 385
            0x41, 0x02, 0x01, 0x20, 0x00, 0x00, 0x09, 0x0A, // 535
            0x41, 0xAA, 0x01, 0x24, 0x00, 0x00, 0x12, 0x23, // 1235
        }));
    // The record's own XA flag (Video CD tracks) in a session that is not XA.
    const Bytes own = Sheet({ { 0, 1, 100, 0, 600 } }, 0);
    EXPECT_EQ(own[3], 0x24);
    EXPECT_EQ(own[8 + 3], 0x20);
    EXPECT_EQ(own[24 + 3], 0x24);
}

TEST(CueSheet, LbaToMsf)
{
    struct Row {
        LONG lba;
        UCHAR m, s, f;
        BOOLEAN below90;
    };
    const Row rows[] = {
        { -150, 0, 0, 0, 1 },
        { -1, 0, 1, 74, 1 },
        { 0, 0, 2, 0, 1 },
        { 1150, 0, 17, 25, 1 },
        { 404849, 89, 59, 74, 1 },
        { 404850, 90, 0, 0, 0 },
        { 449999, 100, 1, 74, 0 },
        { 450000, 0xFF, 0xFF, 0xFF, 0 },
        { -151, 99, 59, 74, 1 },
        { -45150, 90, 0, 0, 1 },
        { -45151, 0xFF, 0xFF, 0xFF, 1 },
    };
    for (const Row& r : rows) {
        UCHAR m = 1, s = 1, f = 1;
        EXPECT_EQ(LbaToMsf(r.lba, &m, &s, &f), r.below90) << r.lba;
        EXPECT_EQ((Bytes { m, s, f }), (Bytes { r.m, r.s, r.f })) << r.lba;
    }
}

TEST(CueSheet, SessionTrackFormats)
{
    struct Row {
        uint8_t isAudio, isXA;
        BOOLEAN sessionXA;
        LONG size;
        UCHAR ctlAdr, form, leadForm;
    };
    const Row rows[] = {
        { 1, 0, 0, 2352, 0x01, 0x00, 0x01 },
        { 1, 0, 1, 2352, 0x01, 0x00, 0x01 },
        { 0, 1, 0, 2336, 0x41, 0x20, 0x24 },
        { 0, 1, 1, 2336, 0x41, 0x20, 0x24 },
        { 0, 0, 1, 2336, 0x41, 0x20, 0x24 },
        { 0, 0, 0, 2048, 0x41, 0x10, 0x14 },
    };
    for (const Row& r : rows) {
        SESSION_AT_ONCE_TRACK record {};
        record.isAudio = r.isAudio;
        record.isXA = r.isXA;
        const SessionTrackFormat f = FormatOfSessionTrack(record, r.sessionXA);
        EXPECT_EQ(f.m__LONG__BlockSizeInUCHARs, r.size);
        EXPECT_EQ(f.m__UCHAR__CtlAdr, r.ctlAdr);
        EXPECT_EQ(f.m__UCHAR__DataForm, r.form);
        EXPECT_EQ(f.m__UCHAR__LeadDataForm, r.leadForm);
    }
}

} // namespace
