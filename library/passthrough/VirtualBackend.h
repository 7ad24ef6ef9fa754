#pragma once
// A host adapter with virtual recorders on it (normally one, at target 0).
// A drive that wants the asynchronous path (Device::CompletesPending) has
// its commands run by the adapter's completion thread: SendASPI32Command
// answers SS_PENDING and that thread completes the request block and sets
// its event. The thread starts with the first such command and ends with
// the adapter, after the commands queued for it.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "passthrough/ScsiBackend.h"

namespace sorvanvr {
class Device;
}

class CSorvan_VirtualBackend : public CSorvan_ScsiBackend {
public:
    explicit CSorvan_VirtualBackend(std::shared_ptr<sorvanvr::Device> p__Device);
    explicit CSorvan_VirtualBackend(std::map<UCHAR, std::shared_ptr<sorvanvr::Device>> p__DevicesByTarget);
    ~CSorvan_VirtualBackend() override;
    CSorvan_VirtualBackend(const CSorvan_VirtualBackend&) = delete;
    CSorvan_VirtualBackend& operator=(const CSorvan_VirtualBackend&) = delete;

    UCHAR Execute(SRB_ExecSCSICmd* p__Srb) override;
    const char* GetIdentifier() const override { return "SORVAN VIRTUAL"; }

private:
    struct PendingCommand {
        std::shared_ptr<sorvanvr::Device> m__Device;
        SRB_ExecSCSICmd* m__Srb;
    };
    // False when the completion thread cannot be started.
    bool Queue(const std::shared_ptr<sorvanvr::Device>& p__Device, SRB_ExecSCSICmd* p__Srb);
    void CompleteQueued();

    std::map<UCHAR, std::shared_ptr<sorvanvr::Device>> m__DevicesByTarget;
    std::mutex m__Mutex;
    std::condition_variable m__Queued;
    std::deque<PendingCommand> m__Queue;
    bool m__Stopping = false;
    std::thread m__Thread;
};
