#pragma once
// The caller's track and disc information records, made from the drive's
// READ TRACK INFORMATION and READ DISC INFORMATION data (at least 34 bytes
// of answer buffer; the queries use 4096).

#include "platform/WinTypes.h"
#include "sorvan.h"

namespace sorvan {

// isValid := 1 and every field from the answer's track information block
// (its first 24 bytes); four-byte fields converted from big-endian. The one
// reading of the block: the writers take their fields from this record too.
void TrackInformationFromAnswer(const UCHAR* p__PUCHAR__Answer, TRACK_INFORMATION* p__Record);

// isValid := 1 and every field from the answer; four-byte fields copied
// unchanged.
void DiscInformationFromAnswer(const UCHAR* p__PUCHAR__Answer, DISC_INFORMATION* p__Record);

} // namespace sorvan
