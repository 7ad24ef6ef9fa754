#include "scsi/InformationRecords.h"

#include <cstring>

#include "scsi/TrackInformationBlock.h"

namespace sorvan {

void TrackInformationFromAnswer(const UCHAR* p__PUCHAR__Answer, TRACK_INFORMATION* p__Record)
{
    const TrackInformationBlock& b = TrackInformationBlockOf(p__PUCHAR__Answer);
    p__Record->isValid = 1;
    p__Record->trackNumber = b.trackNumber;
    p__Record->sessionNumber = b.sessionNumber;
    p__Record->trackMode = b.TrackMode();
    p__Record->isCopy = b.IsCopy();
    p__Record->isDamage = b.IsDamage();
    p__Record->dataMode = b.DataMode();
    p__Record->isFixedPacket = b.IsFixedPacket();
    p__Record->isPacket = b.IsPacket();
    p__Record->isBlank = b.IsBlank();
    p__Record->isReservedTrack = b.IsReservedTrack();
    p__Record->isNextWritableAddressValid = b.IsNextWritableAddressValid();
    p__Record->trackStartAddress = static_cast<int32_t>(b.trackStartAddress.get());
    p__Record->nextWritableAddress = static_cast<int32_t>(b.nextWritableAddress.get());
    p__Record->freeBlocks = static_cast<int32_t>(b.freeBlocks.get());
    p__Record->fixedPacketSize = static_cast<int32_t>(b.fixedPacketSize.get());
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
