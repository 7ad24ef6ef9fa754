#include "streams/CSorvan_File.h"

#include <cstring>

#include "core/CSorvan_Exception.h"

CSorvan_File::CSorvan_File(ULONGLONG p__ULONGLONG__SizeInUCHARs)
    : m__PCSorvan_File__Next(nullptr)
    , m__ULONGLONG__SizeInUCHARs(p__ULONGLONG__SizeInUCHARs)
    , m__ULONGLONG__PositionInUCHARs(0)
    , m__BOOLEAN__IsAudioStuff(FALSE)
    , m__BOOLEAN__IsVideoStuff(FALSE)
{
}

PCSorvan_File CSorvan_File::Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    // Walks forward instead of recursing, so that a request crossing many
    // small or empty links does not grow the stack; each link still gets its
    // own (possibly 0-byte) read before the request moves on.
    PCSorvan_File l__PCSorvan_File__Link = this;
    PUCHAR l__PUCHAR__Buffer = static_cast<PUCHAR>(p__PVOID__Buffer);
    ULONGLONG l__ULONGLONG__Count = p__ULONGLONG__Count;
    for (;;) {
        const LONGLONG l__LONGLONG__Remaining = static_cast<LONGLONG>(l__PCSorvan_File__Link->m__ULONGLONG__SizeInUCHARs)
            - static_cast<LONGLONG>(l__PCSorvan_File__Link->m__ULONGLONG__PositionInUCHARs);
        if (l__LONGLONG__Remaining >= static_cast<LONGLONG>(l__ULONGLONG__Count)) {
            if (l__ULONGLONG__Count && !l__PCSorvan_File__Link->RealReadFillsEveryByte())
                memset(l__PUCHAR__Buffer, 0, l__ULONGLONG__Count);
            l__PCSorvan_File__Link->RealRead(l__ULONGLONG__Count, l__PUCHAR__Buffer);
            l__PCSorvan_File__Link->m__ULONGLONG__PositionInUCHARs += l__ULONGLONG__Count;
            return l__PCSorvan_File__Link;
        }

        // A position beyond the size (a link whose size was cut) delivers
        // nothing more.
        const ULONGLONG l__ULONGLONG__Here = l__LONGLONG__Remaining > 0 ? static_cast<ULONGLONG>(l__LONGLONG__Remaining) : 0;
        if (l__ULONGLONG__Here && !l__PCSorvan_File__Link->RealReadFillsEveryByte())
            memset(l__PUCHAR__Buffer, 0, l__ULONGLONG__Here);
        l__PCSorvan_File__Link->RealRead(l__ULONGLONG__Here, l__PUCHAR__Buffer);
        l__PCSorvan_File__Link->m__ULONGLONG__PositionInUCHARs += l__ULONGLONG__Here;

        const ULONGLONG l__ULONGLONG__Rest = l__ULONGLONG__Count - l__ULONGLONG__Here;
        if (!l__PCSorvan_File__Link->m__PCSorvan_File__Next)
            CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0,
                "CSorvan_File::Read(): m__PCSorvan_File__Next is NULL, remote transfer is %I64d!!!",
                static_cast<LONGLONG>(l__ULONGLONG__Rest));

        l__PUCHAR__Buffer += l__ULONGLONG__Here;
        l__ULONGLONG__Count = l__ULONGLONG__Rest;
        l__PCSorvan_File__Link = l__PCSorvan_File__Link->m__PCSorvan_File__Next;
    }
}

PCSorvan_File CSorvan_File::SeekToBeginUnsafe(PLONG p__PLONG__Budget)
{
    m__ULONGLONG__PositionInUCHARs = 0;
    --*p__PLONG__Budget;
    if (*p__PLONG__Budget == 0)
        return this;
    if (!m__PCSorvan_File__Next)
        return nullptr;
    return m__PCSorvan_File__Next->SeekToBeginUnsafe(p__PLONG__Budget);
}
