#pragma once

#include "passthrough/Aspi.h"
#include "platform/CriticalSection.h"
#include "platform/WinTypes.h"
#include "scsi/CSorvan_ScsiTransport.h"

// The transport over the pass-through layer (passthrough/Aspi.h): one device at
// port/target/LUN, a manual-reset completion event and a command lock.
//
// Construction creates the event, checks the pass-through layer, reads the
// peripheral device type with a polled INQUIRY, checks the host adapter and
// fixes the largest transfer at 61,440 bytes; any failure throws with the
// event already closed.
//
// ExecuteCDB sends one command and waits for it. Not-ready conditions
// (2/02/xx, 6/2E/xx, 6/28/00, 2/04/08) and BUSY are retried every 100 ms
// (through the replaceable Sleep of platform/Clock.h) up to 5000 times per
// call; any other failure throws EN_SCSI_COMMAND_FAILED with a
// ScsiFailureInfo. The lock is held for the whole call, retries included,
// and is re-entrant for its owning thread.
class CSorvan_ScsiTransportASPI : public CSorvan_ScsiTransport {
public:
    CSorvan_ScsiTransportASPI(UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun);
    ~CSorvan_ScsiTransportASPI() override;

    CSorvan_ScsiTransportASPI(const CSorvan_ScsiTransportASPI&) = delete;
    CSorvan_ScsiTransportASPI& operator=(const CSorvan_ScsiTransportASPI&) = delete;

    void ExecuteCDB(const UCHAR* p__PUCHAR__Cdb, UCHAR p__UCHAR__CdbLength, PVOID p__PVOID__Data, ULONG p__ULONG__DataLength,
        UCHAR p__UCHAR__IsDataOut) override;

    // Most retries one command may spend on not-ready and busy answers.
    static constexpr ULONG MaxNotReadyRetries = 5000;
    // Pause between two attempts, in milliseconds.
    static constexpr DWORD NotReadyRetryDelay = 100;
    // Largest data transfer of one command.
    static constexpr ULONG MaxTransferInUCHARs = AspiMaxTransferInUCHARs;

    HANDLE m__HANDLE__Event = nullptr;
    CRITICAL_SECTION m__CRITICAL_SECTION__Lock;
};
typedef CSorvan_ScsiTransportASPI* PCSorvan_ScsiTransportASPI;
