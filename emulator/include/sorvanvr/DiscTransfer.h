#pragma once
// Moving discs in and out of the virtual disc format: pressed discs made
// from ISO images and bin/cue images, and burned discs written back out as
// an ISO image of a data track or a bin/cue image of every track, so that
// tools of any make can read what was recorded.

#include <string>

#include "sorvanvr/Media.h"

namespace sorvanvr {

// A pressed disc (CD-ROM Mode 1 or DVD-ROM) holding the image as its one
// data track. The image must be a whole number of 2048-byte blocks.
bool ImportIso(const std::string& isoPath, Profile media, const std::string& discPath, std::string* error);

// A pressed CD-ROM from a cue sheet and its BINARY files (AUDIO, MODE1/2048,
// MODE1/2352, MODE2/2336, MODE2/2352; INDEX, PREGAP and POSTGAP honoured).
bool ImportCue(const std::string& cuePath, const std::string& discPath, std::string* error);

// A pressed disc (CD-ROM or DVD-ROM, which must be the medium the file
// describes) from a grabbed image: a media descriptor file and the data
// files it names beside it (CD: 2448-byte raw sectors with sub-channel, the
// pre-gaps found from their Q; DVD: 2048-byte sectors in one or more parts).
bool ImportMediaDescriptor(const std::string& mdsPath, Profile media, const std::string& discPath, std::string* error);

// The user data of the first data track (2048-byte blocks); of a
// random-writable disc, what was recorded: up to the last block written or
// the volume size of its ISO 9660 file system, whichever is larger. Zero
// blocks are left as holes of the image.
bool ExportIso(const std::string& discPath, const std::string& isoPath, std::string* error);

// Raw 2352-byte sectors of every track into the .bin beside the .cue (same
// name, extension .bin), with a cue giving modes, indices and pre-gaps. A
// disc with more than one recorded session is refused: the lead-out and
// lead-in between sessions have no place in a cue sheet, and leaving them
// out would move every later track.
bool ExportCue(const std::string& discPath, const std::string& cuePath, std::string* error);

} // namespace sorvanvr
