#pragma once
// The error detection and correction fields of a raw 2352-byte CD-ROM sector
// (ECMA-130): the EDC of Mode 1, Mode 2 Form 1 and Mode 2 Form 2 sectors, and
// the P and Q parity of the Reed-Solomon product code (ECMA-130 Annex A)
// that Mode 1 and Mode 2 Form 1 sectors carry. Checking needs nothing but the
// tables built by the constructor; the object never changes afterwards, so
// any number of threads may use one at once.

#include "core/CSorvan_Object.h"
#include "platform/WinTypes.h"

class CSorvan_SectorEncoder : public CSorvan_Object {
public:
    // Which EDC range and field a sector uses.
    enum SectorForm : LONG {
        MODE1 = 1,       // EDC over bytes 0-2063, stored at 2064
        MODE2_FORM1 = 2, // EDC over bytes 16-2071, stored at 2072
        MODE2_FORM2 = 3, // EDC over bytes 16-2347, stored at 2348
    };

    static constexpr LONG SECTOR_SIZE = 2352;
    static constexpr LONG PARITY_P_OFFSET = 2076;
    static constexpr LONG PARITY_P_SIZE = 172;
    static constexpr LONG PARITY_Q_OFFSET = 2248;
    static constexpr LONG PARITY_Q_SIZE = 104;

    CSorvan_SectorEncoder();
    ~CSorvan_SectorEncoder() override = default;

    // True when the 2352 bytes at p__PUCHAR__Sector are a valid Mode 1 sector
    // (p__BOOLEAN__IsMode1 = 1) or a valid Mode 2 sector (0). The sector is
    // only read.
    BOOLEAN CheckSector(const UCHAR* p__PUCHAR__Sector, BOOLEAN p__BOOLEAN__IsMode1) const;

    // The EDC over the form's range; an unknown form throws EN_INVALID_PARAMETER.
    ULONG ComputeEdc(const UCHAR* p__PUCHAR__Sector, LONG p__LONG__Form) const;
    // The 172 P-parity bytes and the 104 Q-parity bytes of the sector. A sector
    // whose mode byte (15) is 2 has its parity computed with the four header
    // bytes taken as zero, as ECMA-130 prescribes for Mode 2.
    void ComputeParityP(const UCHAR* p__PUCHAR__Sector, PUCHAR p__PUCHAR__Parity) const;
    void ComputeParityQ(const UCHAR* p__PUCHAR__Sector, PUCHAR p__PUCHAR__Parity) const;

    // Store the EDC (least significant byte first) in the form's field.
    void FillEdc(PUCHAR p__PUCHAR__Sector, LONG p__LONG__Form) const;
    // XOR the computed parity into bytes 2076-2247 / 2248-2351, which must be
    // zero beforehand. Fill P before Q: Q covers the P bytes.
    void FillParityP(PUCHAR p__PUCHAR__Sector) const;
    void FillParityQ(PUCHAR p__PUCHAR__Sector) const;

private:
    // The parity of the 2236 bytes that start at the header (sector offset
    // 12), P over the first 2064 of them, Q over all of them; with the four
    // header bytes taken as zero for a Mode 2 sector. The bytes are only
    // read, in place.
    void ParityPOfBlock(const UCHAR* p__PUCHAR__Block, BOOLEAN p__BOOLEAN__ZeroHeader, PUCHAR p__PUCHAR__Parity) const;
    void ParityQOfBlock(const UCHAR* p__PUCHAR__Block, BOOLEAN p__BOOLEAN__ZeroHeader, PUCHAR p__PUCHAR__Parity) const;

    // For parity byte r of a vector and data position k: x -> x * alpha^c[r][k].
    UCHAR m__UCHAR__ParityPMultiply[2][24][256];
    UCHAR m__UCHAR__ParityQMultiply[2][43][256];
    // Entry i = i mod 2236: the byte offset of a Q-vector word without a division.
    LONG m__LONG__ParityQIndex[6020];
};
typedef CSorvan_SectorEncoder* PCSorvan_SectorEncoder;
