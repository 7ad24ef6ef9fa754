#pragma once
// A host adapter whose device list entry could not be used: it holds its
// place, so the entries after it keep their port numbers, and answers every
// command as an adapter with nothing attached (selection time-out). The
// reason stays with it for messages.

#include <string>

#include "passthrough/ScsiBackend.h"

class CSorvan_AbsentBackend : public CSorvan_ScsiBackend {
public:
    explicit CSorvan_AbsentBackend(std::string p__Reason);

    UCHAR Execute(SRB_ExecSCSICmd* p__Srb) override;
    const char* GetIdentifier() const override { return "NO DEVICE"; }

    // "SORVAN_DEVICES entry 2 "...": ..." as the list check words it.
    const std::string& GetReason() const { return m__Reason; }

private:
    std::string m__Reason;
};
