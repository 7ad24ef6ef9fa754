#pragma once
// How many bytes a command moves, as its CDB says: blocks times the block
// size for the reads (2048-byte blocks for READ(10) and READ(12); READ CD's
// size from its sector type and the fields it asks for), the allocation or
// parameter list length for the commands that carry one, the fixed length
// of READ CAPACITY. The backends give it to the OS or the target as the
// transfer length, so that a target honouring that length is not asked for
// more than the command wants (a one-block read near the end of the medium
// sent with the length of a 30-block buffer fails there). Capped by the
// buffer; a command this table does not know moves the whole buffer.

#include "platform/WinTypes.h"

ULONG ExpectedDataLength(const UCHAR* p__PUCHAR__Cdb, UCHAR p__UCHAR__CdbLength, ULONG p__ULONG__BufferLength);

// The bytes one block of READ CD returns with the CDB's sector type
// (byte 1) and field selection (bytes 9 and 10); for "any type" the largest
// of the types.
ULONG ReadCdBlockLength(UCHAR p__UCHAR__Byte1, UCHAR p__UCHAR__Byte9, UCHAR p__UCHAR__Byte10);
