#pragma once
// A drive in front of a virtual recorder with hooks before and after each
// command, so that a test can look at a command or change its answer on its
// way (answer a track information block that is not blank, hold a WRITE
// until the reader reached a point, fail an eject). The hooks run on the
// thread that sends the command.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "sorvanvr/Device.h"

namespace sorvantest {

class HookedDrive : public sorvanvr::Device {
public:
    explicit HookedDrive(std::shared_ptr<sorvanvr::Device> drive)
        : m_drive(std::move(drive))
    {
    }

    sorvanvr::Answer Execute(
        const uint8_t* cdb, uint8_t cdbLength, sorvanvr::Direction direction, uint8_t* data, uint32_t dataLength) override
    {
        if (before)
            before(cdb);
        sorvanvr::Answer answer = m_drive->Execute(cdb, cdbLength, direction, data, dataLength);
        if (after)
            after(cdb, data, answer);
        return answer;
    }
    bool CompletesPending() const override { return m_drive->CompletesPending(); }

    std::function<void(const uint8_t* cdb)> before;
    std::function<void(const uint8_t* cdb, uint8_t* data, sorvanvr::Answer& answer)> after;

private:
    std::shared_ptr<sorvanvr::Device> m_drive;
};

} // namespace sorvantest
