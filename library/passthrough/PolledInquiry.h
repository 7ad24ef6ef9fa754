#pragma once
// The INQUIRY that identifies a device without an event: 96 bytes, polled
// every 100 ms until the request block is no longer pending, no time-out.
// Used by the transport's constructor and by device discovery.

#include "platform/WinTypes.h"

constexpr ULONG PolledInquiryLength = 96;

// Zeroes p__PUCHAR__Data (96 bytes) and sends INQUIRY to LUN 0 of the
// target; returns the final ASPI status (SS_COMP when the data is valid).
UCHAR SendPolledInquiry(UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__TargetId, PUCHAR p__PUCHAR__Data);
