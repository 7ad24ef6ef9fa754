#include "passthrough/PolledInquiry.h"

#include <cstring>

#include "platform/Clock.h"
#include "passthrough/Aspi.h"

UCHAR SendPolledInquiry(UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__TargetId, PUCHAR p__PUCHAR__Data)
{
    SRB_ExecSCSICmd l__Srb;
    memset(&l__Srb, 0, sizeof(l__Srb));
    memset(p__PUCHAR__Data, 0, PolledInquiryLength);
    l__Srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    l__Srb.SRB_HaId = p__UCHAR__PortId;
    l__Srb.SRB_Flags = SRB_DIR_IN;
    l__Srb.SRB_Target = p__UCHAR__TargetId;
    l__Srb.SRB_Lun = 0;
    l__Srb.SRB_BufLen = PolledInquiryLength;
    l__Srb.SRB_BufPointer = p__PUCHAR__Data;
    l__Srb.SRB_SenseLen = SENSE_LEN;
    l__Srb.SRB_CDBLen = 6;
    const UCHAR l__UCHAR__Cdb[6] = { 0x12, 0x00, 0x00, 0x00, static_cast<UCHAR>(PolledInquiryLength), 0x00 };
    memcpy(l__Srb.CDBByte, l__UCHAR__Cdb, sizeof(l__UCHAR__Cdb));

    DWORD l__DWORD__Status = SendASPI32Command(&l__Srb);
    if (l__DWORD__Status != SS_PENDING)
        return static_cast<UCHAR>(l__DWORD__Status);
    UCHAR l__UCHAR__Status;
    while ((l__UCHAR__Status = ReadSrbStatus(&l__Srb)) == SS_PENDING)
        Sleep(100);
    return l__UCHAR__Status;
}
