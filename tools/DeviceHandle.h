#pragma once
// The device handle of one command: opened from the -d argument, released
// on every way out, and every export called through it with fresh
// ErrorReturn parameters whose failure becomes the command's.

#include <cstdint>
#include <string>

#include "ErrorDescription.h"
#include "sorvan.h"

namespace sorvancli {

class DeviceHandle {
public:
    // cacheMegabytes: the write cache; the queries need none, the smallest
    // will do.
    explicit DeviceHandle(const std::string& device, EventCallback callback = nullptr, uint32_t context = 0, int32_t cacheMegabytes = 1);
    // The drive at an address discovery reported.
    DeviceHandle(uint8_t portId, uint8_t targetId, EventCallback callback = nullptr, uint32_t context = 0, int32_t cacheMegabytes = 1);
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    void* Get() const { return m_handle; }

    // Calls call(handle, text, length, osError, failure); a failure throws
    // ExportFailure(action, ...). action is what the user asked for, as a
    // verb phrase ("read the table of contents").
    template <typename Call> void Run(const std::string& action, Call&& call)
    {
        const int32_t status = Try(call);
        if (status != EN_SUCCESS)
            throw ExportFailure(action, status, m_lastError);
    }

    // The same, returning the status instead of failing.
    template <typename Call> int32_t Try(Call&& call)
    {
        m_lastError = ErrorReturn();
        m_lastStatus = call(m_handle, m_lastError.text, ErrorReturn::TextLength(), &m_lastError.osError, &m_lastError.failure);
        return m_lastStatus;
    }

    // The ErrorReturn and status of the last call.
    const ErrorReturn& LastError() const { return m_lastError; }
    int32_t LastStatus() const { return m_lastStatus; }
    std::string LastFailureSummary(const std::string& action) const { return FailureSummary(action, m_lastStatus, m_lastError); }

private:
    void Open(const std::string& name, uint8_t portId, uint8_t targetId, EventCallback callback, uint32_t context, int32_t cacheMegabytes);

    void* m_handle = nullptr;
    bool m_isAddress = true; // -d PORT:TARGET rather than a device spec
    ErrorReturn m_lastError;
    int32_t m_lastStatus = EN_SUCCESS;
};

} // namespace sorvancli
