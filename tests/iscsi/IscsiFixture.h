#pragma once
// A test with a tgtd of its own (skipped when tgt is not installed), the
// drive list pointing at its logical units, and helpers to reach the drive
// through the public interface and through the transport.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ExportCall.h"
#include "TgtTarget.h"
#include "core/CSorvan_Exception.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"
#include "passthrough/HostAdapterTable.h"
#include "sorvan.h"

namespace iscsitest {

using Bytes = std::vector<uint8_t>;

using sorvantest::Call;
using ErrorOut = sorvantest::ErrorReturn;

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes Pattern(size_t size, uint32_t seed)
{
    Bytes data(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

class IscsiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TgtTarget::Installed())
            GTEST_SKIP() << "tgt (tgtd, tgtadm) is not installed";
        ASSERT_TRUE(target.Start()) << target.Log();
    }
    void TearDown() override
    {
        Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
        unsetenv("SORVAN_DEVICES");
        target.Stop();
    }

    std::string Path(const std::string& name) const { return target.Directory() + "/" + name; }

    void UseDevices(const std::string& list) { setenv("SORVAN_DEVICES", list.c_str(), 1); }

    // The handle of the drive at 0:0; false with out filled when it cannot
    // be opened.
    bool Open()
    {
        return Sorvan_CdvdBurnerGrabber_Create(
                   &handle, out.text, sizeof(out.text) - 1, &out.osError, &out.failure, nullptr, 0, 0, 0, 0, 0, 1)
            == EN_SUCCESS;
    }

public:
    // READ(10) of count blocks through the transport; the exception's code
    // (EN_SUCCESS when the read worked) and its failure record.
    static int32_t Read10(CSorvan_ScsiTransport* transport, uint32_t lba, uint16_t count, uint8_t* data, ScsiFailureInfo* failure = nullptr)
    {
        const UCHAR cdb[10]
            = { 0x28, 0, UCHAR(lba >> 24), UCHAR(lba >> 16), UCHAR(lba >> 8), UCHAR(lba), 0, UCHAR(count >> 8), UCHAR(count), 0 };
        return Execute(transport, cdb, 10, data, count * 2048u, 0, failure);
    }
    static int32_t Execute(CSorvan_ScsiTransport* transport, const UCHAR* cdb, UCHAR length, void* data, ULONG dataLength, UCHAR isOut,
        ScsiFailureInfo* failure = nullptr)
    {
        try {
            transport->ExecuteCDB(cdb, length, data, dataLength, isOut);
            return EN_SUCCESS;
        } catch (CSorvan_Exception* e) {
            if (!e)
                return EN_OUT_OF_MEMORY;
            int32_t code = static_cast<int32_t>(e->GetStatus());
            if (failure && code == EN_SCSI_COMMAND_FAILED && e->m__ULONG_PTR__Extra)
                *failure = *reinterpret_cast<const ScsiFailureInfo*>(e->m__ULONG_PTR__Extra);
            CSorvan_Exception::Discard(e);
            return code;
        }
    }

protected:
    TgtTarget target;
    void* handle = nullptr;
    ErrorOut out;
};

} // namespace iscsitest
