// Audio CDs as music users expect them, through the public exports on a
// virtual CD-R: CD-TEXT packs byte for byte (CRCs computed by another
// implementation), CD-TEXT written into the lead-in and read back with
// READ TOC format 5, whole pre-gaps down to none, the last post-gap as
// asked, and track kinds chosen by the caller rather than by the name.

#include <cstring>

#include "SessionAtOnceFixture.h"
#include "recording/CdTextPacks.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    CD_TEXT_ENTRY Text(uint8_t type, uint8_t track, const char* text)
    {
        CD_TEXT_ENTRY e;
        memset(&e, 0, sizeof e);
        e.packType = type;
        e.track = track;
        strncpy(e.text, text, sizeof(e.text) - 1);
        return e;
    }

    std::string TextOf(const Bytes& packs, uint8_t type, uint8_t track)
    {
        char text[200];
        const int32_t length = Sorvan_CdText_GetText(packs.data(), int32_t(packs.size() / 18), type, track, text, sizeof text);
        EXPECT_EQ(size_t(length), strlen(text));
        return text;
    }

    // An album title and performer, two track titles, the second running into
    // a second pack; the CRCs were computed with Python's binascii.crc_hqx.
    TEST(CdTextPacks, AreBuiltByteForByte)
    {
        const CD_TEXT_ENTRY entries[] = { Text(0x80, 1, "One"), Text(0x80, 0, "Album"), Text(0x81, 0, "Band"), Text(0x80, 2, "Two") };
        Bytes packs(sorvan::CdTextPackBufferLength);
        const LONG count = sorvan::BuildCdTextPacks(entries, 4, 2, packs.data(), "test");
        ASSERT_EQ(count, 6);
        packs.resize(size_t(count) * 18);
        EXPECT_EQ(packs,
            (Bytes {
                0x80, 0x00, 0x00, 0x00, 0x41, 0x6C, 0x62, 0x75, 0x6D, 0x00, 0x4F, 0x6E, 0x65, 0x00, 0x54, 0x77, 0xF6, 0x70, //
                0x80, 0x02, 0x01, 0x02, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEB, 0xF3, //
                0x81, 0x00, 0x02, 0x00, 0x42, 0x61, 0x6E, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x52, 0x0D, //
                0x8F, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x33, //
                0x8F, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x05, 0x00, 0x00, 0x00, 0x8F, 0x5A, //
                0x8F, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x80, //
            }));
        EXPECT_EQ(TextOf(packs, 0x80, 0), "Album");
        EXPECT_EQ(TextOf(packs, 0x80, 1), "One");
        EXPECT_EQ(TextOf(packs, 0x80, 2), "Two");
        EXPECT_EQ(TextOf(packs, 0x81, 0), "Band");
        EXPECT_EQ(TextOf(packs, 0x81, 2), "");
        EXPECT_EQ(TextOf(packs, 0x82, 0), "");
        // A pack whose CRC is wrong is left out: the second half of "Two" goes.
        packs[18 + 4] ^= 0x01;
        EXPECT_EQ(TextOf(packs, 0x80, 2), "Tw");
        // A buffer too small gets what fits, the length is the whole text's.
        char small[3];
        EXPECT_EQ(Sorvan_CdText_GetText(packs.data(), 6, 0x80, 0, small, sizeof small), 5);
        EXPECT_STREQ(small, "Al");
    }

    // Long texts cross packs with their character positions (at most 15), and
    // the lead-in sector gives four packs as 24 six-bit symbols each.
    TEST(CdTextPacks, LongTextsAndTheLeadInForm)
    {
        const std::string title(40, 'x');
        const CD_TEXT_ENTRY entries[] = { Text(0x80, 0, title.c_str()), Text(0x8E, 1, "USABC1234567") };
        Bytes packs(sorvan::CdTextPackBufferLength);
        const LONG count = sorvan::BuildCdTextPacks(entries, 2, 1, packs.data(), "test");
        packs.resize(size_t(count) * 18);
        ASSERT_EQ(count, 4 + 2 + 3);
        EXPECT_EQ(packs[1 * 18 + 3], 12);
        EXPECT_EQ(packs[2 * 18 + 3], 15);
        EXPECT_EQ(packs[3 * 18 + 3], 15);
        EXPECT_EQ(packs[5 * 18 + 1], 1); // the UPC/EAN's run: the album's empty text, then track 1's
        EXPECT_EQ(packs[5 * 18 + 3], 11);
        EXPECT_EQ(TextOf(packs, 0x80, 0), title);
        EXPECT_EQ(TextOf(packs, 0x8E, 1), "USABC1234567");
        uint8_t sector[96];
        sorvan::CdTextLeadInSector(packs.data(), count, 2, sector); // packs 8, 0, 1, 2
        for (uint8_t symbol : sector)
            EXPECT_LT(symbol, 0x40);
        EXPECT_EQ(sector[0], packs[8 * 18] >> 2);
        EXPECT_EQ(sector[24], 0x80 >> 2);
        EXPECT_EQ(sector[24 + 1], ((0x80 & 3) << 4) | (packs[1] >> 4));
        EXPECT_EQ(sector[24 + 23], packs[17] & 0x3F);
    }

    TEST(CdTextPacks, RefusesWhatTheyCannotHold)
    {
        const std::string huge(159, 'y');
        std::vector<CD_TEXT_ENTRY> many;
        for (uint8_t t = 0; t <= 99; ++t)
            for (uint8_t type : { 0x80, 0x81, 0x82 })
                many.push_back(Text(type, t, huge.c_str()));
        CD_TEXT_ENTRY unterminated = Text(0x80, 0, "");
        memset(unterminated.text, 'z', sizeof unterminated.text);
        struct Case {
            const char* name;
            std::vector<CD_TEXT_ENTRY> entries;
            const char* text;
        };
        const Case cases[] = {
            { "genre is not offered", { Text(0x87, 0, "Rock") }, "test(): CD-TEXT entry 1 has the pack type 87h, which is not a text!!!" },
            { "beyond the last track", { Text(0x80, 3, "x") }, "test(): CD-TEXT entry 1 is for track 3 of 2!!!" },
            { "no terminator", { unterminated }, "test(): the text of CD-TEXT entry 1 has no terminator within 160 bytes!!!" },
            { "twice", { Text(0x80, 1, "a"), Text(0x80, 1, "b") }, "test(): CD-TEXT entry 2 repeats pack type 80h of track 1!!!" },
            { "more than a block", many, "test(): the CD-TEXT needs more than the 253 packs of one block!!!" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes packs(sorvan::CdTextPackBufferLength);
            try {
                sorvan::BuildCdTextPacks(c.entries.data(), LONG(c.entries.size()), c.entries.size() > 10 ? 99 : 2, packs.data(), "test");
                ADD_FAILURE() << "accepted";
            } catch (CSorvan_Exception* e) {
                EXPECT_EQ(e->GetStatus(), EN_INVALID_PARAMETER);
                EXPECT_STREQ(e->GetText(), c.text);
                CSorvan_Exception::Discard(e);
            }
        }
    }

    class AudioCd : public SessionAtOnceBurn {
    protected:
        void SetUp() override
        {
            SessionAtOnceBurn::SetUp();
            memset(&options, 0, sizeof options);
            for (int i = 0; i < SORVAN_MAX_SESSION_TRACKS; ++i)
                options.pregaps[i] = -1;
        }

        int32_t BurnEx(const std::vector<CD_TEXT_ENTRY>& texts = {})
        {
            return Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceEx, handle, out, list.get(), 0, 0, 0, 0, 0, &options,
                texts.empty() ? nullptr : texts.data(), int32_t(texts.size()));
        }

        Bytes DiscCdText()
        {
            Bytes packs(253 * 18);
            int32_t count = -1;
            EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_ReadCdText, handle, out, packs.data(), int32_t(packs.size()), &count), EN_SUCCESS)
                << out.Text();
            packs.resize(size_t(std::max(count, 0)) * 18);
            return packs;
        }

        SESSION_AT_ONCE_OPTIONS options;
    };

    // Three tracks: a 2-second gap before the second, none before the third,
    // no post-gap after the last; CD-TEXT for the album and every track. The
    // drive is sent the lead-in's R-W from its start, the samples come back
    // as they went, and the disc gives the CD-TEXT back, also from its file.
    TEST_F(AudioCd, GaplessAlbumWithCdText)
    {
        Attach(Profile::CdR, 8, {}, 0, Path("album.svd"));
        const Bytes a = AudioSamples(300, 31), b = AudioSamples(310, 32), c = AudioSamples(320, 33);
        Add(WriteWave("one.wav", a));
        Add(WriteWave("two.wav", b));
        Add(WriteWave("three.wav", c));
        options.pregaps[1] = 150;
        options.pregaps[2] = 0;
        options.keepLastPostGap = 1;
        const std::vector<CD_TEXT_ENTRY> texts
            = { Text(0x80, 0, "Live at the \xC9toile"), Text(0x81, 0, "The Band"), Text(0x80, 1, "Opening"), Text(0x80, 2, "Second"),
                  Text(0x80, 3, "Segue"), Text(0x82, 3, "Writer"), Text(0x8E, 0, "0123456789012"), Text(0x8E, 2, "GBAAA9900001") };
        ASSERT_EQ(BurnEx(texts), EN_SUCCESS) << out.Text();

        EXPECT_EQ(CueSheet(),
            (Bytes {
                0x01, 0x00, 0x00, 0x41, 0, 0x00, 0x00, 0x00, //
                0x01, 0x01, 0x00, 0x00, 0, 0x00, 0x00, 0x00, //
                0x01, 0x01, 0x01, 0x00, 0, 0x00, 0x02, 0x00, //
                0x01, 0x02, 0x00, 0x00, 0, 0x00, 0x06, 0x00, //
                0x01, 0x02, 0x01, 0x00, 0, 0x00, 0x08, 0x00, //
                0x01, 0x03, 0x01, 0x00, 0, 0x00, 0x0C, 0x0A, //
                0x01, 0xAA, 0x01, 0x01, 0, 0x00, 0x10, 0x1E, //
            }));
        const std::vector<WriteRange> writes = Writes();
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0], (WriteRange { -4650, -150, 96, false }));
        EXPECT_EQ(writes[1], (WriteRange { -150, 0, 2352, true }));

        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.tracks.size(), 3u);
        EXPECT_EQ(layout.tracks[1].start - layout.tracks[1].pregapStart, 150);
        EXPECT_EQ(layout.tracks[2].pregapStart, 300 + 150 + 310);
        EXPECT_EQ(layout.tracks[2].start, layout.tracks[2].pregapStart);
        EXPECT_EQ(layout.sessions.at(0).leadOut, 300 + 150 + 310 + 320);
        EXPECT_EQ(ReadBack(0, 300, 2352), a);
        EXPECT_EQ(ReadBack(450, 310, 2352), b);
        EXPECT_EQ(ReadBack(760, 320, 2352), c);

        const Bytes packs = DiscCdText();
        EXPECT_EQ(TextOf(packs, 0x80, 0), "Live at the \xC9toile");
        EXPECT_EQ(TextOf(packs, 0x81, 0), "The Band");
        EXPECT_EQ(TextOf(packs, 0x80, 2), "Second");
        EXPECT_EQ(TextOf(packs, 0x80, 3), "Segue");
        EXPECT_EQ(TextOf(packs, 0x82, 3), "Writer");
        EXPECT_EQ(TextOf(packs, 0x8E, 0), "0123456789012");
        EXPECT_EQ(TextOf(packs, 0x8E, 2), "GBAAA9900001");

        Sorvan_Destroy(&handle);
        drive->RemoveDisc();
        sorvanvr::VirtualDrive again;
        std::string error;
        ASSERT_TRUE(again.InsertDisc(Path("album.svd"), &error)) << error;
        EXPECT_EQ(again.Layout().cdText, packs);
    }

    // A disc without CD-TEXT gives none, and no failure.
    TEST_F(AudioCd, DiscWithoutCdTextGivesNone)
    {
        Attach(Profile::CdR, 8);
        Add(WriteWave("one.wav", AudioSamples(300, 34)));
        ASSERT_EQ(BurnEx(), EN_SUCCESS) << out.Text();
        EXPECT_TRUE(DiscCdText().empty());
        EXPECT_EQ(drive->Layout().sessions.at(0).leadOut, 300 + 600);
    }

    // The kind is the caller's: a wave file named .bin is audio, a file
    // named .wav is data when asked; the 600-sector post-gap of export 3012
    // stays unless the caller keeps its own.
    TEST_F(AudioCd, KindsAreTheCallersNotTheNames)
    {
        Attach(Profile::CdR, 8);
        const Bytes data = Pattern(2048 * 300, 35), samples = AudioSamples(300, 36);
        Add(WriteFile("data.wav", data));
        Add(WriteWave("song.bin", samples));
        options.trackKinds[0] = SORVAN_TRACK_KIND_DATA;
        options.trackKinds[1] = SORVAN_TRACK_KIND_AUDIO;
        ASSERT_EQ(BurnEx(), EN_SUCCESS) << out.Text();
        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.tracks.size(), 2u);
        EXPECT_EQ(layout.tracks[0].mode, sorvanvr::TrackMode::Mode1);
        EXPECT_EQ(layout.tracks[1].mode, sorvanvr::TrackMode::Audio);
        EXPECT_EQ(ReadBack(0, 300), data);
        EXPECT_EQ(ReadBack(450, 300, 2352), samples);
        EXPECT_EQ(layout.sessions.at(0).leadOut, 450 + 300 + 600);
    }

    // What the options cannot mean is refused before the drive is touched.
    TEST_F(AudioCd, OptionsThatCannotBeBurnedAreRefused)
    {
        Attach(Profile::CdR, 8);
        Add(WriteWave("one.wav", AudioSamples(300, 37)));
        Add(WriteWave("two.wav", AudioSamples(300, 38)));
        struct Case {
            const char* name;
            int track;
            int32_t pregap;
            uint8_t kind;
            const char* text;
        };
        const Case cases[] = {
            { "first pre-gap below 150", 0, 149, 0,
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceEx(): track 1 has a pre-gap of 149 sectors, 150 to 449850 are "
                "allowed!!!" },
            { "negative pre-gap", 1, -2, 0,
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceEx(): track 2 has a pre-gap of -2 sectors, 0 to 449850 are allowed!!!" },
            { "unknown kind", 1, -1, 3,
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceEx(): track 2 has the kind 3, 0 to 2 are allowed!!!" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (int i = 0; i < SORVAN_MAX_SESSION_TRACKS; ++i)
                options.pregaps[i] = -1;
            memset(options.trackKinds, 0, sizeof options.trackKinds);
            options.pregaps[c.track] = c.pregap;
            options.trackKinds[c.track] = c.kind;
            drive->ClearLog();
            EXPECT_EQ(BurnEx(), EN_INVALID_PARAMETER);
            EXPECT_EQ(out.Text(), c.text);
            EXPECT_TRUE(drive->Log().empty());
        }
        for (int i = 0; i < SORVAN_MAX_SESSION_TRACKS; ++i)
            options.pregaps[i] = -1;
        memset(options.trackKinds, 0, sizeof options.trackKinds);
        const std::vector<CD_TEXT_ENTRY> beyond = { Text(0x80, 3, "x") };
        EXPECT_EQ(BurnEx(beyond), EN_INVALID_PARAMETER);
        EXPECT_EQ(out.Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceEx(): CD-TEXT entry 1 is for track 3 of 2!!!");
    }

} // namespace
} // namespace burntest
