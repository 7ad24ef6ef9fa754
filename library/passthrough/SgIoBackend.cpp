#include "passthrough/SgIoBackend.h"

#include "passthrough/DeviceList.h"
#include "passthrough/ExpectedDataLength.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int RealSgIo(int p__Descriptor, sg_io_hdr_t* p__Header) { return ioctl(p__Descriptor, SG_IO, p__Header); }

std::atomic<SgIoFunction> g__SgIo { RealSgIo };

// Linux host byte (DID_*) values.
constexpr unsigned DidOk = 0x00, DidNoConnect = 0x01, DidTimeOut = 0x03, DidBadTarget = 0x04, DidReset = 0x08, DidParity = 0x06;
// Linux driver byte: the low nibble is the driver's verdict, DRIVER_SENSE
// (0x08) only says that sense data came back.
constexpr unsigned DriverStatusMask = 0x0F, DriverSense = 0x08, DriverTimeout = 0x06;

UCHAR HostAdapterStatus(unsigned p__HostStatus)
{
    switch (p__HostStatus) {
    case DidOk:
        return HASTAT_OK;
    case DidNoConnect:
    case DidBadTarget:
        return HASTAT_SEL_TO;
    case DidTimeOut:
        return HASTAT_COMMAND_TIMEOUT;
    case DidReset:
        return HASTAT_BUS_RESET;
    case DidParity:
        return HASTAT_PARITY_ERROR;
    default:
        return HASTAT_PHASE_ERR;
    }
}

} // namespace

SgIoFunction SetSgIoFunction(SgIoFunction p__Function) { return g__SgIo.exchange(p__Function ? p__Function : RealSgIo); }

CSorvan_SgIoBackend::CSorvan_SgIoBackend(int p__Descriptor)
    : m__Descriptor(p__Descriptor)
{
}

CSorvan_SgIoBackend::~CSorvan_SgIoBackend() { CloseDeviceNode(m__Descriptor); }

UCHAR CSorvan_SgIoBackend::Execute(SRB_ExecSCSICmd* p__Srb)
{
    if (p__Srb->SRB_Target != 0 || p__Srb->SRB_Lun != 0) {
        // The device node is the one device of this adapter, at target 0.
        p__Srb->SRB_HaStat = HASTAT_SEL_TO;
        p__Srb->SRB_TargStat = 0;
        memset(p__Srb->SenseArea, 0, sizeof(p__Srb->SenseArea));
        WriteSrbStatus(p__Srb, SS_ERR);
        return SS_ERR;
    }
    UCHAR l__UCHAR__Sense[32] = {};
    sg_io_hdr_t l__Header;
    memset(&l__Header, 0, sizeof(l__Header));
    l__Header.interface_id = 'S';
    // The transfer is what the CDB asks for, not the whole buffer.
    const ULONG l__ULONG__Length = p__Srb->SRB_BufPointer ? ExpectedDataLength(p__Srb->CDBByte, p__Srb->SRB_CDBLen, p__Srb->SRB_BufLen) : 0;
    if (!l__ULONG__Length)
        l__Header.dxfer_direction = SG_DXFER_NONE;
    else if (p__Srb->SRB_Flags & SRB_DIR_OUT)
        l__Header.dxfer_direction = SG_DXFER_TO_DEV;
    else
        l__Header.dxfer_direction = SG_DXFER_FROM_DEV;
    if (l__Header.dxfer_direction != SG_DXFER_NONE) {
        l__Header.dxfer_len = l__ULONG__Length;
        l__Header.dxferp = p__Srb->SRB_BufPointer;
    }
    l__Header.cmd_len = p__Srb->SRB_CDBLen;
    l__Header.cmdp = p__Srb->CDBByte;
    l__Header.mx_sb_len = static_cast<unsigned char>(std::min<size_t>(p__Srb->SRB_SenseLen, sizeof(l__UCHAR__Sense)));
    l__Header.sbp = l__UCHAR__Sense;
    l__Header.timeout = CommandTimeoutMilliseconds;

    p__Srb->SRB_HaStat = HASTAT_OK;
    p__Srb->SRB_TargStat = 0;
    memset(p__Srb->SenseArea, 0, sizeof(p__Srb->SenseArea));

    UCHAR l__UCHAR__Status;
    if (g__SgIo.load()(m__Descriptor, &l__Header) < 0) {
        int l__Error = errno;
        if (l__Error == ENOMEM)
            l__UCHAR__Status = SS_BUFFER_TO_BIG;
        else if (l__Error == ENODEV || l__Error == ENXIO || l__Error == EBADF)
            l__UCHAR__Status = SS_NO_DEVICE;
        else
            l__UCHAR__Status = SS_ERR;
        WriteSrbStatus(p__Srb, l__UCHAR__Status);
        return l__UCHAR__Status;
    }

    unsigned l__Driver = l__Header.driver_status & DriverStatusMask & ~DriverSense;
    p__Srb->SRB_HaStat = HostAdapterStatus(l__Header.host_status);
    if (p__Srb->SRB_HaStat == HASTAT_OK && l__Driver == DriverTimeout)
        p__Srb->SRB_HaStat = HASTAT_COMMAND_TIMEOUT;
    // Bit 0 is vendor-specific; every other bit is part of the status
    // (TASK ABORTED is 40h: masking it to 3Eh would read as GOOD).
    p__Srb->SRB_TargStat = l__Header.status & 0xFE;
    size_t l__SenseLength = std::min<size_t>({ l__Header.sb_len_wr, l__Header.mx_sb_len, sizeof(p__Srb->SenseArea) });
    memcpy(p__Srb->SenseArea, l__UCHAR__Sense, l__SenseLength);

    bool l__Clear = p__Srb->SRB_HaStat == HASTAT_OK && p__Srb->SRB_TargStat == 0 && l__Driver == 0;
    l__UCHAR__Status = l__Clear ? SS_COMP : SS_ERR;
    WriteSrbStatus(p__Srb, l__UCHAR__Status);
    return l__UCHAR__Status;
}
