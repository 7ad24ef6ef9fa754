/*
 * Runs the CDB of a request block on a Windows drive through the SCSI pass-through ioctl. Execute
 * describes the command in an SptiRequest and hands it to the function in g__IoControl, normally
 * RealIoControl, which fills in the answer. If that call fails, the Win32 error code decides the
 * outcome; otherwise the SCSI status does. The function pointer is shared by the whole process,
 * while each adapter closes its own drive handle.
 */
#include "passthrough/SptiBackend.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "passthrough/ExpectedDataLength.h"
#include "platform/win32/Kernel32.h"

namespace {

// Values of the Win32 ERROR_* codes of the same names. Execute compares them with the code that
// the ioctl function stores.
constexpr DWORD k__ErrorNotEnoughMemory = 8, k__ErrorInvalidHandle = 6, k__ErrorNotReady = 21, k__ErrorDevNotExist = 55,
                k__ErrorSemTimeout = 121, k__ErrorInvalidUserBuffer = 1784;

BOOL RealIoControl(HANDLE p__HANDLE__Drive, SptiRequest* p__Request, DWORD* p__PDWORD__Error)
{
    // Results go to locals first, so a failed call leaves the request's status, sense length and
    // transfer count as they were.
    uint8_t l__Status = 0, l__SenseLength = 0;
    uint32_t l__Transferred = 0;
    if (!Kernel32::ScsiPassThroughDirect(p__HANDLE__Drive, p__Request->m__Cdb, p__Request->m__CdbLength, p__Request->m__Direction,
            p__Request->m__Data, p__Request->m__Length, p__Request->m__TimeoutSeconds, &l__Status, p__Request->m__Sense,
            sizeof(p__Request->m__Sense), &l__SenseLength, &l__Transferred)) {
        *p__PDWORD__Error = Kernel32::LastError();
        return FALSE;
    }
    p__Request->m__ScsiStatus = l__Status;
    p__Request->m__SenseLength = l__SenseLength;
    p__Request->m__Transferred = l__Transferred;
    return TRUE;
}

std::atomic<SptiIoControlFunction> g__IoControl { RealIoControl };

} // namespace

SptiIoControlFunction SetSptiIoControlFunction(SptiIoControlFunction p__Function)
{
    // Null is turned into the real call, so the pointer is never null and the returned one can be
    // installed again later.
    return g__IoControl.exchange(p__Function ? p__Function : RealIoControl);
}

CSorvan_SptiBackend::CSorvan_SptiBackend(HANDLE p__HANDLE__Drive)
    : m__HANDLE__Drive(p__HANDLE__Drive)
{
}

CSorvan_SptiBackend::~CSorvan_SptiBackend()
{
    // Neither a null handle nor the invalid-handle value is passed to CloseHandle.
    if (m__HANDLE__Drive && m__HANDLE__Drive != Kernel32::InvalidHandle())
        Kernel32::CloseHandle(m__HANDLE__Drive);
}

UCHAR CSorvan_SptiBackend::Execute(SRB_ExecSCSICmd* p__Srb)
{
    // Reset ahead of every return, so that no path leaves status or sense of an earlier command in
    // the block.
    p__Srb->SRB_HaStat = HASTAT_OK;
    p__Srb->SRB_TargStat = 0;
    memset(p__Srb->SenseArea, 0, sizeof(p__Srb->SenseArea));
    if (p__Srb->SRB_Target != 0 || p__Srb->SRB_Lun != 0) {
        // The drive is the one device of this adapter, at target 0.
        p__Srb->SRB_HaStat = HASTAT_SEL_TO;
        WriteSrbStatus(p__Srb, SS_ERR);
        return SS_ERR;
    }
    SptiRequest l__Request;
    // The answer fields start at zero too: a replacement that returns TRUE without filling them
    // reads as GOOD with no sense.
    memset(&l__Request, 0, sizeof(l__Request));
    l__Request.m__Cdb = p__Srb->CDBByte;
    l__Request.m__CdbLength = p__Srb->SRB_CDBLen;
    // The transfer is what the CDB asks for, not the whole buffer.
    l__Request.m__Length = p__Srb->SRB_BufPointer ? ExpectedDataLength(p__Srb->CDBByte, p__Srb->SRB_CDBLen, p__Srb->SRB_BufLen) : 0;
    // A length of 0 forces a null buffer and direction 0, even when SRB_DIR_OUT is set.
    l__Request.m__Data = l__Request.m__Length ? p__Srb->SRB_BufPointer : nullptr;
    l__Request.m__Direction = !l__Request.m__Length ? 0 : (p__Srb->SRB_Flags & SRB_DIR_OUT) ? 2 : 1;
    l__Request.m__TimeoutSeconds = CommandTimeoutSeconds;

    // Starting at 0 sends a failure that stores no code to the default case, SS_ERR.
    DWORD l__DWORD__Error = 0;
    UCHAR l__UCHAR__Status;
    if (!g__IoControl.load()(m__HANDLE__Drive, &l__Request, &l__DWORD__Error)) {
        switch (l__DWORD__Error) {
        case k__ErrorNotEnoughMemory:
        case k__ErrorInvalidUserBuffer:
            l__UCHAR__Status = SS_BUFFER_TO_BIG;
            break;
        case k__ErrorInvalidHandle:
        case k__ErrorDevNotExist:
        case k__ErrorNotReady:
            l__UCHAR__Status = SS_NO_DEVICE;
            break;
        // The one failed call that also changes SRB_HaStat; the others keep the HASTAT_OK set at
        // the top.
        case k__ErrorSemTimeout:
            p__Srb->SRB_HaStat = HASTAT_COMMAND_TIMEOUT;
            l__UCHAR__Status = SS_ERR;
            break;
        default:
            l__UCHAR__Status = SS_ERR;
            break;
        }
        WriteSrbStatus(p__Srb, l__UCHAR__Status);
        return l__UCHAR__Status;
    }
    // Bit 0 is vendor-specific; every other bit is part of the status
    // (TASK ABORTED is 40h).
    p__Srb->SRB_TargStat = l__Request.m__ScsiStatus & 0xFE;
    // The drive may fill all 32 bytes of the request, so the caller's SRB_SenseLen is applied
    // here: with 18 bytes returned and a limit of 14, at most 14 are copied.
    const size_t l__SenseLength
        = std::min<size_t>({ l__Request.m__SenseLength, sizeof(l__Request.m__Sense), p__Srb->SRB_SenseLen, sizeof(p__Srb->SenseArea) });
    memcpy(p__Srb->SenseArea, l__Request.m__Sense, l__SenseLength);
    // Judged after bit 0 is dropped: 01h counts as 0 and gives SS_COMP, 02h (CHECK CONDITION)
    // gives SS_ERR.
    l__UCHAR__Status = p__Srb->SRB_TargStat == 0 ? SS_COMP : SS_ERR;
    WriteSrbStatus(p__Srb, l__UCHAR__Status);
    return l__UCHAR__Status;
}
