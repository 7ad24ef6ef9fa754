#pragma once
// A host adapter over a Linux SCSI generic or CD-ROM device node, driven by
// ioctl(SG_IO) with automatic sense. The outcome maps to ASPI terms:
//
//   ioctl fails                    ENOMEM -> SS_BUFFER_TO_BIG; ENODEV, ENXIO,
//                                  EBADF -> SS_NO_DEVICE; else SS_ERR
//   host status (DID_*)            SRB_HaStat: no connect / bad target ->
//                                  selection time-out, time-out -> command
//                                  time-out, reset -> bus reset, parity ->
//                                  parity error, others -> phase error
//   driver time-out                SRB_HaStat command time-out
//   SCSI status                    SRB_TargStat (2 CHECK CONDITION, 8 BUSY,
//                                  40h TASK ABORTED...; bit 0 dropped)
//   all clear                      SS_COMP, otherwise SS_ERR
//
// The device is the adapter's only one, at target 0 LUN 0; other addresses
// answer SS_ERR with a selection time-out. Commands complete before Execute
// returns.

#include <scsi/sg.h>

#include "passthrough/ScsiBackend.h"

// The SG_IO call, replaceable so that tests can script its outcomes.
typedef int (*SgIoFunction)(int p__Descriptor, sg_io_hdr_t* p__Header);
// Installs a replacement (null restores the real ioctl) and returns the previous one.
SgIoFunction SetSgIoFunction(SgIoFunction p__Function);

class CSorvan_SgIoBackend : public CSorvan_ScsiBackend {
public:
    // Takes ownership of the open descriptor of the device node.
    explicit CSorvan_SgIoBackend(int p__Descriptor);
    ~CSorvan_SgIoBackend() override;
    CSorvan_SgIoBackend(const CSorvan_SgIoBackend&) = delete;
    CSorvan_SgIoBackend& operator=(const CSorvan_SgIoBackend&) = delete;

    UCHAR Execute(SRB_ExecSCSICmd* p__Srb) override;
    const char* GetIdentifier() const override { return "LINUX SG_IO"; }

    // Time a command may take before the kernel aborts it: long enough for
    // blanking, formatting and closing a session.
    static constexpr unsigned int CommandTimeoutMilliseconds = 60u * 60u * 1000u;

private:
    int m__Descriptor;
};
