#pragma once
// One host adapter of the pass-through layer: an OS pass-through device or
// a virtual recorder. SendASPI32Command routes each request block to the
// adapter named by SRB_HaId.

#include <memory>

#include "platform/WinTypes.h"
#include "passthrough/Aspi.h"

class CSorvan_ScsiBackend {
public:
    virtual ~CSorvan_ScsiBackend() = default;

    // Executes the command of the request block (already checked: a valid
    // command code, CDB length and adapter). Fills SRB_HaStat, SRB_TargStat
    // and SenseArea and writes SRB_Status last (WriteSrbStatus); returns the
    // final status, or SS_PENDING when another thread completes the block
    // (and sets SRB_PostProc with SRB_EVENT_NOTIFY).
    virtual UCHAR Execute(SRB_ExecSCSICmd* p__Srb) = 0;

    // What host adapter inquiry reports as the adapter's identifier.
    virtual const char* GetIdentifier() const = 0;

    // The status host adapter inquiry answers for this adapter.
    virtual UCHAR GetHostAdapterStatus() const { return SS_COMP; }
};
typedef std::shared_ptr<CSorvan_ScsiBackend> PCSorvan_ScsiBackend;
