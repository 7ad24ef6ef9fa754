#include "core/StatusNames.h"

#include "sorvan.h"

namespace sorvantext {
namespace {

    struct StatusName {
        int32_t status;
        const char* symbol;
        const char* meaning;
    };

    const StatusName kStatusNames[] = {
        { EN_SUCCESS, "EN_SUCCESS", "success" },
        { EN_INVALID_PARAMETER, "EN_INVALID_PARAMETER", "the library refused a parameter" },
        { EN_INTERNAL_ERROR, "EN_INTERNAL_ERROR", "internal error of the library" },
        { EN_OUT_OF_MEMORY, "EN_OUT_OF_MEMORY", "out of memory" },
        { EN_WIN32_ERROR, "EN_WIN32_ERROR", "an operating-system call failed" },
        { EN_ASPI_ERROR, "EN_ASPI_ERROR", "the host adapter failed" },
        { EN_DEVICE_NOT_READY, "EN_DEVICE_NOT_READY", "the drive is not ready (no disc, or the tray is open)" },
        { EN_SCSI_COMMAND_FAILED, "EN_SCSI_COMMAND_FAILED", "the drive refused a command" },
        { EN_WRONG_DEVICE_TYPE, "EN_WRONG_DEVICE_TYPE", "the device is not a CD/DVD drive" },
        { EN_UNEXPECTED_RESULT, "EN_UNEXPECTED_RESULT", "the drive or a file gave an answer that cannot be used" },
        { EN_BUFFER_UNDERRUN, "EN_BUFFER_UNDERRUN", "the drive ran out of data while writing (buffer underrun)" },
        { EN_UNKNOWN_ERROR, "EN_UNKNOWN_ERROR", "unknown error" },
        { EN_CANCELLED, "EN_CANCELLED", "cancelled" },
        { EN_NAME_TOO_LONG, "EN_NAME_TOO_LONG", "a name or path is too long" },
        { EN_NOT_IMPLEMENTED, "EN_NOT_IMPLEMENTED", "this build of the library cannot do that yet" },
    };

    const StatusName* Find(int32_t status)
    {
        for (const StatusName& name : kStatusNames)
            if (name.status == status)
                return &name;
        return nullptr;
    }

} // namespace

const char* StatusSymbol(int32_t status)
{
    const StatusName* name = Find(status);
    return name ? name->symbol : "EN_?";
}

const char* StatusMeaning(int32_t status)
{
    const StatusName* name = Find(status);
    return name ? name->meaning : "unknown status";
}

} // namespace sorvantext
