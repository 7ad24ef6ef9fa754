#pragma once
// The POSIX attributes a Rock Ridge record of a source entry carries, read
// from the file system: mode, owner, device number, times and, for a
// symbolic link, its target. Entries made by the image (the root, new
// directories) get a directory's usual attributes.

#include "mastering/RockRidgeEntries.h"
#include "platform/FindFile.h"
#include "platform/WinTypes.h"

namespace sorvan::rr {

// Fills p__Attributes for the entry at p__Path (the link itself when
// p__IsLink). p__Date is the record's date, used for times an image-made
// entry has. Rationalised: uid and gid 0, read (and, where any was,
// execute) permission for all, no write permission, no set-id bits.
// Fails with EN_WIN32_ERROR when the entry cannot be read. The entry's find
// data, when given and complete, spares the status call (not for links and
// devices, whose target and number only a status call gives).
void ReadNodeAttributes(PCSTR p__PCSTR__Path, BOOLEAN p__BOOLEAN__IsImageMade, BOOLEAN p__BOOLEAN__IsDirectory, BOOLEAN p__BOOLEAN__IsLink,
    BOOLEAN p__BOOLEAN__Rationalised, const UCHAR p__Date[7], NodeAttributes& p__Attributes, const WIN32_FIND_DATAA* p__PFound = nullptr);

// The mode bits a rationalised record gives.
ULONG RationalisedMode(ULONG p__ULONG__Mode);

} // namespace sorvan::rr
