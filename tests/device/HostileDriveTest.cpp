// A drive whose every answer is garbage: random bytes of random length,
// random lengths in the headers, random check conditions. Every export must
// end with a status and bounded records; the sanitizers watch the buffers.

#include <gtest/gtest.h>

#include <random>

#include "DriveApiFixture.h"

namespace {

using namespace driveapi;
using fakedrive::Command;

class HostileDrive : public DriveApi {
protected:
    // Every command but the identification gets a random answer.
    void MakeHostile(uint32_t seed)
    {
        auto random = std::make_shared<std::mt19937>(seed);
        for (int code = 0; code < 256; ++code) {
            if (code == 0x12)
                continue;
            drive->On(static_cast<uint8_t>(code), [random](const Command&, uint8_t* data, uint32_t length) {
                std::mt19937& r = *random;
                switch (r() % 8) {
                case 0:
                    return fakedrive::CheckCondition(static_cast<uint8_t>(r() % 16), static_cast<uint8_t>(r()), static_cast<uint8_t>(r()));
                case 1:
                    return fakedrive::Good(); // nothing transferred
                default:
                    break;
                }
                if (data && length) {
                    const uint32_t n = r() % 3 == 0 ? length : r() % (length < 64 ? length : 64) + 1;
                    for (uint32_t i = 0; i < n; ++i)
                        data[i] = static_cast<uint8_t>(r() % 4 == 0 ? 0xFF : r());
                }
                return fakedrive::Good(length);
            });
        }
    }
};

TEST_F(HostileDrive, EveryExportEndsWithAStatusAndBoundedRecords)
{
    int opened = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        drive = std::make_shared<fakedrive::FakeDrive>();
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
        MakeHostile(seed);
        if (Create(1) != EN_SUCCESS) {
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        ++opened;
        const int32_t type = Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle);
        EXPECT_GE(type, 0);
        EXPECT_LE(type, 13);

        char vendor[9], product[17], revision[5];
        int32_t buffer;
        Sorvan_CdvdBurnerGrabber_GetDeviceInformation(handle, vendor, product, revision, &buffer);
        uint8_t f[10];
        Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(handle, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
        for (uint8_t flag : f)
            EXPECT_LE(flag, 1);
        uint8_t x[4];
        Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(handle, &x[0], &x[1], &x[2], &x[3]);

        uint8_t a = 0, b = 0;
        int32_t s[4];
        Call(Sorvan_CdvdBurnerGrabber_GetBUP, handle, out, &a, &b);
        Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, out, 1);
        Call(Sorvan_CdvdBurnerGrabber_GetSpeeds, handle, out, &s[0], &s[1], &s[2], &s[3]);
        Call(Sorvan_CdvdBurnerGrabber_TestUnitReady, handle, out);

        auto toc = std::make_unique<TOC_INFORMATION>();
        if (Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, toc.get()) == EN_SUCCESS) {
            EXPECT_LE(toc->numberOfTracks, 100);
            EXPECT_LE(toc->numberOfDescriptors, 100);
        } else {
            EXPECT_EQ(toc->isValid, 0);
        }
        TRACK_INFORMATION t;
        Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, static_cast<int32_t>(seed), &t);
        EXPECT_LE(t.isValid, 1);
        DISC_INFORMATION d;
        Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &d);
        EXPECT_LE(d.isValid, 1);
        uint8_t r[6], w[4];
        Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes, handle, out, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes, handle, out, &w[0], &w[1], &w[2], &w[3]);
        Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out);
        Call(Sorvan_CdvdBurnerGrabber_Blank, handle, out, 1);
        Call(Sorvan_CdvdBurnerGrabber_Eject, handle, out);
        Call(Sorvan_CdvdBurnerGrabber_Load, handle, out);
        Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
    }
    EXPECT_GT(opened, 20) << "the identification is sane, so most drives open";
}

} // namespace
