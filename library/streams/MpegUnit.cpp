#include "streams/MpegUnit.h"

#include <cstring>

namespace sorvan::mpeg {

namespace {
    constexpr UCHAR PackStartCode[4] = { 0x00, 0x00, 0x01, 0xBA };
    constexpr UCHAR SystemHeaderStartCode[4] = { 0x00, 0x00, 0x01, 0xBB };
    constexpr UCHAR PacketStartPrefix[3] = { 0x00, 0x00, 0x01 };

    // Offsets of the stream identifier of the first thing after a pack header:
    //  - MPEG-1 pack (12 bytes) then a system header: its first stream_id, at
    //    12 + 6 (start code, header length) + 6 (rate bound, audio/video bounds);
    //  - MPEG-1 pack then a packet: the packet's stream_id after its prefix;
    //  - otherwise an MPEG-2 pack (14 bytes, stuffing not skipped) then a packet.
    constexpr size_t SystemHeaderStreamIdOffset = 24;
    constexpr size_t Mpeg1PacketStreamIdOffset = 15;
    constexpr size_t Mpeg2PacketStreamIdOffset = 17;

    // The first two MPEG audio streams.
    constexpr UCHAR AudioStream0 = 0xC0;
    constexpr UCHAR AudioStream1 = 0xC1;
} // namespace

SubHeader ChooseSubHeader(const UCHAR* p__PUCHAR__Piece)
{
    if (memcmp(p__PUCHAR__Piece, PackStartCode, sizeof(PackStartCode)) != 0)
        return EmptySubHeader;

    UCHAR l__UCHAR__StreamId;
    if (memcmp(p__PUCHAR__Piece + 12, SystemHeaderStartCode, sizeof(SystemHeaderStartCode)) == 0)
        l__UCHAR__StreamId = p__PUCHAR__Piece[SystemHeaderStreamIdOffset];
    else if (memcmp(p__PUCHAR__Piece + 12, PacketStartPrefix, sizeof(PacketStartPrefix)) == 0)
        l__UCHAR__StreamId = p__PUCHAR__Piece[Mpeg1PacketStreamIdOffset];
    else
        l__UCHAR__StreamId = p__PUCHAR__Piece[Mpeg2PacketStreamIdOffset];

    if (l__UCHAR__StreamId == AudioStream0 || l__UCHAR__StreamId == AudioStream1)
        return AudioSubHeader;
    return VideoSubHeader;
}

void WriteSubHeader(PUCHAR p__PUCHAR__Unit, const SubHeader& p__SubHeader)
{
    const UCHAR l__UCHAR__Bytes[4]
        = { p__SubHeader.FileNumber, p__SubHeader.ChannelNumber, p__SubHeader.SubMode, p__SubHeader.CodingInformation };
    memcpy(p__PUCHAR__Unit, l__UCHAR__Bytes, 4);
    memcpy(p__PUCHAR__Unit + 4, l__UCHAR__Bytes, 4);
}

} // namespace sorvan::mpeg
