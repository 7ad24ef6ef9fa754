#pragma once
// Check-condition answers for drives under test, built from named sense
// triples (sense key, additional sense code, qualifier) in fixed format.

#include <cstdint>

#include "sorvanvr/Device.h"

namespace sorvantest {

struct SenseTriple {
    uint8_t key;
    uint8_t asc;
    uint8_t ascq;
};

namespace sense {
    inline constexpr SenseTriple kNoSeekComplete { 0x02, 0x02, 0x00 };
    inline constexpr SenseTriple kBecomingReady { 0x02, 0x04, 0x01 };
    inline constexpr SenseTriple kLongWriteInProgress { 0x02, 0x04, 0x08 };
    inline constexpr SenseTriple kMediumNotPresent { 0x02, 0x3A, 0x00 };
    inline constexpr SenseTriple kWriteError { 0x03, 0x0C, 0x00 };
    inline constexpr SenseTriple kUnrecoveredReadError { 0x03, 0x11, 0x00 };
    inline constexpr SenseTriple kInternalTargetFailure { 0x04, 0x44, 0x00 };
    inline constexpr SenseTriple kInvalidCommandOperationCode { 0x05, 0x20, 0x00 };
    inline constexpr SenseTriple kLbaOutOfRange { 0x05, 0x21, 0x00 };
    inline constexpr SenseTriple kInvalidFieldInCdb { 0x05, 0x24, 0x00 };
    inline constexpr SenseTriple kLogicalUnitNotSupported { 0x05, 0x25, 0x00 };
    inline constexpr SenseTriple kInvalidFieldInParameterList { 0x05, 0x26, 0x00 };
    inline constexpr SenseTriple kMediumRemovalPrevented { 0x05, 0x53, 0x02 };
    inline constexpr SenseTriple kNotReadyToReadyChange { 0x06, 0x28, 0x00 };
    inline constexpr SenseTriple kInsufficientTimeForOperation { 0x06, 0x2E, 0x00 };
} // namespace sense

// CHECK CONDITION with fixed-format sense data (70h, additional length 10).
inline sorvanvr::Answer CheckCondition(SenseTriple triple)
{
    sorvanvr::Answer a;
    a.status = 0x02;
    a.sense[0] = 0x70;
    a.sense[2] = triple.key;
    a.sense[7] = 10;
    a.sense[12] = triple.asc;
    a.sense[13] = triple.ascq;
    return a;
}

// For tables that vary one byte of a triple (any qualifier, a key with
// high bits set, random sense).
inline sorvanvr::Answer CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq) { return CheckCondition(SenseTriple { key, asc, ascq }); }

} // namespace sorvantest
