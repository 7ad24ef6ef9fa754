#pragma once
// The session a user's cue sheet describes, laid out for burning: the
// file's frame 0 is LBA 0 (the first track's 150-sector pre-gap lies before
// it), PREGAP and POSTGAP add zero sectors in no file, and nothing else is
// added. Every file is opened and measured first: a missing file, one
// shorter than its tracks, a data file that is not whole sectors, a file
// holding tracks of different sector sizes is refused here, before any
// drive is touched.

#include "device/SessionLayout.h"
#include "recording/UserCueSheet.h"

namespace sorvan {

// Lays out the parsed sheet read from sheetPath (its FILEs are looked up in
// the sheet's folder). Throws EN_INVALID_PARAMETER naming the caller.
void LayOutUserCueSheet(const UserCueSheet& p__Sheet, PCSTR p__PCSTR__SheetPath, PCSTR p__PCSTR__Caller, SessionLayout* p__Layout);

// Reads, parses and lays out the cue sheet at sheetPath.
void LayOutUserCueSheetFile(PCSTR p__PCSTR__SheetPath, PCSTR p__PCSTR__Caller, SessionLayout* p__Layout);

} // namespace sorvan
