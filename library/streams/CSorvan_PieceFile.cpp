#include "streams/CSorvan_PieceFile.h"

#include <algorithm>
#include <cstring>

#include "core/CSorvan_Exception.h"
#include "platform/File.h"
#include "platform/Handle.h"
#include "platform/LastError.h"

CSorvan_PieceFile::CSorvan_PieceFile()
    : CSorvan_File(0)
{
}

CSorvan_PieceFile::~CSorvan_PieceFile()
{
    for (HANDLE l__HANDLE__File : m__Handles)
        CloseHandle(l__HANDLE__File);
}

void CSorvan_PieceFile::AddZeros(ULONGLONG p__ULONGLONG__Count)
{
    if (p__ULONGLONG__Count == 0)
        return;
    m__Pieces.push_back(Piece { -1, m__ULONGLONG__SizeInUCHARs, p__ULONGLONG__Count, 0, FALSE, 0, 0 });
    m__ULONGLONG__SizeInUCHARs += p__ULONGLONG__Count;
}

void CSorvan_PieceFile::AddFileBytes(PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__Offset, ULONGLONG p__ULONGLONG__Count,
    BOOLEAN p__BOOLEAN__Swap, ULONG p__ULONG__RecordSize, ULONG p__ULONG__RecordTake)
{
    if (p__ULONGLONG__Count == 0)
        return;
    LONG l__LONG__File = -1;
    for (size_t l__Index = 0; l__Index < m__Paths.size(); ++l__Index)
        if (m__Paths[l__Index] == p__PCSTR__Path)
            l__LONG__File = static_cast<LONG>(l__Index);
    if (l__LONG__File < 0) {
        ULONGLONG l__ULONGLONG__Size = 0;
        HANDLE l__HANDLE__File = OpenSourceFileA(p__PCSTR__Path, FALSE, &l__ULONGLONG__Size);
        if (l__HANDLE__File == INVALID_HANDLE_VALUE) {
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
                "CSorvan_PieceFile::AddFileBytes(): CreateFile( '%s' ) failed, status %ld!!!", p__PCSTR__Path,
                static_cast<LONG>(l__DWORD__Error));
        }
        m__Handles.push_back(l__HANDLE__File);
        m__Paths.emplace_back(p__PCSTR__Path);
        l__LONG__File = static_cast<LONG>(m__Handles.size()) - 1;
    }
    if (p__ULONG__RecordSize == 0 || p__ULONG__RecordTake == 0 || p__ULONG__RecordTake > p__ULONG__RecordSize) {
        p__ULONG__RecordSize = 0;
        p__ULONG__RecordTake = 0;
    }
    m__Pieces.push_back(Piece { l__LONG__File, m__ULONGLONG__SizeInUCHARs, p__ULONGLONG__Count, p__ULONGLONG__Offset, p__BOOLEAN__Swap,
        p__ULONG__RecordSize, p__ULONG__RecordTake });
    m__ULONGLONG__SizeInUCHARs += p__ULONGLONG__Count;
}

void CSorvan_PieceFile::ReadAt(LONG p__LONG__File, ULONGLONG p__ULONGLONG__Offset, ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    HANDLE l__HANDLE__File = m__Handles[static_cast<size_t>(p__LONG__File)];
    LONG l__LONG__High = static_cast<LONG>(p__ULONGLONG__Offset >> 32);
    SetLastError(NO_ERROR);
    if (SetFilePointer(l__HANDLE__File, static_cast<LONG>(p__ULONGLONG__Offset & 0xFFFFFFFFULL), &l__LONG__High, FILE_BEGIN)
            == INVALID_SET_FILE_POINTER
        && GetLastError() != NO_ERROR) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_PieceFile::RealRead(): SetFilePointer( '%s' ) failed, status %ld!!!",
            m__Paths[static_cast<size_t>(p__LONG__File)].c_str(), static_cast<LONG>(l__DWORD__Error));
    }
    while (p__ULONGLONG__Count > 0) {
        const DWORD l__DWORD__Want = static_cast<DWORD>(std::min<ULONGLONG>(p__ULONGLONG__Count, 1U << 30));
        DWORD l__DWORD__Got = 0;
        if (!ReadFile(l__HANDLE__File, p__PUCHAR__Buffer, l__DWORD__Want, &l__DWORD__Got, nullptr)) {
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
                "CSorvan_PieceFile::RealRead(): ReadFile( '%s' ) failed, status %ld!!!",
                m__Paths[static_cast<size_t>(p__LONG__File)].c_str(), static_cast<LONG>(l__DWORD__Error));
        }
        if (l__DWORD__Got == 0)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                "CSorvan_PieceFile::RealRead(): '%s' ends before its last sector, it changed size while being read!!!",
                m__Paths[static_cast<size_t>(p__LONG__File)].c_str());
        p__PUCHAR__Buffer += l__DWORD__Got;
        p__ULONGLONG__Count -= l__DWORD__Got;
    }
}

void CSorvan_PieceFile::ReadPiece(
    const Piece& p__Piece, ULONGLONG p__ULONGLONG__From, ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    if (p__Piece.m__LONG__File < 0) {
        memset(p__PUCHAR__Buffer, 0, p__ULONGLONG__Count);
        return;
    }
    if (p__Piece.m__ULONG__RecordSize == 0) {
        ReadAt(p__Piece.m__LONG__File, p__Piece.m__ULONGLONG__Offset + p__ULONGLONG__From, p__ULONGLONG__Count, p__PUCHAR__Buffer);
    } else {
        // Whole records through a buffer, the part of each that is taken.
        const ULONG l__ULONG__Size = p__Piece.m__ULONG__RecordSize;
        const ULONG l__ULONG__Take = p__Piece.m__ULONG__RecordTake;
        ULONGLONG l__ULONGLONG__Done = 0;
        while (l__ULONGLONG__Done < p__ULONGLONG__Count) {
            const ULONGLONG l__ULONGLONG__At = p__ULONGLONG__From + l__ULONGLONG__Done;
            const ULONGLONG l__ULONGLONG__First = l__ULONGLONG__At / l__ULONG__Take;
            const ULONGLONG l__ULONGLONG__Last = (p__ULONGLONG__From + p__ULONGLONG__Count - 1) / l__ULONG__Take;
            const ULONGLONG l__ULONGLONG__Records = std::min<ULONGLONG>(l__ULONGLONG__Last - l__ULONGLONG__First + 1, 64);
            m__Records.resize(static_cast<size_t>(l__ULONGLONG__Records * l__ULONG__Size));
            ReadAt(p__Piece.m__LONG__File, p__Piece.m__ULONGLONG__Offset + l__ULONGLONG__First * l__ULONG__Size,
                l__ULONGLONG__Records * l__ULONG__Size - (l__ULONG__Size - l__ULONG__Take), m__Records.data());
            for (ULONGLONG l__ULONGLONG__Record = 0;
                 l__ULONGLONG__Record < l__ULONGLONG__Records && l__ULONGLONG__Done < p__ULONGLONG__Count; ++l__ULONGLONG__Record) {
                const ULONGLONG l__ULONGLONG__Within = (p__ULONGLONG__From + l__ULONGLONG__Done) % l__ULONG__Take;
                const ULONGLONG l__ULONGLONG__Piece
                    = std::min<ULONGLONG>(l__ULONG__Take - l__ULONGLONG__Within, p__ULONGLONG__Count - l__ULONGLONG__Done);
                memcpy(p__PUCHAR__Buffer + l__ULONGLONG__Done,
                    m__Records.data() + l__ULONGLONG__Record * l__ULONG__Size + l__ULONGLONG__Within,
                    static_cast<size_t>(l__ULONGLONG__Piece));
                l__ULONGLONG__Done += l__ULONGLONG__Piece;
            }
        }
    }
    if (p__Piece.m__BOOLEAN__Swap) {
        // The pairs are counted from the piece's start.
        ULONGLONG l__ULONGLONG__Index = 0;
        if (p__ULONGLONG__From % 2 == 1 && p__ULONGLONG__Count > 0) {
            // The first byte delivered is the second of its pair: it is the
            // pair's first byte of the file.
            UCHAR l__UCHAR__Byte = 0;
            const ULONGLONG l__ULONGLONG__Pair = p__ULONGLONG__From - 1;
            ReadPiece(Piece { p__Piece.m__LONG__File, 0, 1, p__Piece.m__ULONGLONG__Offset, FALSE, p__Piece.m__ULONG__RecordSize,
                          p__Piece.m__ULONG__RecordTake },
                l__ULONGLONG__Pair, 1, &l__UCHAR__Byte);
            p__PUCHAR__Buffer[0] = l__UCHAR__Byte;
            l__ULONGLONG__Index = 1;
        }
        for (; l__ULONGLONG__Index + 1 < p__ULONGLONG__Count; l__ULONGLONG__Index += 2)
            std::swap(p__PUCHAR__Buffer[l__ULONGLONG__Index], p__PUCHAR__Buffer[l__ULONGLONG__Index + 1]);
        if (l__ULONGLONG__Index < p__ULONGLONG__Count) {
            // The last byte delivered is the first of its pair: the file's
            // second byte of that pair.
            UCHAR l__UCHAR__Byte = 0;
            const ULONGLONG l__ULONGLONG__Pair = p__ULONGLONG__From + l__ULONGLONG__Index + 1;
            if (l__ULONGLONG__Pair < p__Piece.m__ULONGLONG__Count)
                ReadPiece(Piece { p__Piece.m__LONG__File, 0, 1, p__Piece.m__ULONGLONG__Offset, FALSE, p__Piece.m__ULONG__RecordSize,
                              p__Piece.m__ULONG__RecordTake },
                    l__ULONGLONG__Pair, 1, &l__UCHAR__Byte);
            p__PUCHAR__Buffer[l__ULONGLONG__Index] = l__UCHAR__Byte;
        }
    }
}

void CSorvan_PieceFile::RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    ULONGLONG l__ULONGLONG__At = m__ULONGLONG__PositionInUCHARs;
    ULONGLONG l__ULONGLONG__Done = 0;
    auto l__Piece = std::upper_bound(m__Pieces.begin(), m__Pieces.end(), l__ULONGLONG__At,
        [](ULONGLONG p__ULONGLONG__At, const Piece& p__Piece) { return p__ULONGLONG__At < p__Piece.m__ULONGLONG__Start; });
    if (l__Piece != m__Pieces.begin())
        --l__Piece;
    while (l__ULONGLONG__Done < p__ULONGLONG__Count && l__Piece != m__Pieces.end()) {
        const ULONGLONG l__ULONGLONG__From = l__ULONGLONG__At - l__Piece->m__ULONGLONG__Start;
        if (l__ULONGLONG__From >= l__Piece->m__ULONGLONG__Count) {
            ++l__Piece;
            continue;
        }
        const ULONGLONG l__ULONGLONG__Take
            = std::min(l__Piece->m__ULONGLONG__Count - l__ULONGLONG__From, p__ULONGLONG__Count - l__ULONGLONG__Done);
        ReadPiece(*l__Piece, l__ULONGLONG__From, l__ULONGLONG__Take, p__PUCHAR__Buffer + l__ULONGLONG__Done);
        l__ULONGLONG__Done += l__ULONGLONG__Take;
        l__ULONGLONG__At += l__ULONGLONG__Take;
        ++l__Piece;
    }
    if (l__ULONGLONG__Done < p__ULONGLONG__Count)
        memset(p__PUCHAR__Buffer + l__ULONGLONG__Done, 0, static_cast<size_t>(p__ULONGLONG__Count - l__ULONGLONG__Done));
}
