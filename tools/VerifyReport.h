#pragma once
// What sorvan verify and sorvan burn --verify say about the tracks they
// read back: one line per track with its MD5 and SHA-256, the same as JSON,
// and the failure (exit 1) when a track differs from its source.

#include <string>
#include <vector>

#include "sorvan.h"

namespace sorvancli {

struct VerifiedTrack {
    SORVAN_VERIFY_RESULT result {};
    std::string source; // as the user named it
};

// Prints "track N: ..." for every track on standard output (not with json)
// and returns the JSON array of the tracks.
std::string ReportVerifiedTracks(const std::vector<VerifiedTrack>& tracks, bool json);

// Throws the failure naming the first track that differs, when one does.
void FailOnDifference(const std::vector<VerifiedTrack>& tracks, const std::string& tracksJson);

// The progress of a verify: a bar on a terminal, lines otherwise; notes
// of run-out blocks left out.
void OnVerifyEvent(int32_t code, uint32_t context, void* first, void* second);

} // namespace sorvancli
