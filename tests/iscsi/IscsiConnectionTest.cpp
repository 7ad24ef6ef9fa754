// The connection to the target going away: a logical unit removed during a
// read, tgtd stopped during a burn, a target that stops answering, a
// connection the target drops between commands. Each fails clearly and at
// once (or within the command's time limit), nothing hangs, nothing of the
// target is left running.

#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "IscsiFixture.h"
#include "passthrough/IscsiBackend.h"
#include "passthrough/Aspi.h"

namespace iscsitest {
namespace {

    // The iSCSI adapter with a hook that runs before each command reaches it.
    class HookedBackend : public CSorvan_ScsiBackend {
    public:
        explicit HookedBackend(std::shared_ptr<CSorvan_IscsiBackend> backend)
            : m_backend(std::move(backend))
        {
        }
        // The hook runs while the command is still unsent, so a test can change the target and
        // have this very command meet the change. The command then goes on to the adapter
        // unaltered, and the adapter's status is returned as it came.
        UCHAR Execute(SRB_ExecSCSICmd* srb) override
        {
            // Calling an empty std::function throws, so a test that sets no hook has its commands
            // passed straight through.
            if (before)
                before(srb->CDBByte);
            UCHAR status = m_backend->Execute(srb);
            last = *srb;
            return status;
        }
        const char* GetIdentifier() const override { return m_backend->GetIdentifier(); }

        std::function<void(const UCHAR* cdb)> before;
        SRB_ExecSCSICmd last {};

    private:
        std::shared_ptr<CSorvan_IscsiBackend> m_backend;
    };

    class IscsiConnection : public IscsiTest {
    protected:
        // Runs after a failed ASSERT too, so it undoes whatever a test left half done: the
        // shortened time limit and a frozen tgtd. This comes before the base class's clean-up,
        // because a stopped process acts on no ordinary termination signal until it is continued.
        void TearDown() override
        {
            SetIscsiTimeLimitForTesting(0);
            if (stopped > 0)
                kill(stopped, SIGCONT);
            IscsiTest::TearDown();
        }

        // Opens the adapter, wraps it in the hook and installs it as the one host adapter, so that
        // a transport opened at 0, 0, 0, 0 sends its commands through the hook. ASSERT cannot be
        // used in a function that returns a value, so a failed open is recorded with EXPECT and
        // gives null; the caller must stop on null itself.
        std::shared_ptr<HookedBackend> Attach(const std::string& url)
        {
            std::string error;
            auto backend = CSorvan_IscsiBackend::Open(url, &error);
            EXPECT_TRUE(backend) << error;
            if (!backend)
                return nullptr;
            auto hooked = std::make_shared<HookedBackend>(backend);
            SetHostAdaptersForTesting({ hooked });
            return hooked;
        }

        // Sends one command straight to the adapter.
        static UCHAR Send(CSorvan_ScsiBackend* backend, std::vector<UCHAR> cdb, Bytes* data, bool out, SRB_ExecSCSICmd* srb)
        {
            // The tests reuse one request block for several commands. Clearing it removes the
            // status and sense of the command before, and leaves target and LUN at 0, the only
            // address the adapter answers.
            memset(srb, 0, sizeof(*srb));
            srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
            srb->SRB_Flags = out ? SRB_DIR_OUT : SRB_DIR_IN;
            srb->SRB_BufLen = data ? ULONG(data->size()) : 0;
            srb->SRB_BufPointer = data ? data->data() : nullptr;
            srb->SRB_SenseLen = SENSE_LEN;
            srb->SRB_CDBLen = UCHAR(cdb.size());
            // The copy has no bound of its own: the CDB must fit in CDBByte. The tests here pass 6
            // or 10 bytes.
            memcpy(srb->CDBByte, cdb.data(), cdb.size());
            return backend->Execute(srb);
        }

        // Whether the target shows no session; with wait, once the ones going
        // away have gone (a minute at most, a guard only).
        bool NoSessions(int tid, bool wait)
        {
            // 3000 tries with a 20 ms sleep after each make 60 seconds of waiting, on top of the
            // time the queries themselves take.
            for (int tries = 0; tries < 3000; ++tries) {
                std::string sessions;
                // A query that fails does not count as "no session": the listing must have been
                // obtained and be without a session line. With wait false a failed query therefore
                // gives false, just as a live session does.
                if (target.Admin({ "--op", "show", "--mode", "conn", "--tid", std::to_string(tid) }, &sessions) == 0
                    && sessions.find("Session: ") == std::string::npos)
                    return true;
                if (!wait)
                    return false;
                usleep(20 * 1000);
            }
            return false;
        }

        // Signal 0 delivers nothing and only checks that the process exists. A child that has
        // ended but has not been reaped still exists for this check, so true also means that it
        // was reaped. The test for a positive pid matters because kill takes 0 and negative
        // numbers as process groups.
        bool Gone(pid_t pid) const { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

        // The pid of a tgtd frozen with SIGSTOP, or -1 when there is none; TearDown continues it
        // if the test did not get that far.
        pid_t stopped = -1;
    };

    TEST_F(IscsiConnection, UnitRemovedDuringAReadFailsTheReadAtOnce)
    {
        const std::string iso = Path("rom.iso");
        // The image has 256 blocks and the three reads reach only block 95, so the third can fail
        // only because the unit is gone, not for its address.
        WriteFile(iso, Pattern(2048 * 256, 4));
        auto hooked = Attach(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:rom", iso));
        ASSERT_TRUE(hooked);
        int reads = 0;
        // Only READ(10) is counted, so other commands the transport may send do not shift the
        // count. The unit is removed just before the third read goes out, and a retry would raise
        // the count to 4.
        hooked->before = [&](const UCHAR* cdb) {
            if (cdb[0] == 0x28 && ++reads == 3)
                target.RemoveLun(1, 1);
        };
        CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
        Bytes data(32 * 2048);
        ScsiFailureInfo failure {};
        ASSERT_EQ(Read10(&transport, 0, 32, data.data()), EN_SUCCESS);
        ASSERT_EQ(Read10(&transport, 32, 32, data.data()), EN_SUCCESS);
        EXPECT_EQ(Read10(&transport, 64, 32, data.data(), &failure), EN_SCSI_COMMAND_FAILED);
        EXPECT_EQ(failure.isPresent, 1);
        EXPECT_EQ(failure.cdb[0], 0x28);
        // In fixed-format sense data the low four bits of byte 2 are the sense key and byte 12 is
        // the additional sense code.
        EXPECT_EQ(failure.sense[2] & 0x0F, 0x5) << "ILLEGAL REQUEST";
        EXPECT_EQ(failure.sense[12], 0x25) << "LOGICAL UNIT NOT SUPPORTED";
        EXPECT_EQ(reads, 3) << "the failed read is not retried";
    }

    // The logical unit is the adapter's one device, at target 0 LUN 0: another
    // LUN or target of the request block is no device, and nothing is sent.
    TEST_F(IscsiConnection, OnlyLunZeroOfTargetZeroAnswers)
    {
        const std::string iso = Path("rom.iso");
        WriteFile(iso, Pattern(2048 * 16, 3));
        auto hooked = Attach(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:rom", iso));
        ASSERT_TRUE(hooked);
        struct Case {
            UCHAR target;
            UCHAR lun;
            UCHAR status;
        } cases[] = { { 0, 1, SS_ERR }, { 0, 7, SS_ERR }, { 1, 0, SS_ERR }, { 0, 0, SS_COMP } };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "target " << int(c.target) << " LUN " << int(c.lun));
            // The filler differs from anything the target is expected to send, so an unchanged
            // buffer shows that no answer was copied into it.
            Bytes inquiry(36, 0xEE);
            SRB_ExecSCSICmd srb {};
            srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
            srb.SRB_Flags = SRB_DIR_IN;
            srb.SRB_Target = c.target;
            srb.SRB_Lun = c.lun;
            srb.SRB_BufLen = ULONG(inquiry.size());
            srb.SRB_BufPointer = inquiry.data();
            srb.SRB_SenseLen = SENSE_LEN;
            srb.SRB_CDBLen = 6;
            // INQUIRY with an allocation length of 36, the standard data; the vendor name starts
            // at byte 8 of the answer.
            const UCHAR cdb[6] = { 0x12, 0, 0, 0, 36, 0 };
            memcpy(srb.CDBByte, cdb, 6);
            EXPECT_EQ(hooked->Execute(&srb), c.status);
            if (c.status == SS_COMP) {
                EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 11), "IET");
            } else {
                EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
                EXPECT_EQ(inquiry, Bytes(36, 0xEE)) << "nothing was asked of the target";
            }
        }
    }

    TEST_F(IscsiConnection, TgtdStoppedDuringABurnFailsTheBurnWithoutReconnecting)
    {
        const std::string blank = Path("blank.img");
        WriteFile(blank, {});
        auto hooked = Attach(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:blank", blank));
        ASSERT_TRUE(hooked);
        mkdir(Path("src").c_str(), 0700);
        // 4 MiB make 2048 blocks of file data, so that the burn is still under way at the fifth
        // WRITE(10), where the hook stops the target.
        WriteFile(Path("src/big.bin"), Pattern(4 << 20, 5));
        ASSERT_TRUE(Open()) << out.Text();

        void* tree = nullptr;
        char text[512] = {};
        int32_t os = 0;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Create(&tree, text, sizeof(text), &os, nullptr, 0, 0, 0, 1), EN_SUCCESS);
        void* parent = nullptr;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Add(tree, text, sizeof(text), &os, Path("src").c_str(), nullptr, 2, &parent), EN_SUCCESS);
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_BuildImage(tree, text, sizeof(text), &os, 0, 0, 0, "SORVAN", "", ""), EN_SUCCESS);

        // Taken before the hook stops tgtd, so that the check at the end looks for the process
        // that served the burn.
        const pid_t tgtd = target.Pid();
        int writes = 0, afterStop = 0;
        bool down = false;
        hooked->before = [&](const UCHAR* cdb) {
            if (down)
                ++afterStop;
            // The target is stopped before the fifth WRITE(10) is passed on, so that write is
            // itself the first command to meet the lost connection.
            if (cdb[0] == 0x2A && ++writes == 5) {
                target.Stop();
                down = true;
            }
        };
        const int32_t status = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 0, 0, 0, 0);
        // Released before the checks, since a failing ASSERT leaves the test at once.
        Sorvan_Destroy(&tree);
        EXPECT_EQ(status, EN_SCSI_COMMAND_FAILED) << out.Text();
        ASSERT_EQ(out.failure.isPresent, 1);
        EXPECT_EQ(out.failure.hostAdapterStatus, HASTAT_SEL_TO) << "connection lost";
        EXPECT_EQ(out.failure.cdb[0], 0x2A) << "the WRITE that lost the connection is reported, not the clean-up's flush";
        EXPECT_NE(out.Text().find("Then, flushing: SYNCHRONIZE CACHE"), std::string::npos) << out.Text();
        // However far the burn got, the backing file must end on a block boundary.
        EXPECT_EQ(ReadFile(blank).size() % 2048, 0u);
        EXPECT_TRUE(Gone(tgtd));
        const std::string socket = target.ControlSocketPath();
        EXPECT_NE(access(socket.c_str(), F_OK), 0) << socket << " is left behind";
        EXPECT_NE(access((socket + ".lock").c_str(), F_OK), 0) << socket << ".lock is left behind";
        // The adapter never logged in again behind the burn: the commands after
        // the loss all failed at once.
        SRB_ExecSCSICmd srb;
        Bytes none;
        // A WRITE of one block without a buffer: the command is expected to fail before its data
        // matters.
        EXPECT_EQ(Send(hooked.get(), { 0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, nullptr, true, &srb), SS_ERR);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
    }

    // The steps wait for states (the command's time-out, the target's session
    // list), never for a time: how long each takes under load does not matter.
    TEST_F(IscsiConnection, TargetThatStopsAnsweringFailsWithinTheTimeLimit)
    {
        const std::string iso = Path("rom.iso");
        WriteFile(iso, Pattern(2048 * 64, 6));
        auto hooked = Attach(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:rom", iso));
        ASSERT_TRUE(hooked);
        SetIscsiTimeLimitForTesting(1);
        // SIGSTOP freezes tgtd, but the kernel keeps its TCP connection open. The adapter sees
        // neither a close nor a reset, so only its own time limit can end the command.
        ASSERT_EQ(kill(target.Pid(), SIGSTOP), 0);
        // Set only once the stop has succeeded, so that TearDown continues tgtd if a later check
        // leaves the test.
        stopped = target.Pid();
        SRB_ExecSCSICmd srb;
        Bytes data(2048);
        EXPECT_EQ(Send(hooked.get(), { 0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, &data, false, &srb), SS_ERR);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_COMMAND_TIMEOUT);
        EXPECT_EQ(ReadSrbStatus(&srb), SS_ERR);
        kill(stopped, SIGCONT);
        stopped = -1;
        // The short limit was for the frozen target only; the commands below must not time out on
        // a slow machine.
        SetIscsiTimeLimitForTesting(0);
        // The target answers again once it has let the given-up session go.
        ASSERT_TRUE(NoSessions(1, true)) << "tgtd kept the abandoned session";
        // A write meets the connection given up: it fails at once and does not
        // log in again, although the target would now take a login.
        Bytes block(2048);
        EXPECT_EQ(Send(hooked.get(), { 0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, &block, true, &srb), SS_ERR);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
        EXPECT_TRUE(NoSessions(1, false)) << "the write logged in again";
        // A query logs in anew.
        EXPECT_EQ(Send(hooked.get(), { 0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, &data, false, &srb), SS_COMP);
        // The same arguments as for the file give the same bytes, so the first block read can be
        // compared without reading the file.
        const Bytes image = Pattern(2048 * 64, 6);
        EXPECT_EQ(data, Bytes(image.begin(), image.begin() + 2048));
    }

    TEST_F(IscsiConnection, DroppedConnectionIsReopenedForAQueryButNotForAWrite)
    {
        const std::string blank = Path("blank.img");
        WriteFile(blank, {});
        auto hooked = Attach(target.AddCdTarget(1, "iqn.2026-12.org.sorvan.test:blank", blank));
        ASSERT_TRUE(hooked);
        // Ends the session from the target's side, without telling the adapter, which finds out
        // only with its next command. A failed ASSERT in here leaves the lambda, not the test.
        auto dropSessions = [&] {
            std::string sessions;
            ASSERT_EQ(target.Admin({ "--op", "show", "--mode", "conn", "--tid", "1" }, &sessions), 0);
            size_t at = sessions.find("Session: ");
            ASSERT_NE(at, std::string::npos) << sessions;
            // "Session: " has 9 characters, so the number starts at at + 9. With at = 40 and a
            // session 12, the digits stand at 49 and 50, the first other character is at 51, and
            // 51 - 40 - 9 gives the length 2.
            std::string sid = sessions.substr(at + 9, sessions.find_first_not_of("0123456789", at + 9) - at - 9);
            ASSERT_EQ(target.Admin({ "--op", "delete", "--mode", "conn", "--tid", "1", "--sid", sid, "--cid", "0" }), 0);
        };
        SRB_ExecSCSICmd srb;
        Bytes inquiry(36);
        dropSessions();
        // An INQUIRY changes nothing on the disc, so it can be sent over a new login and succeed
        // as if nothing had happened.
        EXPECT_EQ(Send(hooked.get(), { 0x12, 0, 0, 0, 36, 0 }, &inquiry, false, &srb), SS_COMP);
        EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 11), "IET");

        // The INQUIRY has logged in anew, so there is a session to drop again; its number is
        // looked up afresh.
        dropSessions();
        Bytes block(2048, 0x5A);
        EXPECT_EQ(Send(hooked.get(), { 0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, &block, true, &srb), SS_ERR);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
        EXPECT_EQ(ReadFile(blank).size(), 0u) << "nothing was written";
    }

} // namespace
} // namespace iscsitest
