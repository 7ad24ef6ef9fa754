#pragma once
// A grabbed image read back for burning: its media descriptor file (".xmd")
// and the data files it names beside it.
//
// A CD image becomes a session laid out as the source disc was: the tracks
// at their addresses with their modes and CONTROL nibbles from the
// descriptor; the pre-gaps, further index points, ISRCs and the catalog
// number from the Q sub-channel of the raw sectors (frames whose CRC fails
// are passed over); every sector written raw, 2352 bytes of it as grabbed.
// A DVD image becomes one stream of its parts in order.
//
// A CD of several sessions is laid out one session at a time, each to be
// burned session at once after the one before; a later session must start
// where a recorder starts it after the session before (its lead-out, the
// next lead-in and a 150-block pre-gap), as its file system counts from
// there.
//
// Everything is checked before a drive is touched: a file that is no
// descriptor, data files that are missing or shorter than the descriptor
// says, sessions at addresses a copy cannot have, are refused with
// EN_INVALID_PARAMETER naming the caller.

#include <string>
#include <vector>

#include "device/SessionLayout.h"

class CSorvan_FileChain;
class CSorvan_PieceFile;

namespace sorvan {

struct GrabbedDvdImage {
    GrabbedDvdImage() = default;
    ~GrabbedDvdImage();
    GrabbedDvdImage(const GrabbedDvdImage&) = delete;
    GrabbedDvdImage& operator=(const GrabbedDvdImage&) = delete;

    LONG m__LONG__Sectors = 0;
    std::vector<std::string> m__Parts;
    CSorvan_PieceFile* m__PCSorvan_PieceFile = nullptr;
    CSorvan_FileChain* m__PCSorvan_FileChain = nullptr;
};

// TRUE when the descriptor at path describes a DVD (a CD otherwise);
// throws for a file that is no media descriptor.
BOOLEAN GrabbedImageIsDvd(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller);

// The number of sessions of a CD image.
ULONG GrabbedCdSessions(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller);
// The layout of one session (1-based) of a CD image.
void LayOutGrabbedCd(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller, SessionLayout* p__Layout, ULONG p__ULONG__Session = 1);
void OpenGrabbedDvd(PCSTR p__PCSTR__DescriptorPath, PCSTR p__PCSTR__Caller, GrabbedDvdImage* p__Image);

} // namespace sorvan
