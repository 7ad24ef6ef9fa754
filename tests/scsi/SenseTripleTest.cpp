#include "scsi/SenseTriple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using sorvan::FixedSenseData;
using sorvan::SenseTriple;

// The fields of fixed-format sense data at their byte positions.
TEST(FixedSenseData, EveryFieldLiesAtItsBytePosition)
{
    struct Case {
        const char* field;
        size_t offset;
        uint8_t byte;
        std::function<uint32_t(const FixedSenseData&)> get;
        uint32_t expected;
    };
    const Case l__Cases[] = {
        { "response code", 0, 0xF0, [](const FixedSenseData& s) { return s.responseCode; }, 0xF0 },
        { "sense key", 2, 0xE5, [](const FixedSenseData& s) { return s.SenseKey(); }, 0x5 },
        { "information", 3, 0x12, [](const FixedSenseData& s) { return s.information.get(); }, 0x12000000 },
        { "additional length", 7, 10, [](const FixedSenseData& s) { return s.additionalLength; }, 10 },
        { "command information", 11, 0x34, [](const FixedSenseData& s) { return s.commandInformation.get(); }, 0x34 },
        { "ASC", 12, 0x3A, [](const FixedSenseData& s) { return s.asc; }, 0x3A },
        { "ASCQ", 13, 0x02, [](const FixedSenseData& s) { return s.ascq; }, 0x02 },
    };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.field);
        uint8_t l__Sense[sizeof(FixedSenseData)] = {};
        l__Sense[c.offset] = c.byte;
        EXPECT_EQ(c.get(sorvan::FixedSenseDataOf(l__Sense)), c.expected);
    }
}

// The named triples are the codes they name, and a triple matches its own
// sense key, ASC and qualifier only (a family triple any qualifier).
TEST(SenseTriple, NamedTriplesMatchTheirOwnCodes)
{
    struct Case {
        const char* name;
        SenseTriple triple;
        uint8_t key, asc, ascq;
        bool matches;
    };
    const Case l__Cases[] = {
        { "no seek complete", sorvan::SenseNotReadyNoSeekComplete, 0x2, 0x02, 0x00, true },
        { "no seek complete, any qualifier", sorvan::SenseNotReadyNoSeekComplete, 0x2, 0x02, 0x7F, true },
        { "no seek complete, other key", sorvan::SenseNotReadyNoSeekComplete, 0x6, 0x02, 0x00, false },
        { "long write in progress", sorvan::SenseNotReadyLongWriteInProgress, 0x2, 0x04, 0x08, true },
        { "becoming ready is not a long write", sorvan::SenseNotReadyLongWriteInProgress, 0x2, 0x04, 0x01, false },
        { "not ready to ready change", sorvan::SenseUnitAttentionNotReadyToReady, 0x6, 0x28, 0x00, true },
        { "not ready to ready change, other qualifier", sorvan::SenseUnitAttentionNotReadyToReady, 0x6, 0x28, 0x01, false },
        { "insufficient time", sorvan::SenseUnitAttentionInsufficientTime, 0x6, 0x2E, 0x00, true },
        { "insufficient time, any qualifier", sorvan::SenseUnitAttentionInsufficientTime, 0x6, 0x2E, 0x03, true },
    };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.triple.Matches(c.key, c.asc, c.ascq), c.matches);
        uint8_t l__Sense[sizeof(FixedSenseData)] = { 0x70, 0, static_cast<uint8_t>(0xE0 | c.key), 0, 0, 0, 0, 6 };
        l__Sense[12] = c.asc;
        l__Sense[13] = c.ascq;
        EXPECT_EQ(c.triple.Matches(sorvan::FixedSenseDataOf(l__Sense)), c.matches) << "flags in byte 2 are not the key";
    }
}

// The conditions the transport asks again on, and only those.
TEST(SenseTriple, RetryableConditions)
{
    const auto Retryable = [](uint8_t key, uint8_t asc, uint8_t ascq) {
        return std::any_of(std::begin(sorvan::RetryableSenses), std::end(sorvan::RetryableSenses),
            [&](const SenseTriple& t) { return t.Matches(key, asc, ascq); });
    };
    EXPECT_TRUE(Retryable(0x2, 0x02, 0x00));
    EXPECT_TRUE(Retryable(0x6, 0x2E, 0x00));
    EXPECT_TRUE(Retryable(0x6, 0x28, 0x00));
    EXPECT_TRUE(Retryable(0x2, 0x04, 0x08));
    EXPECT_FALSE(Retryable(0x2, 0x3A, 0x00)) << "no medium is final";
    EXPECT_FALSE(Retryable(0x2, 0x04, 0x01)) << "becoming ready is not in the list";
    EXPECT_FALSE(Retryable(0x3, 0x11, 0x00));
    EXPECT_FALSE(Retryable(0x6, 0x29, 0x00)) << "power on reset is not asked again";
}

} // namespace
