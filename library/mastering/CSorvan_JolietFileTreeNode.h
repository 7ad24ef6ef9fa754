#pragma once
// A node of an ISO 9660 + Joliet image: the ISO 9660 node plus the Joliet
// identifier (big-endian UCS-2 of the long name) and the size and extent of
// its Joliet directory. Files share their one extent between hierarchies.
//
// The identifier follows from the long name, so only its length is kept
// (the sums need it); its bytes are made again when the image is written.
// An identifier set in its place (a numbered one that makes it unique) is
// kept whole.

#include <memory>
#include <string>

#include "mastering/CSorvan_ISO9660FileTreeNode.h"

class CSorvan_JolietFileTreeNode : public CSorvan_ISO9660FileTreeNode {
public:
    // Source paths and long names of a Joliet tree stay under this.
    static constexpr LONG k__PathLimit = 130;
    // A directory record's length is one byte: 34 + 2 × characters must not
    // pass 255, so an identifier holds at most 110 UCS-2 characters.
    static constexpr ULONG k__MaximumIdentifierCharacters = 110;

    CSorvan_JolietFileTreeNode(PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName, PCSTR p__PCHAR__ShortFileName,
        ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs, CSorvan_FileTreeNode* p__PCSorvan_FileTreeNode__Parent,
        FILETIME p__FILETIME__Time, BOOLEAN p__BOOLEAN__LockFiles, ULONG p__ULONG__Options = 0,
        const WIN32_FIND_DATAA* p__PFound = nullptr);
    ~CSorvan_JolietFileTreeNode() override = default;

    // An identifier of more characters than a record holds, made to fit:
    // the start of the name, then its extension (up to 16 characters) and
    // a file's ";1". p__Units are the identifier's UCS-2 units.
    static std::u16string ShortenedIdentifier(const std::u16string& p__Units, BOOLEAN p__BOOLEAN__IsDirectory);

    void RebuildNames() override;

    // Replaces the identifier (UCS-2 units, at most the limit) until the
    // next RebuildNames.
    void SetJolietIdentifier(const std::u16string& p__Units);

    // What a Joliet image keeps of a directory besides its ISO 9660 part.
    struct JolietDirectoryPart : IsoDirectoryPart {
        explicit JolietDirectoryPart(const IsoDirectoryPart& p__Iso)
            : IsoDirectoryPart(p__Iso)
        {
        }
        ULONGLONG m__ULONGLONG__JolietDirectoryBytes = 68;
        // First logical block of the Joliet directory, once laid out.
        ULONG m__ULONG__JolietExtent = 0;
    };
    // A directory's part; NULL for anything else.
    JolietDirectoryPart* GetJolietDirectory() const { return static_cast<JolietDirectoryPart*>(m__PDirectoryPart.get()); }

    // A directory's Joliet record bytes, 68 for anything else.
    ULONGLONG GetJolietDirectoryBytes() const { return m__PDirectoryPart ? GetJolietDirectory()->m__ULONGLONG__JolietDirectoryBytes : 68; }
    // ⌈Joliet directory bytes ÷ 2048⌉, made from the bytes when asked.
    ULONGLONG GetJolietDirectorySectors() const { return SectorsOf(GetJolietDirectoryBytes()); }
    // A directory's Joliet extent (0 before the layout; files use the
    // ISO 9660 extent).
    ULONG GetJolietExtent() const { return m__PDirectoryPart ? GetJolietDirectory()->m__ULONG__JolietExtent : 0; }

    ULONG GetJolietDirectoryRecordLength() const;
    ULONG GetJolietPathTableRecordLength() const;

    // Room for any identifier MakeJolietIdentifier makes, in bytes.
    static constexpr size_t k__IdentifierBufferBytes = 2 * 520;
    // The Joliet text of a long name (every character Joliet forbids made
    // '_', then ";1" for a file) converted to big-endian UCS-2 into a
    // buffer of k__IdentifierBufferBytes. Returns 0 with the last error set
    // when it cannot be converted, or the identifier's characters (which may
    // exceed the limit; the caller decides).
    static LONG MakeJolietIdentifier(PCSTR p__PCSTR__LongFileName, BOOLEAN p__BOOLEAN__IsDirectory, UCHAR* p__PUCHAR__Identifier);

    // The identifier's m__UCHAR__JolietIdentifierLength bytes, big-endian
    // UCS-2: the one set in its place, else made from the long name into
    // the buffer (k__IdentifierBufferBytes). NULL when that fails.
    const UCHAR* GetJolietIdentifier(UCHAR* p__PUCHAR__Buffer) const;

    UCHAR m__UCHAR__JolietIdentifierLength = 0; // in bytes
private:
    void SetShortenedIdentifier(const UCHAR* p__PUCHAR__Identifier, LONG p__LONG__Units);

public:
    // Set in a tree with long paths: a name too long for an identifier is
    // shortened instead of refused.
    BOOLEAN m__BOOLEAN__ShortensNames = FALSE;
    // An identifier set in its place (big-endian UCS-2, no NUL) is
    // m__PSetIdentifiers->m__Joliet.
};
typedef CSorvan_JolietFileTreeNode* PCSorvan_JolietFileTreeNode;
// A tree of a million files holds a million of these: what only
// directories use lives in their part, the flags are bits and the small
// fields fill the padding of the classes before them, so that a node takes
// one 128-byte block of the heap.
static_assert(sizeof(void*) != 8 || sizeof(CSorvan_JolietFileTreeNode) <= 120, "a file's node outgrew its heap block");
