#pragma once
// Names unique within one directory of an image. Readers extract a
// directory into a folder: two entries of one name there keep one file and
// lose the others, so every entry after the first of a name gets a numbered
// form of it, "~N" before the extension as 8.3 aliases have it.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvan::names {

// "~N" in the string type S.
template <class S> S Tail(unsigned long p__N)
{
    const std::string l__Digits = "~" + std::to_string(p__N);
    return S(l__Digits.begin(), l__Digits.end());
}

// The N-th numbered form of a name: the part before its last '.' cut so
// that it and the tail take at most p__BaseRoom characters (one character
// of it is always kept), the tail, then '.' and the extension cut to
// p__ExtensionRoom; the whole kept within p__TotalRoom by cutting the base
// further.
template <class S> S NumberedName(const S& p__Name, unsigned long p__N, size_t p__BaseRoom, size_t p__ExtensionRoom, size_t p__TotalRoom)
{
    const size_t l__Dot = p__Name.rfind(typename S::value_type('.'));
    S l__Base = p__Name, l__Extension;
    if (l__Dot != S::npos && l__Dot != 0) {
        l__Base = p__Name.substr(0, l__Dot);
        l__Extension = p__Name.substr(l__Dot + 1, p__ExtensionRoom);
    }
    const S l__Tail = Tail<S>(p__N);
    const size_t l__ExtensionLength = l__Extension.empty() ? 0 : l__Extension.size() + 1;
    size_t l__Room = std::min(p__BaseRoom, p__TotalRoom > l__ExtensionLength ? p__TotalRoom - l__ExtensionLength : 0);
    l__Room = l__Room > l__Tail.size() ? l__Room - l__Tail.size() : 1;
    S l__Result = l__Base.substr(0, l__Room) + l__Tail;
    if (!l__Extension.empty()) {
        l__Result += typename S::value_type('.');
        l__Result += l__Extension;
    }
    return l__Result;
}

// Makes the names of one directory's entries (in list order) unique under
// a comparison key: the first entry of a key keeps its name, every later
// one gets the first numbered form whose key no entry has or was given.
// Returns the indices of the names changed.
template <class S, class Key, class Numbered> std::vector<size_t> MakeUnique(std::vector<S>& p__Names, Key p__Key, Numbered p__Numbered)
{
    std::vector<size_t> l__Changed;
    if (p__Names.size() < 2)
        return l__Changed;
    std::unordered_map<S, size_t> l__Count;
    for (const S& l__Name : p__Names)
        ++l__Count[p__Key(l__Name)];
    bool l__AnyDuplicate = false;
    for (const auto& l__Entry : l__Count)
        l__AnyDuplicate = l__AnyDuplicate || l__Entry.second > 1;
    if (!l__AnyDuplicate)
        return l__Changed;
    // Every key present counts as taken, so that a numbered name never
    // takes the name of an entry further down the list.
    std::unordered_set<S> l__Taken;
    for (const auto& l__Entry : l__Count)
        l__Taken.insert(l__Entry.first);
    std::unordered_set<S> l__Claimed;
    // The next number to try per name: many entries of one name cost one
    // step each, not a scan from 1.
    std::unordered_map<S, unsigned long> l__Next;
    for (size_t i = 0; i < p__Names.size(); ++i) {
        const S l__Key = p__Key(p__Names[i]);
        if (l__Claimed.insert(l__Key).second)
            continue;
        unsigned long& l__N = l__Next[l__Key];
        for (unsigned long n = l__N ? l__N : 1;; ++n) {
            const S l__Candidate = p__Numbered(p__Names[i], n);
            const S l__CandidateKey = p__Key(l__Candidate);
            if (l__Taken.count(l__CandidateKey))
                continue;
            l__Taken.insert(l__CandidateKey);
            l__Claimed.insert(l__CandidateKey);
            p__Names[i] = l__Candidate;
            l__N = n + 1;
            break;
        }
        l__Changed.push_back(i);
    }
    return l__Changed;
}

} // namespace sorvan::names
