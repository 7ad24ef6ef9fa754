#pragma once
// A link of a byte stream: a source that knows how many bytes it delivers
// and how many it has delivered, and hands the rest of a request on to the
// next link when it runs out (the remote transfer).

#include "core/CSorvan_Object.h"
#include "platform/WinTypes.h"

class CSorvan_File;
typedef CSorvan_File* PCSorvan_File;

class CSorvan_File : public CSorvan_Object {
public:
    explicit CSorvan_File(ULONGLONG p__ULONGLONG__SizeInUCHARs);
    ~CSorvan_File() override = default;

    CSorvan_File(const CSorvan_File&) = delete;
    CSorvan_File& operator=(const CSorvan_File&) = delete;

    // Delivers count bytes into buffer, from this link and as many following
    // links as it takes; returns the link that delivered the last byte. The
    // destination is zeroed before each link's own read, unless the link
    // writes every byte of it itself (RealReadFillsEveryByte).
    PCSorvan_File Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer);

    // Copies the next count bytes of this link's own source into buffer.
    virtual void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) = 0;

    // True when RealRead writes all count bytes of the destination, zeros
    // where its source has nothing, so that Read need not clear them first.
    // A link that leaves bytes untouched keeps the default.
    virtual BOOLEAN RealReadFillsEveryByte() const { return FALSE; }

    // Rewinds this link and, while *budget lasts, the links after it; each
    // rewound link takes one from the budget. Returns the link where the
    // budget ran out (rewound already; the caller continues from it), or
    // NULL when the rest of the chain is rewound. The caller holds the chain
    // lock.
    virtual PCSorvan_File SeekToBeginUnsafe(PLONG p__PLONG__Budget);

    ULONGLONG GetSizeInUCHARs() const { return m__ULONGLONG__SizeInUCHARs; }
    ULONGLONG GetPositionInUCHARs() const { return m__ULONGLONG__PositionInUCHARs; }
    PCSorvan_File GetNext() const { return m__PCSorvan_File__Next; }
    BOOLEAN GetIsAudioStuff() const { return m__BOOLEAN__IsAudioStuff; }
    BOOLEAN GetIsVideoStuff() const { return m__BOOLEAN__IsVideoStuff; }

    // Joins the chain; set by CSorvan_FileChain. The next link is not owned.
    void SetNext(PCSorvan_File p__PCSorvan_File__Next) { m__PCSorvan_File__Next = p__PCSorvan_File__Next; }

protected:
    PCSorvan_File m__PCSorvan_File__Next;
    ULONGLONG m__ULONGLONG__SizeInUCHARs;
    ULONGLONG m__ULONGLONG__PositionInUCHARs;
    // The byte-sized fields last, where a derived link's small fields can
    // follow them without padding.
    BOOLEAN m__BOOLEAN__IsAudioStuff;
    BOOLEAN m__BOOLEAN__IsVideoStuff;
};
