#pragma once
// Sense data of a CHECK CONDITION in fixed format (SPC), and the named sense
// key / additional sense code / qualifier triples the library acts on. Byte
// positions are BP(first, last), counted from 0.

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"

namespace sorvan {

struct FixedSenseData {
    uint8_t responseCode;     // BP(0)       bits 0-6 70h current / 71h deferred, 7 VALID
    uint8_t obsolete1;        // BP(1)
    uint8_t keyFlags;         // BP(2)       bits 0-3 sense key, 5 ILI, 6 EOM, 7 FILEMARK
    BE32 information;         // BP(3, 6)
    uint8_t additionalLength; // BP(7)       bytes that follow this field
    BE32 commandInformation;  // BP(8, 11)
    uint8_t asc;              // BP(12)      additional sense code
    uint8_t ascq;             // BP(13)      additional sense code qualifier
    // BP(14, 17), the field replaceable unit and sense key specific bytes,
    // are not kept: the transport stores the first 14 bytes.

    uint8_t SenseKey() const { return keyFlags & 0x0F; }
};
static_assert(sizeof(FixedSenseData) == 14 && alignof(FixedSenseData) == 1);
static_assert(offsetof(FixedSenseData, keyFlags) == 2);
static_assert(offsetof(FixedSenseData, information) == 3);
static_assert(offsetof(FixedSenseData, additionalLength) == 7);
static_assert(offsetof(FixedSenseData, asc) == 12);
static_assert(offsetof(FixedSenseData, ascq) == 13);

// The sense data at the start of a sense buffer (alignment 1: any address).
inline const FixedSenseData& FixedSenseDataOf(const uint8_t* p__Sense) { return *reinterpret_cast<const FixedSenseData*>(p__Sense); }

// Sense keys.
inline constexpr uint8_t SenseKeyNotReady = 0x2;
inline constexpr uint8_t SenseKeyIllegalRequest = 0x5;
inline constexpr uint8_t SenseKeyUnitAttention = 0x6;

// A sense key, ASC and ASCQ; a triple that names a whole ASC family matches
// any qualifier.
struct SenseTriple {
    uint8_t key;
    uint8_t asc;
    uint8_t ascq;
    bool anyQualifier;

    constexpr bool Matches(uint8_t p__Key, uint8_t p__Asc, uint8_t p__Ascq) const
    {
        return key == p__Key && asc == p__Asc && (anyQualifier || ascq == p__Ascq);
    }
    bool Matches(const FixedSenseData& p__Sense) const { return Matches(p__Sense.SenseKey(), p__Sense.asc, p__Sense.ascq); }
};

inline constexpr SenseTriple SenseNotReadyNoSeekComplete { SenseKeyNotReady, 0x02, 0x00, true };
inline constexpr SenseTriple SenseNotReadyLongWriteInProgress { SenseKeyNotReady, 0x04, 0x08, false };
inline constexpr SenseTriple SenseUnitAttentionNotReadyToReady { SenseKeyUnitAttention, 0x28, 0x00, false };
inline constexpr SenseTriple SenseUnitAttentionInsufficientTime { SenseKeyUnitAttention, 0x2E, 0x00, true };
inline constexpr SenseTriple SenseNotReadyMediumNotPresent { SenseKeyNotReady, 0x3A, 0x00, true };
inline constexpr SenseTriple SenseIllegalRequestInvalidOperationCode { SenseKeyIllegalRequest, 0x20, 0x00, false };
inline constexpr SenseTriple SenseIllegalRequestInvalidFieldInCdb { SenseKeyIllegalRequest, 0x24, 0x00, false };

// Check conditions that mean "not ready yet, ask again".
inline constexpr SenseTriple RetryableSenses[] = {
    SenseNotReadyNoSeekComplete,
    SenseUnitAttentionInsufficientTime,
    SenseUnitAttentionNotReadyToReady,
    SenseNotReadyLongWriteInProgress,
};

// Check conditions that asking again cannot change: no medium in the drive,
// a command or a field of it the drive does not know.
inline constexpr SenseTriple HopelessSenses[] = {
    SenseNotReadyMediumNotPresent,
    SenseIllegalRequestInvalidOperationCode,
    SenseIllegalRequestInvalidFieldInCdb,
};

} // namespace sorvan
