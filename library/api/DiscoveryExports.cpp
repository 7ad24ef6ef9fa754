// Device discovery: every target of every host adapter is asked for its
// identity; each one that answers and matches the wanted peripheral device
// type is counted and reported through the callback (event 9).

#include "platform/WinTypes.h"
#include "passthrough/Aspi.h"
#include "passthrough/PolledInquiry.h"
#include "sorvan.h"

namespace {

constexpr UCHAR TargetsPerAdapter = 15;
constexpr UCHAR AnyDeviceType = 0xFF;

} // namespace

// A null callback means the matches are counted without being reported.
extern "C" SORVAN_API int32_t SORVAN_CDECL Sorvan_FindDevice(
    uint8_t deviceType, uint8_t stopAtFirst, EventCallback callback, uint32_t context)
{
    int32_t l__LONG__Count = 0;
    DWORD l__DWORD__Support = GetASPI32SupportInfo();
    if (((l__DWORD__Support >> 8) & 0xFF) != SS_COMP)
        return 0;
    UCHAR l__UCHAR__Adapters = static_cast<UCHAR>(l__DWORD__Support & 0xFF);

    for (UCHAR l__UCHAR__PortId = 0; l__UCHAR__PortId < l__UCHAR__Adapters; ++l__UCHAR__PortId) {
        for (UCHAR l__UCHAR__TargetId = 0; l__UCHAR__TargetId < TargetsPerAdapter; ++l__UCHAR__TargetId) {
            UCHAR l__UCHAR__Inquiry[PolledInquiryLength];
            if (SendPolledInquiry(l__UCHAR__PortId, l__UCHAR__TargetId, l__UCHAR__Inquiry) != SS_COMP)
                continue;
            if (deviceType != AnyDeviceType && (l__UCHAR__Inquiry[0] & 0x1F) != deviceType)
                continue;
            ++l__LONG__Count;
            DEVICE_ADDRESS l__Address = { 1, l__UCHAR__PortId, 0, l__UCHAR__TargetId, 0 };
            if (callback)
                callback(SORVAN_EVENT_DEVICE_FOUND, context, &l__Address, nullptr);
            if (stopAtFirst == 1)
                return 1;
        }
    }
    return l__LONG__Count;
}
