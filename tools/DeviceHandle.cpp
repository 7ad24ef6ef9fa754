#include "DeviceHandle.h"

#include "DeviceArgument.h"
#include "TerminalText.h"

namespace sorvancli {

DeviceHandle::DeviceHandle(const std::string& device, EventCallback callback, uint32_t context, int32_t cacheMegabytes)
{
    const DeviceAddress address = ResolveDeviceArgumentOrThrow(device);
    Open(device, address.portId, address.targetId, callback, context, cacheMegabytes);
}

DeviceHandle::DeviceHandle(uint8_t portId, uint8_t targetId, EventCallback callback, uint32_t context, int32_t cacheMegabytes)
{
    Open(std::to_string(portId) + ":" + std::to_string(targetId), portId, targetId, callback, context, cacheMegabytes);
}

void DeviceHandle::Open(const std::string& name, uint8_t portId, uint8_t targetId, EventCallback callback, uint32_t context,
    int32_t cacheMegabytes)
{
    ErrorReturn error;
    const int32_t status = Sorvan_CdvdBurnerGrabber_Create(&m_handle, error.text, ErrorReturn::TextLength(), &error.osError,
        &error.failure, callback, context, portId, 0, targetId, 0, cacheMegabytes);
    if (status != EN_SUCCESS || !m_handle) {
        m_handle = nullptr;
        throw ExportFailure("open the drive " + TerminalSafe(name), status, error);
    }
}

DeviceHandle::~DeviceHandle()
{
    if (m_handle)
        Sorvan_Destroy(&m_handle);
}

} // namespace sorvancli
