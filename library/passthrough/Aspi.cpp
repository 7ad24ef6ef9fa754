#include "passthrough/Aspi.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "passthrough/HostAdapterTable.h"
#include "platform/DebugOutput.h"

namespace {

void CopyText(UCHAR (&p__Field)[16], const char* p__Text)
{
    memset(p__Field, ' ', sizeof(p__Field));
    memcpy(p__Field, p__Text, std::min(strlen(p__Text), sizeof(p__Field)));
}

DWORD HostAdapterInquiry(SRB_HAInquiry* p__Srb)
{
    auto l__Table = GetHostAdapterTable();
    size_t l__Count = std::min<size_t>(l__Table->m__Adapters.size(), 0xFF);
    UCHAR l__UCHAR__HaId = p__Srb->SRB_HaId;
    memset(&p__Srb->HA_Count, 0, sizeof(*p__Srb) - offsetof(SRB_HAInquiry, HA_Count));
    p__Srb->HA_Count = static_cast<UCHAR>(l__Count);
    if (l__UCHAR__HaId >= l__Count) {
        p__Srb->SRB_Status = SS_INVALID_HA;
        return SS_INVALID_HA;
    }
    const PCSorvan_ScsiBackend& l__Adapter = l__Table->m__Adapters[l__UCHAR__HaId];
    if (UCHAR l__UCHAR__Status = l__Adapter->GetHostAdapterStatus(); l__UCHAR__Status != SS_COMP) {
        p__Srb->SRB_Status = l__UCHAR__Status;
        return l__UCHAR__Status;
    }
    p__Srb->HA_SCSI_ID = 7;
    CopyText(p__Srb->HA_ManagerId, "SORVAN PASSTHRU");
    CopyText(p__Srb->HA_Identifier, l__Adapter->GetIdentifier());
    // HA_Unique: alignment mask (0: none), flags, targets per adapter, and
    // the largest transfer, little-endian.
    p__Srb->HA_Unique[3] = 16;
    ULONG l__ULONG__MaxTransfer = AspiMaxTransferInUCHARs;
    for (int i = 0; i < 4; ++i)
        p__Srb->HA_Unique[4 + i] = static_cast<UCHAR>(l__ULONG__MaxTransfer >> (8 * i));
    p__Srb->SRB_Status = SS_COMP;
    return SS_COMP;
}

const char* SenseKeyName(UCHAR p__UCHAR__Key)
{
    static const char* const l__Names[16] = { "NO SENSE", "RECOVERED ERROR", "NOT READY", "MEDIUM ERROR", "HARDWARE ERROR",
        "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT", "BLANK CHECK", "VENDOR SPECIFIC", "COPY ABORTED", "ABORTED COMMAND", "EQUAL",
        "VOLUME OVERFLOW", "MISCOMPARE", "RESERVED" };
    return l__Names[p__UCHAR__Key & 0x0F];
}

const char* TargetStatusName(UCHAR p__UCHAR__Status)
{
    switch (p__UCHAR__Status) {
    case 0x00:
        return "GOOD";
    case 0x02:
        return "CHECK CONDITION";
    case 0x04:
        return "CONDITION MET";
    case 0x08:
        return "BUSY";
    case 0x18:
        return "RESERVATION CONFLICT";
    case 0x28:
        return "TASK SET FULL";
    case 0x30:
        return "ACA ACTIVE";
    case 0x40:
        return "TASK ABORTED";
    default:
        return "status";
    }
}

// With the library's debug output on (SORVAN_DEBUG), one line per command
// that completed: the address, the CDB and what came back.
void ReportCommand(const SRB_ExecSCSICmd* p__Srb, UCHAR p__UCHAR__Status)
{
    if (!getenv("SORVAN_DEBUG"))
        return;
    char l__Line[256];
    int l__Used = snprintf(l__Line, sizeof(l__Line), "command %u:%u:", unsigned(p__Srb->SRB_HaId), unsigned(p__Srb->SRB_Target));
    for (UCHAR i = 0; i < p__Srb->SRB_CDBLen && l__Used < 200; ++i)
        l__Used += snprintf(l__Line + l__Used, sizeof(l__Line) - size_t(l__Used), " %02X", unsigned(p__Srb->CDBByte[i]));
    const char* l__PCSTR__Host = p__Srb->SRB_HaStat == HASTAT_SEL_TO ? "no device answers (selection time-out)"
        : p__Srb->SRB_HaStat == HASTAT_COMMAND_TIMEOUT               ? "timed out"
        : p__Srb->SRB_HaStat != HASTAT_OK                            ? "host adapter error"
                                                                     : nullptr;
    if (l__PCSTR__Host)
        snprintf(
            l__Line + l__Used, sizeof(l__Line) - size_t(l__Used), " -> %s (SRB status %02X)\n", l__PCSTR__Host, unsigned(p__UCHAR__Status));
    else if (p__Srb->SRB_TargStat == 0x02 && (p__Srb->SenseArea[0] & 0x70) == 0x70)
        snprintf(l__Line + l__Used, sizeof(l__Line) - size_t(l__Used), " -> CHECK CONDITION, sense %X/%02X/%02X (%s)\n",
            unsigned(p__Srb->SenseArea[2] & 0x0F), unsigned(p__Srb->SenseArea[12]), unsigned(p__Srb->SenseArea[13]),
            SenseKeyName(p__Srb->SenseArea[2]));
    else if (p__Srb->SRB_TargStat != 0 || p__UCHAR__Status == SS_COMP)
        snprintf(l__Line + l__Used, sizeof(l__Line) - size_t(l__Used), " -> %s (%02X)\n", TargetStatusName(p__Srb->SRB_TargStat),
            unsigned(p__Srb->SRB_TargStat));
    else
        snprintf(l__Line + l__Used, sizeof(l__Line) - size_t(l__Used), " -> failed (SRB status %02X)\n", unsigned(p__UCHAR__Status));
    OutputDebugStringA(l__Line);
}

DWORD ExecuteScsiCommand(SRB_ExecSCSICmd* p__Srb)
{
    if (p__Srb->SRB_CDBLen == 0 || p__Srb->SRB_CDBLen > sizeof(p__Srb->CDBByte)) {
        p__Srb->SRB_Status = SS_INVALID_SRB;
        return SS_INVALID_SRB;
    }
    auto l__Table = GetHostAdapterTable();
    if (p__Srb->SRB_HaId >= l__Table->m__Adapters.size()) {
        p__Srb->SRB_Status = SS_INVALID_HA;
        return SS_INVALID_HA;
    }
    p__Srb->SRB_Status = SS_PENDING;
    const UCHAR l__UCHAR__Status = l__Table->m__Adapters[p__Srb->SRB_HaId]->Execute(p__Srb);
    // A command another thread completes is not reported: the block is the
    // caller's again once it completes.
    if (l__UCHAR__Status != SS_PENDING)
        ReportCommand(p__Srb, l__UCHAR__Status);
    return l__UCHAR__Status;
}

} // namespace

DWORD GetASPI32SupportInfo()
{
    auto l__Table = GetHostAdapterTable(true);
    if (l__Table->m__Adapters.empty())
        return static_cast<DWORD>(SS_NO_ADAPTERS) << 8;
    return (static_cast<DWORD>(SS_COMP) << 8) | static_cast<DWORD>(std::min<size_t>(l__Table->m__Adapters.size(), 0xFF));
}

DWORD SendASPI32Command(PVOID p__PVOID__Srb)
{
    if (!p__PVOID__Srb)
        return SS_INVALID_SRB;
    // Every request block begins with SRB_Cmd and SRB_Status.
    auto* l__PUCHAR__Head = static_cast<PUCHAR>(p__PVOID__Srb);
    switch (l__PUCHAR__Head[offsetof(SRB_Header, SRB_Cmd)]) {
    case SC_HA_INQUIRY:
        return HostAdapterInquiry(static_cast<SRB_HAInquiry*>(p__PVOID__Srb));
    case SC_EXEC_SCSI_CMD:
        return ExecuteScsiCommand(static_cast<SRB_ExecSCSICmd*>(p__PVOID__Srb));
    default:
        l__PUCHAR__Head[offsetof(SRB_Header, SRB_Status)] = SS_INVALID_CMD;
        return SS_INVALID_CMD;
    }
}

UCHAR ReadSrbStatus(const SRB_ExecSCSICmd* p__Srb)
{
    return std::atomic_ref<UCHAR>(const_cast<SRB_ExecSCSICmd*>(p__Srb)->SRB_Status).load(std::memory_order_acquire);
}

void WriteSrbStatus(SRB_ExecSCSICmd* p__Srb, UCHAR p__UCHAR__Status)
{
    std::atomic_ref<UCHAR>(p__Srb->SRB_Status).store(p__UCHAR__Status, std::memory_order_release);
}
