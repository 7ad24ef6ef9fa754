// How a session-at-once burn fails: a disc that is not a CD, a track
// information block that is not blank or has an unusable next writable
// address, a cue sheet the drive refuses, a WRITE that fails in the second
// track, a cancel in the middle of the session. Every failure after the
// disc type check ejects the disc, one past the start flushes it first, and
// no reader outlives the burn.

#include <algorithm>

#include "SessionAtOnceFixture.h"
#include "platform/Event.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    class SessionAtOnceFailure : public SessionAtOnceBurn {
    protected:
        // Makes the drive's track information say the next writable address is nwa.
        void AnswerNwa(int32_t nwa)
        {
            hooked->after = [nwa](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer&) {
                if (cdb[0] == kReadTrackInformation)
                    for (int i = 0; i < 4; ++i)
                        data[12 + i] = uint8_t(uint32_t(nwa) >> (24 - 8 * i));
            };
        }
    };

    // A disc type above 3 (anything but a CD) fails before anything reaches
    // the drive besides TEST UNIT READY and the profile query; the disc stays in.
    TEST_F(SessionAtOnceFailure, DiscsThatAreNotCdsAreRefusedAtOnce)
    {
        const std::pair<Profile, int> media[] = {
            { Profile::DvdR, SORVAN_DISC_DVD_R },
            { Profile::DvdRwSequential, SORVAN_DISC_DVD_RW_SEQ },
            { Profile::DvdPlusRw, SORVAN_DISC_DVD_PLUS_RW },
            { Profile::DvdRam, SORVAN_DISC_DVD_RAM },
            { Profile::DvdPlusR, SORVAN_DISC_DVD_PLUS_R },
        };
        for (const auto& [profile, type] : media) {
            Attach(profile, 8);
            list->trackCount = 0;
            Add(WriteFile("one.iso", Pattern(20 * 2048, 1)));
            EXPECT_EQ(Burn(), EN_UNEXPECTED_RESULT);
            EXPECT_EQ(out.Text(),
                "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): Disc type (" + std::to_string(type) + ") NWA not valid for SAO!!!");
            for (uint8_t opcode : Opcodes())
                EXPECT_TRUE(opcode == 0x00 || opcode == 0x46) << "command " << int(opcode);
            EXPECT_FALSE(drive->TrayOpen()) << "not ejected";
            EXPECT_TRUE(Codes().empty());
            Sorvan_Destroy(&handle);
        }
    }

    // The next writable address of a blank CD: 0 and -150 both mean the start
    // of the first pre-gap; anything else fails, naming the address, after the
    // disc has been flushed and ejected.
    TEST_F(SessionAtOnceFailure, NextWritableAddressMustBeTheFirstPregap)
    {
        struct Case {
            int32_t nwa;
            int32_t status;
        };
        for (const Case& c :
            { Case { 0, EN_SUCCESS }, Case { -150, EN_SUCCESS }, Case { 150, EN_UNEXPECTED_RESULT }, Case { 1, EN_UNEXPECTED_RESULT } }) {
            Attach(Profile::CdR, 8);
            AnswerNwa(c.nwa);
            list->trackCount = 0;
            Add(WriteFile("one.iso", Pattern(20 * 2048, 2)));
            EXPECT_EQ(Burn(), c.status) << c.nwa << ": " << out.Text();
            if (c.status == EN_SUCCESS) {
                EXPECT_EQ(Writes().front().from, -150);
            } else {
                EXPECT_EQ(out.Text(),
                    "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): NWA not valid, " + std::to_string(c.nwa) + " instead of -150!!!");
                EXPECT_TRUE(Commands(kWrite10).empty());
                EXPECT_TRUE(Commands(kSendCueSheet).empty());
                ExpectFlushedThenEjected();
            }
            Sorvan_Destroy(&handle);
        }
    }

    // A track information block that is not blank or has no valid next
    // writable address: nothing is written. The address the block gave (0 on
    // a blank CD) is past the first pre-gap, so the disc is flushed, then
    // ejected.
    TEST_F(SessionAtOnceFailure, TrackInformationThatIsNotUsable)
    {
        struct Case {
            const char* what;
            uint8_t byte, mask;
            std::string text;
        };
        const Case cases[] = {
            { "not blank", 6, 0x40, "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): Track is not blank!!!" },
            { "NWA not valid", 7, 0x01, "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): NWA not valid!!!" },
        };
        for (const Case& c : cases) {
            Attach(Profile::CdR, 8);
            hooked->after = [&](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer&) {
                if (cdb[0] == kReadTrackInformation)
                    data[c.byte] &= uint8_t(~c.mask);
            };
            list->trackCount = 0;
            Add(WriteFile("one.iso", Pattern(20 * 2048, 3)));
            const size_t events = Codes().size();
            EXPECT_EQ(Burn(), EN_UNEXPECTED_RESULT) << c.what;
            EXPECT_EQ(out.Text(), c.text);
            EXPECT_TRUE(Commands(kWrite10).empty());
            EXPECT_TRUE(Commands(kSendCueSheet).empty());
            ExpectFlushedThenEjected();
            const std::vector<int32_t> codes = Codes();
            EXPECT_EQ(std::vector<int32_t>(codes.begin() + long(events), codes.end()), (std::vector<int32_t> { 3, 4 }));
            Sorvan_Destroy(&handle);
        }
    }

    // The drive refuses the cue sheet (a hundredth track has no number on a
    // CD): its record reaches the caller, nothing is written, and the disc is
    // ejected without a flush.
    TEST_F(SessionAtOnceFailure, CueSheetTheDriveRefuses)
    {
        Attach(Profile::CdR, 8);
        const std::string file = WriteFile("short.iso", Pattern(2 * 2048, 4));
        for (int i = 0; i < 100; ++i)
            Add(file);
        EXPECT_EQ(Burn(), EN_SCSI_COMMAND_FAILED) << out.Text();
        EXPECT_EQ(out.failure.isPresent, 1);
        EXPECT_EQ(out.failure.cdb[0], kSendCueSheet);
        EXPECT_EQ(out.failure.sense[2] & 0x0F, 5);
        EXPECT_EQ(out.failure.sense[12], 0x26);
        EXPECT_TRUE(Commands(kWrite10).empty());
        ExpectEjectedWithoutFlush();
    }

    // A WRITE failing inside the second track: the transport's record reaches
    // the caller, what was written is flushed, and the disc is ejected.
    TEST_F(SessionAtOnceFailure, WriteFailureInTheSecondTrack)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.failWriteAt = 1200;
        Attach(Profile::CdR, 8, knobs);
        Add(WriteFile("data.iso", Pattern(1000 * 2048, 5)));
        Add(WriteWave("song.wav", AudioSamples(500, 6)));
        EXPECT_EQ(Burn(), EN_SCSI_COMMAND_FAILED) << out.Text();
        EXPECT_EQ(out.failure.isPresent, 1);
        EXPECT_EQ(out.failure.cdb[0], kWrite10);
        EXPECT_EQ(out.failure.sense[2] & 0x0F, 3);
        EXPECT_EQ(out.failure.sense[12], 0x0C);
        EXPECT_EQ(out.failure.targetStatus, 2);
        const std::vector<WriteRange> writes = Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().to, 1150 + 26) << "the audio data up to the WRITE that failed";
        ExpectFlushedThenEjected();
        EXPECT_EQ(Codes().back(), SORVAN_EVENT_CACHE_FILLED);
    }

    // A failure inside the first track leaves the session's address at -150;
    // what the drive took is flushed all the same before the eject.
    TEST_F(SessionAtOnceFailure, WriteFailureInTheFirstTrackIsFlushedToo)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.failWriteAt = 100;
        Attach(Profile::CdR, 8, knobs);
        Add(WriteFile("data.iso", Pattern(1000 * 2048, 7)));
        EXPECT_EQ(Burn(), EN_SCSI_COMMAND_FAILED) << out.Text();
        EXPECT_EQ(out.failure.cdb[0], kWrite10);
        ExpectFlushedThenEjected();
    }

    // A cancel while the reader still reads the second track: the writer
    // stops before its next WRITE, the message names the sector it stopped at,
    // and the disc is flushed and ejected.
    TEST_F(SessionAtOnceFailure, CancelInTheSecondTrack)
    {
        Attach(Profile::CdR, 1);
        const int64_t objects = Object()->m__PCSorvan_CacheManager->GetCount();
        const size_t audioSectors = size_t(objects + 10) * 26;
        Add(WriteFile("data.iso", Pattern(100 * 2048, 8)));
        Add(WriteWave("song.wav", AudioSamples(audioSectors, 9)));
        const int32_t audioStart = 100 + 150;
        int dataWrites = 0;
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] != kWrite10
                || int32_t(uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5]) < audioStart)
                return;
            if (++dataWrites == 1)
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        };
        EXPECT_EQ(Burn(), EN_CANCELLED);
        EXPECT_EQ(
            out.Text(), "CSorvan_CdvdBurnerGrabber::SessionAtOnceTrack(): Cancel set at sector " + std::to_string(audioStart + 26) + "!!!");
        EXPECT_EQ(Writes().back().to, audioStart + 26);
        EXPECT_EQ(dataWrites, 1);
        ExpectFlushedThenEjected();
    }

    // A source that cannot be opened at track 3: the tracks set up before it
    // are taken down (their files closed) and the drive is not touched.
    TEST_F(SessionAtOnceFailure, SourceThatCannotBeOpenedLeavesNothingBehind)
    {
        Attach(Profile::CdR, 8);
        const size_t descriptors = OpenDescriptors();
        Add(WriteFile("one.iso", Pattern(20 * 2048, 10)));
        Add(WriteWave("two.wav", AudioSamples(20, 11)));
        Add(Path("missing.iso"));
        Add(WriteFile("four.iso", Pattern(20 * 2048, 12)));
        EXPECT_EQ(Burn(1), EN_WIN32_ERROR) << out.Text();
        EXPECT_EQ(out.osError, ENOENT);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_TRUE(drive->Log().empty());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(list->tracks[i].m__PVOID__File, 0u);
            EXPECT_EQ(list->tracks[i].m__PVOID__Tree, 0u);
            EXPECT_EQ(list->tracks[i].m__PVOID__BackSideTree, 0u);
        }
    }

    // An empty track (a data file of 0 bytes, a wave file with a header and
    // no samples) is refused before the drive is sent anything but the
    // first queries: the blank stays blank and in the drive.
    TEST_F(SessionAtOnceFailure, EmptyTrackIsRefusedBeforeTheCueSheet)
    {
        struct Case {
            const char* name;
            bool wave;
        };
        Attach(Profile::CdR, 8);
        for (const Case& c : { Case { "data file of 0 bytes", false }, Case { "wave file without samples", true } }) {
            SCOPED_TRACE(c.name);
            list->trackCount = 0;
            Add(WriteWave("one.wav", AudioSamples(20, 13)));
            Add(c.wave ? WriteWave("empty.wav", {}) : WriteFile("empty.iso", {}));
            EXPECT_EQ(Burn(), EN_INVALID_PARAMETER) << out.Text();
            EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): track 2 is empty!!!");
            EXPECT_TRUE(Commands(kSendCueSheet).empty());
            EXPECT_TRUE(Commands(kWrite10).empty());
            EXPECT_EQ(drive->Layout().status, sorvanvr::DiscStatus::Empty);
            EXPECT_TRUE(drive->HasMedium());
        }
    }

} // namespace
} // namespace burntest
