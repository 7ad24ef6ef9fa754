#include "core/CSorvan_Exception.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<LONG> s__LONG__ExceptionAllocationFailures { 0 };
std::atomic<LONG> s__LONG__FailureInfoAllocationFailures { 0 };

bool TakeOne(std::atomic<LONG>& p__Counter)
{
    LONG l__LONG__Now = p__Counter.load();
    while (l__LONG__Now > 0) {
        if (p__Counter.compare_exchange_weak(l__LONG__Now, l__LONG__Now - 1))
            return true;
    }
    return false;
}

// printf into a string of whatever length the piece needs (a width or a
// precision may ask for more than any fixed buffer holds).
template <typename T> void AppendFormatted(std::string& p__Out, const std::string& p__Spec, T p__Value)
{
    char l__CHAR__Piece[256];
    int l__Length = snprintf(l__CHAR__Piece, sizeof(l__CHAR__Piece), p__Spec.c_str(), p__Value);
    if (l__Length < 0)
        return;
    if (static_cast<size_t>(l__Length) < sizeof(l__CHAR__Piece)) {
        p__Out.append(l__CHAR__Piece, static_cast<size_t>(l__Length));
        return;
    }
    std::string l__Piece(static_cast<size_t>(l__Length) + 1, '\0');
    snprintf(l__Piece.data(), l__Piece.size(), p__Spec.c_str(), p__Value);
    l__Piece.resize(static_cast<size_t>(l__Length));
    p__Out += l__Piece;
}

// The value of an integer argument as the bits an unsigned conversion shows:
// a negative one keeps the width it was passed with (at least 32 bits).
ULONGLONG UnsignedBits(const CSorvan_FormatArgument& p__Argument)
{
    if (p__Argument.m__Kind != CSorvan_FormatArgument::Signed)
        return p__Argument.m__ULONGLONG__Unsigned;
    ULONGLONG l__Bits = static_cast<ULONGLONG>(p__Argument.m__LONGLONG__Signed);
    if (p__Argument.m__UCHAR__Size < sizeof(ULONGLONG))
        l__Bits &= p__Argument.m__UCHAR__Size <= 4 ? 0xFFFFFFFFull : ((1ull << (8 * p__Argument.m__UCHAR__Size)) - 1);
    return l__Bits;
}

bool IsConversion(char p__Conversion) { return p__Conversion && strchr("diuxXocspfFeEgG", p__Conversion); }

// Appends one conversion to the message. The flags, width and precision are
// kept as written; the length modifier is replaced by the one that matches
// the width the argument really has.
void AppendConversion(std::string& p__Out, const std::string& p__Flags, char p__Conversion, const CSorvan_FormatArgument* p__Argument)
{
    std::string l__Spec = "%" + p__Flags;
    switch (p__Conversion) {
    case 'd':
    case 'i': {
        LONGLONG l__Value = 0;
        if (p__Argument)
            l__Value = p__Argument->m__Kind == CSorvan_FormatArgument::Unsigned ? static_cast<LONGLONG>(p__Argument->m__ULONGLONG__Unsigned)
                                                                                : p__Argument->m__LONGLONG__Signed;
        AppendFormatted(p__Out, l__Spec + "lld", l__Value);
        return;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        AppendFormatted(p__Out, l__Spec + "ll" + p__Conversion, p__Argument ? UnsignedBits(*p__Argument) : 0ull);
        return;
    case 'c': {
        int l__Value = p__Argument ? static_cast<int>(p__Argument->m__LONGLONG__Signed) : ' ';
        AppendFormatted(p__Out, l__Spec + 'c', l__Value);
        return;
    }
    case 's': {
        const char* l__Value = (p__Argument && p__Argument->m__Kind == CSorvan_FormatArgument::String && p__Argument->m__PCSTR__String)
            ? p__Argument->m__PCSTR__String
            : "(null)";
        if (p__Flags.empty())
            p__Out += l__Value;
        else
            AppendFormatted(p__Out, l__Spec + 's', l__Value);
        return;
    }
    case 'p':
        AppendFormatted(p__Out, std::string("%p"), p__Argument ? p__Argument->m__PVOID__Pointer : nullptr);
        return;
    default: { // f F e E g G
        double l__Value = 0;
        if (p__Argument)
            l__Value = p__Argument->m__Kind == CSorvan_FormatArgument::Double ? p__Argument->m__Double
                : p__Argument->m__Kind == CSorvan_FormatArgument::Signed      ? static_cast<double>(p__Argument->m__LONGLONG__Signed)
                                                                              : static_cast<double>(p__Argument->m__ULONGLONG__Unsigned);
        AppendFormatted(p__Out, l__Spec + p__Conversion, l__Value);
        return;
    }
    }
}

} // namespace

void CSorvan_Exception::Format(const char* p__PCSTR__Format, const CSorvan_FormatArgument* p__Arguments, size_t p__Count)
{
    memset(m__CHAR__Text, 0, sizeof(m__CHAR__Text));
    if (!p__PCSTR__Format)
        return;

    std::string l__Out;
    size_t l__Next = 0;
    // The failure is being reported already: a heap too full to format the
    // message leaves the text as far as it got, not a second failure.
    try {
        for (const char* l__P = p__PCSTR__Format; *l__P; ++l__P) {
            if (*l__P != '%') {
                l__Out += *l__P;
                continue;
            }
            ++l__P;
            if (*l__P == '%') {
                l__Out += '%';
                continue;
            }
            // Flags, width and precision; a '*' takes its number from the next
            // argument (a negative precision counts as none).
            const char* l__PCSTR__Start = l__P - 1;
            std::string l__Flags;
            while (*l__P && strchr("-+ #0123456789.*", *l__P)) {
                if (*l__P != '*') {
                    l__Flags += *l__P++;
                    continue;
                }
                const CSorvan_FormatArgument* l__Star = l__Next < p__Count ? &p__Arguments[l__Next] : nullptr;
                ++l__Next;
                LONGLONG l__Number = 0;
                if (l__Star && (l__Star->m__Kind == CSorvan_FormatArgument::Signed || l__Star->m__Kind == CSorvan_FormatArgument::Unsigned))
                    l__Number = l__Star->m__LONGLONG__Signed;
                l__Number = l__Number < -65536 ? -65536 : l__Number > 65536 ? 65536 : l__Number;
                if (!l__Flags.empty() && l__Flags.back() == '.' && l__Number < 0)
                    l__Flags.pop_back();
                else
                    l__Flags += std::to_string(l__Number);
                ++l__P;
            }
            // Length modifiers are dropped: the argument knows its own width.
            for (;;) {
                if (*l__P == 'l' || *l__P == 'h' || *l__P == 'z' || *l__P == 'j' || *l__P == 't' || *l__P == 'L')
                    ++l__P;
                else if (l__P[0] == 'I' && l__P[1] == '6' && l__P[2] == '4')
                    l__P += 3;
                else if (l__P[0] == 'I' && l__P[1] == '3' && l__P[2] == '2')
                    l__P += 3;
                else
                    break;
            }
            if (!IsConversion(*l__P)) {
                // Not a conversion this formatter knows: the text stays as
                // written and takes no argument.
                const char* l__PCSTR__End = *l__P ? l__P + 1 : l__P;
                l__Out.append(l__PCSTR__Start, static_cast<size_t>(l__PCSTR__End - l__PCSTR__Start));
                if (!*l__P)
                    break;
                continue;
            }
            const CSorvan_FormatArgument* l__Argument = l__Next < p__Count ? &p__Arguments[l__Next] : nullptr;
            ++l__Next;
            AppendConversion(l__Out, l__Flags, *l__P, l__Argument);
            if (l__Out.size() >= sizeof(m__CHAR__Text))
                break;
        }
    } catch (const std::bad_alloc&) {
    }
    size_t l__Length = l__Out.size() < sizeof(m__CHAR__Text) - 1 ? l__Out.size() : sizeof(m__CHAR__Text) - 1;
    memcpy(m__CHAR__Text, l__Out.data(), l__Length);
}

void CSorvan_Exception::Discard(CSorvan_Exception* p__PCSorvan_Exception)
{
    if (!p__PCSorvan_Exception)
        return;
    if (p__PCSorvan_Exception->m__LONG__Status == EN_SCSI_COMMAND_FAILED && p__PCSorvan_Exception->m__ULONG_PTR__Extra)
        FreeScsiFailureInfo(reinterpret_cast<ScsiFailureInfo*>(p__PCSorvan_Exception->m__ULONG_PTR__Extra));
    delete p__PCSorvan_Exception;
}

void CSorvan_Exception::InjectAllocationFailures(LONG p__LONG__Count) { s__LONG__ExceptionAllocationFailures = p__LONG__Count; }

bool CSorvan_Exception::TakeInjectedAllocationFailure() { return TakeOne(s__LONG__ExceptionAllocationFailures); }

ScsiFailureInfo* AllocateScsiFailureInfo()
{
    if (TakeOne(s__LONG__FailureInfoAllocationFailures))
        return nullptr;
    ScsiFailureInfo* l__Info = new (std::nothrow) ScsiFailureInfo;
    if (l__Info)
        memset(l__Info, 0, sizeof(*l__Info));
    return l__Info;
}

void FreeScsiFailureInfo(ScsiFailureInfo* p__ScsiFailureInfo) { delete p__ScsiFailureInfo; }

void InjectScsiFailureInfoAllocationFailures(LONG p__LONG__Count) { s__LONG__FailureInfoAllocationFailures = p__LONG__Count; }
