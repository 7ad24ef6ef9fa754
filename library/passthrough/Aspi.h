#pragma once
// The SCSI pass-through layer, shaped as the ASPI for Win32 manager: the
// adapter count, host adapter inquiry and command execution with ASPI-style
// request status, host adapter status, target status and automatic sense.
//
// Host adapters come from the device list (passthrough/HostAdapterTable.h): each
// device is one adapter with its drive at target 0.
//
// A command is executed by SendASPI32Command(&srb). It either completes
// before the call returns (SRB_Status already final, and returned), or the
// call returns SS_PENDING and the command runs on another thread; that
// thread writes SRB_Status last and then, with SRB_EVENT_NOTIFY, sets the
// event in SRB_PostProc. A poller without notification reads SRB_Status
// through ReadSrbStatus(). The request block and the data buffer must stay
// alive until the command is no longer pending.

#include <cstddef>

#include "platform/WinTypes.h"

// Request status (SRB_Status and the status byte of GetASPI32SupportInfo).
#define SS_PENDING 0x00
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ERR 0x04
#define SS_INVALID_CMD 0x80
#define SS_INVALID_HA 0x81
#define SS_NO_DEVICE 0x82
#define SS_INVALID_SRB 0xE0
#define SS_FAILED_INIT 0xE4
#define SS_BUFFER_TO_BIG 0xE6
#define SS_NO_ADAPTERS 0xE8

// Host adapter status (SRB_HaStat).
#define HASTAT_OK 0x00
#define HASTAT_TIMEOUT 0x09
#define HASTAT_COMMAND_TIMEOUT 0x0B
#define HASTAT_BUS_RESET 0x0E
#define HASTAT_PARITY_ERROR 0x0F
#define HASTAT_SEL_TO 0x11
#define HASTAT_DO_DU 0x12
#define HASTAT_BUS_FREE 0x13
#define HASTAT_PHASE_ERR 0x14

// Command codes.
#define SC_HA_INQUIRY 0x00
#define SC_EXEC_SCSI_CMD 0x02

// SRB_Flags.
#define SRB_DIR_IN 0x08
#define SRB_DIR_OUT 0x10
#define SRB_EVENT_NOTIFY 0x40

#define SENSE_LEN 14

// Largest data transfer of one command that the adapters report.
inline constexpr ULONG AspiMaxTransferInUCHARs = 61440;

// The common head of every request block.
struct SRB_Header {
    UCHAR SRB_Cmd;
    UCHAR SRB_Status;
    UCHAR SRB_HaId;
    UCHAR SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
};

struct SRB_HAInquiry {
    UCHAR SRB_Cmd; // SC_HA_INQUIRY
    UCHAR SRB_Status;
    UCHAR SRB_HaId;
    UCHAR SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    UCHAR HA_Count;   // number of host adapters
    UCHAR HA_SCSI_ID; // the adapter's own target id
    UCHAR HA_ManagerId[16];
    UCHAR HA_Identifier[16];
    UCHAR HA_Unique[16];
    USHORT HA_Rsvd1;
};

static_assert(offsetof(SRB_HAInquiry, HA_Count) == sizeof(SRB_Header), "the header comes first");

struct SRB_ExecSCSICmd {
    UCHAR SRB_Cmd; // SC_EXEC_SCSI_CMD
    UCHAR SRB_Status;
    UCHAR SRB_HaId;
    UCHAR SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    UCHAR SRB_Target;
    UCHAR SRB_Lun;
    USHORT SRB_Rsvd1;
    DWORD SRB_BufLen;
    PUCHAR SRB_BufPointer;
    UCHAR SRB_SenseLen;
    UCHAR SRB_CDBLen;
    UCHAR SRB_HaStat;
    UCHAR SRB_TargStat;
    HANDLE SRB_PostProc; // event set on completion, with SRB_EVENT_NOTIFY
    PVOID SRB_Rsvd2;
    UCHAR SRB_Rsvd3[16];
    UCHAR CDBByte[16];
    UCHAR SenseArea[SENSE_LEN + 2];
};
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == sizeof(SRB_Header), "the header comes first");

// (status << 8) | adapter count. The status is SS_COMP with one adapter or
// more; SS_NO_ADAPTERS when the device list is empty or no /dev/sg* device
// can be opened. An entry of the device list that cannot be parsed or
// opened is counted as an adapter without a device, so the others keep
// their numbers (GetDeviceListError() says which and why).
DWORD GetASPI32SupportInfo();

// Executes the request block; the returned value is its status
// (SS_PENDING when completion comes later).
DWORD SendASPI32Command(PVOID p__PVOID__Srb);

// SRB_Status of a request block another thread may still be completing.
UCHAR ReadSrbStatus(const SRB_ExecSCSICmd* p__Srb);
// Stores the final SRB_Status for ReadSrbStatus; used by the backends.
void WriteSrbStatus(SRB_ExecSCSICmd* p__Srb, UCHAR p__UCHAR__Status);
