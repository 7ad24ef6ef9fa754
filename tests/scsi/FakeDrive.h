#pragma once
// A scripted CD/DVD drive for the command-layer and drive tests: it answers
// INQUIRY, MODE SENSE/SELECT of the pages it holds and GET CONFIGURATION
// with a current profile, lets a test replace the answer of any operation
// code, and records every command it was sent (CDB, direction, length and
// the data sent to it).
//
// FakeDriveFixture plugs it into the pass-through layer as host adapter 0,
// target 0, and installs a clock whose sleeps do not wait.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SenseAnswers.h"
#include "platform/Clock.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvanvr/Device.h"

namespace fakedrive {

using Bytes = std::vector<uint8_t>;

inline sorvanvr::Answer Good(uint32_t transferred = 0)
{
    sorvanvr::Answer a;
    a.transferred = transferred;
    return a;
}

using sorvantest::CheckCondition;
namespace sense = sorvantest::sense;

// ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
inline sorvanvr::Answer Refused() { return CheckCondition(sense::kInvalidCommandOperationCode); }

// Copies an answer into the buffer, as much as fits.
inline sorvanvr::Answer Reply(const Bytes& answer, uint8_t* data, uint32_t length)
{
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(answer.size()));
    if (data && n)
        memcpy(data, answer.data(), n);
    return Good(n);
}

struct Command {
    Bytes cdb;
    sorvanvr::Direction direction;
    uint32_t length;
    Bytes dataOut;

    uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
};

class FakeDrive : public sorvanvr::Device {
public:
    using Handler = std::function<sorvanvr::Answer(const Command& command, uint8_t* data, uint32_t length)>;

    std::string vendor = "FAKEVEND";
    std::string product = "Fake Recorder   ";
    std::string revision = "1.00";
    uint8_t deviceType = 5;
    uint16_t profile = 0x0009; // CD-R; 0 answers "no current profile"
    // Pages MODE SENSE answers with (page bytes from the page code on);
    // absent pages are refused with 5/24/00.
    std::map<uint8_t, Bytes> pages;
    // Pages MODE SENSE answers for page control 2 (default values).
    std::map<uint8_t, Bytes> defaultPages;
    // MODE SELECT stores the page it is sent.
    bool storesSelectedPages = true;

    FakeDrive()
    {
        Bytes capabilities(0x1C + 2, 0);
        capabilities[0] = 0x2A;
        capabilities[1] = 0x1C;
        capabilities[2] = 0x3B; // CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM read
        capabilities[3] = 0x37; // CD-R, CD-RW, test write, DVD-R, DVD-RAM write
        capabilities[4] = 0x80; // BUF
        capabilities[8] = 0x1B; // maximum read 7056 kB/s
        capabilities[9] = 0x90;
        capabilities[12] = 0x08; // 2048 KB buffer
        capabilities[13] = 0x00;
        capabilities[14] = 0x06; // current read 1764
        capabilities[15] = 0xE4;
        capabilities[18] = 0x1B; // maximum write 7056
        capabilities[19] = 0x90;
        capabilities[20] = 0x0B; // current write 2822
        capabilities[21] = 0x06;
        pages[0x2A] = capabilities;

        Bytes writeParameters(0x32 + 2, 0);
        writeParameters[0] = 0x05;
        writeParameters[1] = 0x32;
        writeParameters[2] = 0x01;
        writeParameters[3] = 0x04;
        writeParameters[4] = 0x08;
        writeParameters[9] = 0x80; // something a rewrite must keep
        writeParameters[20] = 0x5A;
        pages[0x05] = writeParameters;
        Bytes defaults = writeParameters;
        defaults[0] = 0x85; // PS set, as drives report it
        defaults[9] = 0x00;
        defaultPages[0x05] = defaults;
    }

    void On(uint8_t opcode, Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[opcode] = std::move(handler);
    }
    void Refuse(uint8_t opcode)
    {
        On(opcode, [](const Command&, uint8_t*, uint32_t) { return Refused(); });
    }
    void Answer(uint8_t opcode, Bytes answer)
    {
        On(opcode, [answer](const Command&, uint8_t* data, uint32_t length) { return Reply(answer, data, length); });
    }

    std::vector<Command> Log()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    std::vector<Command> Log(uint8_t opcode)
    {
        std::vector<Command> selected;
        for (const Command& c : Log())
            if (c.opcode() == opcode)
                selected.push_back(c);
        return selected;
    }
    std::vector<uint8_t> Opcodes()
    {
        std::vector<uint8_t> codes;
        for (const Command& c : Log())
            codes.push_back(c.opcode());
        return codes;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.clear();
    }

    sorvanvr::Answer Execute(
        const uint8_t* cdb, uint8_t cdbLength, sorvanvr::Direction direction, uint8_t* data, uint32_t dataLength) override
    {
        Command command { Bytes(cdb, cdb + cdbLength), direction, dataLength, {} };
        if (direction == sorvanvr::Direction::Out && data)
            command.dataOut.assign(data, data + dataLength);
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(command);
            auto found = handlers_.find(cdb[0]);
            if (found != handlers_.end())
                handler = found->second;
        }
        if (handler)
            return handler(command, data, dataLength);
        return Default(command, data, dataLength);
    }
    bool CompletesPending() const override { return false; }

private:
    sorvanvr::Answer Default(const Command& c, uint8_t* data, uint32_t length)
    {
        switch (c.opcode()) {
        case 0x12: {
            Bytes inquiry(96, 0);
            inquiry[0] = deviceType;
            inquiry[4] = 91;
            memcpy(&inquiry[8], vendor.data(), std::min<size_t>(8, vendor.size()));
            memcpy(&inquiry[16], product.data(), std::min<size_t>(16, product.size()));
            memcpy(&inquiry[32], revision.data(), std::min<size_t>(4, revision.size()));
            return Reply(inquiry, data, length);
        }
        case 0x5A: {
            const uint8_t code = c.cdb[2] & 0x3F;
            const uint8_t control = c.cdb[2] >> 6;
            const std::map<uint8_t, Bytes>& source = control == 2 && defaultPages.count(code) ? defaultPages : pages;
            auto found = source.find(code);
            if (found == source.end())
                return CheckCondition(sense::kInvalidFieldInCdb);
            Bytes answer(8, 0);
            answer.insert(answer.end(), found->second.begin(), found->second.end());
            const uint16_t dataLength = static_cast<uint16_t>(answer.size() - 2);
            answer[0] = dataLength >> 8;
            answer[1] = dataLength & 0xFF;
            return Reply(answer, data, length);
        }
        case 0x55: {
            if (storesSelectedPages && c.dataOut.size() > 9) {
                const uint8_t code = c.dataOut[8] & 0x3F;
                if (!pages.count(code))
                    return CheckCondition(sense::kInvalidFieldInParameterList);
                pages[code] = Bytes(c.dataOut.begin() + 8, c.dataOut.end());
            }
            return Good();
        }
        case 0x46: {
            Bytes header(8, 0);
            header[3] = 4;
            header[6] = profile >> 8;
            header[7] = profile & 0xFF;
            return Reply(header, data, length);
        }
        default:
            return Good();
        }
    }

    std::mutex mutex_;
    std::map<uint8_t, Handler> handlers_;
    std::vector<Command> log_;
};

// The drive as host adapter 0 for the duration of a test.
class FakeDriveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        drive = std::make_shared<FakeDrive>();
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
    }
    void TearDown() override { ClearHostAdaptersForTesting(); }

    std::shared_ptr<FakeDrive> drive;
    CSorvan_FakeClock clock;
};

} // namespace fakedrive
