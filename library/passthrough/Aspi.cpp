#include "passthrough/Aspi.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "passthrough/HostAdapterTable.h"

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
    return l__Table->m__Adapters[p__Srb->SRB_HaId]->Execute(p__Srb);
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
