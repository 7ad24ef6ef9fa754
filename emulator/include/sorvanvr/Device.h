#pragma once
// The seam between the virtual recorder and whoever sends it commands: one
// call that executes a CDB and answers with a SCSI status and sense data, the
// way a drive behind a host adapter does.

#include <cstdint>
#include <memory>
#include <string>

namespace sorvanvr {

enum class Direction : uint8_t { None, In, Out };

struct Answer {
    uint8_t status = 0;       // SCSI status: 0x00 GOOD, 0x02 CHECK CONDITION, 0x08 BUSY
    uint8_t sense[18] = {};   // fixed-format sense (response code 70h) with CHECK CONDITION
    uint32_t transferred = 0; // data bytes actually moved
};

class Device {
public:
    virtual ~Device() = default;
    // Executes one command. Safe to call from any thread; commands to one
    // device run one at a time.
    virtual Answer Execute(const uint8_t* cdb, uint8_t cdbLength, Direction direction, uint8_t* data, uint32_t dataLength) = 0;
    // True when the host should report the command as pending and signal its
    // completion from another thread (exercises the asynchronous path).
    virtual bool CompletesPending() const = 0;
};

// Opens the drive named by a spec, the text after "virtual:" in a device
// list: "PATH[?key=value&...]". Opening the same spec again in one process
// returns the same drive. Null with *error set when the name is bad.
std::shared_ptr<Device> OpenDevice(const std::string& spec, std::string* error);

} // namespace sorvanvr
