#include "mastering/RockRidgeEntries.h"

#include <cstring>

#include "core/CSorvan_Exception.h"
#include "mastering/RockRidgeRecords.h"

namespace sorvan::rr {

namespace {

    void PutBoth32(uint8_t* p__At, ULONG p__ULONG__Value)
    {
        Both32 l__Field;
        l__Field.set(p__ULONG__Value);
        memcpy(p__At, &l__Field, sizeof(l__Field));
    }

    size_t EntryLengthAt(const std::vector<uint8_t>& p__Bytes, size_t p__At) { return p__Bytes[p__At + 2]; }

} // namespace

uint8_t* EntryList::Begin(const char p__Signature[2], size_t p__Length)
{
    const size_t l__At = m__Bytes.size();
    m__Bytes.resize(l__At + p__Length, 0);
    uint8_t* l__Entry = &m__Bytes[l__At];
    l__Entry[0] = static_cast<uint8_t>(p__Signature[0]);
    l__Entry[1] = static_cast<uint8_t>(p__Signature[1]);
    l__Entry[2] = static_cast<uint8_t>(p__Length);
    l__Entry[3] = 1;
    return l__Entry;
}

void EntryList::AddSp()
{
    uint8_t* l__Entry = Begin("SP", sizeof(SpEntry));
    l__Entry[4] = 0xBE;
    l__Entry[5] = 0xEF;
}

void EntryList::AddPx(const NodeAttributes& p__Attributes, ULONG p__ULONG__Links, ULONG p__ULONG__Serial)
{
    uint8_t* l__Entry = Begin("PX", sizeof(PxEntry));
    PutBoth32(l__Entry + offsetof(PxEntry, mode), p__Attributes.m__ULONG__Mode);
    PutBoth32(l__Entry + offsetof(PxEntry, links), p__ULONG__Links);
    PutBoth32(l__Entry + offsetof(PxEntry, uid), p__Attributes.m__ULONG__Uid);
    PutBoth32(l__Entry + offsetof(PxEntry, gid), p__Attributes.m__ULONG__Gid);
    PutBoth32(l__Entry + offsetof(PxEntry, serial), p__ULONG__Serial);
}

void EntryList::AddPn(const NodeAttributes& p__Attributes)
{
    uint8_t* l__Entry = Begin("PN", sizeof(PnEntry));
    PutBoth32(l__Entry + offsetof(PnEntry, deviceHigh), p__Attributes.m__ULONG__DeviceHigh);
    PutBoth32(l__Entry + offsetof(PnEntry, deviceLow), p__Attributes.m__ULONG__DeviceLow);
}

void EntryList::AddTf(const NodeAttributes& p__Attributes)
{
    uint8_t* l__Entry = Begin("TF", sizeof(TfEntry));
    l__Entry[offsetof(TfEntry, flags)] = k__TfCreation | k__TfModify | k__TfAccess;
    memcpy(l__Entry + offsetof(TfEntry, creation), p__Attributes.m__UCHAR__Creation, 7);
    memcpy(l__Entry + offsetof(TfEntry, modify), p__Attributes.m__UCHAR__Modify, 7);
    memcpy(l__Entry + offsetof(TfEntry, access), p__Attributes.m__UCHAR__Access, 7);
}

void EntryList::AddNm(const char* p__Name, size_t p__Length)
{
    constexpr size_t k__Room = k__MaximumEntryLength - sizeof(FlaggedHead);
    do {
        const size_t l__Part = p__Length < k__Room ? p__Length : k__Room;
        uint8_t* l__Entry = Begin("NM", sizeof(FlaggedHead) + l__Part);
        l__Entry[4] = p__Length > l__Part ? k__Continue : 0;
        memcpy(l__Entry + sizeof(FlaggedHead), p__Name, l__Part);
        p__Name += l__Part;
        p__Length -= l__Part;
    } while (p__Length);
}

void EntryList::AddSl(const char* p__Target)
{
    // Components of the target: "/" at its start (root), then the parts
    // between separators; "." and ".." by their flags. A part too long
    // for the room left goes on in the next entry (component flag 1).
    size_t l__Entry = m__Bytes.size();
    Begin("SL", sizeof(FlaggedHead));
    auto l__Room = [&]() { return k__MaximumEntryLength - (m__Bytes.size() - l__Entry); };
    auto l__NextEntry = [&]() {
        m__Bytes[l__Entry + 2] = static_cast<uint8_t>(m__Bytes.size() - l__Entry);
        m__Bytes[l__Entry + 4] = k__Continue;
        l__Entry = m__Bytes.size();
        Begin("SL", sizeof(FlaggedHead));
    };
    auto l__Component = [&](uint8_t p__Flags, const char* p__Text, size_t p__Length) {
        while (true) {
            if (l__Room() < 2 + (p__Length ? 1 : 0))
                l__NextEntry();
            const size_t l__Part = p__Length < l__Room() - 2 ? p__Length : l__Room() - 2;
            m__Bytes.push_back(static_cast<uint8_t>(p__Flags | (l__Part < p__Length ? k__Continue : 0)));
            m__Bytes.push_back(static_cast<uint8_t>(l__Part));
            m__Bytes.insert(m__Bytes.end(), p__Text, p__Text + l__Part);
            p__Text += l__Part;
            p__Length -= l__Part;
            if (!p__Length)
                return;
        }
    };
    const char* l__At = p__Target;
    if (*l__At == '/')
        l__Component(k__Root, "", 0);
    while (*l__At) {
        while (*l__At == '/')
            ++l__At;
        if (!*l__At)
            break;
        const char* l__End = strchr(l__At, '/');
        const size_t l__Length = l__End ? static_cast<size_t>(l__End - l__At) : strlen(l__At);
        if (l__Length == 1 && l__At[0] == '.')
            l__Component(k__Current, "", 0);
        else if (l__Length == 2 && l__At[0] == '.' && l__At[1] == '.')
            l__Component(k__Parent, "", 0);
        else
            l__Component(0, l__At, l__Length);
        l__At += l__Length;
    }
    m__Bytes[l__Entry + 2] = static_cast<uint8_t>(m__Bytes.size() - l__Entry);
}

void EntryList::AddEr()
{
    const size_t l__Id = sizeof(k__ErIdentifier) - 1, l__Des = sizeof(k__ErDescriptor) - 1, l__Src = sizeof(k__ErSource) - 1;
    static_assert(sizeof(ErHead) + sizeof(k__ErIdentifier) - 1 + sizeof(k__ErDescriptor) - 1 + sizeof(k__ErSource) - 1 <= 255);
    uint8_t* l__Entry = Begin("ER", sizeof(ErHead) + l__Id + l__Des + l__Src);
    l__Entry[4] = static_cast<uint8_t>(l__Id);
    l__Entry[5] = static_cast<uint8_t>(l__Des);
    l__Entry[6] = static_cast<uint8_t>(l__Src);
    l__Entry[7] = 1;
    memcpy(l__Entry + 8, k__ErIdentifier, l__Id);
    memcpy(l__Entry + 8 + l__Id, k__ErDescriptor, l__Des);
    memcpy(l__Entry + 8 + l__Id + l__Des, k__ErSource, l__Src);
}

void EntryList::AddLocation(const char p__Signature[2], ULONG p__ULONG__Block)
{
    uint8_t* l__Entry = Begin(p__Signature, sizeof(LocationEntry));
    PutBoth32(l__Entry + offsetof(LocationEntry, block), p__ULONG__Block);
}

void EntryList::AddRe() { Begin("RE", sizeof(EntryHead)); }

void Place(const EntryList& p__Entries, size_t p__Budget, Placement& p__Placement)
{
    const std::vector<uint8_t>& l__Bytes = p__Entries.Bytes();
    p__Placement.m__AreaEntries.clear();
    p__Placement.m__AreaBytes.clear();
    p__Placement.m__HasCe = FALSE;
    size_t l__Count = 0;
    for (size_t l__At = 0; l__At < l__Bytes.size(); l__At += EntryLengthAt(l__Bytes, l__At))
        ++l__Count;
    // All of them when they fit, with a padding byte that keeps the record
    // length even.
    const size_t l__All = l__Bytes.size() + (l__Bytes.size() % 2);
    if (l__All <= p__Budget) {
        p__Placement.m__Inline = l__Count;
        p__Placement.m__InlineBytes = l__All;
        return;
    }
    // Otherwise those that fit before a CE, then areas of at most a block.
    size_t l__At = 0, l__Index = 0, l__Used = 0;
    while (l__Index < l__Count && l__Used + EntryLengthAt(l__Bytes, l__At) + sizeof(CeEntry) <= p__Budget) {
        l__Used += EntryLengthAt(l__Bytes, l__At);
        l__At += EntryLengthAt(l__Bytes, l__At);
        ++l__Index;
    }
    p__Placement.m__Inline = l__Index;
    p__Placement.m__HasCe = TRUE;
    l__Used += sizeof(CeEntry);
    p__Placement.m__InlineBytes = l__Used + (l__Used % 2);
    while (l__Index < l__Count) {
        size_t l__AreaBytes = 0, l__AreaEntries = 0;
        while (l__Index < l__Count) {
            const size_t l__Length = EntryLengthAt(l__Bytes, l__At);
            const bool l__Last = l__Index + 1 == l__Count;
            if (l__AreaBytes + l__Length + (l__Last ? 0 : sizeof(CeEntry)) > k__BlockSize)
                break;
            l__AreaBytes += l__Length;
            l__At += l__Length;
            ++l__Index;
            ++l__AreaEntries;
        }
        if (l__Index < l__Count)
            l__AreaBytes += sizeof(CeEntry);
        p__Placement.m__AreaEntries.push_back(l__AreaEntries);
        p__Placement.m__AreaBytes.push_back(l__AreaBytes);
    }
}

void ContinuationSpace::Allocate(size_t p__Bytes, ULONG& p__ULONG__Block, ULONG& p__ULONG__Offset)
{
    if (m__Used % k__BlockSize + p__Bytes > k__BlockSize)
        m__Used += k__BlockSize - m__Used % k__BlockSize;
    p__ULONG__Block = m__ULONG__FirstBlock + static_cast<ULONG>(m__Used / k__BlockSize);
    p__ULONG__Offset = static_cast<ULONG>(m__Used % k__BlockSize);
    m__Used += p__Bytes;
}

void WritePlaced(const EntryList& p__Entries, const Placement& p__Placement, uint8_t* p__Inline, ContinuationSpace& p__Space,
    uint8_t* p__Buffer, size_t p__Size, ULONG p__ULONG__Start)
{
    const std::vector<uint8_t>& l__Bytes = p__Entries.Bytes();
    // The areas' places first: each CE points at the next one.
    std::vector<std::pair<ULONG, ULONG>> l__Places(p__Placement.m__AreaBytes.size());
    for (size_t i = 0; i < l__Places.size(); ++i)
        p__Space.Allocate(p__Placement.m__AreaBytes[i], l__Places[i].first, l__Places[i].second);
    auto l__WriteCe = [&](uint8_t* p__At, size_t p__Area) {
        if (!p__At)
            return;
        CeEntry l__Ce;
        l__Ce.head.signature[0] = 'C';
        l__Ce.head.signature[1] = 'E';
        l__Ce.head.length = sizeof(CeEntry);
        l__Ce.head.version = 1;
        l__Ce.block.set(l__Places[p__Area].first);
        l__Ce.offset.set(l__Places[p__Area].second);
        l__Ce.areaLength.set(static_cast<uint32_t>(p__Placement.m__AreaBytes[p__Area]));
        memcpy(p__At, &l__Ce, sizeof(l__Ce));
    };
    size_t l__At = 0;
    size_t l__InlineUsed = 0;
    for (size_t i = 0; i < p__Placement.m__Inline; ++i) {
        const size_t l__Length = EntryLengthAt(l__Bytes, l__At);
        if (p__Inline)
            memcpy(p__Inline + l__InlineUsed, &l__Bytes[l__At], l__Length);
        l__InlineUsed += l__Length;
        l__At += l__Length;
    }
    if (p__Inline)
        memset(p__Inline + l__InlineUsed, 0, p__Placement.m__InlineBytes - l__InlineUsed);
    if (p__Placement.m__HasCe)
        l__WriteCe(p__Inline ? p__Inline + l__InlineUsed : nullptr, 0);
    for (size_t l__Area = 0; l__Area < l__Places.size(); ++l__Area) {
        uint8_t* l__Target = nullptr;
        if (p__Buffer) {
            const size_t l__Offset
                = static_cast<size_t>(l__Places[l__Area].first - p__ULONG__Start) * k__BlockSize + l__Places[l__Area].second;
            if (l__Offset + p__Placement.m__AreaBytes[l__Area] > p__Size)
                CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0,
                    "CSorvan_ISO9660FileTree::BuildImage(): a continuation area lies beyond the system structures!!!");
            l__Target = p__Buffer + l__Offset;
        }
        size_t l__Used = 0;
        for (size_t i = 0; i < p__Placement.m__AreaEntries[l__Area]; ++i) {
            const size_t l__Length = EntryLengthAt(l__Bytes, l__At);
            if (l__Target)
                memcpy(l__Target + l__Used, &l__Bytes[l__At], l__Length);
            l__Used += l__Length;
            l__At += l__Length;
        }
        if (l__Area + 1 < l__Places.size())
            l__WriteCe(l__Target ? l__Target + l__Used : nullptr, l__Area + 1);
    }
}

} // namespace sorvan::rr
