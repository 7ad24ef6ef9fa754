/*
 * Makes and keeps the Joliet identifier of a node. MakeJolietIdentifier turns a long name into
 * big-endian units; the constructor and RebuildNames run it to learn the length, from which the
 * record lengths are computed, and GetJolietIdentifier runs it again when the bytes are wanted. A
 * shortened name cannot be made again that way, so SetJolietIdentifier stores its bytes with the
 * node and GetJolietIdentifier returns those first. The stored length and the bytes must agree,
 * whichever way they came about.
 */
#include "mastering/CSorvan_JolietFileTreeNode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "mastering/Iso9660Records.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

// An empty directory name gives a text of length 0, which MultiByteToWideChar refuses, so the
// result is 0 as for a failed conversion. An empty file name still has its ";1" and gives 2.
LONG CSorvan_JolietFileTreeNode::MakeJolietIdentifier(
    PCSTR p__PCSTR__LongFileName, BOOLEAN p__BOOLEAN__IsDirectory, UCHAR* p__PUCHAR__Identifier)
{
    // Joliet forbids control characters and * / : ; ? \ in a name (';' is
    // only the separator of the version a file gets): each becomes '_'. A
    // backslash left in would let a reader that splits on it place the
    // file outside its directory. These are all ASCII, which in a
    // multi-byte text is never part of a longer character.
    // Long names are shorter than their 260-byte field; the text is made on
    // the stack, so that this never fails for want of memory.
    CHAR l__Text[CSorvan_FileTreeNode::k__NameField + 2];
    // Stops one short of the field, so that ";1" and the NUL still fit: the longest text ends on
    // the last byte of l__Text.
    size_t l__Length = strnlen(p__PCSTR__LongFileName, CSorvan_FileTreeNode::k__NameField - 1);
    for (size_t i = 0; i < l__Length; ++i) {
        const CHAR c = p__PCSTR__LongFileName[i];
        // Without the cast, bytes from 0x80 up would be negative where char is signed, compare
        // below 0x20 and turn into '_'.
        l__Text[i] = static_cast<unsigned char>(c) < 0x20 || strchr("*/:;?\\", c) ? '_' : c;
    }
    // Added after the replacement, so that this ';' survives: "a;b.txt" becomes "a_b.txt;1".
    if (!p__BOOLEAN__IsDirectory) {
        l__Text[l__Length++] = ';';
        l__Text[l__Length++] = '1';
    }
    l__Text[l__Length] = 0;
    // 520 units: the capacity of the identifier field.
    WCHAR l__Wide[520] = {};
    // The length is passed, so the NUL is neither converted nor counted in the result.
    const int l__Units = MultiByteToWideChar(CP_ACP, 0, l__Text, static_cast<int>(l__Length), l__Wide, 520);
    if (l__Units <= 0)
        return 0;
    for (int i = 0; i < l__Units; ++i)
        sorvan::WriteBigEndian(&p__PUCHAR__Identifier[2 * i], 2, static_cast<uint16_t>(l__Wide[i]));
    return l__Units;
}

CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(PCSTR p__PCHAR__AbsolutePathAndFileName, PCSTR p__PCHAR__LongFileName,
    PCSTR p__PCHAR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
    CSorvan_FileTreeNode* p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time, BOOLEAN p__BOOLEAN__LockFiles,
    ULONG p__ULONG__Options, const WIN32_FIND_DATAA* p__PFound)
    : CSorvan_ISO9660FileTreeNode(p__PCHAR__AbsolutePathAndFileName, p__PCHAR__LongFileName, p__PCHAR__ShortFileName, p__ULONG__Attributes,
        p__ULONGLONG__SizeInUCHARs, p__PCSorvan_FileTreeNode__Parent, p__FILETIME__Time, p__BOOLEAN__LockFiles, p__ULONG__Options,
        p__PFound)
{
    // GetJolietDirectory casts the part without a check, so the base constructor's part is
    // replaced by one of the Joliet type, copied from it.
    if (IsDirectory())
        SetDirectoryPart(new (std::nothrow) JolietDirectoryPart(*GetIsoDirectory()));
    // With long paths the limits are those of the image: a path counted
    // from the image's root (checked by the build) and names shortened to
    // what a record holds.
    m__BOOLEAN__ShortensNames = (p__ULONG__Options & k__OptionJolietLong) ? TRUE : FALSE;
    const size_t l__PathLength = strlen(p__PCHAR__AbsolutePathAndFileName);
    if (l__PathLength >= static_cast<size_t>(k__PathLimit) && !m__BOOLEAN__ShortensNames)
        CSorvan_Exception::Throw(EN_NAME_TOO_LONG, 0,
            "CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(): strlen( '%s' ) == %ld ( >= %ld )!!!",
            p__PCHAR__AbsolutePathAndFileName, static_cast<LONG>(l__PathLength), k__PathLimit);
    const size_t l__LongLength = strlen(p__PCHAR__LongFileName);
    if (l__LongLength >= static_cast<size_t>(k__PathLimit) && !m__BOOLEAN__ShortensNames)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(): strlen( p__PCHAR__LongFileName ) == %ld exceeds (>=) %ld!!!",
            static_cast<LONG>(l__LongLength), k__PathLimit);
    UCHAR l__Identifier[k__IdentifierBufferBytes];
    const LONG l__Units = MakeJolietIdentifier(p__PCHAR__LongFileName, IsDirectory(), l__Identifier);
    if (!l__Units) {
        // Read at once, before another call can change it.
        const DWORD l__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__Error,
            "CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(): MultiByteToWideChar() failed, status == %ld!!!",
            static_cast<LONG>(l__Error));
    }
    // The count includes a file's ";1": a file name of 108 units is kept whole, one of 109 makes
    // 111 and is shortened or refused.
    if (static_cast<ULONG>(l__Units) > k__MaximumIdentifierCharacters && m__BOOLEAN__ShortensNames) {
        SetShortenedIdentifier(l__Identifier, l__Units);
        return;
    }
    if (static_cast<ULONG>(l__Units) > k__MaximumIdentifierCharacters)
        CSorvan_Exception::Throw(EN_NAME_TOO_LONG, 0,
            "CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(): Joliet identifier of '%s' has %ld characters ( > %ld )!!!",
            p__PCHAR__LongFileName, l__Units, static_cast<LONG>(k__MaximumIdentifierCharacters));
    // At most 110 × 2 = 220, which fits the byte.
    m__UCHAR__JolietIdentifierLength = static_cast<UCHAR>(l__Units * 2);
}

void CSorvan_JolietFileTreeNode::RebuildNames()
{
    CSorvan_ISO9660FileTreeNode::RebuildNames();
    // The tree checks new names before it renames, so this holds; were the
    // name not convertible, writing the image would report it.
    UCHAR l__Identifier[k__IdentifierBufferBytes];
    const LONG l__Units = MakeJolietIdentifier(GetLongFileName(), IsDirectory(), l__Identifier);
    // An identifier set earlier belongs to the old name; left in place, GetJolietIdentifier would
    // go on returning it.
    if (m__PSetIdentifiers) {
        m__PSetIdentifiers->m__Joliet.reset();
        TrimSetIdentifiers();
    }
    // The length has to follow the new name, or GetJolietIdentifier would find a mismatch and
    // return NULL.
    if (l__Units > 0 && static_cast<ULONG>(l__Units) <= k__MaximumIdentifierCharacters)
        m__UCHAR__JolietIdentifierLength = static_cast<UCHAR>(l__Units * 2);
    else if (l__Units > 0 && m__BOOLEAN__ShortensNames)
        SetShortenedIdentifier(l__Identifier, l__Units);
}

// Example: a file name of 125 units ending in ".jpeg" has room for 108, so its first 103 units,
// the 5 of the extension and ";1" make 110.
std::u16string CSorvan_JolietFileTreeNode::ShortenedIdentifier(const std::u16string& p__Units, BOOLEAN p__BOOLEAN__IsDirectory)
{
    std::u16string l__Name = p__Units;
    // Taken off first and put back at the end, so that the cut cannot remove the version.
    if (!p__BOOLEAN__IsDirectory && l__Name.size() >= 2 && l__Name.compare(l__Name.size() - 2, 2, u";1") == 0)
        l__Name.resize(l__Name.size() - 2);
    const size_t l__Room = k__MaximumIdentifierCharacters - (p__BOOLEAN__IsDirectory ? 0 : 2);
    if (l__Name.size() <= l__Room)
        return p__BOOLEAN__IsDirectory ? l__Name : l__Name + u";1";
    std::u16string l__Extension;
    const size_t l__Dot = l__Name.rfind(u'.');
    // The 16 include the dot. A dot in first place starts no extension, since the whole name would
    // then count as one.
    if (l__Dot != std::u16string::npos && l__Dot > 0 && l__Name.size() - l__Dot <= 16)
        l__Extension = l__Name.substr(l__Dot);
    // At least 108 - 16 = 92, so this cannot wrap. As the name is longer than the room, the kept
    // start ends before the extension begins.
    size_t l__Keep = l__Room - l__Extension.size();
    // A surrogate pair is kept whole or not at all.
    if (l__Keep && l__Name[l__Keep - 1] >= 0xD800 && l__Name[l__Keep - 1] <= 0xDBFF)
        --l__Keep;
    std::u16string l__Result = l__Name.substr(0, l__Keep) + l__Extension;
    return p__BOOLEAN__IsDirectory ? l__Result : l__Result + u";1";
}

// Reads the big-endian bytes back into units, shortens them and stores the outcome whole.
void CSorvan_JolietFileTreeNode::SetShortenedIdentifier(const UCHAR* p__PUCHAR__Identifier, LONG p__LONG__Units)
{
    std::u16string l__Units;
    for (LONG i = 0; i < p__LONG__Units; ++i)
        l__Units += static_cast<char16_t>(sorvan::ReadBigEndian(p__PUCHAR__Identifier + 2 * i, 2));
    SetJolietIdentifier(ShortenedIdentifier(l__Units, IsDirectory()));
}

// The pointer leads either into the node, where the next RebuildNames or SetJolietIdentifier ends
// its life, or into the caller's buffer.
const UCHAR* CSorvan_JolietFileTreeNode::GetJolietIdentifier(UCHAR* p__PUCHAR__Buffer) const
{
    if (m__PSetIdentifiers && m__PSetIdentifiers->m__Joliet)
        return m__PSetIdentifiers->m__Joliet.get();
    const LONG l__Units = MakeJolietIdentifier(GetLongFileName(), IsDirectory(), p__PUCHAR__Buffer);
    // The record lengths were computed from the stored length, so bytes of another length would
    // not fit the space laid out for them.
    if (l__Units <= 0 || static_cast<ULONG>(l__Units) * 2 != m__UCHAR__JolietIdentifierLength)
        return nullptr;
    return p__PUCHAR__Buffer;
}

void CSorvan_JolietFileTreeNode::SetJolietIdentifier(const std::u16string& p__Units)
{
    // Units past the limit are dropped, which keeps the byte length within 220.
    const size_t l__Units = std::min<size_t>(p__Units.size(), k__MaximumIdentifierCharacters);
    std::unique_ptr<UCHAR[]> l__Identifier(new UCHAR[l__Units * 2]);
    for (size_t i = 0; i < l__Units; ++i)
        sorvan::WriteBigEndian(&l__Identifier[2 * i], 2, static_cast<uint16_t>(p__Units[i]));
    TakeSetIdentifiers().m__Joliet = std::move(l__Identifier);
    m__UCHAR__JolietIdentifierLength = static_cast<UCHAR>(l__Units * 2);
}

// Needs only the stored length, so summing up directories converts no names.
ULONG CSorvan_JolietFileTreeNode::GetJolietDirectoryRecordLength() const
{
    return static_cast<ULONG>(sorvan::iso::DirectoryRecordLength(m__UCHAR__JolietIdentifierLength));
}

ULONG CSorvan_JolietFileTreeNode::GetJolietPathTableRecordLength() const
{
    return static_cast<ULONG>(sorvan::iso::PathTableRecordLength(m__UCHAR__JolietIdentifierLength));
}
