// Sorvan_GetVersion and Sorvan_Destroy, called the way a caller calls them.
// Linked with the library's archives, so that a test object can be entered
// in the register of live objects as Create enters a handle.

#include <gtest/gtest.h>

#include "core/CSorvan_Object.h"
#include "core/CSorvan_ObjectRegister.h"
#include "sorvan.h"

#include <cstring>

namespace {

// One row of the status table: the number passed in and the exact text expected back.
struct NameCase {
    int32_t status;
    const char* name;
};

TEST(StatusName, EveryStatusByItsHeaderName)
{
    // The last two rows, 13 and -1, have no name of their own and must give the fallback "EN_?"
    // rather than a null pointer.
    const NameCase cases[]
        = { { EN_SUCCESS, "EN_SUCCESS" }, { EN_INVALID_PARAMETER, "EN_INVALID_PARAMETER" }, { EN_WIN32_ERROR, "EN_WIN32_ERROR" },
              { EN_SCSI_COMMAND_FAILED, "EN_SCSI_COMMAND_FAILED" }, { EN_BUFFER_UNDERRUN, "EN_BUFFER_UNDERRUN" },
              { EN_CANCELLED, "EN_CANCELLED" }, { EN_NOT_IMPLEMENTED, "EN_NOT_IMPLEMENTED" }, { 13, "EN_?" }, { -1, "EN_?" } };
    // The status is streamed into the message because otherwise a failure in the loop would not
    // say which row it came from.
    for (const NameCase& c : cases)
        EXPECT_STREQ(Sorvan_GetStatusName(c.status), c.name) << c.status;
}

struct SenseCase {
    uint8_t key, asc, ascq;
    const char* text;
};

TEST(DescribeSense, KeyAndAdditionalSenseByName)
{
    // The full text is the sense key's name, a comma, then the name of the ASC/ASCQ pair. The last
    // row has a pair without a name, and a fixed phrase takes its place.
    const SenseCase cases[]
        = { { 2, 0x3A, 0x02, "NOT READY, MEDIUM NOT PRESENT - TRAY OPEN" }, { 5, 0x24, 0x00, "ILLEGAL REQUEST, INVALID FIELD IN CDB" },
              { 5, 0x30, 0x05, "ILLEGAL REQUEST, CANNOT WRITE MEDIUM - INCOMPATIBLE FORMAT" },
              { 3, 0x0C, 0x00, "MEDIUM ERROR, WRITE ERROR" }, { 9, 0xF0, 0x12, "VENDOR SPECIFIC, no name for this ASC/ASCQ" } };
    for (const SenseCase& c : cases) {
        // Has to hold the longest expected text and its NUL; a shorter buffer would be filled with
        // a cut text and fail the comparison.
        char text[128];
        EXPECT_EQ(Sorvan_DescribeSense(c.key, c.asc, c.ascq, SORVAN_SENSE_TEXT_FULL, text, sizeof text), int32_t(strlen(c.text)));
        EXPECT_STREQ(text, c.text);
    }
}

// As snprintf: the whole length is returned, what fits is written with its NUL.
TEST(DescribeSense, ShortBuffersGetWhatFits)
{
    // A null buffer of size 0 asks for the length alone: 9 for "NOT READY", 2 for the comma and
    // space, 18 for the rest, 29 in all.
    const int32_t length = Sorvan_DescribeSense(2, 0x3A, 0x00, SORVAN_SENSE_TEXT_FULL, nullptr, 0);
    EXPECT_EQ(length, int32_t(strlen("NOT READY, MEDIUM NOT PRESENT")));
    // Ten bytes leave room for nine characters and the NUL, which is exactly "NOT READY"; the
    // return value is still 29.
    char text[10];
    // With the array full of 'x', a NUL at text[9] can only come from the call.
    memset(text, 'x', sizeof text);
    EXPECT_EQ(Sorvan_DescribeSense(2, 0x3A, 0x00, SORVAN_SENSE_TEXT_FULL, text, sizeof text), length);
    EXPECT_STREQ(text, "NOT READY");
    // With one byte there is room for the NUL and no text.
    char one[1] = { 'x' };
    EXPECT_EQ(Sorvan_DescribeSense(2, 0x3A, 0x00, SORVAN_SENSE_TEXT_FULL, one, 1), length);
    EXPECT_EQ(one[0], '\0');
}

TEST(DescribeSense, EachPartOnItsOwn)
{
    struct Part {
        int32_t what;
        uint8_t key, asc, ascq;
        const char* text;
    };
    // A key without a name is written by number, "SENSE KEY Ch". An ASC/ASCQ pair without a name
    // gives an empty string when asked for alone, unlike the phrase used in the full text.
    const Part parts[] = { { SORVAN_SENSE_TEXT_KEY, 5, 0x24, 0, "ILLEGAL REQUEST" }, { SORVAN_SENSE_TEXT_KEY, 0x0C, 0, 0, "SENSE KEY Ch" },
        { SORVAN_SENSE_TEXT_ADDITIONAL, 5, 0x24, 0, "INVALID FIELD IN CDB" }, { SORVAN_SENSE_TEXT_ADDITIONAL, 9, 0xF0, 0x12, "" },
        { SORVAN_SENSE_TEXT_PLAIN, 2, 0x3A, 0x02, "the tray is open and empty" }, { SORVAN_SENSE_TEXT_PLAIN, 0, 0, 0, "" } };
    for (const Part& p : parts) {
        // The prefilled word shows that an empty result is really written and not just reported as
        // length 0.
        char text[64] = "untouched";
        EXPECT_EQ(Sorvan_DescribeSense(p.key, p.asc, p.ascq, p.what, text, sizeof text), int32_t(strlen(p.text)));
        EXPECT_STREQ(text, p.text);
    }
    char text[8] = "kept";
    // 4 is not an accepted selector: the call returns -1 and leaves the buffer as it was.
    EXPECT_EQ(Sorvan_DescribeSense(2, 0x3A, 0, 4, text, sizeof text), -1);
    EXPECT_STREQ(text, "kept");
}

TEST(StatusMeaningAndCommandName, PlainWordsAndMmcNames)
{
    EXPECT_STREQ(Sorvan_GetStatusMeaning(EN_SCSI_COMMAND_FAILED), "the drive refused a command");
    EXPECT_STREQ(Sorvan_GetStatusMeaning(-7), "unknown status");
    EXPECT_STREQ(Sorvan_GetCommandName(0x43), "READ TOC/PMA/ATIP");
    EXPECT_STREQ(Sorvan_GetCommandName(0xBE), "READ CD");
    // An unknown operation code gives a null pointer, not a fallback text as the status functions
    // do, so callers must test it before printing.
    EXPECT_EQ(Sorvan_GetCommandName(0xFF), nullptr);
}

TEST(DescribeFailure, TheFailedCommandAsTheToolPrintsIt)
{
    ScsiFailureInfo failure;
    memset(&failure, 0, sizeof failure);
    char text[160] = "untouched";
    EXPECT_EQ(Sorvan_DescribeFailure(&failure, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Sorvan_DescribeFailure(nullptr, text, sizeof text), 0);
    // From here the record describes a failed 10-byte command whose first byte, 43h, is the
    // operation code.
    failure.isPresent = 1;
    failure.cdbLength = 10;
    failure.cdb[0] = 0x43;
    // Fourteen bytes reach just as far as index 13, the last one needed.
    failure.senseLength = 14;
    // 70h marks fixed-format sense data, where byte 2 holds the key, byte 12 the ASC and byte 13
    // the ASCQ: 2/3A/02 here.
    failure.sense[0] = 0x70;
    failure.sense[2] = 0x02;
    failure.sense[12] = 0x3A;
    failure.sense[13] = 0x02;
    const char* expected = "command 43h READ TOC/PMA/ATIP, sense 2/3A/02: NOT READY, MEDIUM NOT PRESENT - TRAY OPEN";
    EXPECT_EQ(Sorvan_DescribeFailure(&failure, text, sizeof text), int32_t(strlen(expected)));
    EXPECT_STREQ(text, expected);
}

TEST(GetVersion, AlwaysTheFixedValue)
{
    // The literal pins the number itself; the next check ties the built library to the header's
    // constant. A new version means changing this line too.
    EXPECT_EQ(Sorvan_GetVersion(), 0x20030106u);
    EXPECT_EQ(Sorvan_GetVersion(), SORVAN_VERSION);
}

// Stands for any object the library hands out: it reports its destruction.
class CountedObject : public CSorvan_Object {
public:
    // The counter is borrowed, so it must outlive the object; the tests keep it in a local
    // variable declared first.
    explicit CountedObject(int* p__Destroyed)
        : m__Destroyed(p__Destroyed)
    {
    }
    ~CountedObject() override { ++*m__Destroyed; }

private:
    int* m__Destroyed;
};

// A derived class whose CSorvan_Object base is not its first base, as a
// handle with several bases would be if handed out through that base.
struct OtherBase {
    virtual ~OtherBase() = default;
    // Gives the first base some data, so that the CSorvan_Object part lies further into the
    // object.
    int m__Filler = 0;
};
class SecondaryBaseObject : public OtherBase, public CSorvan_Object {
public:
    explicit SecondaryBaseObject(int* p__Destroyed)
        : m__Destroyed(p__Destroyed)
    {
    }
    ~SecondaryBaseObject() override { ++*m__Destroyed; }

private:
    int* m__Destroyed;
};

TEST(Destroy, EmptyVariableStaysEmpty)
{
    void* l__Object = nullptr;
    Sorvan_Destroy(&l__Object);
    EXPECT_EQ(l__Object, nullptr);
}

TEST(Destroy, NullAddressIsIgnored) { Sorvan_Destroy(nullptr); }

TEST(Destroy, ReleasesTheObjectOnceAndClearsTheVariable)
{
    int l__Destroyed = 0;
    // The cast must come before the conversion to void*, which forgets the type: the library can
    // only take the pointer for a CSorvan_Object.
    void* l__Object = static_cast<CSorvan_Object*>(new CountedObject(&l__Destroyed));
    // Once registered, the object belongs to Sorvan_Destroy. If Add failed, the object would not
    // be released, so the test stops here.
    ASSERT_TRUE(CSorvan_ObjectRegister::Add(l__Object, CSorvan_ObjectKind::FileTree));
    Sorvan_Destroy(&l__Object);
    // Exactly 1 rules out both a leak and a double release.
    EXPECT_EQ(l__Destroyed, 1);
    EXPECT_EQ(l__Object, nullptr);

    // A second release of the cleared variable does nothing.
    Sorvan_Destroy(&l__Object);
    EXPECT_EQ(l__Destroyed, 1);
}

TEST(Destroy, RunsTheMostDerivedDestructorThroughTheBase)
{
    int l__Destroyed = 0;
    // The cast moves the pointer to the second base, so the stored address differs from the one
    // new returned. Deleting through it works only because the base destructor is virtual.
    void* l__Object = static_cast<CSorvan_Object*>(new SecondaryBaseObject(&l__Destroyed));
    ASSERT_TRUE(CSorvan_ObjectRegister::Add(l__Object, CSorvan_ObjectKind::DeviceHandle));
    Sorvan_Destroy(&l__Object);
    EXPECT_EQ(l__Destroyed, 1);
    EXPECT_EQ(l__Object, nullptr);
}

// An object the library did not hand out (a tree node, a stray pointer) is
// neither released nor is the caller's variable cleared.
TEST(Destroy, AnObjectNotHandedOutIsLeftAlone)
{
    int l__Destroyed = 0;
    // Lives on the stack and is never registered, so deleting it would be an error; the count must
    // still be 0 after the call.
    CountedObject l__Object(&l__Destroyed);
    void* l__Value = static_cast<CSorvan_Object*>(&l__Object);
    Sorvan_Destroy(&l__Value);
    EXPECT_EQ(l__Destroyed, 0);
    EXPECT_EQ(l__Value, static_cast<void*>(static_cast<CSorvan_Object*>(&l__Object)));
}

} // namespace
