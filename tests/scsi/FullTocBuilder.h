#pragma once
// Full-TOC answers (READ TOC/PMA/ATIP format 2) for tests.

#include <cstdint>
#include <vector>

#include "sorvan.h"

namespace fulltoc {

inline FULL_TOC_DESCRIPTOR Descriptor(uint8_t session, uint8_t adrControl, uint8_t point, uint8_t pmin, uint8_t psec, uint8_t pframe)
{
    FULL_TOC_DESCRIPTOR d {};
    d.sessionNumber = session;
    d.adrControl = adrControl;
    d.point = point;
    d.pmin = pmin;
    d.psec = psec;
    d.pframe = pframe;
    return d;
}

// Audio track descriptor (ADR 1, CONTROL 0) and data track (CONTROL 4).
inline FULL_TOC_DESCRIPTOR Audio(uint8_t session, uint8_t point, uint8_t m, uint8_t s, uint8_t f)
{
    return Descriptor(session, 0x10, point, m, s, f);
}
inline FULL_TOC_DESCRIPTOR Data(uint8_t session, uint8_t point, uint8_t m, uint8_t s, uint8_t f)
{
    return Descriptor(session, 0x14, point, m, s, f);
}
inline FULL_TOC_DESCRIPTOR LeadOut(uint8_t session, uint8_t m, uint8_t s, uint8_t f) { return Descriptor(session, 0x10, 0xA2, m, s, f); }

// The answer with a data length that matches the descriptors, unless one
// is given.
inline std::vector<uint8_t> Answer(const std::vector<FULL_TOC_DESCRIPTOR>& descriptors, int dataLength = -1)
{
    std::vector<uint8_t> a(4, 0);
    for (const FULL_TOC_DESCRIPTOR& d : descriptors) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
        a.insert(a.end(), p, p + sizeof(d));
    }
    const uint32_t length = dataLength >= 0 ? static_cast<uint32_t>(dataLength) : static_cast<uint32_t>(a.size() - 2);
    a[0] = static_cast<uint8_t>(length >> 8);
    a[1] = static_cast<uint8_t>(length);
    a[2] = 1;
    a[3] = descriptors.empty() ? 1 : descriptors.back().sessionNumber;
    return a;
}

} // namespace fulltoc
