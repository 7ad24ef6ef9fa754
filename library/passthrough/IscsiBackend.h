#pragma once
// A host adapter over one iSCSI logical unit, driven by libiscsi. The URL is
// libiscsi's (passthrough/IscsiUrl.h); CHAP comes from it or from libiscsi's
// environment variables. The outcome of a command maps to ASPI terms as the
// SG_IO backend's does:
//
//   GOOD                            SS_COMP
//   other SCSI status               SRB_TargStat (bit 0 dropped), sense
//                                   bytes of a CHECK CONDITION into SenseArea
//   command over its time limit     SRB_HaStat command time-out
//   connection lost or refused      SRB_HaStat selection time-out
//   protocol error                  SRB_HaStat phase error
//
// Every command has a time limit of its own (CommandTimeLimitSeconds), which
// becomes libiscsi's time-out for it; the wait for its answer ends then at
// the latest. The expected data transfer length is what the CDB implies,
// capped by the buffer (passthrough/ExpectedDataLength.h). Data-in answers
// shorter than the buffer leave the rest of it zeroed; data-out sends that
// expected length from the buffer's start.
//
// Connection loss: a query or read may reconnect once (a fresh login) and
// is then sent again; a command that changes the drive or the medium never
// reconnects and is never sent twice: it fails at once, and so does every
// such command until a query has connected again. libiscsi's own automatic
// reconnect is off. After a time-out the connection is dropped (its state is
// unknown).
//
// The logical unit is the adapter's only device, at target 0 LUN 0; other
// addresses answer SS_ERR with a selection time-out. libiscsi contexts are
// single-threaded: commands are serialised, each completes before Execute
// returns.

#include <memory>
#include <mutex>
#include <string>

#include "passthrough/ScsiBackend.h"

struct iscsi_context;

class CSorvan_IscsiBackend : public CSorvan_ScsiBackend {
public:
    // Connects and logs in; null with *p__Error set (password hidden) when
    // that fails.
    static std::shared_ptr<CSorvan_IscsiBackend> Open(const std::string& p__Url, std::string* p__Error);

    ~CSorvan_IscsiBackend() override;
    CSorvan_IscsiBackend(const CSorvan_IscsiBackend&) = delete;
    CSorvan_IscsiBackend& operator=(const CSorvan_IscsiBackend&) = delete;

    UCHAR Execute(SRB_ExecSCSICmd* p__Srb) override;
    const char* GetIdentifier() const override { return "ISCSI"; }

    // The URL with its passwords hidden.
    const std::string& GetShownUrl() const { return m__ShownUrl; }

    // How long a command may take, by operation code: an hour for blanking,
    // formatting, closing and flushing, two minutes for the other commands
    // that move data or the medium, one minute for the rest.
    static unsigned int CommandTimeLimitSeconds(UCHAR p__UCHAR__OperationCode);
    // Whether a lost connection may be re-established for the command: true
    // for queries and reads, which change nothing on the drive.
    static bool MayReconnectFor(UCHAR p__UCHAR__OperationCode);
    // How long connecting and logging in may take.
    static constexpr unsigned int ConnectTimeLimitSeconds = 30;

private:
    explicit CSorvan_IscsiBackend(const std::string& p__Url);

    enum class Outcome { Done, Lost, TimedOut, ProtocolError };

    bool Connect(std::string* p__Error);
    void Drop();
    Outcome Send(SRB_ExecSCSICmd* p__Srb, unsigned int p__TimeLimitSeconds);
    enum class Wait { Finished, TimedOut, Broken };
    // Services the context until *p__Finished, the deadline (the limit and a
    // little slack) or a broken connection.
    Wait WaitFor(const bool* p__Finished, unsigned int p__TimeLimitSeconds);

    std::mutex m__Mutex;
    std::string m__Url;
    std::string m__ShownUrl;
    iscsi_context* m__Context = nullptr;
    int m__Lun = 0;
};

// Test hook: every time limit (commands and connecting) becomes this many
// seconds; 0 restores the normal limits.
void SetIscsiTimeLimitForTesting(unsigned int p__Seconds);
