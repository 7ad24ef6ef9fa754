#include "platform/CodePage.h"

#include <cerrno>
#include <cstring>

#include "platform/LastError.h"

namespace {

// Decodes one UTF-8 sequence at p (n bytes available). Returns its length
// and the code point, or 0 for a malformed sequence (RFC 3629, section 4).
int DecodeOne(const unsigned char* p, size_t n, char32_t& cp)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < static_cast<size_t>(len))
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

int MultiByteToWideChar(UINT p__UINT__CodePage, DWORD p__DWORD__Flags, PCSTR p__PCSTR__Source, int p__LONG__SourceLength,
    PWCHAR p__PWCHAR__Destination, int p__LONG__Capacity)
{
    (void)p__DWORD__Flags;
    if ((p__UINT__CodePage != CP_ACP && p__UINT__CodePage != CP_UTF8) || !p__PCSTR__Source || p__LONG__SourceLength == 0
        || p__LONG__SourceLength < -1 || p__LONG__Capacity < 0 || (p__LONG__Capacity > 0 && !p__PWCHAR__Destination)) {
        SetLastError(EINVAL);
        return 0;
    }
    const size_t l__Length = p__LONG__SourceLength == -1 ? strlen(p__PCSTR__Source) + 1 : static_cast<size_t>(p__LONG__SourceLength);
    const unsigned char* l__Bytes = reinterpret_cast<const unsigned char*>(p__PCSTR__Source);
    size_t l__Out = 0;
    for (size_t i = 0; i < l__Length;) {
        char32_t cp;
        const int l__Step = DecodeOne(l__Bytes + i, l__Length - i, cp);
        if (!l__Step) {
            SetLastError(EILSEQ);
            return 0;
        }
        i += static_cast<size_t>(l__Step);
        const size_t l__Units = cp >= 0x10000 ? 2 : 1;
        if (p__LONG__Capacity > 0) {
            if (l__Out + l__Units > static_cast<size_t>(p__LONG__Capacity)) {
                SetLastError(ENOBUFS);
                return 0;
            }
            if (l__Units == 1) {
                p__PWCHAR__Destination[l__Out] = static_cast<WCHAR>(cp);
            } else {
                const char32_t v = cp - 0x10000;
                p__PWCHAR__Destination[l__Out] = static_cast<WCHAR>(0xD800 + (v >> 10));
                p__PWCHAR__Destination[l__Out + 1] = static_cast<WCHAR>(0xDC00 + (v & 0x3FF));
            }
        }
        l__Out += l__Units;
        if (l__Out > 0x7FFFFFFF) {
            SetLastError(ENOBUFS);
            return 0;
        }
    }
    return static_cast<int>(l__Out);
}
