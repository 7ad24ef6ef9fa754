// A DVD into an image split into parts through Sorvan_CdvdBurnerGrabber_GrabDVD:
// part sizes and names, the descriptor byte for byte, cancel and clean-up.

#include "GrabFixture.h"

namespace grabtest {
namespace {

    // Grabs a virtual DVD into numbered part files plus an .xmd descriptor and checks both on
    // disk. A test presses a disc, calls Attach to open the handle on it, then runs Grab; hooks
    // that alter the drive's answers go in after Attach and before Grab. Expected descriptor bytes
    // are built from answers read straight off the drive, so they do not depend on the library
    // under test. Tests that grab more than once reset the shared error output first.
    class GrabDvd : public GrabTest {
    protected:
        // The base name carries no extension: the grab adds .xmf, .xm1 and so on for the parts and
        // .xmd for the descriptor. One MB of split size is 512 sectors of 2048 bytes, so the 2
        // used in most tests gives parts of 1024 sectors.
        int32_t Grab(const std::string& base, int32_t splitMB, int32_t retries = 0, uint8_t ignore = 0)
        {
            return Call(Sorvan_CdvdBurnerGrabber_GrabDVD, handle, out, Path(base).c_str(), splitMB, retries, ignore, 0, 0);
        }
        // The drive's answer to READ DVD STRUCTURE of the format.
        Bytes Structure(uint8_t format)
        {
            // Byte 7 selects the format; bytes 8 and 9 are the allocation length, high byte first,
            // so 0x10 0x00 is the 4096 bytes of the buffer. The answer opens with a 4-byte header,
            // which is why callers take the payload from index 4.
            uint8_t cdb[12] = { 0xAD, 0, 0, 0, 0, 0, 0, format, 0x10, 0x00, 0, 0 };
            Bytes answer(4096);
            EXPECT_EQ(drive->Execute(cdb, 12, sorvanvr::Direction::In, answer.data(), 4096).status, 0);
            return answer;
        }
        ErrorOut out;
    };

    TEST_F(GrabDvd, ThreePartsAndTheirDescriptorByteForByte)
    {
        const Bytes image = Pattern(2500 * 2048, 21);
        PressIso(image, sorvanvr::Profile::DvdRom);
        Attach();
        ASSERT_EQ(Grab("disc", 2), EN_SUCCESS) << out.Text();

        const char* names[] = { "disc.xmf", "disc.xm1", "disc.xm2" };
        // 2500 sectors at 1024 a part leave 2500 - 2048 = 452 for the last one.
        const size_t sectors[] = { 1024, 1024, 452 };
        Bytes joined;
        for (int j = 0; j < 3; ++j) {
            Bytes part = ReadFile(names[j]);
            EXPECT_EQ(part.size(), sectors[j] * 2048) << names[j];
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(joined, image);
        std::vector<int64_t> parts;
        // Packs code, part index and part count into one number: 1513 is event 15 for index 1 of
        // 3. All the events 15 come before the events 16 in this list, so it checks the order
        // within each code, not how the two interleave.
        for (int32_t c : { 15, 16 })
            for (const auto& e : EventsOf(c))
                parts.push_back(c * 100 + e.first * 10 + e.second);
        EXPECT_EQ(parts, (std::vector<int64_t> { 1503, 1513, 1523, 1603, 1613, 1623 }));

        const Bytes physical = Structure(0x00), copyright = Structure(0x01), manufacturing = Structure(0x04);
        // 4367 adds up as 88 bytes of header, 4100 of layer descriptor, 24 of session, 80 of
        // track, 3 records of 16 and 3 names of 9. Bytes not set below must be zero in the file
        // too.
        Bytes expected(4367, 0);
        // Writes the low byte first, whatever the host's byte order; at() throws if an offset lies
        // outside the expected descriptor.
        auto put = [&](size_t at, int width, uint64_t value) {
            for (int i = 0; i < width; ++i)
                expected.at(at + size_t(i)) = uint8_t(value >> (8 * i));
        };
        memcpy(expected.data(), "MEDIA DESCRIPTOR", 16);
        put(16, 1, 1);
        put(18, 1, 0x10);
        put(20, 2, 1);
        put(22, 1, 2);
        // The header holds the descriptor's own total length, then at 64 and 80 the offsets of the
        // layer descriptor and the session.
        put(44, 4, 4367);
        put(64, 4, 88);
        put(80, 4, 4188);
        // layer descriptor
        expected[88] = copyright[4];
        expected[89] = copyright[5];
        // The 2048 payload bytes after the answer's 4-byte header land at 92, four bytes into the
        // layer descriptor at 88.
        std::copy(manufacturing.begin() + 4, manufacturing.begin() + 2052, expected.begin() + 92);
        expected[88 + 2052] = physical[4];
        expected[88 + 2053] = physical[5];
        expected[88 + 2054] = physical[6] & 0x7F;
        expected[88 + 2055] = physical[7];
        // Each of the three copies moves a 3-byte number in the drive's own byte order, high byte
        // first, unlike the fields written by put. The bytes before them, at 2056, 2060 and 2064
        // of the layer descriptor, stay zero.
        std::copy(physical.begin() + 9, physical.begin() + 12, expected.begin() + 88 + 2057);
        std::copy(physical.begin() + 13, physical.begin() + 16, expected.begin() + 88 + 2061);
        std::copy(physical.begin() + 17, physical.begin() + 20, expected.begin() + 88 + 2065);
        expected[88 + 2068] = physical[20] & 0x80;
        // session
        put(4188 + 4, 4, 2500);
        put(4188 + 8, 2, 1);
        put(4188 + 10, 1, 1);
        put(4188 + 11, 1, 3);
        put(4188 + 12, 2, 1);
        put(4188 + 14, 2, 1);
        // The session points to the track block right behind its own 24 bytes: 4188 + 24 = 4212.
        put(4188 + 20, 4, 4212);
        // track
        put(4212 + 0, 1, 2);
        put(4212 + 2, 1, 0x14);
        put(4212 + 4, 1, 1);
        put(4212 + 12, 4, 2500);
        put(4212 + 16, 2, 2048);
        // The track holds the number of part files and, in the next field, where their table
        // starts: 4212 + 80 = 4292.
        put(4212 + 48, 4, 3);
        put(4212 + 52, 4, 4292);
        // file descriptors and names
        for (int j = 0; j < 3; ++j) {
            // Each 16-byte record starts with the offset of its name. The names follow the table
            // at 4292 + 3 * 16 = 4340, 9 bytes apart: eight characters and the NUL, which the copy
            // below includes.
            put(4292 + 16 * size_t(j), 4, 4340 + 9 * uint64_t(j));
            memcpy(expected.data() + 4340 + 9 * j, names[j], 9);
        }
        EXPECT_EQ(std::string(manufacturing.begin() + 4, manufacturing.begin() + 12), std::string(8, '\0'))
            << "a pressed disc carries none";
        Bytes descriptor = ReadFile("disc.xmd");
        EXPECT_FALSE(Exists("disc.xmd.part"));
        // The sizes must agree before the loop indexes both buffers; comparing byte by byte makes
        // a failure name the first differing offset.
        ASSERT_EQ(descriptor.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(int(descriptor[i]), int(expected[i])) << "byte " << i;
    }

    TEST_F(GrabDvd, ACancelInPartTwoOfFiveKeepsTheFinishedParts)
    {
        PressIso(Pattern(4500 * 2048, 22), sorvanvr::Profile::DvdRom);
        Attach();
        // Part indexes count from 0, so index 2 is the third part, d.xm2. By then d.xmf and d.xm1
        // are whole, and the cancel is noticed at offset 2 * 1024 = 2048, the figure in the
        // message.
        onEvent = [&](const Event& e) {
            if (e.code == 15 && e.first == 2)
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        };
        EXPECT_EQ(Grab("d", 2), EN_CANCELLED);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): Cancel set at LBA offset 2048!!!");
        // 4500 sectors need five parts (4 * 1024 = 4096, and 404 more); the event gives that
        // planned total although only two parts were finished.
        EXPECT_EQ(EventsOf(15).back().second, 5);
        EXPECT_FALSE(Exists("d.xmd"));
        EXPECT_FALSE(Exists("d.xm2"));
        EXPECT_FALSE(Exists("d.xm3"));
        EXPECT_EQ(std::filesystem::file_size(Path("d.xmf")), 1024u * 2048u);
        EXPECT_EQ(std::filesystem::file_size(Path("d.xm1")), 1024u * 2048u);
    }

    // Part sizes on a full-size disc (a sparse one): the descriptor written
    // before the first part lists every part, and the grab is then cancelled.
    TEST_F(GrabDvd, PartCountsOfAFullSizeDisc)
    {
        SparseDvd(2295104);
        Attach();
        struct Case {
            int32_t split;
            int32_t parts;
        };
        // The last part is a partial one in each case: 1024 MB is 524288 sectors, and 2295104 /
        // 524288 is about 4.4, hence 5. Both 701 and 700 MB come to about 6.4, hence 7.
        for (const Case c : { Case { 1024, 5 }, Case { 701, 7 }, Case { 700, 7 } }) {
            SCOPED_TRACE(c.split);
            out = ErrorOut();
            Bytes descriptor;
            // Starts as true so that the check after the grab fails if event 15 never arrives and
            // the callback never looks.
            bool completeNameSeen = true;
            onEvent = [&](const Event& e) {
                if (e.code == 15) {
                    // Until the image is whole the descriptor has a name of its
                    // own: a grab killed now leaves no "big.xmd".
                    descriptor = ReadFile("big.xmd.part");
                    completeNameSeen = Exists("big.xmd");
                    Sorvan_CdvdBurnerGrabber_Cancel(handle);
                }
            };
            EXPECT_EQ(Grab("big", c.split), EN_CANCELLED);
            ASSERT_FALSE(descriptor.empty());
            // 192 is the header, session and track blocks together (88 + 24 + 80), 4100 the layer
            // descriptor. Each part adds a 16-byte record and "big.xmf" with its NUL, so 5 parts
            // give 4292 + 120 = 4412 bytes.
            ASSERT_EQ(descriptor.size(), 192u + 4100u + uint32_t(c.parts) * (16u + 8u));
            EXPECT_EQ(Le(descriptor, 4212 + 48, 4), uint32_t(c.parts));
            EXPECT_EQ(Le(descriptor, 4212 + 12, 4), 2295104u);
            for (int j = 0; j < c.parts; ++j) {
                const size_t name = Le(descriptor, 4292 + 16 * size_t(j), 4);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(descriptor.data() + name)),
                    j == 0 ? "big.xmf" : "big.xm" + std::to_string(j));
            }
            EXPECT_FALSE(completeNameSeen);
            EXPECT_FALSE(Exists("big.xmd"));
            EXPECT_FALSE(Exists("big.xmd.part"));
            EXPECT_FALSE(Exists("big.xmf"));
        }
    }

    // Beyond ten parts a part number takes two digits; every name record is as
    // long as the longest name, so each keeps its terminator. Ten parts still
    // end at "e.xm9".
    TEST_F(GrabDvd, TenAndElevenPartsAreNamedAndRecordedWhole)
    {
        struct Case {
            int32_t sectors;
            uint32_t parts;
            uint32_t n; // the first name and its NUL, or the longest
        };
        // The cases sit on both sides of the limit: 10240 sectors fill exactly ten parts, and one
        // sector more opens an eleventh. "e.xmf" with its NUL takes 6 bytes, "e.xm10" takes 7, and
        // then all eleven names are spaced 7 apart.
        for (const Case c : { Case { 9300, 10, 6 }, Case { 10240, 10, 6 }, Case { 10241, 11, 7 }, Case { 10300, 11, 7 } }) {
            SCOPED_TRACE(c.sectors);
            out = ErrorOut();
            const Bytes image = Pattern(size_t(c.sectors) * 2048, 23);
            std::filesystem::remove(Path("disc.svd"));
            PressIso(image, sorvanvr::Profile::DvdRom);
            Attach();
            ASSERT_EQ(Grab("e", 2), EN_SUCCESS) << out.Text();
            Bytes descriptor = ReadFile("e.xmd");
            ASSERT_EQ(descriptor.size(), 192u + 4100u + c.parts * (16u + c.n));
            EXPECT_EQ(Le(descriptor, 44, 4), descriptor.size());
            EXPECT_EQ(Le(descriptor, 4212 + 48, 4), c.parts);
            Bytes joined;
            for (uint32_t j = 0; j < c.parts; ++j) {
                const size_t name = Le(descriptor, 4292 + 16 * size_t(j), 4);
                // With 11 parts the last name starts at 4292 + 176 + 70 = 4538 and ends at 4545,
                // the size of the whole descriptor.
                EXPECT_EQ(name, 4292u + c.parts * 16u + c.n * j);
                const std::string file(reinterpret_cast<const char*>(descriptor.data() + name));
                EXPECT_EQ(file, j == 0 ? "e.xmf" : "e.xm" + std::to_string(j));
                Bytes part = ReadFile(file);
                joined.insert(joined.end(), part.begin(), part.end());
            }
            EXPECT_EQ(joined, image);
            EXPECT_FALSE(Exists("e.xm" + std::to_string(c.parts))) << "no part beyond the last";
            // The handle goes before the next Attach opens another one, and the output goes too,
            // so that an old part cannot stand in for one the next case fails to write.
            Sorvan_Destroy(&handle);
            for (uint32_t j = 0; j < c.parts; ++j)
                std::filesystem::remove(Path(j == 0 ? "e.xmf" : "e.xm" + std::to_string(j)));
            std::filesystem::remove(Path("e.xmd"));
        }
    }

    // Not every drive or target answers disc manufacturing information (tgt
    // refuses format 04h with 2/24/00): the grab goes on, and the descriptor's
    // manufacturing bytes stay zero, as for a disc that carries none. A failure
    // that is not the drive's refusal still ends the grab.
    TEST_F(GrabDvd, ADriveWithoutManufacturingInformationIsGrabbedWithThoseBytesZero)
    {
        const Bytes image = Pattern(1000 * 2048, 26);
        PressIso(image, sorvanvr::Profile::DvdRom);
        Attach();
        const Bytes physical = Structure(0x00);
        // Only format 04h is refused; the other structures still reach the library as the drive
        // gave them. The answer is rebuilt from scratch as a CHECK CONDITION with fixed-format
        // sense data: key in byte 2, additional length in byte 7, additional code in byte 12.
        hooked->after = [](const uint8_t* cdb, uint8_t*, sorvanvr::Answer& answer) {
            if (cdb[0] == 0xAD && cdb[7] == 0x04) {
                answer = sorvanvr::Answer();
                answer.status = 0x02;
                answer.sense[0] = 0x70;
                answer.sense[2] = 0x02;
                answer.sense[7] = 10;
                answer.sense[12] = 0x24;
            }
        };
        ASSERT_EQ(Grab("m", 2), EN_SUCCESS) << out.Text();
        const Bytes descriptor = ReadFile("m.xmd");
        ASSERT_EQ(descriptor.size(), 192u + 4100u + 16u + 6u);
        EXPECT_TRUE(std::all_of(descriptor.begin() + 92, descriptor.begin() + 92 + 2048, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(descriptor[88 + 2052], physical[4]) << "the physical format information is kept";
        EXPECT_EQ(ReadFile("m.xmf"), image);
    }

    // A drive's capacity is outside input: one beyond a double-layer DVD is
    // refused before any file is made or any sector read, rather than setting
    // out to write a descriptor of millions of parts.
    TEST_F(GrabDvd, ACapacityBeyondADvdIsRefusedBeforeAnyFile)
    {
        PressIso(Pattern(100 * 2048, 27), sorvanvr::Profile::DvdRom);
        Attach();
        // Overwrites just the last LBA in a successful READ CAPACITY answer, high byte first:
        // 0x267D1BAC is 645733292. The block length behind it stays as the drive reported it.
        hooked->after = [](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer& answer) {
            if (cdb[0] == 0x25 && data && answer.status == 0) {
                data[0] = 0x26;
                data[1] = 0x7D;
                data[2] = 0x1B;
                data[3] = 0xAC; // 645,733,292
            }
        };
        EXPECT_EQ(Grab("h", 2), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::ReadTOCForDVD(): Last LBA 645733292 does not fit a DVD of 4173824 blocks!!!");
        EXPECT_FALSE(Exists("h.xmd.part"));
        EXPECT_FALSE(Exists("h.xmd"));
        EXPECT_FALSE(Exists("h.xmf"));
        // Looks at both read commands, READ(10) and READ CD, since either could fetch sectors.
        for (const auto& e : drive->Log()) {
            if (e.cdb[0] == 0x28 || e.cdb[0] == 0xBE) {
                EXPECT_EQ(CdbLba(e), 16u) << "no sector was read but the volume descriptor";
            }
        }
    }

    TEST_F(GrabDvd, SplitSizesBelowTwoMiBAreRefusedBeforeAnyFile)
    {
        PressIso(Pattern(100 * 2048, 24), sorvanvr::Profile::DvdRom);
        Attach();
        for (int32_t split : { 1, 0, -4 }) {
            out = ErrorOut();
            EXPECT_EQ(Grab("s", split), EN_INVALID_PARAMETER);
            EXPECT_EQ(
                out.Text(), "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Split size " + std::to_string(split) + " MB is below 2 MB!!!");
            EXPECT_FALSE(Exists("s.xmd"));
        }
        out = ErrorOut();
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabCD, handle, out, Path("c").c_str(), 1, 0, 0, 0, 0, 0), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabDisc(): DVD media is unsupported!!!");
        EXPECT_FALSE(Exists("c.xmd"));
    }

    TEST_F(GrabDvd, AnUnreadableSectorIsReplacedAfterItsRereads)
    {
        const Bytes image = Pattern(3000 * 2048, 25);
        PressIso(image, sorvanvr::Profile::DvdRom);
        sorvanvr::DriveKnobs knobs;
        knobs.unreadable = { 1500 };
        Attach(knobs);
        ASSERT_EQ(Grab("u", 2, 0, 1), EN_SUCCESS) << out.Text();
        // A part's reader starts at level 1 with retries + 1: the same depth.
        EXPECT_EQ(EventsOf(18).size(), 1u);
        ASSERT_EQ(EventsOf(17).size(), 1u);
        EXPECT_EQ(EventsOf(17)[0].first, 1500);
        Bytes part = ReadFile("u.xm1");
        // The event reports the sector's address on the disc, but the file starts at its part's
        // first sector: 1500 - 1024 = 476 sectors into u.xm1.
        const size_t at = (1500 - 1024) * 2048;
        EXPECT_TRUE(std::all_of(part.begin() + long(at), part.begin() + long(at) + 2048, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + long(at), image.begin() + 1024 * 2048));
    }

} // namespace
} // namespace grabtest
