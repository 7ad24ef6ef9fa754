#pragma once
// A virtual disc file of one complete Mode 1 track of that many blocks,
// made without writing its data: the benchmarks' disc of any size.

#include <cstdint>
#include <string>

#include "sorvanvr/DiscFile.h"

namespace sorvanbench {

inline bool SparseDisc(const std::string& path, sorvanvr::Profile media, int32_t blocks)
{
    sorvanvr::DiscLayout d;
    d.profile = media;
    d.capacity = blocks;
    d.status = sorvanvr::DiscStatus::Complete;
    d.appendable = false;
    sorvanvr::SessionRecord s;
    s.closed = true;
    s.leadOut = blocks;
    d.sessions.push_back(s);
    sorvanvr::TrackRecord t;
    t.mode = sorvanvr::TrackMode::Mode1;
    t.modeFixed = true;
    t.pregapStart = media == sorvanvr::Profile::CdRom ? -150 : 0;
    t.end = t.fixedEnd = blocks;
    t.status = sorvanvr::TrackStatus::Complete;
    d.tracks.push_back(t);
    std::string err;
    return sorvanvr::DiscFile::Create(path, d, &err) != nullptr;
}

} // namespace sorvanbench
