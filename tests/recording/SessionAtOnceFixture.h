#pragma once
// Session-at-once burns through the public export on a virtual CD-R: a
// track list built from files, the burn, and what the drive was sent
// (cue sheet, WRITE ranges with their block sizes) read back from the
// command log.

#include <memory>
#include <string>
#include <vector>

#include "BurnFixture.h"

namespace burntest {

inline constexpr uint8_t kSendCueSheet = 0x5D;

// A contiguous run of WRITE commands of one block size.
struct WriteRange {
    int32_t from;
    int32_t to; // exclusive
    uint32_t blockSize;
    bool zeros; // every byte the drive received for it was zero (the first 4 KiB of each WRITE)
    bool operator==(const WriteRange& o) const { return from == o.from && to == o.to && blockSize == o.blockSize && zeros == o.zeros; }
};
inline void PrintTo(const WriteRange& r, std::ostream* os)
{
    *os << "[" << r.from << ", " << r.to << ") of " << r.blockSize << (r.zeros ? " zeros" : " data");
}

class SessionAtOnceBurn : public BurnTest {
protected:
    void SetUp() override
    {
        BurnTest::SetUp();
        list = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>();
        memset(list.get(), 0, sizeof(*list));
    }

    // Appends a record for a file; returns its index.
    int Add(const std::string& path, int32_t extraPregap = 0, int32_t postgap = 0)
    {
        SESSION_AT_ONCE_TRACK& t = list->tracks[list->trackCount];
        memset(&t, 0, sizeof(t));
        strncpy(t.fileName, path.c_str(), sizeof(t.fileName) - 1);
        t.extraPreGap = extraPregap;
        t.postGap = postgap;
        return list->trackCount++;
    }

    int32_t Burn(uint8_t isXA = 0, uint8_t testWrite = 0, uint8_t multiSession = 0, uint32_t progress = 0, uint32_t buffer = 0)
    {
        return Call(Sorvan_CdvdBurnerGrabber_SessionAtOnce, handle, out, list.get(), isXA, testWrite, multiSession, progress, buffer);
    }

    // The cue sheet the drive received.
    Bytes CueSheet()
    {
        const auto sent = Commands(kSendCueSheet);
        if (sent.size() != 1) {
            ADD_FAILURE() << sent.size() << " SEND CUE SHEET commands";
            return {};
        }
        return sent[0].dataOut;
    }

    static int32_t SignedLba(const sorvanvr::LogEntry& e) { return int32_t(Lba(e)); }

    // The WRITE commands that succeeded, joined into runs.
    std::vector<WriteRange> Writes()
    {
        std::vector<WriteRange> runs;
        for (const auto& e : Commands(kWrite10)) {
            if (e.status != 0)
                continue;
            const uint32_t blocks = uint32_t(e.cdb[7]) << 8 | e.cdb[8];
            if (blocks == 0)
                continue;
            const uint32_t size = e.dataLength / blocks;
            bool zeros = true;
            for (uint8_t b : e.dataOut)
                zeros = zeros && b == 0;
            const int32_t from = SignedLba(e);
            if (!runs.empty() && runs.back().to == from && runs.back().blockSize == size && runs.back().zeros == zeros)
                runs.back().to += int32_t(blocks);
            else
                runs.push_back({ from, from + int32_t(blocks), size, zeros });
        }
        return runs;
    }

    static size_t OpenDescriptors()
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    }

    // The samples of a canonical wave file of the given number of sectors.
    static Bytes AudioSamples(size_t sectors, uint32_t seed) { return Pattern(sectors * 2352, seed); }

    std::unique_ptr<SESSION_AT_ONCE_TRACK_LIST> list;
};

} // namespace burntest
