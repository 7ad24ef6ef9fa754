// Burn or press, grab, import the image back as a disc, export both discs:
// the exports are equal byte for byte.

#include "GrabFixture.h"

namespace grabtest {
namespace {

    // Takes a disc through a grab and back: the descriptor is imported as a new disc file, and the
    // exports of the source and of the copy are compared. Going through the same exporter on both
    // sides means a difference points to the grab or the import. The last test feeds the importer
    // damaged descriptors instead, each made from one that a real grab wrote.
    class GrabRoundTrip : public GrabTest {
    protected:
        ErrorOut out;
    };

    TEST_F(GrabRoundTrip, AMixedCdGrabbedRawInEveryModeImportsAsTheSameDisc)
    {
        WriteFile("t1.bin", Pattern(400 * 2048, 31));
        WriteFile("t2.bin", Pattern(300 * 2352, 32));
        WriteFile("t3.bin", Pattern(350 * 2352, 33));
        PressCue("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                 "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n    INDEX 02 00:01:00\n"
                 "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
        std::string err;
        // Writes the reference pair, original.cue and original.bin, straight from the disc file
        // before a drive is attached to it, so no grab has a part in it.
        ASSERT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("original.cue"), &err)) << err;
        const Bytes originalBin = ReadFile("original.bin"), originalCue = ReadFile("original.cue");
        Attach();
        // The same disc and handle serve all three modes; base names of their own keep each mode's
        // files apart.
        for (int32_t mode = 1; mode <= 3; ++mode) {
            SCOPED_TRACE(mode);
            const std::string base = "m" + std::to_string(mode);
            out = ErrorOut();
            ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabCD, handle, out, Path(base).c_str(), mode, 0, 0, 0, 0, 0), EN_SUCCESS)
                << out.Text();
            ASSERT_TRUE(sorvanvr::ImportMediaDescriptor(Path(base + ".xmd"), sorvanvr::Profile::CdRom, Path(base + ".svd"), &err)) << err;
            ASSERT_TRUE(sorvanvr::ExportCue(Path(base + ".svd"), Path(base + ".cue"), &err)) << err;
            EXPECT_TRUE(ReadFile(base + ".bin") == originalBin) << "the sectors";
            const Bytes cue = ReadFile(base + ".cue");
            const std::string name = base + ".bin";
            std::string text(cue.begin(), cue.end()), expected(originalCue.begin(), originalCue.end());
            // The cue sheet names its own data file, so that name must be swapped before the texts
            // can match; 12 is the length of "original.bin".
            expected.replace(expected.find("original.bin"), 12, name);
            if (mode == 1) {
                // Without Q from the drive there is no index 2 to find.
                const size_t at = expected.find("    INDEX 02");
                // Removes the whole line, its newline included; one left behind would make the
                // texts differ.
                expected.erase(at, expected.find('\n', at) - at + 1);
            }
            EXPECT_EQ(text, expected);
        }
    }

    TEST_F(GrabRoundTrip, ADvdPlusRBurnedGrabbedInThreePartsImportsAsTheSameDisc)
    {
        // Burned the way a writer burns a DVD+R: sequential WRITE(10)s, the
        // flush, CLOSE TRACK and CLOSE SESSION.
        const sorvanvr::Profile dvd = sorvanvr::Profile::DvdPlusR;
        Attach({}, &dvd);
        const Bytes image = Pattern(2600 * 2048, 34);
        auto send = [&](std::initializer_list<uint8_t> cdb, const uint8_t* data = nullptr, uint32_t length = 0) {
            Bytes c(cdb);
            sorvanvr::Answer a = drive->Execute(c.data(), uint8_t(c.size()), length ? sorvanvr::Direction::Out : sorvanvr::Direction::None,
                const_cast<uint8_t*>(data), length);
            return a.status;
        };
        // 130 writes of 20 sectors cover the 2600 exactly, the last starting at 2580. The address
        // goes high byte first in bytes 2 to 5 and the count in byte 8.
        for (uint32_t lba = 0; lba < 2600; lba += 20)
            ASSERT_EQ(send({ 0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 20, 0 },
                          image.data() + size_t(lba) * 2048, 20 * 2048),
                0)
                << lba;
        ASSERT_EQ(send({ 0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 0);
        // Byte 2 selects what is closed: 1 is the track, named in byte 5, and 2 the session. The
        // track has to be closed before its session.
        ASSERT_EQ(send({ 0x5B, 0, 1, 0, 0, 1, 0, 0, 0, 0 }), 0);
        ASSERT_EQ(send({ 0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0 }), 0);
        out = ErrorOut();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabDVD, handle, out, Path("dvd").c_str(), 2, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        // One event for each part: 1024, 1024 and 552 sectors.
        EXPECT_EQ(EventsOf(16).size(), 3u);
        Bytes descriptor = ReadFile("dvd.xmd");
        // Keeps the eight bytes read below inside the buffer. Offset 92 is where the manufacturing
        // payload starts; on a pressed disc it is zeros.
        ASSERT_GT(descriptor.size(), 92u + 8u);
        EXPECT_EQ(std::string(descriptor.begin() + 92, descriptor.begin() + 100), "SORVANVR") << "the disc's manufacturing information";

        std::string err;
        ASSERT_TRUE(sorvanvr::ImportMediaDescriptor(Path("dvd.xmd"), sorvanvr::Profile::DvdRom, Path("back.svd"), &err)) << err;
        ASSERT_TRUE(sorvanvr::ExportIso(Path("back.svd"), Path("back.iso"), &err)) << err;
        Bytes back = ReadFile("back.iso");
        // The export may be longer than what was burned, so only the first 2600 sectors are
        // compared with the image here. The last check of the test compares the two exports in
        // full, tail included.
        ASSERT_GE(back.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
        drive.reset();
        ClearHostAdaptersForTesting();
        Sorvan_Destroy(&handle);
        handle = nullptr;
        ASSERT_TRUE(sorvanvr::ExportIso(Path("disc.svd"), Path("original.iso"), &err)) << err;
        EXPECT_EQ(ReadFile("original.iso"), back);
    }

    // Descriptors that point outside themselves or name paths are refused.
    TEST_F(GrabRoundTrip, AHostileDescriptorIsRefused)
    {
        PressIso(Pattern(300 * 2048, 35), sorvanvr::Profile::DvdRom);
        Attach();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabDVD, handle, out, Path("d").c_str(), 2, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        const Bytes good = ReadFile("d.xmd");
        // Works on a fresh copy each time, so every case differs from the good descriptor in one
        // field only.
        auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
            Bytes b = good;
            EXPECT_LE(at + bytes.size(), b.size());
            std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
            return b;
        };
        struct Case {
            const char* what;
            Bytes descriptor;
        };
        // The good descriptor has one part: its record is at 4292, its name at 4308, its end at
        // 4314. The offsets and the count are therefore far out of range, low byte first, while
        // 0x012D claims 301 sectors, just one more than the image has. The path case overwrites
        // the start of the name with "a/b" and a NUL.
        const Case cases[] = {
            { "signature", patched(0, { 'X' }) },
            { "session offset", patched(80, { 0xFF, 0xFF, 0xFF, 0x7F }) },
            { "file count", patched(4212 + 48, { 0xFF, 0xFF, 0xFF, 0xFF }) },
            { "name outside", patched(4292, { 0xFF, 0xFF, 0, 0 }) },
            { "a path as name", patched(Le(good, 4292, 4), { 'a', '/', 'b', 0 }) },
            { "sector count", patched(4212 + 12, { 0x2D, 0x01, 0, 0 }) },
            { "a CD's medium", patched(18, { 0x00 }) },
        };
        for (const auto& c : cases) {
            // The descriptor is written beside d.xmf, the image its unpatched name refers to, so a
            // refusal is not down to an absent image.
            WriteFile("h.xmd", c.descriptor);
            // Cleared first, so that a file found after the import can only come from this case: a
            // refused import must leave no disc behind.
            std::filesystem::remove(Path("h.svd"));
            std::string err;
            EXPECT_FALSE(sorvanvr::ImportMediaDescriptor(Path("h.xmd"), sorvanvr::Profile::DvdRom, Path("h.svd"), &err)) << c.what;
            EXPECT_FALSE(Exists("h.svd")) << c.what;
        }
    }

} // namespace
} // namespace grabtest
