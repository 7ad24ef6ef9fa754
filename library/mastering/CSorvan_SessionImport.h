#pragma once
// The import of an earlier session into a tree that masters the next one:
// the ISO 9660 hierarchy (with the Joliet names where the volume has a
// Joliet hierarchy) read block by block through a reader, its files put
// into the tree as entries that keep their extents (a file of several
// extents, as level 3 records one of 4 GiB or more, when they follow one
// another on the disc), its directories as
// directories of the new image. Entries the tree already has at the same
// path stay the tree's (a new file replaces an old one; directories of both
// are merged), and the paths to leave out are left out.

#include <functional>
#include <map>
#include <vector>
#include <set>
#include <string>

#include "mastering/CSorvan_ISO9660FileTree.h"
#include "mastering/RockRidgeEntries.h"

class CSorvan_SessionImport {
public:
    // Reads count 2048-byte blocks at lba into the buffer, or throws.
    using BlockReader = std::function<void(ULONG p__ULONG__Lba, ULONG p__ULONG__Count, PUCHAR p__PUCHAR__Buffer)>;

    CSorvan_SessionImport(CSorvan_ISO9660FileTree& p__Tree, BlockReader p__Reader, BOOLEAN p__BOOLEAN__Joliet);
    // excluded: paths from the root, '/' between names ("docs/old.txt").
    // Fails with EN_UNEXPECTED_RESULT when no ISO 9660 volume starts at
    // sessionStart + 16. Returns the volume space size of the session.
    ULONG Import(ULONG p__ULONG__SessionStart, const std::set<std::string>& p__Excluded);
    // Files and directories taken over.
    ULONG GetFiles() const { return m__ULONG__Files; }

private:
    struct Entry {
        std::string m__Name;  // long name (Joliet) or the ISO identifier without its version
        std::string m__Short; // the ISO identifier without its version, at most 12 characters
        ULONG m__ULONG__Extent = 0;
        ULONGLONG m__ULONGLONG__Size = 0; // a file's: all its extents
        BOOLEAN m__BOOLEAN__Directory = FALSE;
        FILETIME m__FILETIME__Time {};
        // Rock Ridge: the POSIX attributes, the whole name (NM) and a
        // symbolic link's target (SL), when the record has them.
        BOOLEAN m__BOOLEAN__HasRock = FALSE;
        sorvan::rr::NodeAttributes m__Rock;
        std::string m__LinkTarget;
        BOOLEAN m__BOOLEAN__IsLink = FALSE;
        BOOLEAN m__BOOLEAN__Relocated = FALSE; // RE: listed where it was moved from
    };
    // The System Use entries of a record (and of its continuation areas).
    void ReadRockEntries(const UCHAR* p__Entries, size_t p__Length, Entry& p__Entry, std::string& p__Name, int p__Depth);
    void ReadDirectory(ULONG p__ULONG__Extent, ULONG p__ULONG__Size, BOOLEAN p__BOOLEAN__Joliet, std::vector<Entry>& p__Out);
    void Merge(PCSorvan_FileTreeNode p__Parent, ULONG p__ULONG__Extent, ULONG p__ULONG__Size, const std::string& p__Path, int p__Depth);
    void CollectIsoNames(ULONG p__ULONG__Extent, ULONG p__ULONG__Size, int p__Depth);

    CSorvan_ISO9660FileTree& m__Tree;
    BlockReader m__Reader;
    BOOLEAN m__BOOLEAN__Joliet;
    BOOLEAN m__BOOLEAN__UseJoliet = FALSE;
    BOOLEAN m__BOOLEAN__Rock = FALSE; // the volume has Rock Ridge records
    ULONG m__ULONG__RockSkip = 0;     // SP: bytes to skip in each System Use area
    std::set<std::string> m__Excluded;
    std::map<ULONG, std::string> m__IsoNames; // extent -> ISO identifier, when the names are Joliet's
    std::set<ULONG> m__Seen;                  // directory extents read (a loop is read once)
    ULONG m__ULONG__Files = 0;
};
