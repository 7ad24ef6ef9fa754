#pragma once
// A device handle over the scripted drive, created through the public
// interface, and the ErrorReturn outputs of one call.

#include <cstring>
#include <string>
#include <vector>

#include "ExportCall.h"
#include "FakeDrive.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "sorvan.h"

namespace driveapi {

using fakedrive::Bytes;

using sorvantest::Call;

// The outputs of one call, the text filled with '#' so that a missing
// terminator shows.
struct ErrorOut : sorvantest::ErrorReturn {
    ErrorOut()
        : ErrorReturn('#')
    {
    }
};

// The events a handle raised, in order, with the context they came with.
struct EventLog {
    std::vector<int32_t> codes;
    std::vector<uint32_t> contexts;

    static EventLog*& Current()
    {
        static EventLog* current = nullptr;
        return current;
    }
    static void Callback(int32_t code, uint32_t context, void*, void*)
    {
        if (Current()) {
            Current()->codes.push_back(code);
            Current()->contexts.push_back(context);
        }
    }
};

inline constexpr uint32_t kContext = 0xC0FFEE01u;

class DriveApi : public fakedrive::FakeDriveFixture {
protected:
    void TearDown() override
    {
        if (handle)
            Sorvan_Destroy(&handle);
        EventLog::Current() = nullptr;
        FakeDriveFixture::TearDown();
    }

    // Creates the handle; events go to this test's event log.
    int32_t Create(int32_t cacheSizeInMB = 0, bool withCallback = true)
    {
        EventLog::Current() = &events;
        return Sorvan_CdvdBurnerGrabber_Create(&handle, created.text, sizeof(created.text), &created.osError, &created.failure,
            withCallback ? &EventLog::Callback : nullptr, kContext, 0, 0, 0, 0, cacheSizeInMB);
    }
    void Open(int32_t cacheSizeInMB = 0)
    {
        ASSERT_EQ(Create(cacheSizeInMB), EN_SUCCESS) << created.Text();
        ASSERT_NE(handle, nullptr);
        drive->ClearLog();
    }
    CSorvan_CdvdBurnerGrabber* Object() { return CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle); }

    // The CDBs sent since the last ClearLog, in order.
    std::vector<Bytes> Cdbs()
    {
        std::vector<Bytes> cdbs;
        for (const fakedrive::Command& c : drive->Log())
            cdbs.push_back(c.cdb);
        return cdbs;
    }

    void* handle = nullptr;
    ErrorOut created;
    ErrorOut out;
    EventLog events;
};

} // namespace driveapi
