#pragma once
// A link made of pieces laid end to end: byte ranges of files and runs of
// zeros. A file piece may take only the first bytes of every record of a
// fixed size (raw sectors followed by their sub-channel) and may swap the
// bytes of every 16-bit sample (big-endian audio). Each file is opened when
// its piece is added, so that a missing file fails before anything is read;
// the link owns the handles it opens.

#include <string>
#include <vector>

#include "streams/CSorvan_File.h"

class CSorvan_PieceFile : public CSorvan_File {
public:
    CSorvan_PieceFile();
    ~CSorvan_PieceFile() override;

    // count zero bytes.
    void AddZeros(ULONGLONG p__ULONGLONG__Count);
    // count bytes of the file at path from offset on. With a record size,
    // the piece takes recordTake bytes of every recordSize bytes from offset
    // (count is then what is delivered). With swap, each pair of bytes is
    // delivered in the other order.
    void AddFileBytes(PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__Offset, ULONGLONG p__ULONGLONG__Count, BOOLEAN p__BOOLEAN__Swap = FALSE,
        ULONG p__ULONG__RecordSize = 0, ULONG p__ULONG__RecordTake = 0);

    void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
    BOOLEAN RealReadFillsEveryByte() const override { return TRUE; }

private:
    struct Piece {
        LONG m__LONG__File;            // into m__Handles, -1 for zeros
        ULONGLONG m__ULONGLONG__Start; // first byte of the link it delivers
        ULONGLONG m__ULONGLONG__Count;
        ULONGLONG m__ULONGLONG__Offset;
        BOOLEAN m__BOOLEAN__Swap;
        ULONG m__ULONG__RecordSize;
        ULONG m__ULONG__RecordTake;
    };
    std::vector<Piece> m__Pieces;
    std::vector<HANDLE> m__Handles;
    std::vector<std::string> m__Paths;
    std::vector<UCHAR> m__Records;

    // Reads count bytes of the file at offset into buffer; a short file
    // fails.
    void ReadAt(LONG p__LONG__File, ULONGLONG p__ULONGLONG__Offset, ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer);
    void ReadPiece(const Piece& p__Piece, ULONGLONG p__ULONGLONG__From, ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer);
};
typedef CSorvan_PieceFile* PCSorvan_PieceFile;
