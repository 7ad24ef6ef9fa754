#include "scsi/InformationRecords.h"

#include <cstring>

#include "core/ByteOrderFields.h"

namespace sorvan {

void TrackInformationFromAnswer(const UCHAR* p__PUCHAR__Answer, TRACK_INFORMATION* p__Record)
{
    const UCHAR* a = p__PUCHAR__Answer;
    p__Record->isValid = 1;
    p__Record->trackNumber = a[2];
    p__Record->sessionNumber = a[3];
    p__Record->trackMode = a[5] & 0x0F;
    p__Record->isCopy = (a[5] >> 4) & 1;
    p__Record->isDamage = (a[5] >> 5) & 1;
    p__Record->dataMode = a[6] & 0x0F;
    p__Record->isFixedPacket = (a[6] >> 4) & 1;
    p__Record->isPacket = (a[6] >> 5) & 1;
    p__Record->isBlank = (a[6] >> 6) & 1;
    p__Record->isReservedTrack = (a[6] >> 7) & 1;
    p__Record->isNextWritableAddressValid = a[7] & 1;
    p__Record->trackStartAddress = static_cast<int32_t>(ReadBigEndian(a + 8, 4));
    p__Record->nextWritableAddress = static_cast<int32_t>(ReadBigEndian(a + 12, 4));
    p__Record->freeBlocks = static_cast<int32_t>(ReadBigEndian(a + 16, 4));
    p__Record->fixedPacketSize = static_cast<int32_t>(ReadBigEndian(a + 20, 4));
}

void DiscInformationFromAnswer(const UCHAR* p__PUCHAR__Answer, DISC_INFORMATION* p__Record)
{
    const UCHAR* a = p__PUCHAR__Answer;
    p__Record->isValid = 1;
    p__Record->discStatus = a[2] & 3;
    p__Record->lastSessionState = (a[2] >> 2) & 3;
    p__Record->isErasable = (a[2] >> 4) & 1;
    p__Record->firstTrackNumber = a[3];
    p__Record->numberOfSessions = a[4];
    p__Record->firstTrackInLastSession = a[5];
    p__Record->lastTrackInLastSession = a[6];
    p__Record->isUnrestrictedUse = (a[7] >> 5) & 1;
    p__Record->isDiscBarCodeValid = (a[7] >> 6) & 1;
    p__Record->isDiscIdentificationValid = (a[7] >> 7) & 1;
    p__Record->discType = a[8];
    memcpy(p__Record->discIdentification, a + 12, 4);
    memcpy(p__Record->lastSessionLeadInStart, a + 16, 4);
    memcpy(p__Record->lastPossibleLeadOutStart, a + 20, 4);
    memcpy(p__Record->discBarCode, a + 24, 8);
    p__Record->numberOfOpcEntries = a[33];
}

} // namespace sorvan
