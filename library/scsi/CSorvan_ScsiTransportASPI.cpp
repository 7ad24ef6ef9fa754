#include "scsi/CSorvan_ScsiTransportASPI.h"

#include <algorithm>
#include <cstring>

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "passthrough/Aspi.h"
#include "passthrough/PolledInquiry.h"
#include "scsi/SenseTriple.h"

namespace {

constexpr UCHAR TargetStatusCheckCondition = 0x02;
constexpr UCHAR TargetStatusBusy = 0x08;

static_assert(sizeof(sorvan::FixedSenseData) == SENSE_LEN, "the sense bytes the adapters keep");

bool IsRetryable(const UCHAR* p__PUCHAR__Sense)
{
    const sorvan::FixedSenseData& l__Sense = sorvan::FixedSenseDataOf(p__PUCHAR__Sense);
    return std::any_of(std::begin(sorvan::RetryableSenses), std::end(sorvan::RetryableSenses),
        [&](const sorvan::SenseTriple& r) { return r.Matches(l__Sense); });
}

} // namespace

CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(
    UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun)
{
    m__UCHAR__PortId = p__UCHAR__PortId;
    m__UCHAR__PathId = p__UCHAR__PathId;
    m__UCHAR__TargetId = p__UCHAR__TargetId;
    m__UCHAR__Lun = p__UCHAR__Lun;
    m__UCHAR__DeviceType = 0x7F;
    m__ULONG__MaxTransferInUCHARs = 0;

    m__HANDLE__Event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m__HANDLE__Event) {
        DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): CreateEvent() failed, status %ld!!!",
            static_cast<LONG>(l__DWORD__Error));
    }

    UCHAR l__UCHAR__Status = static_cast<UCHAR>((GetASPI32SupportInfo() >> 8) & 0xFF);
    if (l__UCHAR__Status != SS_COMP) {
        CloseHandle(m__HANDLE__Event);
        CSorvan_Exception::Throw(EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): GetASPI32SupportInfo() failed, ASPI status 0x%02X!!!",
            static_cast<ULONG>(l__UCHAR__Status));
    }

    UCHAR l__UCHAR__Inquiry[PolledInquiryLength];
    l__UCHAR__Status = SendPolledInquiry(m__UCHAR__PortId, m__UCHAR__TargetId, l__UCHAR__Inquiry);
    if (l__UCHAR__Status != SS_COMP) {
        CloseHandle(m__HANDLE__Event);
        CSorvan_Exception::Throw(EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): SendASPI32Command( SC_GET_DEV_TYPE ) for target ID %ld failed with "
            "ASPI status 0x%02X!!!",
            static_cast<LONG>(m__UCHAR__TargetId), static_cast<ULONG>(l__UCHAR__Status));
    }
    m__UCHAR__DeviceType = l__UCHAR__Inquiry[0] & 0x1F;

    SRB_HAInquiry l__HaInquiry;
    memset(&l__HaInquiry, 0, sizeof(l__HaInquiry));
    l__HaInquiry.SRB_Cmd = SC_HA_INQUIRY;
    l__HaInquiry.SRB_HaId = m__UCHAR__PortId;
    l__UCHAR__Status = static_cast<UCHAR>(SendASPI32Command(&l__HaInquiry));
    if (l__UCHAR__Status != SS_COMP) {
        CloseHandle(m__HANDLE__Event);
        CSorvan_Exception::Throw(EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): SendASPI32Command( SC_HA_INQUIRY ) for port ID %ld failed with ASPI "
            "status 0x%02X!!!",
            static_cast<LONG>(m__UCHAR__PortId), static_cast<ULONG>(l__UCHAR__Status));
    }

    m__ULONG__MaxTransferInUCHARs = MaxTransferInUCHARs;
    InitializeCriticalSection(&m__CRITICAL_SECTION__Lock);
}

CSorvan_ScsiTransportASPI::~CSorvan_ScsiTransportASPI()
{
    CloseHandle(m__HANDLE__Event);
    DeleteCriticalSection(&m__CRITICAL_SECTION__Lock);
}

void CSorvan_ScsiTransportASPI::ExecuteCDB(
    const UCHAR* p__PUCHAR__Cdb, UCHAR p__UCHAR__CdbLength, PVOID p__PVOID__Data, ULONG p__ULONG__DataLength, UCHAR p__UCHAR__IsDataOut)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__Lock);
    ULONG l__ULONG__Retries = 0;
    SRB_ExecSCSICmd l__Srb;
    for (;;) {
        if (!ResetEvent(m__HANDLE__Event)) {
            DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
                "CSorvan_ScsiTransportASPI::ExecuteCDB(): ResetEvent() failed, status %ld!!!", static_cast<LONG>(l__DWORD__Error));
        }

        memset(&l__Srb, 0, sizeof(l__Srb));
        l__Srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        l__Srb.SRB_HaId = m__UCHAR__PortId;
        l__Srb.SRB_Flags = SRB_EVENT_NOTIFY | (p__UCHAR__IsDataOut == 1 ? SRB_DIR_OUT : SRB_DIR_IN);
        l__Srb.SRB_Target = m__UCHAR__TargetId;
        l__Srb.SRB_Lun = m__UCHAR__Lun;
        l__Srb.SRB_BufLen = p__ULONG__DataLength;
        l__Srb.SRB_BufPointer = static_cast<PUCHAR>(p__PVOID__Data);
        l__Srb.SRB_SenseLen = SENSE_LEN;
        l__Srb.SRB_CDBLen = p__UCHAR__CdbLength;
        l__Srb.SRB_PostProc = m__HANDLE__Event;
        memcpy(l__Srb.CDBByte, p__PUCHAR__Cdb, std::min<size_t>(p__UCHAR__CdbLength, sizeof(l__Srb.CDBByte)));

        if (SendASPI32Command(&l__Srb) == SS_PENDING) {
            DWORD l__DWORD__Wait = WaitForSingleObject(m__HANDLE__Event, INFINITE);
            if (l__DWORD__Wait != WAIT_OBJECT_0) {
                DWORD l__DWORD__Error = GetLastError();
                // The request block lives in this frame and the event in this
                // object: the pass-through layer finishes with both (status,
                // then event) before the failure leaves.
                while (ReadSrbStatus(&l__Srb) == SS_PENDING)
                    Sleep(NotReadyRetryDelay);
                WaitForSingleObject(m__HANDLE__Event, INFINITE);
                CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
                    "CSorvan_ScsiTransportASPI::ExecuteCDB(): WaitForSingleObject() failed, return %ld, status %ld!!!",
                    static_cast<LONG>(l__DWORD__Wait), static_cast<LONG>(l__DWORD__Error));
            }
        }

        if (l__Srb.SRB_Status == SS_COMP)
            return;

        if (l__Srb.SRB_Status == SS_ERR && l__Srb.SRB_HaStat == HASTAT_OK) {
            if (l__Srb.SRB_TargStat == TargetStatusCheckCondition && IsRetryable(l__Srb.SenseArea)) {
                if (++l__ULONG__Retries > MaxNotReadyRetries)
                    CSorvan_Exception::Throw(
                        EN_DEVICE_NOT_READY, 0, "CSorvan_ScsiTransportASPI::ExecuteCDB(): Device not ready too long #1!!!");
                Sleep(NotReadyRetryDelay);
                continue;
            }
            if (l__Srb.SRB_TargStat == TargetStatusBusy) {
                if (++l__ULONG__Retries > MaxNotReadyRetries)
                    CSorvan_Exception::Throw(
                        EN_DEVICE_NOT_READY, 0, "CSorvan_ScsiTransportASPI::ExecuteCDB(): Device not ready too long #2!!!");
                Sleep(NotReadyRetryDelay);
                continue;
            }
        }
        break;
    }

    ScsiFailureInfo* l__Failure = AllocateScsiFailureInfo();
    if (l__Failure) {
        memset(l__Failure, 0, sizeof(*l__Failure));
        l__Failure->isPresent = 1;
        l__Failure->cdbLength = p__UCHAR__CdbLength;
        memcpy(l__Failure->cdb, l__Srb.CDBByte, std::min<size_t>(p__UCHAR__CdbLength, sizeof(l__Failure->cdb)));
        l__Failure->senseLength = SENSE_LEN;
        memcpy(l__Failure->sense, l__Srb.SenseArea, SENSE_LEN);
        l__Failure->aspiStatus = l__Srb.SRB_Status;
        l__Failure->targetStatus = l__Srb.SRB_TargStat;
        l__Failure->hostAdapterStatus = l__Srb.SRB_HaStat;
    }
    CSorvan_Exception* l__Exception = CSorvan_Exception::Allocate(
        EN_SCSI_COMMAND_FAILED, reinterpret_cast<ULONG_PTR>(l__Failure), "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!");
    if (!l__Exception)
        FreeScsiFailureInfo(l__Failure);
    throw l__Exception;
}
