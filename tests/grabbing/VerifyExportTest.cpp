// The verify exports through the C API against the virtual recorder: a
// pressed data track and its image (result record, progress events, a
// source longer than the track), and the arguments that are refused.

#include "GrabFixture.h"

namespace grabtest {
namespace {

    // Each test presses a one-track disc with PressData, attaches to it, then calls the verify
    // exports on a file made from the same bytes, so the expected counts follow from the block
    // count alone. PressData has to run before Attach, and before data is used as the image.
    class VerifyExport : public GrabTest {
    protected:
        void PressData(int32_t blocks)
        {
            // Kept in the member because the tests write these same bytes out again as the image
            // to compare with.
            data = Pattern(size_t(blocks) * 2048, 4);
            WriteFile("t1.bin", data);
            PressCue("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
        }
        ErrorOut out;
        Bytes data;
    };

    TEST_F(VerifyExport, ATrackEqualToItsImageFillsTheResult)
    {
        PressData(200);
        Attach();
        const std::string image = WriteFile("image.iso", data);
        SORVAN_VERIFY_RESULT r;
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifyTrack, handle, out, 1, image.c_str(), 1, &r), EN_SUCCESS) << out.Text();
        EXPECT_EQ(r.trackNumber, 1);
        EXPECT_EQ(r.isAudio, 0);
        EXPECT_EQ(r.firstLBA, 0);
        EXPECT_EQ(r.sectors, 200);
        EXPECT_EQ(r.trackSectors, 200);
        EXPECT_EQ(r.differingSectors, 0);
        // -1 stands for no difference, since 0 is itself a valid address: the track starts there.
        EXPECT_EQ(r.firstDifferingLBA, -1);
        EXPECT_EQ(r.blockSize, 2048);
        const auto progress = EventsOf(SORVAN_EVENT_VERIFY_PROGRESS);
        ASSERT_FALSE(progress.empty());
        // The last event has to reach the full count, 200 of 200.
        EXPECT_EQ(progress.back().first, 200);
        EXPECT_EQ(progress.back().second, 200);

        // A source longer than the track: the sectors the track lacks differ.
        Bytes longer = data;
        // Three zero blocks make the source 203 sectors long. The track covers LBA 0 to 199, so
        // the first sector it lacks is 200.
        longer.resize(longer.size() + 3 * 2048, 0);
        const std::string big = WriteFile("longer.iso", longer);
        // The result is filled in although the call returns an error, so a caller can still read
        // where the difference lies.
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifyTrack, handle, out, 1, big.c_str(), 0, &r), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(r.differingSectors, 3);
        EXPECT_EQ(r.firstDifferingLBA, 200);
        EXPECT_NE(out.Text().find("in 3 of 203 sectors, the first at LBA 200"), std::string::npos) << out.Text();
    }

    TEST_F(VerifyExport, BadArgumentsAreRefused)
    {
        PressData(50);
        Attach();
        const std::string image = WriteFile("image.iso", data);
        SORVAN_VERIFY_RESULT r;
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifyTrack, handle, out, 1, image.c_str(), 0, nullptr), EN_INVALID_PARAMETER);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifyTrack, handle, out, 1, nullptr, 0, &r), EN_INVALID_PARAMETER);
        // The disc has track 1 only, so 0 and 2 are the nearest numbers on either side of it.
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifyTrack, handle, out, 0, image.c_str(), 0, &r), EN_INVALID_PARAMETER);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifyTrack, handle, out, 2, image.c_str(), 0, &r), EN_INVALID_PARAMETER);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree, handle, out, 1, handle, 0, &r), EN_INVALID_PARAMETER)
            << "a handle is no tree";
        auto list = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>();
        // Zeroing leaves trackCount at 0, which is the empty list the next call must refuse.
        memset(list.get(), 0, sizeof(*list));
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifySession, handle, out, 1, list.get(), 0, &r), EN_INVALID_PARAMETER) << "no tracks";
        list->trackCount = 1;
        // The extra byte copies the terminating null; the path with it must fit in fileName.
        memcpy(list->tracks[0].fileName, image.c_str(), image.size() + 1);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifySession, handle, out, 0, list.get(), 0, &r), EN_INVALID_PARAMETER) << "track 0";
        // The same list is accepted once the track number is 1, so the refusal above was due to
        // the 0.
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_VerifySession, handle, out, 1, list.get(), 0, &r), EN_SUCCESS) << out.Text();
    }

} // namespace
} // namespace grabtest
