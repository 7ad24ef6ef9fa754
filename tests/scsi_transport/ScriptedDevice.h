/*
 * Stands in for a drive behind the transport and lets a test choose each outcome. Execute first
 * stores a copy of the command, then sends INQUIRY down a path of its own, and hands the other
 * commands to the script with a number that starts at 0. INQUIRY therefore shows up in Sent() but
 * not in CommandCount(). One mutex covers the log, the counter and the script call.
 */
#pragma once
// A drive for tests: answers every command from a script (a function of the
// command's number), answers INQUIRY with a configurable peripheral type,
// and records what it was sent.

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "SenseAnswers.h"
#include "sorvanvr/Device.h"

namespace sorvantest {

inline sorvanvr::Answer Good() { return {}; }

inline sorvanvr::Answer Busy()
{
    sorvanvr::Answer a;
    a.status = 0x08;
    return a;
}

// The vectors own copies, so an entry stays valid after the caller's CDB and data buffers are
// gone.
struct SentCommand {
    std::vector<uint8_t> cdb;
    sorvanvr::Direction direction;
    uint32_t dataLength;
    std::vector<uint8_t> dataOut;
};

class ScriptedDevice : public sorvanvr::Device {
public:
    explicit ScriptedDevice(uint8_t deviceType = 5, bool pending = false)
        : m_deviceType(deviceType)
        , m_pending(pending)
    {
    }

    sorvanvr::Answer Execute(
        const uint8_t* cdb, uint8_t cdbLength, sorvanvr::Direction direction, uint8_t* data, uint32_t dataLength) override
    {
        // Held until the answer is returned, script included. The mutex is not recursive, so a
        // script must not call CommandCount(), Sent(), ClearSent() or SetScript().
        std::lock_guard<std::mutex> lock(m_mutex);
        SentCommand sent { std::vector<uint8_t>(cdb, cdb + cdbLength), direction, dataLength, {} };
        if (direction == sorvanvr::Direction::Out && data)
            sent.dataOut.assign(data, data + dataLength);
        m_sent.push_back(sent);
        if (cdb[0] == 0x12 && m_inquiryAnswer == nullptr) {
            if (data && dataLength) {
                memset(data, 0, dataLength);
                data[0] = m_deviceType;
                const char id[] = "SORVTEST"
                                  "SCRIPTED DRIVE  "
                                  "1.00";
                // The identification is 8 + 16 + 4 = 28 characters and fills bytes 8 to 35, so it
                // needs a buffer of 36; the terminating zero is not copied.
                if (dataLength >= 36)
                    memcpy(data + 8, id, 28);
            }
            sorvanvr::Answer a;
            // A 96-byte request reports 36 bytes transferred, a 5-byte request reports 5.
            a.transferred = dataLength < 36 ? dataLength : 36;
            return a;
        }
        if (cdb[0] == 0x12)
            return m_inquiryAnswer();
        // The script gets the count before the increment, so the first command is number 0.
        uint32_t n = m_commands++;
        if (direction == sorvanvr::Direction::In && data && m_fillIn)
            memset(data, m_fillIn, dataLength);
        return m_script ? m_script(n) : Good();
    }
    bool CompletesPending() const override { return m_pending; }

    void SetScript(std::function<sorvanvr::Answer(uint32_t)> script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = std::move(script);
        // Restarting the numbers lets each new script count from 0, whatever ran before.
        m_commands = 0;
    }
    void SetInquiryAnswer(std::function<sorvanvr::Answer()> answer) { m_inquiryAnswer = std::move(answer); }
    void SetFillIn(uint8_t value) { m_fillIn = value; }
    void SetPending(bool pending) { m_pending = pending; }

    uint32_t CommandCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    std::vector<SentCommand> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    void ClearSent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
    }

private:
    std::mutex m_mutex;
    uint8_t m_deviceType;
    bool m_pending;
    // Zero means that the caller's buffer is left untouched on reads, so a fill with zeros cannot
    // be requested.
    uint8_t m_fillIn = 0;
    uint32_t m_commands = 0;
    std::function<sorvanvr::Answer(uint32_t)> m_script;
    std::function<sorvanvr::Answer()> m_inquiryAnswer;
    std::vector<SentCommand> m_sent;
};

} // namespace sorvantest
