#include "DeviceHandle.h"

#include <algorithm>
#include <vector>

#include "AdapterProblem.h"
#include "DefaultDevice.h"
#include "JsonText.h"
#include "DeviceArgument.h"
#include "TerminalText.h"
#include "passthrough/IscsiUrl.h"

namespace sorvancli {

DeviceHandle::DeviceHandle(const std::string& device, EventCallback callback, uint32_t context, int32_t cacheMegabytes)
{
    const std::string chosen = device.empty() ? DefaultDevice() : device;
    SetDeviceArgument(device.empty()           ? std::string()
            : device.rfind("iscsi://", 0) == 0 ? TerminalSafe(HideIscsiPasswords(device))
                                               : TerminalSafe(device));
    const DeviceAddress address = ResolveDeviceArgumentOrThrow(chosen);
    m_isAddress = chosen.find_first_not_of("0123456789:") == std::string::npos;
    Open(chosen, address.portId, address.targetId, callback, context, cacheMegabytes);
}

DeviceHandle::DeviceHandle(uint8_t portId, uint8_t targetId, EventCallback callback, uint32_t context, int32_t cacheMegabytes)
{
    Open(std::to_string(portId) + ":" + std::to_string(targetId), portId, targetId, callback, context, cacheMegabytes);
}

void DeviceHandle::Open(
    const std::string& name, uint8_t portId, uint8_t targetId, EventCallback callback, uint32_t context, int32_t cacheMegabytes)
{
    ErrorReturn error;
    const int32_t status = Sorvan_CdvdBurnerGrabber_Create(&m_handle, error.text, ErrorReturn::TextLength(), &error.osError, &error.failure,
        callback, context, portId, 0, targetId, 0, cacheMegabytes);
    if (status != EN_SUCCESS || !m_handle) {
        m_handle = nullptr;
        // An entry of the device list that could not be opened: its reason.
        const std::string problem = status == EN_ASPI_ERROR ? AdapterProblem(portId) : std::string();
        if (!problem.empty()) {
            const std::string iscsi = IscsiProblemSentence(problem);
            CommandFailure failure = ExportFailure("open the drive " + TerminalSafe(name),
                iscsi.empty() ? "the drive " + TerminalSafe(name) + " cannot be used: " + TerminalSafe(problem) : iscsi, status, error);
            std::vector<std::string> details = failure.Details();
            if (!iscsi.empty())
                details.insert(details.begin(), "libiscsi: " + TerminalSafe(problem));
            throw CommandFailure(failure.what(), details, failure.JsonMembers() + ", \"adapterProblem\": " + JsonQuoted(problem));
        }
        // An address where discovery finds no drive: say where the drives are.
        const std::string address = std::to_string(portId) + ":" + std::to_string(targetId);
        const std::vector<std::string> drives = status == EN_ASPI_ERROR ? DiscoveredDrives() : std::vector<std::string>();
        if (status == EN_ASPI_ERROR && m_isAddress && std::find(drives.begin(), drives.end(), address) == drives.end()) {
            std::string sentence = "there is no drive at " + address + ": ";
            if (drives.empty())
                sentence += "no drive was found (SORVAN_DEVICES lists the devices to use; sorvan devices shows what is found)";
            else if (drives.size() == 1)
                sentence += "the one drive found is at " + drives[0] + " (sorvan devices lists it)";
            else {
                sentence += "the drives found are at ";
                for (size_t i = 0; i < drives.size(); ++i)
                    sentence += (i ? ", " : "") + drives[i];
                sentence += " (sorvan devices lists them)";
            }
            throw ExportFailure("open the drive " + TerminalSafe(name), sentence, status, error);
        }
        throw ExportFailure("open the drive " + TerminalSafe(name), status, error);
    }
}

DeviceHandle::~DeviceHandle()
{
    if (m_handle)
        Sorvan_Destroy(&m_handle);
}

} // namespace sorvancli
