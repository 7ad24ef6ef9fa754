// The TOC information of CDs the virtual recorder has written: the record
// must agree with the disc the recorder keeps.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_Exception.h"
#include "platform/Clock.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

struct Err {
    char text[512] = {};
    int32_t os = 0;
    ScsiFailureInfo failure {};
};

class RecordedCd : public ::testing::Test {
protected:
    void SetUp() override
    {
        drive = std::make_shared<sorvanvr::VirtualDrive>();
        std::string error;
        ASSERT_TRUE(drive->InsertBlank(sorvanvr::Profile::CdR, 0, &error)) << error;
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
        Err e;
        ASSERT_EQ(
            Sorvan_CdvdBurnerGrabber_Create(&handle, e.text, sizeof(e.text), &e.os, &e.failure, nullptr, 0, 0, 0, 0, 0, 1), EN_SUCCESS)
            << e.text;
        grabber = CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle);
    }
    void TearDown() override
    {
        if (handle)
            Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
    }

    // Writes one track-at-once track of the given blocks and closes it.
    std::string WriteTrack(bool audio, ULONG blocks)
    {
        try {
            if (audio)
                grabber->SetWriteParameters(1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0);
            else
                grabber->SetWriteParameters(1, 8, 4, 0, 1, 0, 0, 0, 0, 0, 0);
            UCHAR info[4096] = {};
            grabber->ReadTrackInformation(info, sizeof(info), 1, 0xFF); // the invisible track
            BOOLEAN blank, nwaValid;
            LONG freeBlocks, nwa;
            UCHAR track;
            CSorvan_CdvdBurnerGrabber::ParseTrackInformation(info, &blank, &nwaValid, &freeBlocks, &nwa, &track);
            if (!nwaValid)
                return "no next writable address";
            const ULONG blockSize = audio ? 2352 : 2048;
            const ULONG perWrite = 61440 / blockSize;
            std::vector<UCHAR> data(perWrite * blockSize, audio ? 0x11 : 0x22);
            for (ULONG done = 0; done < blocks;) {
                const ULONG n = std::min(perWrite, blocks - done);
                grabber->Write10(data.data(), n, static_cast<ULONG>(nwa) + done, n * blockSize);
                done += n;
            }
            grabber->SynchronizeAndWaitReady();
            grabber->CloseTrackSession(0, 1, 0, 0, track);
        } catch (CSorvan_Exception* e) {
            std::string text = e ? e->GetText() : "null";
            CSorvan_Exception::Discard(e);
            return text;
        }
        return "";
    }

    std::shared_ptr<sorvanvr::VirtualDrive> drive;
    void* handle = nullptr;
    CSorvan_CdvdBurnerGrabber* grabber = nullptr;
    CSorvan_FakeClock clock;
};

TEST_F(RecordedCd, ADataAndAnAudioTrackAppearAsWritten)
{
    ASSERT_EQ(WriteTrack(false, 600), "");
    ASSERT_EQ(WriteTrack(true, 450), "");
    Err e;
    ASSERT_EQ(Sorvan_CdvdBurnerGrabber_CloseSession(handle, e.text, sizeof(e.text), &e.os, &e.failure), EN_SUCCESS) << e.text;

    auto toc = std::make_unique<TOC_INFORMATION>();
    ASSERT_EQ(Sorvan_CdvdBurnerGrabber_GetTOCInformation(handle, e.text, sizeof(e.text), &e.os, &e.failure, toc.get()), EN_SUCCESS)
        << e.text;
    EXPECT_EQ(toc->isValid, 1);
    EXPECT_EQ(toc->medium, 0);
    EXPECT_EQ(toc->numberOfSessions, 1);
    ASSERT_EQ(toc->numberOfTracks, 2);
    EXPECT_GE(toc->numberOfDescriptors, 5) << "A0h, A1h, A2h and two tracks";

    const TOC_TRACK_ENTRY& data = toc->tracks[0];
    EXPECT_EQ(data.trackNumber, 1);
    EXPECT_EQ(data.isData, 1);
    EXPECT_EQ(data.dataMode, 1);
    EXPECT_EQ(data.blockSize, 2048);
    EXPECT_EQ(data.firstLBA, 0);
    const TOC_TRACK_ENTRY& audio = toc->tracks[1];
    EXPECT_EQ(audio.trackNumber, 2);
    EXPECT_EQ(audio.isAudio, 1);
    EXPECT_EQ(audio.blockSize, 2352);
    EXPECT_EQ(data.lastLBA, audio.firstLBA - 1) << "one track ends where the next begins";
    EXPECT_GE(data.lastLBA, 599);
    EXPECT_GE(audio.lastLBA - audio.firstLBA + 1, 450);
    EXPECT_LT(audio.lastLBA - audio.firstLBA + 1, 450 + 200) << "ends at the lead-out";

    // The recorder's own view of the layout.
    const sorvanvr::DiscLayout layout = drive->Layout();
    ASSERT_GE(layout.tracks.size(), 2u) << "(a multi-session disc also has the next session's open track)";
    ASSERT_GE(layout.sessions.size(), 1u);
    EXPECT_EQ(data.firstLBA, layout.tracks[0].start);
    EXPECT_EQ(audio.firstLBA, layout.tracks[1].start);
    EXPECT_EQ(audio.lastLBA, layout.sessions[0].leadOut - 1);

    uint8_t m[6];
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes(
                  handle, e.text, sizeof(e.text), &e.os, &e.failure, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]),
        EN_SUCCESS)
        << e.text;
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1], 1) << "the recorder reads raw sectors";
}

} // namespace
