// A CD into a raw image with its media descriptor file through
// Sorvan_CdvdBurnerGrabber_GrabCD: the descriptor byte for byte, the main
// channel and sub-channel against what the recorder itself delivers, and
// the refusals before any file exists.

#include "GrabFixture.h"
#include "grabbing/SubChannel.h"

namespace grabtest {
namespace {

    // One field of an on-disc record: offset, width in bytes (little-endian),
    // value. Every byte no field names is zero.
    struct Field {
        size_t at;
        int width;
        uint64_t value;
    };

    Bytes Expected(size_t size, std::initializer_list<Field> fields)
    {
        Bytes b(size, 0);
        for (const Field& f : fields)
            for (int i = 0; i < f.width; ++i)
                b.at(f.at + size_t(i)) = uint8_t(f.value >> (8 * i));
        return b;
    }

    class GrabCd : public GrabTest {
    protected:
        // Track 1 Mode 1 (300), track 2 audio (300) after a 2-second pre-gap,
        // and optionally track 3 audio (300) right after it.
        void PressMixed(bool third)
        {
            data = Pattern(300 * 2048, 11);
            WriteFile("t1.bin", data);
            WriteFile("t2.bin", Pattern(300 * 2352, 12));
            std::string cue = "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                              "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
            if (third) {
                WriteFile("t3.bin", Pattern(300 * 2352, 13));
                cue += "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
            }
            PressCue(cue);
        }
        int32_t Grab(const std::string& base, int32_t mode, int32_t retries = 0, uint8_t ignore = 0)
        {
            return Call(Sorvan_CdvdBurnerGrabber_GrabCD, handle, out, Path(base).c_str(), mode, retries, ignore, 0, 0, 0);
        }
        // The drive's full TOC descriptors (READ TOC format 2), 11 bytes each.
        std::vector<Bytes> FullToc()
        {
            uint8_t cdb[10] = { 0x43, 0, 2, 0, 0, 0, 1, 0x10, 0, 0 };
            Bytes answer(4096);
            EXPECT_EQ(drive->Execute(cdb, 10, sorvanvr::Direction::In, answer.data(), 4096).status, 0);
            const size_t length = size_t(answer[0]) << 8 | answer[1];
            std::vector<Bytes> descriptors;
            for (size_t at = 4; at + 11 <= length + 2; at += 11)
                descriptors.emplace_back(answer.begin() + long(at), answer.begin() + long(at) + 11);
            return descriptors;
        }
        ErrorOut out;
        Bytes data;
    };

    TEST_F(GrabCd, ATwoTrackCdInReadMode3GivesItsDescriptorByteForByte)
    {
        PressMixed(false);
        Attach();
        // While the tracks are read the descriptor is not yet "disc.xmd": a
        // grab killed then leaves no descriptor of a whole image.
        std::vector<bool> completeNameSeen;
        onEvent = [&](const Event& e) {
            if (e.code == 13 || e.code == 14)
                completeNameSeen.push_back(Exists("disc.xmd") || !Exists("disc.xmd.part"));
        };
        ASSERT_EQ(Grab("disc", 3), EN_SUCCESS) << out.Text();
        EXPECT_EQ(completeNameSeen, std::vector<bool>(4, false));
        EXPECT_TRUE(Exists("disc.xmd"));
        EXPECT_FALSE(Exists("disc.xmd.part"));

        std::vector<std::pair<int32_t, int64_t>> tracks;
        for (const auto& e : EventsOf(13))
            tracks.emplace_back(13, e.first * 10 + e.second);
        for (const auto& e : EventsOf(14))
            tracks.emplace_back(14, e.first * 10 + e.second);
        EXPECT_EQ(tracks, (std::vector<std::pair<int32_t, int64_t>> { { 13, 12 }, { 13, 22 }, { 14, 12 }, { 14, 22 } }));
        std::vector<int32_t> order;
        for (int32_t c : Codes())
            if (c == 13 || c == 14)
                order.push_back(c);
        EXPECT_EQ(order, (std::vector<int32_t> { 13, 14, 13, 14 }));

        EXPECT_EQ(std::filesystem::file_size(Path("disc.xmf")), (450u + 300u) * 2448u);

        const std::vector<Bytes> toc = FullToc();
        ASSERT_EQ(toc.size(), 5u) << "A0, A1, A2, 1, 2";
        Bytes expected = Expected(569,
            {
                { 16, 1, 1 },
                { 20, 2, 1 },
                { 22, 1, 2 },
                { 80, 4, 88 },
                // session 1
                { 88, 4, 0xFFFFFF6Au },
                { 92, 4, 750 },
                { 96, 2, 1 },
                { 98, 1, 5 },
                { 99, 1, 3 },
                { 100, 2, 1 },
                { 102, 2, 2 },
                { 108, 4, 112 },
                // Indexes of tracks 1 and 2
                { 512, 4, 150 },
                { 516, 4, 450 },
                { 520, 4, 0 },
                { 524, 4, 300 },
                // FILE_DESCRIPTORs
                { 528, 4, 560 },
                { 536, 4, 450 },
                { 544, 4, 560 },
                { 552, 4, 300 },
            });
        memcpy(expected.data(), "MEDIA DESCRIPTOR", 16);
        memcpy(expected.data() + 560, "disc.xmf", 9);
        for (size_t d = 0; d < toc.size(); ++d) {
            const size_t at = 112 + 80 * d;
            std::copy(toc[d].begin() + 1, toc[d].end(), expected.begin() + long(at) + 2);
            const uint8_t point = toc[d][3];
            if (point == 1 || point == 2) {
                const bool first = point == 1;
                for (const Field& f : { Field { 0, 1, first ? 0xEAu : 0xE9u }, Field { 1, 1, 8 }, Field { 12, 4, first ? 512u : 520u },
                         Field { 16, 2, 2448 }, Field { 18, 1, 2 }, Field { 36, 4, first ? 0u : 450u },
                         Field { 40, 8, first ? 0u : 450u * 2448u }, Field { 48, 4, 1 }, Field { 52, 4, first ? 528u : 544u } })
                    for (int i = 0; i < f.width; ++i)
                        expected[at + f.at + size_t(i)] = uint8_t(f.value >> (8 * i));
            }
        }
        Bytes descriptor = ReadFile("disc.xmd");
        ASSERT_EQ(descriptor.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(int(descriptor[i]), int(expected[i])) << "byte " << i;
    }

    // Every raw sector of the image is the sector the recorder delivers, main
    // channel and all 96 sub-channel bytes (P set through the pre-gap, the Q the
    // disc carries: index 0 and the countdown there, CRC inverted), whichever
    // sub-channel the drive was asked for.
    TEST_F(GrabCd, AMixedCdInEveryReadModeEqualsTheRecordersSectors)
    {
        PressMixed(true);
        Attach();
        for (int32_t mode = 1; mode <= 3; ++mode) {
            SCOPED_TRACE(mode);
            out = ErrorOut();
            ASSERT_EQ(Grab("m" + std::to_string(mode), mode), EN_SUCCESS) << out.Text();
            Bytes image = ReadFile("m" + std::to_string(mode) + ".xmf");
            ASSERT_EQ(image.size(), 1050u * 2448u);
            int mismatches = 0;
            for (int32_t lba = 0; lba < 1050 && mismatches < 5; ++lba) {
                const Bytes sector(image.begin() + long(lba) * 2448, image.begin() + long(lba + 1) * 2448);
                const Bytes expected = DriveRaw(lba, 1);
                if (sector != expected) {
                    ++mismatches;
                    ADD_FAILURE() << "sector " << lba
                                  << (std::equal(sector.begin(), sector.begin() + 2352, expected.begin()) ? " sub-channel" : " main");
                }
                if (lba < 300) {
                    EXPECT_TRUE(Object()->CheckSector(sector.data(), 1)) << lba;
                }
            }
        }
    }

    TEST_F(GrabCd, RefusalsComeBeforeAnyFile)
    {
        PressMixed(false);
        Attach();
        struct Case {
            int32_t mode;
            int32_t retries;
            std::string base;
            int32_t status;
            std::string text;
        };
        const std::string longBase(300, 'b');
        const Case cases[] = {
            { 0, 0, "x", EN_UNEXPECTED_RESULT, "CSorvan_CdvdBurnerGrabber::GrabDisc(): Read mode is unsupported !!!" },
            { 4, 0, "x", EN_UNEXPECTED_RESULT, "CSorvan_CdvdBurnerGrabber::GrabDisc(): Read mode is unsupported !!!" },
            { 1, -1, "x", EN_INVALID_PARAMETER, "CSorvan_CdvdBurnerGrabber::GrabDisc(): Retries -1 is outside 0 to 255!!!" },
            { 1, 0, "x/", EN_INVALID_PARAMETER, "" },
            { 1, 0, longBase, EN_INVALID_PARAMETER, "" },
        };
        auto entries = [&] { return std::distance(std::filesystem::directory_iterator(Path("")), std::filesystem::directory_iterator()); };
        const auto before = entries();
        for (const auto& c : cases) {
            out = ErrorOut();
            const std::string base = c.base == longBase ? std::string(Path("")) + longBase.substr(0, 256 - Path("").size()) : Path(c.base);
            EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabCD, handle, out, base.c_str(), c.mode, c.retries, 0, 0, 0, 0), c.status) << c.base;
            if (!c.text.empty()) {
                EXPECT_EQ(out.Text(), c.text);
            }
            EXPECT_EQ(entries(), before) << "no file: " << c.base;
        }
        out = ErrorOut();
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabDVD, handle, out, Path("d").c_str(), 1024, 0, 0, 0, 0), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Non-DVD media is unsupported!!!");
        EXPECT_FALSE(Exists("d.xmd"));
    }

    TEST_F(GrabCd, AFailingDataFileCreationRemovesTheDescriptor)
    {
        PressMixed(false);
        Attach();
        std::filesystem::create_directory(Path("disc.xmf")); // a directory cannot be created as the data file
        EXPECT_EQ(Grab("disc", 1), EN_WIN32_ERROR);
        EXPECT_EQ(out.Text().rfind("CSorvan_CdvdBurnerGrabber::GrabDisc(): CreateFile( '" + Path("disc.xmf") + "' ) failed", 0), 0u)
            << out.Text();
        EXPECT_FALSE(Exists("disc.xmd"));
        EXPECT_FALSE(Exists("disc.xmd.part"));
    }

    // A data sector that reads but fails its check is read again in read mode 1
    // until the last level, then replaced by a marked block: sync, its header
    // address, the track's mode, CCh, and the sub-channel the disc carries.
    TEST_F(GrabCd, ACorruptedDataSectorIsReadAgainAndReplacedByAMarkedBlock)
    {
        PressMixed(false);
        sorvanvr::DriveKnobs knobs;
        knobs.corrupted = { 40 };
        Attach(knobs);
        ASSERT_EQ(Grab("disc", 3, 1, 1), EN_SUCCESS) << out.Text();
        auto rereads = EventsOf(18);
        ASSERT_EQ(rereads.size(), 2u);
        EXPECT_EQ(rereads[0].first, 25);
        EXPECT_EQ(rereads[1].first, 40);
        ASSERT_EQ(EventsOf(17).size(), 1u);
        EXPECT_EQ(EventsOf(17)[0].first, 40);
        std::vector<uint8_t> subSelections;
        for (const auto& e : Commands(kReadCd))
            if (CdbLba(e) == 40 && ReadCdBlocks(e) == 1)
                subSelections.push_back(e.cdb[10]);
        EXPECT_EQ(subSelections, (std::vector<uint8_t> { 0, 0 })) << "re-reads without sub-channel";

        Bytes image = ReadFile("disc.xmf");
        const Bytes block(image.begin() + 40 * 2448, image.begin() + 41 * 2448);
        Bytes main(2352, 0xCC);
        std::fill(main.begin(), main.begin() + 12, 0xFF);
        main[0] = main[11] = 0;
        main[12] = 0x00;
        main[13] = 0x02;
        main[14] = 0x40; // 00:02:40
        main[15] = 1;
        EXPECT_TRUE(std::equal(main.begin(), main.end(), block.begin()));
        const Bytes drive = DriveRaw(40, 1);
        EXPECT_TRUE(std::equal(drive.begin() + 2352, drive.end(), block.begin() + 2352)) << "sub-channel as the disc carries it";
    }

    // Raw error recovery sets page 01h to DCR only and no read retries; the
    // next grab without it puts the defaults back.
    TEST_F(GrabCd, RawErrorRecoveryIsSetAndTheNextGrabRestoresTheDefaults)
    {
        PressMixed(false);
        Attach();
        auto page = [&] {
            uint8_t cdb[10] = { 0x5A, 0x08, 0x01, 0, 0, 0, 0, 0x10, 0, 0 };
            Bytes answer(4096);
            EXPECT_EQ(drive->Execute(cdb, 10, sorvanvr::Direction::In, answer.data(), 4096).status, 0);
            return std::make_pair(answer[8 + 2], answer[8 + 3]);
        };
        const auto defaults = page();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabCD, handle, out, Path("r").c_str(), 1, 0, 0, 0, 0, 1), EN_SUCCESS) << out.Text();
        EXPECT_EQ(page(), std::make_pair(uint8_t(0x01), uint8_t(0)));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabTrack, handle, out, 2, Path("a.wav").c_str(), 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        EXPECT_EQ(page(), defaults);
    }

    // Q frames from the reference file of independent implementations: the CRC
    // and its inverted form as the disc stores it.
    TEST(QSubChannel, FramesMatchTheReferenceCrcs)
    {
        struct Row {
            uint8_t q[10];
            uint16_t crc;
            uint16_t stored;
        };
        const Row rows[] = {
            { { 0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00 }, 0xD7CD, 0x2832 },
            { { 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00 }, 0xA5D7, 0x5A28 },
            { { 0x01, 0x01, 0x00, 0x00, 0x01, 0x74, 0x00, 0x00, 0x00, 0x01 }, 0x4567, 0xBA98 },
            { { 0x41, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00 }, 0xAC86, 0x5379 },
            { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0x0000, 0xFFFF },
        };
        for (const Row& r : rows)
            EXPECT_EQ(sorvan::QSubChannelCrc(r.q), r.crc);
        // The three mode-1 rows, built from their values.
        const sorvan::QSubChannelFrame frames[] = { { 4, 1, 1, 0, 0 }, { 0, 1, 1, 0, 0 }, { 0, 1, 0, 149, -149 } };
        for (int i = 0; i < 3; ++i) {
            uint8_t q[12];
            sorvan::BuildQSubChannel(frames[i], q);
            EXPECT_TRUE(std::equal(q, q + 10, rows[i].q)) << i;
            EXPECT_EQ(uint16_t(q[10] << 8 | q[11]), rows[i].stored) << i;
        }
    }

    TEST(QSubChannel, InterleavingIsItsOwnInverse)
    {
        uint8_t channels[96], raw[96], back[96];
        for (int i = 0; i < 96; ++i)
            channels[i] = uint8_t(i * 37 + 5);
        sorvan::InterleaveSubChannel(channels, raw);
        // Byte 8k + j carries bit 7 - j of byte k of channel c in bit 7 - c.
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 12; ++k)
                for (int j = 0; j < 8; ++j)
                    ASSERT_EQ((raw[8 * k + j] >> (7 - c)) & 1, (channels[12 * c + k] >> (7 - j)) & 1);
        sorvan::DeinterleaveSubChannel(raw, back);
        EXPECT_TRUE(std::equal(channels, channels + 96, back));
    }

} // namespace
} // namespace grabtest
