#pragma once
// Sense triples the recorder answers with: sense key, additional sense code
// and qualifier, named after their MMC/SPC descriptions.

#include <cstdint>

namespace sorvanvr {

struct Sense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    constexpr bool operator==(const Sense&) const = default;
    constexpr bool ok() const { return key == 0 && asc == 0 && ascq == 0; }
};

namespace sense {
    inline constexpr Sense NoSense { 0x0, 0x00, 0x00 };
    inline constexpr Sense NotReadyCauseNotReportable { 0x2, 0x04, 0x00 };
    inline constexpr Sense NotReadyBecomingReady { 0x2, 0x04, 0x01 };
    inline constexpr Sense NotReadyFormatInProgress { 0x2, 0x04, 0x04 };
    inline constexpr Sense NotReadyOperationInProgress { 0x2, 0x04, 0x07 };
    inline constexpr Sense NotReadyLongWriteInProgress { 0x2, 0x04, 0x08 };
    inline constexpr Sense MediumNotPresent { 0x2, 0x3A, 0x00 };
    inline constexpr Sense MediumNotPresentTrayClosed { 0x2, 0x3A, 0x01 };
    inline constexpr Sense MediumNotPresentTrayOpen { 0x2, 0x3A, 0x02 };
    inline constexpr Sense MediumFormatCorrupted { 0x3, 0x31, 0x00 };
    inline constexpr Sense WriteError { 0x3, 0x0C, 0x00 };
    inline constexpr Sense UnrecoveredReadError { 0x3, 0x11, 0x00 };
    inline constexpr Sense ParameterListLengthError { 0x5, 0x1A, 0x00 };
    inline constexpr Sense InvalidCommandOperationCode { 0x5, 0x20, 0x00 };
    inline constexpr Sense LbaOutOfRange { 0x5, 0x21, 0x00 };
    inline constexpr Sense InvalidAddressForWrite { 0x5, 0x21, 0x02 };
    inline constexpr Sense InvalidFieldInCdb { 0x5, 0x24, 0x00 };
    inline constexpr Sense InvalidFieldInParameterList { 0x5, 0x26, 0x00 };
    inline constexpr Sense CommandSequenceError { 0x5, 0x2C, 0x00 };
    inline constexpr Sense IncompatibleMediumInstalled { 0x5, 0x30, 0x00 };
    inline constexpr Sense CannotReadMediumIncompatibleFormat { 0x5, 0x30, 0x02 };
    inline constexpr Sense CannotWriteMediumIncompatibleFormat { 0x5, 0x30, 0x05 };
    inline constexpr Sense MediumRemovalPrevented { 0x5, 0x53, 0x02 };
    inline constexpr Sense IllegalModeForThisTrack { 0x5, 0x64, 0x00 };
    inline constexpr Sense InvalidPacketSize { 0x5, 0x64, 0x01 };
    inline constexpr Sense NotReadyToReadyChange { 0x6, 0x28, 0x00 };
    inline constexpr Sense PowerOnReset { 0x6, 0x29, 0x00 };
    inline constexpr Sense ModeParametersChanged { 0x6, 0x2A, 0x01 };
    inline constexpr Sense NoSenseWriteProtected { 0x7, 0x27, 0x00 };
} // namespace sense

} // namespace sorvanvr
