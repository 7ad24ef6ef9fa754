// Sorvan_GetVersion and Sorvan_Destroy, called the way a caller calls them.
// Linked with the library's archives, so that a test object can be entered
// in the register of live objects as Create enters a handle.

#include <gtest/gtest.h>

#include "core/CSorvan_Object.h"
#include "core/CSorvan_ObjectRegister.h"
#include "sorvan.h"

namespace {

TEST(GetVersion, AlwaysTheFixedValue)
{
    EXPECT_EQ(Sorvan_GetVersion(), 0x20030106u);
    EXPECT_EQ(Sorvan_GetVersion(), SORVAN_VERSION);
}

// Stands for any object the library hands out: it reports its destruction.
class CountedObject : public CSorvan_Object {
public:
    explicit CountedObject(int* p__Destroyed) : m__Destroyed(p__Destroyed) {}
    ~CountedObject() override { ++*m__Destroyed; }

private:
    int* m__Destroyed;
};

// A derived class whose CSorvan_Object base is not its first base, as a
// handle with several bases would be if handed out through that base.
struct OtherBase {
    virtual ~OtherBase() = default;
    int m__Filler = 0;
};
class SecondaryBaseObject : public OtherBase, public CSorvan_Object {
public:
    explicit SecondaryBaseObject(int* p__Destroyed) : m__Destroyed(p__Destroyed) {}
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

TEST(Destroy, NullAddressIsIgnored)
{
    Sorvan_Destroy(nullptr);
}

TEST(Destroy, ReleasesTheObjectOnceAndClearsTheVariable)
{
    int l__Destroyed = 0;
    void* l__Object = static_cast<CSorvan_Object*>(new CountedObject(&l__Destroyed));
    ASSERT_TRUE(CSorvan_ObjectRegister::Add(l__Object, CSorvan_ObjectKind::FileTree));
    Sorvan_Destroy(&l__Object);
    EXPECT_EQ(l__Destroyed, 1);
    EXPECT_EQ(l__Object, nullptr);

    // A second release of the cleared variable does nothing.
    Sorvan_Destroy(&l__Object);
    EXPECT_EQ(l__Destroyed, 1);
}

TEST(Destroy, RunsTheMostDerivedDestructorThroughTheBase)
{
    int l__Destroyed = 0;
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
    CountedObject l__Object(&l__Destroyed);
    void* l__Value = static_cast<CSorvan_Object*>(&l__Object);
    Sorvan_Destroy(&l__Value);
    EXPECT_EQ(l__Destroyed, 0);
    EXPECT_EQ(l__Value, static_cast<void*>(static_cast<CSorvan_Object*>(&l__Object)));
}

} // namespace
