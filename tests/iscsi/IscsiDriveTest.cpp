// The drive of tgt's CD/DVD target through the public interface: a DVD-ROM
// logical unit backed by an ISO 9660 image, a blank DVD+R burned
// track-at-once, an empty unit, CHAP.

#include <sys/stat.h>

#include "IscsiFixture.h"
#include "passthrough/IscsiBackend.h"

namespace iscsitest {
namespace {

    // Builds the source tree that the image and burn tests share. The sizes avoid whole blocks:
    // 1000 bytes is less than one block, 300000 is 146 blocks and 992 bytes, and 61440 * 3 + 7 is
    // 90 blocks and 7 bytes. Each file has its own pattern seed, so swapped contents would show.
    // The directories must be made before the files in them.
    void MakeTree(const std::string& root)
    {
        mkdir(root.c_str(), 0700);
        mkdir((root + "/sub").c_str(), 0700);
        WriteFile(root + "/readme.txt", Pattern(1000, 1));
        // The spaces, the small letters and the length do not fit a plain ISO 9660 name, so
        // finding this name later shows that the Joliet names were written.
        WriteFile(root + "/A long file name for Joliet.bin", Pattern(300000, 2));
        WriteFile(root + "/sub/data.dat", Pattern(61440 * 3 + 7, 3));
    }

    // Every block of the unit read back through the transport, 32 at a time.
    Bytes ReadAll(CSorvan_ScsiTransport* transport, size_t blocks)
    {
        Bytes all(blocks * 2048);
        for (size_t lba = 0; lba < blocks; lba += 32) {
            // The last read is cut to what is left: for 70 blocks the reads start at 0, 32 and 64
            // and take 32, 32 and 6 blocks.
            uint16_t count = static_cast<uint16_t>(std::min<size_t>(32, blocks - lba));
            ScsiFailureInfo failure {};
            int32_t status = IscsiTest::Read10(transport, uint32_t(lba), count, all.data() + lba * 2048, &failure);
            // The function returns a value, so it cannot use ASSERT. It records the failing
            // address and gives back an empty buffer, which then fails the caller's comparison
            // with the image as well.
            if (status != EN_SUCCESS) {
                ADD_FAILURE() << "READ(10) at " << lba << " failed with " << status;
                return Bytes();
            }
        }
        return all;
    }

    class IscsiDrive : public IscsiTest {
    protected:
        // Grabbing the disc through the public interface gives the unit's
        // image, although tgt lacks the disc manufacturing information (it
        // refuses that structure as 2/24/00): the descriptor holds it as zeros.
        // The tool's track grab reads the same, up to the last block.
        void GrabGivesTheImage(const Bytes& image, const std::string& url)
        {
            // Cleared so that the text shown on a failure belongs to this grab and not to an
            // earlier call of the test.
            out = ErrorOut();
            const std::string base = Path("grab");
            ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabDVD, handle, out, base.c_str(), 4096, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
            EXPECT_EQ(ReadFile(base + ".xmf"), image);
            const Bytes descriptor = ReadFile(base + ".xmd");
            // The check below reads bytes 92 to 2139 of the descriptor. This must stop the
            // function on a shorter file, or the iterators would run past its end.
            ASSERT_GT(descriptor.size(), 88u + 4 + 2048);
            // A count of 2048 zeros among 2048 bytes means that not one of them is set.
            EXPECT_EQ(std::count(descriptor.begin() + 92, descriptor.begin() + 92 + 2048, 0), 2048) << "no manufacturing information";
            std::string output;
            // The tool gets the unit by its URL and runs as a process of its own, so this grab
            // does not depend on the handle the test has open.
            EXPECT_EQ(RunProgram({ SORVAN_CLI, "grab", "track", "-d", url, "1", "-o", Path("track.iso") }, &output), 0) << output;
            EXPECT_EQ(ReadFile(Path("track.iso")), image);
        }
    };

    TEST_F(IscsiDrive, DvdRomUnitAnswersEveryQueryAndReadsBackAsItsImage)
    {
        MakeTree(Path("src"));
        const std::string iso = Path("rom.iso");
        // The image comes from an independent program, so the drive is checked against data that
        // the library did not master itself.
        ASSERT_EQ(RunProgram({ "/usr/bin/genisoimage", "-quiet", "-J", "-R", "-o", iso, Path("src") }), 0);
        const Bytes image = ReadFile(iso);
        // The checks below turn the size into a number of blocks by dividing by 2048, which is
        // exact only for whole blocks.
        ASSERT_EQ(image.size() % 2048, 0u);
        UseDevices(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:rom", iso));

        std::vector<std::pair<uint8_t, uint8_t>> found;
        // A lambda passed as a plain function pointer cannot capture, but it can use a static
        // variable. The pointer leads the callback to the local vector, so it is of use only while
        // this test runs.
        static std::vector<std::pair<uint8_t, uint8_t>>* sink;
        sink = &found;
        EXPECT_EQ(Sorvan_FindDevice(
                      5, 0,
                      [](int32_t code, uint32_t, void* first, void*) {
                          auto* a = static_cast<DEVICE_ADDRESS*>(first);
                          // Other event codes are let pass, and the address is read only for the
                          // event that reports a device.
                          if (code == SORVAN_EVENT_DEVICE_FOUND)
                              sink->emplace_back(a->portId, a->targetId);
                      },
                      0),
            1);
        // Compares the whole list, so a second device or the same one reported twice would fail as
        // well.
        EXPECT_EQ(found, (std::vector<std::pair<uint8_t, uint8_t>> { { 0, 0 } }));

        std::string listing;
        EXPECT_EQ(RunProgram({ SORVAN_CLI, "devices", "--json" }, &listing), 0) << listing;
        // The URL must be listed exactly as it stands in the device variable, which the tool takes
        // from the environment it inherits.
        EXPECT_NE(listing.find("\"url\": \"" + std::string(getenv("SORVAN_DEVICES")) + "\""), std::string::npos) << listing;
        EXPECT_NE(listing.find("\"vendor\": \"IET\""), std::string::npos) << listing;

        ASSERT_TRUE(Open()) << out.Text();
        char vendor[64] = {}, product[64] = {}, revision[64] = {};
        int32_t bufferSize = 0;
        Sorvan_CdvdBurnerGrabber_GetDeviceInformation(handle, vendor, product, revision, &bufferSize);
        // Only the start is compared, because the INQUIRY name fields have a fixed width and are
        // padded.
        EXPECT_EQ(std::string(vendor).substr(0, 3), "IET");
        EXPECT_EQ(std::string(product).substr(0, 13), "VIRTUAL-CDROM");
        EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), SORVAN_DISC_DVD_ROM);

        DISC_INFORMATION disc {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &disc), EN_SUCCESS) << out.Text();
        EXPECT_EQ(disc.isValid, 1);
        EXPECT_EQ(disc.discStatus, 2) << "complete";
        EXPECT_EQ(disc.numberOfSessions, 1);

        TOC_INFORMATION toc {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, &toc), EN_SUCCESS) << out.Text();
        EXPECT_EQ(toc.medium, 1) << "DVD";
        ASSERT_EQ(toc.numberOfTracks, 1);
        EXPECT_EQ(toc.tracks[0].trackNumber, 1);
        EXPECT_EQ(toc.tracks[0].firstLBA, 0);
        // The last address is inclusive: an image of 200 blocks ends at LBA 199.
        EXPECT_EQ(toc.tracks[0].lastLBA, int32_t(image.size() / 2048) - 1);
        EXPECT_EQ(toc.tracks[0].isData, 1);

        TRACK_INFORMATION track {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 1, &track), EN_SUCCESS) << out.Text();
        EXPECT_EQ(track.isValid, 1);
        EXPECT_EQ(track.trackNumber, 1);
        EXPECT_EQ(track.trackStartAddress, 0);
        EXPECT_EQ(track.isBlank, 0);

        CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
        // 5 is the SCSI peripheral device type of CD and DVD drives.
        EXPECT_EQ(transport.m__UCHAR__DeviceType, 5);
        EXPECT_EQ(ReadAll(&transport, image.size() / 2048), image);
        GrabGivesTheImage(image, getenv("SORVAN_DEVICES"));
    }

    // tgt takes the expected data length as the size of the read: a read into
    // a buffer larger than it asks for must say only what the CDB asks, or
    // reads within a buffer's length of the end fail (3/11/00). The rest of the
    // buffer comes back zeroed.
    TEST_F(IscsiDrive, ReadsIntoALargerBufferAskForTheirOwnLengthUpToTheLastBlock)
    {
        const size_t blocks = 64;
        const std::string iso = Path("rom.iso");
        const Bytes image = Pattern(2048 * blocks, 9);
        WriteFile(iso, image);
        UseDevices(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:rom", iso));
        CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
        struct Case {
            uint8_t opcode;
            uint32_t lba;
            // With 64 blocks the last LBA is 63. The buffer holds 30 blocks, so a read sized by
            // the buffer would run past the end for all cases but the last: from LBA 40 it would
            // reach 69. The reads at 63, at 60 for 4 and at 50 for 14 end exactly on the last
            // block. The last case asks for all 30 blocks and leaves no rest in the buffer.
            uint16_t count;
        } cases[] = { { 0x28, 63, 1 }, { 0x28, 40, 1 }, { 0x28, 60, 4 }, { 0xA8, 63, 1 }, { 0xA8, 50, 14 }, { 0x28, 0, 30 } };
        for (const Case& c : cases) {
            SCOPED_TRACE(
                testing::Message() << "opcode " << std::hex << int(c.opcode) << std::dec << " LBA " << c.lba << " blocks " << c.count);
            // Filled with 0xFF so that zeros after the data must have been put there by the read.
            Bytes buffer(61440, 0xFF);
            std::vector<UCHAR> cdb;
            // SCSI commands carry the address with the highest byte first: LBA 63 becomes 0, 0, 0,
            // 63.
            const UCHAR l0 = UCHAR(c.lba >> 24), l1 = UCHAR(c.lba >> 16), l2 = UCHAR(c.lba >> 8), l3 = UCHAR(c.lba);
            // READ(10) has a 16-bit block count in bytes 7 and 8. READ(12) has a 32-bit count in
            // bytes 6 to 9, and its two upper bytes stay 0 because the count here has only 16
            // bits.
            if (c.opcode == 0x28)
                cdb = { 0x28, 0, l0, l1, l2, l3, 0, UCHAR(c.count >> 8), UCHAR(c.count), 0 };
            else
                cdb = { 0xA8, 0, l0, l1, l2, l3, 0, 0, UCHAR(c.count >> 8), UCHAR(c.count), 0, 0 };
            ScsiFailureInfo failure {};
            ASSERT_EQ(Execute(&transport, cdb.data(), UCHAR(cdb.size()), buffer.data(), ULONG(buffer.size()), 0, &failure), EN_SUCCESS)
                << "sense " << std::hex << (failure.sense[2] & 0x0F) << "/" << int(failure.sense[12]);
            const size_t got = size_t(c.count) * 2048;
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(got)),
                Bytes(image.begin() + long(c.lba) * 2048, image.begin() + long(c.lba) * 2048 + long(got)));
            // For a read of one block, 61440 - 2048 = 59392 bytes must be zero. For the read of 30
            // blocks the range is empty and both sides are 0.
            EXPECT_EQ(std::count(buffer.begin() + long(got), buffer.end(), 0), long(buffer.size() - got))
                << "the rest of the buffer is zeroed";
        }
    }

    TEST_F(IscsiDrive, EmptyUnitSaysNoDiscEverywhere)
    {
        // An empty path gives the unit no image, so the drive is there but holds no disc.
        UseDevices(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:empty", ""));
        ASSERT_TRUE(Open()) << out.Text();
        EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), SORVAN_DISC_NONE);

        struct Query {
            const char* name;
            std::function<int32_t()> call;
        };
        DISC_INFORMATION disc {};
        TOC_INFORMATION toc {};
        TRACK_INFORMATION track {};
        // The three calls differ in their arguments, so each is wrapped in a lambda of the same
        // form and can go through the same checks.
        const Query queries[] = {
            { "disc information", [&] { return Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &disc); } },
            { "table of contents", [&] { return Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, &toc); } },
            { "track information", [&] { return Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 1, &track); } },
        };
        for (const Query& q : queries) {
            SCOPED_TRACE(q.name);
            // Cleared for each query, so that the failure checked below cannot be one left by the
            // query before.
            out = ErrorOut();
            EXPECT_EQ(q.call(), EN_SCSI_COMMAND_FAILED) << out.Text();
            ASSERT_EQ(out.failure.isPresent, 1);
            EXPECT_EQ(out.failure.sense[2] & 0x0F, 0x2) << "NOT READY";
            EXPECT_EQ(out.failure.sense[12], 0x3A) << "MEDIUM NOT PRESENT";
        }

        // The commands themselves answer at once (the handle's test unit ready
        // export waits for a disc to come, as it does on every drive).
        CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
        // TEST UNIT READY has opcode 0, so the whole command is six zero bytes. It moves no data,
        // hence the null buffer and length 0.
        const UCHAR testUnitReady[6] = {};
        ScsiFailureInfo failure {};
        EXPECT_EQ(Execute(&transport, testUnitReady, 6, nullptr, 0, 0, &failure), EN_SCSI_COMMAND_FAILED);
        EXPECT_EQ(failure.sense[12], 0x3A);
        Bytes block(2048);
        // Cleared so that the sense code checked next has to come from the READ and not from the
        // TEST UNIT READY.
        failure = ScsiFailureInfo {};
        EXPECT_EQ(Read10(&transport, 0, 1, block.data(), &failure), EN_SCSI_COMMAND_FAILED);
        EXPECT_EQ(failure.sense[12], 0x3A);
    }

    TEST_F(IscsiDrive, BlankDvdPlusRTakesAJolietTreeAndReadsBackAsTheImage)
    {
        const std::string blank = Path("blank.img");
        // The backing file starts with no bytes at all, and tgt presents it as a blank disc. The
        // burn fills this file, so it can be compared with the mastered image afterwards.
        WriteFile(blank, {});
        UseDevices(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:blank", blank));
        MakeTree(Path("src"));
        ASSERT_TRUE(Open()) << out.Text();
        EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), SORVAN_DISC_DVD_PLUS_R);

        void* tree = nullptr;
        char text[512] = {};
        int32_t os = 0;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Create(&tree, text, sizeof(text), &os, nullptr, 0, 0, 0, 1), EN_SUCCESS) << text;
        void* parent = nullptr;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Add(tree, text, sizeof(text), &os, Path("src").c_str(), nullptr, 2, &parent), EN_SUCCESS)
            << text;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_BuildImage(tree, text, sizeof(text), &os, 0, 0, 0, "SORVAN", "", ""), EN_SUCCESS) << text;
        uint32_t high = 0;
        const uint64_t size = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree, &high) | uint64_t(high) << 32;
        Bytes image(size);
        // Takes a copy of the image before the burn, as the reference for the backing file, the
        // blocks read back and the grab.
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Read(tree, text, sizeof(text), &os, int32_t(size), image.data()), EN_SUCCESS);
        // Reading the copy has moved the tree's read position to the end. Without going back to
        // the start, the burn would not begin with the first block.
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SeekToBegin(tree, text, sizeof(text), &os), EN_SUCCESS);

        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        // Track-at-once leaves the disc open. The session must be closed before the checks below,
        // which expect a finished disc.
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();
        Sorvan_Destroy(&tree);

        EXPECT_EQ(ReadFile(blank), image) << "the unit's backing file holds the mastered image";
        EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), SORVAN_DISC_DVD_ROM) << "tgt shows a closed disc so";
        CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
        EXPECT_EQ(ReadAll(&transport, image.size() / 2048), image);
        GrabGivesTheImage(image, getenv("SORVAN_DEVICES"));
        // An independent reader finds the Joliet names and the file's bytes.
        std::string listing;
        EXPECT_EQ(RunProgram({ "/usr/bin/isoinfo", "-J", "-f", "-i", blank }, &listing), 0);
        EXPECT_NE(listing.find("/A long file name for Joliet.bin"), std::string::npos) << listing;
        std::string extracted;
        // The source directory was added itself, not just its contents, so its name "src" leads
        // the path in the image. The ";1" is the file version that ISO 9660 names carry.
        EXPECT_EQ(RunProgram({ "/usr/bin/isoinfo", "-J", "-i", blank, "-x", "/src/sub/data.dat;1" }, &extracted), 0);
        // The size is 7 bytes more than a whole number of blocks, so the comparison also shows
        // that the file's exact length was recorded and no padding came out with it.
        EXPECT_EQ(Bytes(extracted.begin(), extracted.end()), Pattern(61440 * 3 + 7, 3));
    }

    TEST_F(IscsiDrive, BlankDvdPlusRBurnedByTheToolHoldsTheTree)
    {
        const std::string blank = Path("blank.img");
        WriteFile(blank, {});
        const std::string url = target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:blank", blank);
        MakeTree(Path("src"));
        std::string output;
        EXPECT_EQ(RunProgram({ SORVAN_CLI, "burn", "-d", url, "--tree", Path("src"), "--joliet", "--close" }, &output), 0) << output;
        std::string listing;
        EXPECT_EQ(RunProgram({ "/usr/bin/isoinfo", "-J", "-f", "-i", blank }, &listing), 0);
        // Accepts both layouts: the tree's own directory at the top of the image, or only its
        // contents. The name chosen from the listing is then used for the extraction too.
        const std::string name
            = listing.find("/src/") != std::string::npos ? "/src/A long file name for Joliet.bin" : "/A long file name for Joliet.bin";
        EXPECT_NE(listing.find(name), std::string::npos) << listing;
        std::string extracted;
        EXPECT_EQ(RunProgram({ "/usr/bin/isoinfo", "-J", "-i", blank, "-x", name + ";1" }, &extracted), 0);
        EXPECT_EQ(Bytes(extracted.begin(), extracted.end()), Pattern(300000, 2));
        // What the tool reads back of the closed disc is the backing file.
        EXPECT_EQ(RunProgram({ SORVAN_CLI, "toc", "-d", url }, &output), 0) << output;
        // The tool must name the last block of the track somewhere in its output: a backing file
        // of 500 blocks gives 499.
        EXPECT_NE(output.find(std::to_string(ReadFile(blank).size() / 2048 - 1)), std::string::npos) << output;
    }

    TEST_F(IscsiDrive, ChapRefusesAWrongPasswordWithoutShowingItAndTakesTheRightOne)
    {
        const std::string iso = Path("rom.iso");
        WriteFile(iso, Pattern(2048 * 16, 9));
        std::string url = target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:chap", iso);
        // From here on the target takes only logins with this user and password, so the plain URL
        // that worked before must now be refused.
        target.RequireChap(1, "alice", "RightPassw0rd");
        // The user and password go between the scheme and the host, so the scheme is cut off the
        // URL and written again in front of them. Both passwords end in "Passw0rd", so one search
        // below finds either of them if it leaks.
        const std::string wrong = "iscsi://alice%WrongPassw0rd@" + url.substr(strlen("iscsi://"));
        const std::string right = "iscsi://alice%RightPassw0rd@" + url.substr(strlen("iscsi://"));

        struct Case {
            const char* name;
            std::string list;
            bool works;
        } cases[] = {
            { "no password", url, false },
            { "wrong password", wrong, false },
            { "right password", right, true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            UseDevices(c.list);
            // The login error is asked for before the drive is opened, so an entry that was
            // refused shows up here already.
            const std::string error = GetDeviceListError();
            if (c.works) {
                EXPECT_EQ(error, "");
                EXPECT_TRUE(Open()) << out.Text();
                EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), SORVAN_DISC_DVD_ROM);
                Sorvan_Destroy(&handle);
            } else {
                // The message names the host and port, so that the user can tell which entry
                // failed, but nothing of the password.
                EXPECT_NE(error.find("cannot log in to 127.0.0.1:" + std::to_string(target.Port())), std::string::npos) << error;
                EXPECT_EQ(error.find("Passw0rd"), std::string::npos) << error;
                EXPECT_FALSE(Open());
                EXPECT_EQ(std::string(out.text).find("Passw0rd"), std::string::npos) << out.Text();
            }
            for (const char* format : { "--json", "" }) {
                std::vector<std::string> argv { SORVAN_CLI, "devices" };
                // The empty string stands for the plain listing and must not be passed on, or the
                // tool would get an empty argument.
                if (*format)
                    argv.push_back(format);
                std::string output;
                int status = RunProgram(argv, &output);
                EXPECT_EQ(output.find("Passw0rd"), std::string::npos) << output;
                if (c.works) {
                    EXPECT_EQ(status, 0) << output;
                    // The user name stays readable and the password is replaced by three
                    // asterisks, whatever its length.
                    EXPECT_NE(output.find("iscsi://alice%***@127.0.0.1:"), std::string::npos) << output;
                } else {
                    // No entry of the list gave a device, so the tool reports failure; the next
                    // test shows that one working drive is enough for status 0.
                    EXPECT_EQ(status, 1) << output;
                    EXPECT_NE(output.find("refused the CHAP login: check the user and password"), std::string::npos) << output;
                }
            }
        }
        // The password in libiscsi's own variable works as well and shows nowhere.
        setenv("LIBISCSI_CHAP_PASSWORD", "RightPassw0rd", 1);
        UseDevices("iscsi://alice@" + url.substr(strlen("iscsi://")));
        EXPECT_EQ(GetDeviceListError(), "");
        unsetenv("LIBISCSI_CHAP_PASSWORD");
    }

    // An entry whose login fails is an adapter without a device: "sorvan
    // devices" lists it, password hidden, beside the drives that answered, and
    // says why on standard error. A device argument the tool refuses is quoted
    // with its password hidden too, on standard error and in --json.
    TEST_F(IscsiDrive, AnEntryWhoseLoginFailsIsListedAndNoPasswordIsQuoted)
    {
        const std::string iso = Path("rom.iso");
        WriteFile(iso, Pattern(2048 * 16, 9));
        const std::string url = target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:chap", iso);
        target.RequireChap(1, "alice", "RightPassw0rd");
        const std::string wrong = "iscsi://alice%WrongPassw0rd@" + url.substr(strlen("iscsi://"));
        const std::string disc = Path("blank.svd");
        std::string output;
        ASSERT_EQ(RunProgram({ SORVAN_CLI, "vdisc", "new", disc, "--media", "cd-r" }, &output), 0) << output;
        // A semicolon separates the entries. The virtual disc comes first as adapter 0, and the
        // target that refuses the login is adapter 1.
        UseDevices("virtual:" + disc + ";" + wrong);
        const std::string shown = "iscsi://alice%***@" + url.substr(strlen("iscsi://"));
        for (const char* format : { "", "--json" }) {
            SCOPED_TRACE(format);
            std::vector<std::string> argv { SORVAN_CLI, "devices" };
            if (*format)
                argv.push_back(format);
            // Status 0 although one entry failed, because the other one answered.
            EXPECT_EQ(RunProgram(argv, &output), 0) << output;
            EXPECT_EQ(output.find("Passw0rd"), std::string::npos) << output;
            EXPECT_NE(output.find("SORVAN"), std::string::npos) << "the drive that answers is listed: " << output;
            EXPECT_NE(output.find(shown), std::string::npos) << "so is the one that refused the login: " << output;
            EXPECT_NE(output.find("refused the CHAP login"), std::string::npos) << output;
            if (!*format) {
                // Adapter 1 is shown with a dash where the target number would stand, since it has
                // no device. Only the plain listing is checked for this form.
                EXPECT_NE(output.find("1:-"), std::string::npos) << output;
            }
        }
        // Without the variable, the argument of -d is the only thing that names a device.
        unsetenv("SORVAN_DEVICES");
        // The second argument of substr is a length, so the 8 characters of the scheme are taken
        // off the position of the last slash. With that slash at 60, the 52 characters from 8 to
        // 59 are kept, which drops the slash and the LUN after it.
        const std::string noLun = "iscsi://alice%RightPassw0rd@" + url.substr(strlen("iscsi://"), url.rfind('/') - strlen("iscsi://"));
        // Three arguments that must be refused: a URL without its LUN, a URL followed by a second
        // entry that is no device, and two URLs in one argument, the first with a leading space
        // and its scheme in capitals. The last holds two passwords, and both have to be hidden
        // even though the text is not in the usual form.
        for (const std::string& device :
            { noLun, url.substr(0, strlen("iscsi://")) + "alice%RightPassw0rd@" + url.substr(strlen("iscsi://")) + ";x",
                " ISCSI://alice%RightPassw0rd@" + url.substr(strlen("iscsi://")) + ";" + wrong }) {
            for (const char* format : { "", "--json" }) {
                SCOPED_TRACE(device + " " + format);
                std::vector<std::string> argv { SORVAN_CLI, "info", "-d", device };
                if (*format)
                    argv.push_back(format);
                // Status 2 marks an argument that the tool does not accept, as opposed to the 1
                // given when a well-formed entry cannot be logged in to.
                EXPECT_EQ(RunProgram(argv, &output), 2) << output;
                EXPECT_NE(output.find("invalid device"), std::string::npos) << output;
                EXPECT_EQ(output.find("Passw0rd"), std::string::npos) << output;
            }
        }
    }

} // namespace
} // namespace iscsitest
