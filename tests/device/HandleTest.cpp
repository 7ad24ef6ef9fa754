// Creating and destroying device handles, the inserted disc's type and
// cancel, through the public interface.

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>

#include "DriveApiFixture.h"
#include "platform/Event.h"
#include "device/CSorvan_CacheManager.h"

namespace {

using namespace driveapi;

TEST_F(DriveApi, CreateBuildsAHandleWithItsInitialState)
{
    ASSERT_EQ(Create(), EN_SUCCESS) << created.Text();
    ASSERT_NE(handle, nullptr);
    // The fixture puts -7 and '#' into the outputs beforehand, so a successful call that wrote to
    // them would be noticed.
    EXPECT_EQ(created.osError, -7) << "untouched on success";
    EXPECT_EQ(created.text[0], '#') << "untouched on success";
    const ScsiFailureInfo zero {};
    EXPECT_EQ(0, memcmp(&created.failure, &zero, sizeof(zero)));

    CSorvan_CdvdBurnerGrabber* h = Object();
    EXPECT_EQ(h->m__UCHAR__WriteMode, 1);
    EXPECT_EQ(h->m__BOOLEAN__IsCancel, 0);
    EXPECT_EQ(h->m__BOOLEAN__IsBUFE, 0);
    EXPECT_NE(h->m__PCSorvan_CacheManager, nullptr);
    EXPECT_EQ(h->m__PCSorvan_FileChain__Source, nullptr);
    EXPECT_NE(h->m__HANDLE__CacheFull, nullptr);
    EXPECT_NE(h->m__HANDLE__CacheThreadDead, nullptr);
    // A timeout of zero reads the state of the event without blocking the test.
    EXPECT_EQ(WaitForSingleObject(h->m__HANDLE__CacheFull, 0), WAIT_TIMEOUT) << "created non-signalled";
    EXPECT_EQ(WaitForSingleObject(h->m__HANDLE__CacheThreadDead, 0), WAIT_TIMEOUT);
    EXPECT_EQ(h->m__LONG__StopCacheThread, 0);
    EXPECT_EQ(h->m__LONG__BlockSizeInUCHARs, 0);
    EXPECT_EQ(h->m__ULONG__Context, kContext);
    EXPECT_EQ(h->m__UCHAR__DeviceType, 5);
    // The handle is its primary base's object: Sorvan_Destroy releases it.
    EXPECT_EQ(static_cast<void*>(static_cast<CSorvan_Object*>(static_cast<CSorvan_ScsiTransport*>(h))), handle);
    // Sorvan_Destroy takes the address of the handle and sets it to null, so the caller is not
    // left with a dangling pointer.
    Sorvan_Destroy(&handle);
    EXPECT_EQ(handle, nullptr);
}

// One cache request with the size and object count it must lead to.
struct CacheCase {
    int32_t megabytes;
    uint8_t driveBufferMB; // the capabilities page's buffer size, in MB
    // The size in bytes after the request has been defaulted, raised or held at the limit. It can
    // be larger than what the objects hold, because the object count has a limit of its own.
    LONG expectedBytes;
    LONG expectedObjects;
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.megabytes << " MB, drive buffer " << int(c.driveBufferMB) << " MB"; }

class CacheSizing : public DriveApi, public ::testing::WithParamInterface<CacheCase> { };

TEST_P(CacheSizing, CacheFollowsTheRequestAndTheDrivesBuffer)
{
    const CacheCase& c = GetParam();
    // The page holds the buffer size in KB, big-endian in bytes 12 and 13: 2 MB is 2048 = 0800h,
    // stored as 08h and 00h.
    const uint32_t kb = c.driveBufferMB * 1024u;
    drive->pages[0x2A][12] = static_cast<uint8_t>(kb >> 8);
    drive->pages[0x2A][13] = static_cast<uint8_t>(kb);
    ASSERT_EQ(Create(c.megabytes), EN_SUCCESS) << created.Text();
    EXPECT_EQ(Object()->m__LONG__CacheSizeInUCHARs, c.expectedBytes);
    EXPECT_EQ(Object()->m__PCSorvan_CacheManager->GetCount(), c.expectedObjects);
    EXPECT_EQ(Object()->m__PCSorvan_CacheManager->GetObjectSizeInUCHARs(), 61440);
}

// Objects are 61440 bytes and the remainder is dropped: 67108864 / 61440 gives 1092, 4194304 /
// 61440 gives 68 and 1048576 / 61440 gives 17. 200 MB would give 3413 and stops at 2048, though
// the byte size stays at 200 MB. 4096 MB is 2^32 bytes, which a LONG cannot hold, so it becomes
// 7FFFFFFFh.
INSTANTIATE_TEST_SUITE_P(Sizes, CacheSizing,
    ::testing::Values(CacheCase { 0, 2, 64 << 20, 1092 },                       // 0 means 64 MB
        CacheCase { 64, 2, 64 << 20, 1092 }, CacheCase { 1, 2, 4 << 20, 68 },   // raised to twice the drive's 2 MB
        CacheCase { 1, 0, 1 << 20, 17 }, CacheCase { 200, 0, 200 << 20, 2048 }, // the pool stops at 2048 objects
        CacheCase { 4096, 0, 0x7FFFFFFF, 2048 }));                              // beyond 32 bits: held at the largest size

TEST_F(DriveApi, ADeviceOfAnotherTypeIsNoHandle)
{
    drive->deviceType = 1;
    // A non-null value that is no real object, so the null expected below must come from Create
    // itself.
    handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(Create(), EN_WRONG_DEVICE_TYPE);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(created.Text(), "CSorvan_ScsiDeviceCdvdRomReader::CSorvan_ScsiDeviceCdvdRomReader(): Device type 0x01 instead of 0x05!!!");
}

TEST_F(DriveApi, AFailedIdentificationIsReportedWithItsFailureRecord)
{
    int inquiries = 0;
    // The first INQUIRY is answered as a type 5 device and later ones fail, so the error strikes
    // after a successful reply.
    drive->On(0x12, [&](const fakedrive::Command&, uint8_t* data, uint32_t length) {
        if (++inquiries == 1) {
            Bytes inquiry(96, 0);
            inquiry[0] = 5;
            return fakedrive::Reply(inquiry, data, length);
        }
        return fakedrive::CheckCondition(fakedrive::sense::kInternalTargetFailure);
    });
    EXPECT_EQ(Create(), EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(handle, nullptr);
    // The record keeps the failed command along with the drive's answer: a 6-byte INQUIRY (12h)
    // asking for 96 bytes, and the sense key 4 in byte 2 of the sense data.
    EXPECT_EQ(created.failure.isPresent, 1);
    EXPECT_EQ(created.failure.cdbLength, 6);
    EXPECT_EQ(created.failure.cdb[0], 0x12);
    EXPECT_EQ(created.failure.cdb[4], 96);
    EXPECT_EQ(created.failure.sense[2], 4);
}

// The number of events that may still be created before one fails, and the message of the step
// that then fails.
struct EventFailureCase {
    LONG successes;
    const char* message;
};

void PrintTo(const EventFailureCase& c, std::ostream* os) { *os << "after " << c.successes << " events"; }

class EventFailure : public DriveApi, public ::testing::WithParamInterface<EventFailureCase> { };

// Run under the sanitizers, these also show that nothing is left behind.
TEST_P(EventFailure, EachEventThatCannotBeCreatedUndoesTheSteps)
{
    // Lets the given number of CreateEvent calls succeed, then fails one with ENOMEM.
    InjectCreateEventFailuresAfter(GetParam().successes, 1, ENOMEM);
    const int32_t status = Create();
    // The injection is switched off before the checks, so it cannot reach an event created later.
    InjectCreateEventFailures(0, 0);
    EXPECT_EQ(status, EN_WIN32_ERROR);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(created.osError, ENOMEM);
    // The status in the text is built from ENOMEM, so the test does not depend on the platform's
    // number for it.
    EXPECT_EQ(created.Text(), std::string(GetParam().message) + ", status " + std::to_string(ENOMEM) + "!!!");
}

// The counts follow the order of creation: the transport's event, then cache full, then cache
// thread dead. Another event, or another order in the constructors, moves these rows.
INSTANTIATE_TEST_SUITE_P(Events, EventFailure,
    ::testing::Values(EventFailureCase { 0, "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): CreateEvent() failed" },
        EventFailureCase { 1, "CSorvan_CdvdBurnerGrabber::CSorvan_CdvdBurnerGrabber(): CreateEvent( cache full ) failed" },
        EventFailureCase { 2, "CSorvan_CdvdBurnerGrabber::CSorvan_CdvdBurnerGrabber(): CreateEvent( cache thread dead ) failed" }));

TEST_F(DriveApi, ACacheObjectThatCannotBeAllocatedFailsTheCreation)
{
    // The number given here is the one the message names as the object that failed; -1 switches
    // the injection off again.
    CSorvan_CacheManager::InjectObjectAllocationFailure(5);
    const int32_t status = Create();
    CSorvan_CacheManager::InjectObjectAllocationFailure(-1);
    EXPECT_EQ(status, EN_OUT_OF_MEMORY);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(created.Text(), "CSorvan_CacheManager::CSorvan_CacheManager(): Failed to create cache object 5!!!");
}

struct DiscTypeCase {
    uint16_t profile;
    int32_t type;
};

void PrintTo(const DiscTypeCase& c, std::ostream* os) { *os << "profile " << std::hex << c.profile; }

class InsertedDiscType : public DriveApi, public ::testing::WithParamInterface<DiscTypeCase> { };

TEST_P(InsertedDiscType, ComesFromTheCurrentProfile)
{
    // The profile is changed after Open, so the right answer shows that the type is asked of the
    // drive at the call and not remembered from creation.
    Open();
    drive->profile = GetParam().profile;
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), GetParam().type);
    auto sent = drive->Log(0x46);
    ASSERT_EQ(sent.size(), 1u);
    // GET CONFIGURATION with request type 2 in byte 1 and an allocation length of 1000h in bytes 7
    // and 8.
    EXPECT_EQ(sent[0].cdb, (Bytes { 0x46, 0x02, 0, 0, 0, 0, 0, 0x10, 0x00, 0 }));
}

// The types do not follow the order of the profiles: 001Ah is 9, but 001Bh is 13. Profiles outside
// the list, such as 0015h and FFFFh, give 0, which a caller cannot tell from an empty drive.
INSTANTIATE_TEST_SUITE_P(Profiles, InsertedDiscType,
    ::testing::Values(DiscTypeCase { 0x0000, 0 }, DiscTypeCase { 0x0008, 1 }, DiscTypeCase { 0x0009, 2 }, DiscTypeCase { 0x000A, 3 },
        DiscTypeCase { 0x0010, 4 }, DiscTypeCase { 0x0011, 5 }, DiscTypeCase { 0x0012, 6 }, DiscTypeCase { 0x0013, 7 },
        DiscTypeCase { 0x0014, 8 }, DiscTypeCase { 0x001A, 9 }, DiscTypeCase { 0x0020, 10 }, DiscTypeCase { 0x0021, 11 },
        DiscTypeCase { 0x0022, 12 }, DiscTypeCase { 0x001B, 13 }, DiscTypeCase { 0x0015, 0 }, DiscTypeCase { 0xFFFF, 0 }));

TEST_F(DriveApi, ADriveThatCannotSayItsProfileHasNoDisc)
{
    Open();
    // GetInsertedDiscType has no error outputs, so a refused command has to come back as type 0.
    drive->On(
        0x46, [](const fakedrive::Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(fakedrive::sense::kMediumNotPresent); });
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), 0);
}

TEST_F(DriveApi, CancelOnlySetsTheFlag)
{
    Open();
    Sorvan_CdvdBurnerGrabber_Cancel(handle);
    EXPECT_EQ(Object()->m__BOOLEAN__IsCancel, 1);
    // The empty log shows that no command reaches the drive from Cancel itself.
    EXPECT_TRUE(drive->Log().empty());
}

TEST_F(DriveApi, ANullCallbackRaisesNoEvents)
{
    drive->profile = 0x001A; // DVD+RW: blanking formats it, with events 19 and 20
    // The second argument leaves out the callback.
    ASSERT_EQ(Create(0, false), EN_SUCCESS) << created.Text();
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_Blank(handle, out.text, sizeof(out.text), &out.osError, &out.failure, 0), EN_SUCCESS) << out.Text();
    EXPECT_TRUE(events.codes.empty());
    // FORMAT UNIT did go out, so the path that raises the events was taken. Without this check an
    // empty event list would prove little.
    EXPECT_FALSE(drive->Log(0x04).empty());
}

} // namespace

namespace {

using namespace driveapi;

TEST_F(DriveApi, DestroyingAHandleWithObjectsLeftInTheFilledQueue)
{
    // A cache of 1 MB is requested, which is enough for the three objects moved below.
    Open(1);
    CSorvan_CdvdBurnerGrabber* h = Object();
    // As a failed burn leaves them: taken from the pool, queued, never written.
    for (int i = 0; i < 3; ++i)
        h->AddTail(h->m__PCSorvan_CacheManager->GetFreeObject());
    // Three objects now sit in the filled queue instead of the pool, so destruction has to deal
    // with both places. Beyond the null handle, a leak or a double release would show under the
    // sanitizers.
    Sorvan_Destroy(&handle);
    EXPECT_EQ(handle, nullptr);
}

} // namespace
