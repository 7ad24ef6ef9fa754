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

    // ⌈Joliet directory bytes ÷ 2048⌉, made from the bytes when asked.
    ULONGLONG GetJolietDirectorySectors() const { return SectorsOf(m__ULONGLONG__JolietDirectoryBytes); }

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
    ULONG m__ULONG__JolietExtent = 0;
    ULONGLONG m__ULONGLONG__JolietDirectoryBytes = 68;
    // An identifier set in its place (big-endian UCS-2, no NUL) is
    // m__PSetIdentifiers->m__Joliet.
};
typedef CSorvan_JolietFileTreeNode* PCSorvan_JolietFileTreeNode;
