// Handles that are not live objects of the kind an export expects, as a
// misbehaving caller passes them: destroyed, destroyed twice through a copy,
// a file tree where a device handle belongs and the reverse, a tree node
// given to Sorvan_Destroy, NULL; and NULL outputs. Each is refused with
// EN_INVALID_PARAMETER (or, for exports without a status, does nothing) and
// leaves every object alone.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "sorvan.h"

namespace {

// A virtual CD-R in a scratch directory of its own, as the only device.
class LiveObjects : public testing::Test {
protected:
    void SetUp() override
    {
        char l__Template[] = "/tmp/sorvan-handles-XXXXXX";
        ASSERT_NE(mkdtemp(l__Template), nullptr);
        m_dir = l__Template;
        const char* l__Old = getenv("SORVAN_DEVICES");
        m_hadDevices = l__Old != nullptr;
        if (l__Old)
            m_oldDevices = l__Old;
        setenv("SORVAN_DEVICES", ("virtual:" + m_dir + "/disc.vdisc?media=cd-r").c_str(), 1);
        ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(&device, text, sizeof(text), &osError, &failure, nullptr, 0, 0, 0, 0, 0, 0), EN_SUCCESS)
            << text;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Create(&tree, text, sizeof(text), &osError, nullptr, 0, 0, 0, 1), EN_SUCCESS) << text;
    }
    void TearDown() override
    {
        Sorvan_Destroy(&tree);
        Sorvan_Destroy(&device);
        if (m_hadDevices)
            setenv("SORVAN_DEVICES", m_oldDevices.c_str(), 1);
        else
            unsetenv("SORVAN_DEVICES");
        std::string l__Command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(system(l__Command.c_str()), 0);
    }

    int32_t Eject(void* p__Handle) { return Sorvan_CdvdBurnerGrabber_Eject(p__Handle, text, sizeof(text), &osError, &failure); }
    int32_t Add(void* p__Tree)
    {
        return Sorvan_ISO9660JolietFileTree_Add(p__Tree, text, sizeof(text), &osError, nullptr, "DIR", 2, nullptr);
    }
    std::string Text() const { return std::string(text, strnlen(text, sizeof(text))); }

    // The device still answers and the tree still holds what it held.
    void ExpectBothAlive()
    {
        EXPECT_EQ(Sorvan_CdvdBurnerGrabber_TestUnitReady(device, text, sizeof(text), &osError, &failure), EN_SUCCESS) << Text();
        EXPECT_EQ(Add(tree), EN_SUCCESS) << Text();
        EXPECT_NE(Sorvan_ISO9660JolietFileTree_GetRoot(tree), nullptr);
    }

    void* device = nullptr;
    void* tree = nullptr;
    char text[512] = {};
    int32_t osError = 0;
    ScsiFailureInfo failure {};

private:
    std::string m_dir;
    std::string m_oldDevices;
    bool m_hadDevices = false;
};

TEST_F(LiveObjects, ADestroyedDeviceHandleIsRefusedByEveryKindOfExport)
{
    void* l__Copy = device;
    Sorvan_Destroy(&device);
    EXPECT_EQ(device, nullptr);

    EXPECT_EQ(Eject(l__Copy), EN_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_Eject(): handle is not a live device handle!!!");
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(l__Copy), SORVAN_DISC_NONE);
    Sorvan_CdvdBurnerGrabber_Cancel(l__Copy);
    char l__Vendor[9] = "unset", l__Product[17] = "unset", l__Revision[5] = "u";
    int32_t l__Buffer = -1;
    Sorvan_CdvdBurnerGrabber_GetDeviceInformation(l__Copy, l__Vendor, l__Product, l__Revision, &l__Buffer);
    EXPECT_STREQ(l__Vendor, "unset");
    EXPECT_EQ(l__Buffer, -1);
    TRACK_INFORMATION l__Track;
    memset(&l__Track, 0x5A, sizeof(l__Track));
    EXPECT_EQ(
        Sorvan_CdvdBurnerGrabber_GetTrackInformation(l__Copy, text, sizeof(text), &osError, &failure, 1, &l__Track), EN_INVALID_PARAMETER);
    EXPECT_EQ(l__Track.isValid, 0x5A);
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(l__Copy, text, sizeof(text), &osError, &failure, tree, 0, 1, 0, 0, 0),
        EN_INVALID_PARAMETER);

    // Destroyed a second time through the copy: nothing happens, and the
    // copy is not cleared.
    Sorvan_Destroy(&l__Copy);
    EXPECT_NE(l__Copy, nullptr);
}

TEST_F(LiveObjects, ADestroyedTreeIsRefusedAndDestroyingItTwiceDoesNothing)
{
    void* l__Copy = tree;
    Sorvan_Destroy(&tree);
    EXPECT_EQ(Add(l__Copy), EN_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Add(): tree is not a live file tree!!!");
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetRoot(l__Copy), nullptr);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetLevel(l__Copy), 0);
    Sorvan_ISO9660JolietFileTree_Cancel(l__Copy);
    Sorvan_Destroy(&l__Copy);
    EXPECT_NE(l__Copy, nullptr);
}

// Cancel used to store its flag far past the end of a tree.
TEST_F(LiveObjects, ATreeGivenToDeviceExportsIsRefusedAndUntouched)
{
    Sorvan_CdvdBurnerGrabber_Cancel(tree);
    EXPECT_EQ(Eject(tree), EN_INVALID_PARAMETER);
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(tree), SORVAN_DISC_NONE);
    uint8_t l__Enabled = 7, l__Supported = 7;
    EXPECT_EQ(
        Sorvan_CdvdBurnerGrabber_GetBUP(tree, text, sizeof(text), &osError, &failure, &l__Enabled, &l__Supported), EN_INVALID_PARAMETER);
    EXPECT_EQ(l__Enabled, 7);
    // The device handle where the tree belongs.
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(device, text, sizeof(text), &osError, &failure, device, 0, 1, 0, 0, 0),
        EN_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(): tree is not a live file tree!!!");
    ExpectBothAlive();
}

TEST_F(LiveObjects, ADeviceHandleGivenToTreeExportsIsRefusedAndUntouched)
{
    Sorvan_ISO9660JolietFileTree_Cancel(device);
    EXPECT_EQ(Add(device), EN_INVALID_PARAMETER);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetRoot(device), nullptr);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetLevel(device), 0);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_BuildImage(device, text, sizeof(text), &osError, 0, 0, 0, "L", "P", "A"), EN_INVALID_PARAMETER);
    char l__Buffer[16];
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Read(device, text, sizeof(text), &osError, sizeof(l__Buffer), l__Buffer), EN_INVALID_PARAMETER);
    ExpectBothAlive();
}

TEST_F(LiveObjects, ANodeGivenToDestroyIsLeftInItsTree)
{
    ASSERT_EQ(Add(tree), EN_SUCCESS) << Text();
    void* l__Root = Sorvan_ISO9660JolietFileTree_GetRoot(tree);
    void* l__Kid = Sorvan_ISO9660JolietFileTree_GetFirstKid(tree, l__Root);
    ASSERT_NE(l__Kid, nullptr);
    void* l__Node = l__Kid;
    Sorvan_Destroy(&l__Node);
    EXPECT_EQ(l__Node, l__Kid);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetFirstKid(tree, l__Root), l__Kid);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetAttributes(tree, l__Kid), 0x10u);
    ExpectBothAlive();
}

TEST_F(LiveObjects, NullHandlesAreRefused)
{
    EXPECT_EQ(Eject(nullptr), EN_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_Eject(): handle is NULL!!!");
    EXPECT_EQ(Add(nullptr), EN_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Add(): tree is NULL!!!");
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(nullptr), SORVAN_DISC_NONE);
    Sorvan_CdvdBurnerGrabber_Cancel(nullptr);
    Sorvan_ISO9660JolietFileTree_Cancel(nullptr);
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(nullptr, text, sizeof(text), &osError, &failure, "x.iso", 0, 1, 0, 0, 0),
        EN_INVALID_PARAMETER);
    EXPECT_EQ(
        Sorvan_CdvdBurnerGrabber_GrabTrack(nullptr, text, sizeof(text), &osError, &failure, 1, "t.wav", 0, 0, 0, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_SessionAtOnce(nullptr, text, sizeof(text), &osError, &failure, nullptr, 0, 1, 0, 0, 0),
        EN_INVALID_PARAMETER);
    ExpectBothAlive();
}

// Each output an export writes through, given as NULL.
TEST_F(LiveObjects, NullOutputsAreRefused)
{
    uint8_t l__Flag = 0;
    int32_t l__Speed = 0;
    TRACK_INFORMATION l__Track;
    DISC_INFORMATION l__Disc;
    struct Case {
        const char* name;
        int32_t status;
    } const l__Cases[] = {
        { "GetBUP enabled", Sorvan_CdvdBurnerGrabber_GetBUP(device, text, sizeof(text), &osError, &failure, nullptr, &l__Flag) },
        { "GetBUP supported", Sorvan_CdvdBurnerGrabber_GetBUP(device, text, sizeof(text), &osError, &failure, &l__Flag, nullptr) },
        { "GetSpeeds",
            Sorvan_CdvdBurnerGrabber_GetSpeeds(device, text, sizeof(text), &osError, &failure, &l__Speed, nullptr, &l__Speed, &l__Speed) },
        { "GetTrackInformation", Sorvan_CdvdBurnerGrabber_GetTrackInformation(device, text, sizeof(text), &osError, &failure, 1, nullptr) },
        { "GetDiscInformation", Sorvan_CdvdBurnerGrabber_GetDiscInformation(device, text, sizeof(text), &osError, &failure, nullptr) },
        { "GetTOCInformation", Sorvan_CdvdBurnerGrabber_GetTOCInformation(device, text, sizeof(text), &osError, &failure, nullptr) },
        { "ProbeSupportedReadModes",
            Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes(
                device, text, sizeof(text), &osError, &failure, &l__Flag, &l__Flag, nullptr, &l__Flag, &l__Flag, &l__Flag) },
        { "ProbeSupportedWriteModes",
            Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes(
                device, text, sizeof(text), &osError, &failure, &l__Flag, &l__Flag, &l__Flag, nullptr) },
        { "Read buffer", Sorvan_ISO9660JolietFileTree_Read(tree, text, sizeof(text), &osError, 16, nullptr) },
    };
    for (const Case& l__Case : l__Cases)
        EXPECT_EQ(l__Case.status, EN_INVALID_PARAMETER) << l__Case.name;
    (void)l__Track;
    (void)l__Disc;

    // Exports without a status do nothing.
    char l__Vendor[9] = "unset";
    Sorvan_CdvdBurnerGrabber_GetDeviceInformation(device, l__Vendor, nullptr, nullptr, nullptr);
    EXPECT_STREQ(l__Vendor, "unset");
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(device, &l__Flag, nullptr, &l__Flag, &l__Flag);
    ASSERT_EQ(Add(tree), EN_SUCCESS) << Text();
    void* l__Root = Sorvan_ISO9660JolietFileTree_GetRoot(tree);
    char l__Path[SORVAN_PATH_BUFFER_SIZE] = "unset";
    Sorvan_ISO9660JolietFileTree_GetNames(tree, l__Root, l__Path, nullptr, nullptr);
    EXPECT_STREQ(l__Path, "unset");
    ExpectBothAlive();
}

// Create with no place for the result makes nothing (a leak check under
// LeakSanitizer) and says why.
TEST_F(LiveObjects, CreateWithoutAResultPointerFails)
{
    EXPECT_EQ(
        Sorvan_CdvdBurnerGrabber_Create(nullptr, text, sizeof(text), &osError, &failure, nullptr, 0, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_Create(): handle is NULL!!!");
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Create(nullptr, text, sizeof(text), &osError, nullptr, 0, 0, 0, 1), EN_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Create(): tree is NULL!!!");
    ExpectBothAlive();
}

// Cancel from another thread while the handle is destroyed: the flag store
// never reaches a released handle (the sanitizers watch this).
TEST_F(LiveObjects, CancelRacingDestroyNeverTouchesAReleasedHandle)
{
    for (int l__Round = 0; l__Round < 20; ++l__Round) {
        void* l__Handle = nullptr;
        ASSERT_EQ(
            Sorvan_CdvdBurnerGrabber_Create(&l__Handle, text, sizeof(text), &osError, &failure, nullptr, 0, 0, 0, 0, 0, 1), EN_SUCCESS)
            << Text();
        void* const l__Value = l__Handle;
        std::atomic<bool> l__Go { false };
        std::thread l__Canceller([&l__Go, l__Value] {
            while (!l__Go.load())
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i)
                Sorvan_CdvdBurnerGrabber_Cancel(l__Value);
        });
        l__Go.store(true);
        Sorvan_Destroy(&l__Handle);
        l__Canceller.join();
    }
    ExpectBothAlive();
}

} // namespace
