#include "passthrough/VirtualBackend.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/Event.h"
#include "sorvanvr/Device.h"

namespace {

// Runs the command and completes the request block: the fields first,
// SRB_Status last, then the event.
void Complete(sorvanvr::Device& p__Device, SRB_ExecSCSICmd* p__Srb)
{
    sorvanvr::Direction l__Direction = sorvanvr::Direction::None;
    if (p__Srb->SRB_BufLen && p__Srb->SRB_BufPointer)
        l__Direction = (p__Srb->SRB_Flags & SRB_DIR_OUT) ? sorvanvr::Direction::Out : sorvanvr::Direction::In;
    sorvanvr::Answer l__Answer = p__Device.Execute(p__Srb->CDBByte, p__Srb->SRB_CDBLen, l__Direction,
        l__Direction == sorvanvr::Direction::None ? nullptr : p__Srb->SRB_BufPointer,
        l__Direction == sorvanvr::Direction::None ? 0 : p__Srb->SRB_BufLen);

    p__Srb->SRB_HaStat = HASTAT_OK;
    p__Srb->SRB_TargStat = l__Answer.status;
    memset(p__Srb->SenseArea, 0, sizeof(p__Srb->SenseArea));
    if (l__Answer.status == 0x02) {
        size_t l__Length = std::min<size_t>({ p__Srb->SRB_SenseLen, sizeof(p__Srb->SenseArea), sizeof(l__Answer.sense) });
        memcpy(p__Srb->SenseArea, l__Answer.sense, l__Length);
    }
    HANDLE l__HANDLE__Event = (p__Srb->SRB_Flags & SRB_EVENT_NOTIFY) ? p__Srb->SRB_PostProc : nullptr;
    WriteSrbStatus(p__Srb, l__Answer.status == 0x00 ? SS_COMP : SS_ERR);
    // The block may be gone from here on: its owner can see the final status.
    if (l__HANDLE__Event)
        SetEvent(l__HANDLE__Event);
}

} // namespace

CSorvan_VirtualBackend::CSorvan_VirtualBackend(std::shared_ptr<sorvanvr::Device> p__Device)
{
    m__DevicesByTarget[0] = std::move(p__Device);
}

CSorvan_VirtualBackend::CSorvan_VirtualBackend(std::map<UCHAR, std::shared_ptr<sorvanvr::Device>> p__DevicesByTarget)
    : m__DevicesByTarget(std::move(p__DevicesByTarget))
{
}

CSorvan_VirtualBackend::~CSorvan_VirtualBackend()
{
    {
        std::lock_guard<std::mutex> l__Lock(m__Mutex);
        m__Stopping = true;
    }
    m__Queued.notify_all();
    if (m__Thread.joinable())
        m__Thread.join();
}

bool CSorvan_VirtualBackend::Queue(const std::shared_ptr<sorvanvr::Device>& p__Device, SRB_ExecSCSICmd* p__Srb)
{
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    try {
        if (!m__Thread.joinable())
            m__Thread = std::thread([this] { CompleteQueued(); });
        m__Queue.push_back({ p__Device, p__Srb });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    m__Queued.notify_one();
    return true;
}

void CSorvan_VirtualBackend::CompleteQueued()
{
    std::unique_lock<std::mutex> l__Lock(m__Mutex);
    for (;;) {
        m__Queued.wait(l__Lock, [this] { return m__Stopping || !m__Queue.empty(); });
        if (m__Queue.empty())
            return;
        PendingCommand l__Command = std::move(m__Queue.front());
        m__Queue.pop_front();
        l__Lock.unlock();
        Complete(*l__Command.m__Device, l__Command.m__Srb);
        l__Command.m__Device.reset();
        l__Lock.lock();
    }
}

UCHAR CSorvan_VirtualBackend::Execute(SRB_ExecSCSICmd* p__Srb)
{
    auto l__Found = m__DevicesByTarget.find(p__Srb->SRB_Target);
    if (l__Found == m__DevicesByTarget.end() || !l__Found->second || p__Srb->SRB_Lun != 0) {
        // Nobody answers the selection.
        p__Srb->SRB_HaStat = HASTAT_SEL_TO;
        p__Srb->SRB_TargStat = 0;
        WriteSrbStatus(p__Srb, SS_ERR);
        return SS_ERR;
    }
    const std::shared_ptr<sorvanvr::Device>& l__Device = l__Found->second;
    // Without a completion thread the command completes here instead.
    if (l__Device->CompletesPending() && Queue(l__Device, p__Srb))
        return SS_PENDING;
    Complete(*l__Device, p__Srb);
    return p__Srb->SRB_Status;
}
