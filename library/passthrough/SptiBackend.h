#pragma once
// A host adapter over a Windows CD/DVD drive (\\.\D:), driven by
// IOCTL_SCSI_PASS_THROUGH_DIRECT with the sense returned beside the
// request (Windows builds only: passthrough/win32/SptiBackend.cpp). The
// outcome maps to ASPI terms as the SG_IO backend's does:
//
//   the ioctl fails               ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_USER_BUFFER
//                                 -> SS_BUFFER_TO_BIG; ERROR_INVALID_HANDLE,
//                                 ERROR_DEV_NOT_EXIST, ERROR_NOT_READY (no
//                                 drive behind the letter) -> SS_NO_DEVICE;
//                                 ERROR_SEM_TIMEOUT -> SRB_HaStat command
//                                 time-out and SS_ERR; else SS_ERR
//   SCSI status                   SRB_TargStat (bit 0 dropped), sense copied
//   all clear                     SS_COMP, otherwise SS_ERR
//
// The drive is the adapter's only device, at target 0 LUN 0.

#include "passthrough/ScsiBackend.h"

// One pass-through request as the ioctl carries it, and what came back.
struct SptiRequest {
    const UCHAR* m__Cdb;
    UCHAR m__CdbLength;
    UCHAR m__Direction; // 0 no data, 1 from the drive, 2 to the drive
    PVOID m__Data;
    ULONG m__Length;
    ULONG m__TimeoutSeconds;
    // Filled by the call:
    UCHAR m__ScsiStatus;
    UCHAR m__SenseLength;
    UCHAR m__Sense[32];
    ULONG m__Transferred;
};

// The DeviceIoControl call, replaceable so that tests can script the
// answers: TRUE when the request went through (whatever its SCSI status),
// FALSE with *error set to the Win32 code when the ioctl failed.
typedef BOOL (*SptiIoControlFunction)(HANDLE p__HANDLE__Drive, SptiRequest* p__Request, DWORD* p__PDWORD__Error);
// Installs a replacement (null restores the real call); returns the previous one.
SptiIoControlFunction SetSptiIoControlFunction(SptiIoControlFunction p__Function);

class CSorvan_SptiBackend : public CSorvan_ScsiBackend {
public:
    // Takes ownership of the kernel32 handle of the opened drive.
    explicit CSorvan_SptiBackend(HANDLE p__HANDLE__Drive);
    ~CSorvan_SptiBackend() override;
    CSorvan_SptiBackend(const CSorvan_SptiBackend&) = delete;
    CSorvan_SptiBackend& operator=(const CSorvan_SptiBackend&) = delete;

    UCHAR Execute(SRB_ExecSCSICmd* p__Srb) override;
    const char* GetIdentifier() const override { return "WINDOWS SPTI"; }

    // Long enough for blanking, formatting and closing a session.
    static constexpr ULONG CommandTimeoutSeconds = 60u * 60u;

private:
    HANDLE m__HANDLE__Drive;
};
