/*
 * Carries SCSI commands to one iSCSI logical unit and waits for each answer, on top of libiscsi's
 * asynchronous calls. Open checks the URL and logs in; Execute then sends one command at a time
 * through Send, which translates between the SRB and a libiscsi task. Connect and Send both queue
 * a request and let WaitFor drive the socket until the callback reports completion. m__Context is
 * the shared state: null means no session, and a failure that ends the session resets it through
 * Drop. Execute logs in again only for commands that may be repeated. Connect, Send and Drop
 * expect m__Mutex to be held while the backend is in use.
 */
#include "passthrough/IscsiBackend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>

extern "C" {
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
}

#include "passthrough/ExpectedDataLength.h"
#include "passthrough/IscsiUrl.h"

namespace {

constexpr const char* InitiatorName = "iqn.2026-12.org.sorvan:initiator";

// 0 means no override. It is atomic because Execute reads it before taking m__Mutex, and a test
// may set it from another thread.
std::atomic<unsigned int> g__TestTimeLimit { 0 };

// Seconds the wait for an answer may outlast libiscsi's own time-out, which
// it checks about once a second.
constexpr unsigned int TimeLimitSlackSeconds = 2;

// A test value replaces the normal limit in either direction, for login and commands alike.
unsigned int Limit(unsigned int p__Seconds)
{
    unsigned int l__Test = g__TestTimeLimit.load();
    return l__Test ? l__Test : p__Seconds;
}

// Lives on the stack of Connect or Send. A request still queued when they return would write
// through a dangling pointer, so each exit either has the callback behind it or destroys the
// context first.
struct Completion {
    bool m__Finished = false;
    int m__Status = SCSI_STATUS_ERROR;
};

// Runs inside iscsi_service or iscsi_destroy_context, on the thread that called them, so the flag
// needs no locking. The command data argument is ignored: Send reads the results from the task it
// owns.
void Complete(iscsi_context*, int p__Status, void*, void* p__Private)
{
    Completion* l__Completion = static_cast<Completion*>(p__Private);
    l__Completion->m__Status = p__Status;
    l__Completion->m__Finished = true;
}

// Target status and sense data must already be in the SRB, since this writes the SRB status last.
void Finish(SRB_ExecSCSICmd* p__Srb, UCHAR p__UCHAR__HaStat, UCHAR p__UCHAR__Status)
{
    p__Srb->SRB_HaStat = p__UCHAR__HaStat;
    WriteSrbStatus(p__Srb, p__UCHAR__Status);
}

} // namespace

void SetIscsiTimeLimitForTesting(unsigned int p__Seconds) { g__TestTimeLimit = p__Seconds; }

// The same figure is given to libiscsi as its time-out and to WaitFor, which adds the slack: BLANK
// gets 3600 s from libiscsi and 3602 s here. A long operation left to the default would be cut off
// after 60 s and lose the session.
unsigned int CSorvan_IscsiBackend::CommandTimeLimitSeconds(UCHAR p__UCHAR__OperationCode)
{
    switch (p__UCHAR__OperationCode) {
    case 0x04: // FORMAT UNIT
    case 0xA1: // BLANK
    case 0x5B: // CLOSE TRACK/SESSION
    case 0x35: // SYNCHRONIZE CACHE
    case 0x54: // SEND OPC INFORMATION
        return 60u * 60u;
    case 0x1B: // START STOP UNIT
    case 0x28: // READ(10)
    case 0xA8: // READ(12)
    case 0xBE: // READ CD
    case 0xB9: // READ CD MSF
    case 0x2A: // WRITE(10)
    case 0xAA: // WRITE(12)
    case 0x2E: // WRITE AND VERIFY(10)
    case 0x53: // RESERVE TRACK
    case 0x5D: // SEND CUE SHEET
        return 2u * 60u;
    default:
        return 60u;
    }
}

// When a connection breaks, the target may already have carried out the command, so only commands
// that can run twice without harm belong here. Anything unlisted, such as WRITE(10) or an unknown
// code, fails instead of being sent again.
bool CSorvan_IscsiBackend::MayReconnectFor(UCHAR p__UCHAR__OperationCode)
{
    switch (p__UCHAR__OperationCode) {
    case 0x00: // TEST UNIT READY
    case 0x03: // REQUEST SENSE
    case 0x12: // INQUIRY
    case 0x1A: // MODE SENSE(6)
    case 0x23: // READ FORMAT CAPACITIES
    case 0x25: // READ CAPACITY
    case 0x28: // READ(10)
    case 0x3C: // READ BUFFER
    case 0x42: // READ SUB-CHANNEL
    case 0x43: // READ TOC/PMA/ATIP
    case 0x44: // READ HEADER
    case 0x46: // GET CONFIGURATION
    case 0x4A: // GET EVENT STATUS NOTIFICATION
    case 0x51: // READ DISC INFORMATION
    case 0x52: // READ TRACK INFORMATION
    case 0x5A: // MODE SENSE(10)
    case 0x5C: // READ BUFFER CAPACITY
    case 0xA8: // READ(12)
    case 0xAC: // GET PERFORMANCE
    case 0xAD: // READ DVD STRUCTURE
    case 0xB9: // READ CD MSF
    case 0xBE: // READ CD
        return true;
    default:
        return false;
    }
}

// Only stores the URL, complete for later logins and with passwords hidden for display. Open makes
// the connection.
CSorvan_IscsiBackend::CSorvan_IscsiBackend(const std::string& p__Url)
    : m__Url(p__Url)
    , m__ShownUrl(HideIscsiPasswords(p__Url))
{
}

CSorvan_IscsiBackend::~CSorvan_IscsiBackend() { Drop(); }

std::shared_ptr<CSorvan_IscsiBackend> CSorvan_IscsiBackend::Open(const std::string& p__Url, std::string* p__Error)
{
    std::string l__Problem = CheckIscsiUrl(p__Url);
    if (!l__Problem.empty()) {
        *p__Error = l__Problem;
        return nullptr;
    }
    std::shared_ptr<CSorvan_IscsiBackend> l__Backend(new CSorvan_IscsiBackend(p__Url));
    // Declared after l__Backend on purpose: on a failed login the lock is released before the
    // backend, and the mutex in it, is destroyed.
    std::lock_guard<std::mutex> l__Lock(l__Backend->m__Mutex);
    if (!l__Backend->Connect(p__Error))
        return nullptr;
    return l__Backend;
}

// Logs in from scratch and sets m__Context only on full success; after a failure it is null.
// p__Error may be null, as it is when Execute reconnects.
bool CSorvan_IscsiBackend::Connect(std::string* p__Error)
{
    Drop();
    iscsi_context* l__Context = iscsi_create_context(InitiatorName);
    if (!l__Context) {
        if (p__Error)
            *p__Error = "cannot create an iSCSI context";
        return false;
    }
    // The error text belongs to the context, so it is read before the context is destroyed. It may
    // quote the URL, hence the scrubbing.
    auto l__Fail = [&](const std::string& p__What) {
        if (p__Error)
            *p__Error = ScrubIscsiPasswords(p__What + ": " + iscsi_get_error(l__Context), m__Url);
        iscsi_destroy_context(l__Context);
        return false;
    };
    iscsi_url* l__Url = iscsi_parse_full_url(l__Context, m__Url.c_str());
    if (!l__Url)
        return l__Fail("not an iSCSI URL");
    // Copied out because the URL record is destroyed before the connection is started.
    std::string l__Portal = l__Url->portal;
    int l__Lun = l__Url->lun;
    bool l__Set = iscsi_set_targetname(l__Context, l__Url->target) == 0 && iscsi_set_session_type(l__Context, ISCSI_SESSION_NORMAL) == 0;
    // An empty user name means no login credentials are set. The target's own credentials, for
    // mutual authentication, are handled the same way below.
    if (l__Set && l__Url->user[0])
        l__Set = iscsi_set_initiator_username_pwd(l__Context, l__Url->user, l__Url->passwd) == 0;
    if (l__Set && l__Url->target_user[0])
        l__Set = iscsi_set_target_username_pwd(l__Context, l__Url->target_user, l__Url->target_passwd) == 0;
    // The copies of the passwords in the URL record go with it.
    memset(l__Url->passwd, 0, sizeof(l__Url->passwd));
    memset(l__Url->target_passwd, 0, sizeof(l__Url->target_passwd));
    iscsi_destroy_url(l__Url);
    if (!l__Set)
        return l__Fail("cannot set up the iSCSI session");
    // A lost connection is this backend's to handle: libiscsi would log in
    // again behind a write and resend it.
    iscsi_set_noautoreconnect(l__Context, 1);
    iscsi_set_reconnect_max_retries(l__Context, 0);
    // Set before connecting so that it covers the login too.
    iscsi_set_timeout(l__Context, static_cast<int>(Limit(ConnectTimeLimitSeconds)));

    Completion l__Completion;
    if (iscsi_full_connect_async(l__Context, l__Portal.c_str(), l__Lun, Complete, &l__Completion) != 0)
        return l__Fail("cannot connect to " + l__Portal);
    // WaitFor works on m__Context, so the new context is lent to it for the wait. It is taken back
    // right after, so that the failure paths, which destroy l__Context themselves, leave no
    // dangling member for Drop to destroy again.
    m__Context = l__Context;
    m__Lun = l__Lun;
    Wait l__Wait = WaitFor(&l__Completion.m__Finished, Limit(ConnectTimeLimitSeconds));
    m__Context = nullptr;
    if (l__Wait == Wait::Broken)
        return l__Fail("cannot log in to " + l__Portal);
    if (l__Wait == Wait::TimedOut) {
        if (p__Error)
            *p__Error = "no answer from " + l__Portal + " within " + std::to_string(Limit(ConnectTimeLimitSeconds)) + " s";
        iscsi_destroy_context(l__Context);
        return false;
    }
    // Finished only means that an answer came; a refused login arrives here with another status.
    if (l__Completion.m__Status != SCSI_STATUS_GOOD)
        return l__Fail("cannot log in to " + l__Portal);
    m__Context = l__Context;
    return true;
}

// Harmless without a session, so callers need not check. The Completion of a pending command must
// still exist when this runs.
void CSorvan_IscsiBackend::Drop()
{
    if (!m__Context)
        return;
    // Cancels whatever is still queued: its callbacks run now.
    iscsi_destroy_context(m__Context);
    m__Context = nullptr;
}

// Runs the event loop on the calling thread until *p__Finished is set by a callback. The flag is
// tested before the deadline, so an answer handled in the last round still counts as Finished. It
// does not drop the session itself; the caller does.
CSorvan_IscsiBackend::Wait CSorvan_IscsiBackend::WaitFor(const bool* p__Finished, unsigned int p__TimeLimitSeconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point l__Deadline = Clock::now() + std::chrono::seconds(p__TimeLimitSeconds + TimeLimitSlackSeconds);
    while (!*p__Finished) {
        Clock::time_point l__Now = Clock::now();
        if (l__Now >= l__Deadline)
            return Wait::TimedOut;
        // Recomputed in each round, so interrupted or early polls do not extend the total wait.
        long long l__Left = std::chrono::duration_cast<std::chrono::milliseconds>(l__Deadline - l__Now).count();
        pollfd l__Poll;
        l__Poll.fd = iscsi_get_fd(m__Context);
        l__Poll.events = static_cast<short>(iscsi_which_events(m__Context));
        l__Poll.revents = 0;
        if (l__Poll.fd < 0)
            return Wait::Broken;
        // Waits at most a second at a time, so iscsi_service gets to check libiscsi's own
        // time-outs. With 62 s left it polls for 1000 ms, with 300 ms left for 300.
        int l__Ready = poll(&l__Poll, 1, static_cast<int>(std::min<long long>(l__Left, 1000)));
        if (l__Ready < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Broken;
        }
        // Time-outs are checked on every call, also without events.
        if (iscsi_service(m__Context, l__Ready > 0 ? l__Poll.revents : 0) < 0)
            return Wait::Broken;
    }
    return Wait::Finished;
}

// Performs one exchange on the open session; m__Context must not be null. After Done the session
// stays open. TimedOut and Lost leave it dropped, so the next attempt must connect first.
CSorvan_IscsiBackend::Outcome CSorvan_IscsiBackend::Send(SRB_ExecSCSICmd* p__Srb, unsigned int p__TimeLimitSeconds)
{
    // The expected data transfer length is what the CDB asks for: a target
    // takes it as the size of the transfer.
    const ULONG l__ULONG__Expected
        = p__Srb->SRB_BufPointer ? ExpectedDataLength(p__Srb->CDBByte, p__Srb->SRB_CDBLen, p__Srb->SRB_BufLen) : 0;
    // The direction flag counts only if bytes are to move, and data without SRB_DIR_OUT is taken
    // as a read. A one-block READ(10) with a 61440-byte buffer becomes a 2048-byte read; TEST UNIT
    // READY becomes a command without data.
    bool l__Out = l__ULONG__Expected && (p__Srb->SRB_Flags & SRB_DIR_OUT);
    bool l__In = l__ULONG__Expected && !l__Out;
    int l__Direction = l__Out ? SCSI_XFER_WRITE : l__In ? SCSI_XFER_READ : SCSI_XFER_NONE;
    int l__Length = l__Out || l__In ? static_cast<int>(l__ULONG__Expected) : 0;
    scsi_task* l__Task = scsi_create_task(p__Srb->SRB_CDBLen, p__Srb->CDBByte, l__Direction, l__Length);
    if (!l__Task)
        return Outcome::ProtocolError;
    iscsi_data l__Data;
    l__Data.size = static_cast<size_t>(l__Length);
    l__Data.data = p__Srb->SRB_BufPointer;

    iscsi_set_timeout(m__Context, static_cast<int>(p__TimeLimitSeconds));
    Completion l__Completion;
    // The caller's buffer is passed only for writes. Data read is gathered in the task and copied
    // out below, so an abandoned read cannot write into the caller's memory later.
    if (iscsi_scsi_command_async(m__Context, m__Lun, l__Task, Complete, l__Out ? &l__Data : nullptr, &l__Completion) != 0) {
        scsi_free_scsi_task(l__Task);
        Drop();
        return Outcome::Lost;
    }
    Wait l__Wait = WaitFor(&l__Completion.m__Finished, p__TimeLimitSeconds);
    if (l__Wait != Wait::Finished) {
        // The task is cancelled with the connection before it is freed.
        Drop();
        scsi_free_scsi_task(l__Task);
        return l__Wait == Wait::TimedOut ? Outcome::TimedOut : Outcome::Lost;
    }

    Outcome l__Outcome = Outcome::Done;
    // Besides the target's status byte, libiscsi reports its own failures through this value. They
    // are sorted out first, so that they are not handed on as a target status.
    switch (l__Completion.m__Status) {
    case SCSI_STATUS_TIMEOUT:
        l__Outcome = Outcome::TimedOut;
        break;
    case SCSI_STATUS_CANCELLED:
        l__Outcome = Outcome::Lost;
        break;
    case SCSI_STATUS_ERROR:
        // An error on a connection that still has a descriptor is a fault in the exchange, which
        // Execute does not retry; without a descriptor the connection is gone.
        l__Outcome = m__Context && iscsi_get_fd(m__Context) >= 0 ? Outcome::ProtocolError : Outcome::Lost;
        break;
    default:
        break;
    }
    // The callback has already run here, so the task can be freed before the connection is
    // dropped, unlike after a failed wait.
    if (l__Outcome != Outcome::Done) {
        scsi_free_scsi_task(l__Task);
        Drop();
        return l__Outcome;
    }

    int l__Status = l__Completion.m__Status;
    p__Srb->SRB_TargStat = static_cast<UCHAR>(l__Status & 0xFE);
    if (l__Status == SCSI_STATUS_CHECK_CONDITION) {
        // The sense data follows its two-byte length.
        if (l__Task->datain.data && l__Task->datain.size > 2) {
            // Limited by what arrived, what the caller asked for and the size of the array. With
            // 20 bytes received, 18 are sense data; a SRB_SenseLen of 14 cuts that to 14. Execute
            // has cleared the area, so the rest reads as zero.
            size_t l__Sense = std::min<size_t>(
                { static_cast<size_t>(l__Task->datain.size - 2), static_cast<size_t>(p__Srb->SRB_SenseLen), sizeof(p__Srb->SenseArea) });
            memcpy(p__Srb->SenseArea, l__Task->datain.data + 2, l__Sense);
        }
    } else if (p__Srb->SRB_BufLen && p__Srb->SRB_BufPointer && !(p__Srb->SRB_Flags & SRB_DIR_OUT)) {
        // The part of the buffer the target did not fill is zeroed, so stale bytes do not pass for
        // data: 36 bytes received into a 96-byte buffer leave 60 zeros. After a CHECK CONDITION
        // the buffer is left as it was.
        size_t l__Got = 0;
        if (l__Task->datain.data && l__Task->datain.size > 0) {
            l__Got = std::min<size_t>(static_cast<size_t>(l__Task->datain.size), p__Srb->SRB_BufLen);
            memcpy(p__Srb->SRB_BufPointer, l__Task->datain.data, l__Got);
        }
        memset(p__Srb->SRB_BufPointer + l__Got, 0, p__Srb->SRB_BufLen - l__Got);
    }
    scsi_free_scsi_task(l__Task);
    return Outcome::Done;
}

// Blocks until the command has ended; the returned status is the one written to the SRB. It makes
// at most one login, and sends the command at most twice.
UCHAR CSorvan_IscsiBackend::Execute(SRB_ExecSCSICmd* p__Srb)
{
    p__Srb->SRB_HaStat = HASTAT_OK;
    p__Srb->SRB_TargStat = 0;
    memset(p__Srb->SenseArea, 0, sizeof(p__Srb->SenseArea));
    if (p__Srb->SRB_Target != 0 || p__Srb->SRB_Lun != 0) {
        // The logical unit is the one device of this adapter, at target 0.
        Finish(p__Srb, HASTAT_SEL_TO, SS_ERR);
        return SS_ERR;
    }
    const UCHAR l__UCHAR__Code = p__Srb->CDBByte[0];
    const bool l__BOOLEAN__MayReconnect = MayReconnectFor(l__UCHAR__Code);
    const unsigned int l__Limit = Limit(CommandTimeLimitSeconds(l__UCHAR__Code));

    // Held for the whole exchange, including a login: the context serves one command at a time,
    // and other callers queue here for as long as that takes.
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    bool l__BOOLEAN__Reconnected = false;
    for (;;) {
        if (!m__Context) {
            // A write that finds no session fails at once without a login. The session comes back
            // with the next command that may be repeated.
            if (!l__BOOLEAN__MayReconnect || l__BOOLEAN__Reconnected || !Connect(nullptr)) {
                Finish(p__Srb, HASTAT_SEL_TO, SS_ERR);
                return SS_ERR;
            }
            l__BOOLEAN__Reconnected = true;
        }
        switch (Send(p__Srb, l__Limit)) {
        case Outcome::Done: {
            // A target status such as CHECK CONDITION is an error of the command, not of the
            // transport, so the host status stays HASTAT_OK and the caller looks at the target
            // status and sense data.
            UCHAR l__UCHAR__Status = p__Srb->SRB_TargStat == 0 ? SS_COMP : SS_ERR;
            Finish(p__Srb, HASTAT_OK, l__UCHAR__Status);
            return l__UCHAR__Status;
        }
        // Not repeated even for reads, which would double the wait.
        case Outcome::TimedOut:
            Finish(p__Srb, HASTAT_COMMAND_TIMEOUT, SS_ERR);
            return SS_ERR;
        case Outcome::ProtocolError:
            Finish(p__Srb, HASTAT_PHASE_ERR, SS_ERR);
            return SS_ERR;
        case Outcome::Lost:
            // Send has dropped the session, so another round starts with a login. A READ(10) lost
            // once is sent again; lost a second time, or lost right after a login made in this
            // call, it ends here.
            if (!l__BOOLEAN__MayReconnect || l__BOOLEAN__Reconnected) {
                Finish(p__Srb, HASTAT_SEL_TO, SS_ERR);
                return SS_ERR;
            }
            break; // once more, on a new connection
        }
    }
}
