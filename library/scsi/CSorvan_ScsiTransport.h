#pragma once

#include "core/CSorvan_Object.h"
#include "platform/WinTypes.h"

// The lowest level of a device handle: one SCSI device and the one call every
// command goes through. ExecuteCDB returns when the command completed and
// throws a CSorvan_Exception otherwise.
class CSorvan_ScsiTransport : public CSorvan_Object {
public:
    ~CSorvan_ScsiTransport() override = default;

    virtual void ExecuteCDB(
        const UCHAR* p__PUCHAR__Cdb, UCHAR p__UCHAR__CdbLength, PVOID p__PVOID__Data, ULONG p__ULONG__DataLength, UCHAR p__UCHAR__IsDataOut)
        = 0;

    UCHAR m__UCHAR__PortId = 0;
    UCHAR m__UCHAR__PathId = 0;
    UCHAR m__UCHAR__TargetId = 0;
    UCHAR m__UCHAR__Lun = 0;
    UCHAR m__UCHAR__DeviceType = 0x7F;
    ULONG m__ULONG__MaxTransferInUCHARs = 0;
};
typedef CSorvan_ScsiTransport* PCSorvan_ScsiTransport;
