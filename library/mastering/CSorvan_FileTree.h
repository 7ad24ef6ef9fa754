#pragma once
#include <functional>
// A source file tree: nodes for the files and directories an image will
// hold, built from paths on disk by walking directories, navigated, renamed
// and pruned by the caller, with every node added, deleted or skipped
// reported through the caller's EventCallback. Subclasses keep their layout
// sums up to date through the node hooks.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "core/CSorvan_Object.h"
#include "mastering/CSorvan_FileTreeNode.h"
#include "platform/CriticalSection.h"
#include "platform/FindFile.h"
#include "sorvan.h"

class CSorvan_FileTree : public CSorvan_Object {
public:
    CSorvan_FileTree(EventCallback p__EventCallback, ULONG p__ULONG__Context, BOOLEAN p__BOOLEAN__ContinueOnError);
    // Deletes every node, raising event 1 for each (kids first).
    ~CSorvan_FileTree() override;
    CSorvan_FileTree(const CSorvan_FileTree&) = delete;
    CSorvan_FileTree& operator=(const CSorvan_FileTree&) = delete;

    // The node factory; subclasses create their own node class.
    virtual PCSorvan_FileTreeNode NewFileTreeNodeItem(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName,
        PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
        PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time);
    // A node and all its kids exist: event 0, max level, reported.
    virtual void OnNodeCreated(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);
    // A node is about to be deleted: event 1.
    virtual void OnNodeDeleted(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);
    // A finished node has been hung under an existing parent.
    virtual void OnNodeLinked(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);
    // Gives a node new names (the absolute path is ignored); FALSE for the
    // root, a node not among its parent's kids, or missing names.
    virtual BOOLEAN SetNames(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node, PCSTR p__PCSTR__AbsolutePathAndFileName,
        PCSTR p__PCSTR__LongFileName, PCSTR p__PCSTR__ShortFileName);

    // Adds a file, a directory with its contents, or (no path) a new empty
    // directory called name under *parent (NULL: the root).
    void CreateFromRoot(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__NewName, LONG p__LONG__DateSelector,
        PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Parent);
    void CreateFromRootChecked(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__NewName, LONG p__LONG__DateSelector,
        PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Parent);
    PCSorvan_FileTreeNode CreateFileTreeNodeAndKids(PCSTR p__PCSTR__AbsolutePathAndFileName, PCSTR p__PCSTR__LongFileName,
        PCSTR p__PCSTR__ShortFileName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs,
        PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, FILETIME p__FILETIME__Time, LONG p__LONG__DateSelector);

    // Whether directories are walked through symbolic links found in them
    // (the default); without, such links are skipped and reported with
    // event 2. A path given to an Add is followed either way. A link that
    // leads back to a directory being walked is always skipped and
    // reported, so a loop of links ends.
    void SetFollowLinks(BOOLEAN p__BOOLEAN__FollowLinks) { m__BOOLEAN__FollowLinks = p__BOOLEAN__FollowLinks; }

    // The directory whose entries the caller adds one by one (its contents
    // at the root): it counts as walked, so that a link back to it is left
    // out and reported as one to a directory being walked. NULL clears it.
    // FALSE when the directory cannot be found.
    BOOLEAN SetSourceDirectory(PCSTR p__PCSTR__AbsolutePath);

    // Options of the image the tree is for (values as the export takes
    // them); set before the first node is added. FALSE for an option or
    // value this tree does not know, or once it has nodes.
    static constexpr LONG k__OptionRockRidge = 1;      // 0 none, 1 as found, 2 rationalised
    static constexpr LONG k__OptionIsoLevel = 2;       // 1 or 2: one extent per file; 3: multi-extent files
    static constexpr LONG k__OptionLongPaths = 3;      // 0 or 1
    static constexpr LONG k__OptionFullFieldTexts = 4; // 0 or 1
    static constexpr LONG k__OptionJolietLong = 5;     // 0 or 1
    virtual BOOLEAN SetImageOption(LONG p__LONG__Option, LONG p__LONG__Value);
    UCHAR GetRockRidge() const { return m__UCHAR__RockRidge; }
    BOOLEAN GetLongPaths() const { return m__BOOLEAN__LongPaths; }
    BOOLEAN GetJolietLong() const { return m__BOOLEAN__JolietLong; }
    // The node options (CSorvan_FileTreeNode::k__Option...) these give.
    ULONG NodeOptions() const;

    // Asks a running build call to stop; takes no lock.
    void Cancel() { m__BOOLEAN__IsCancelCreation.store(TRUE, std::memory_order_relaxed); }

    PCSorvan_FileTreeNode GetFirstKid(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);
    PCSorvan_FileTreeNode GetNextKid(
        PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Kid);
    PCSorvan_FileTreeNode GetParent(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);
    ULONG GetAttributes(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);
    // Three caller buffers of 260 bytes, each zero-filled first.
    void GetNames(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node, PCHAR p__PCHAR__AbsolutePathAndFileName,
        PCHAR p__PCHAR__LongFileName, PCHAR p__PCHAR__ShortFileName);
    PCSorvan_FileTreeNode GetRoot() const { return m__PCSorvan_FileTreeNode__Root; }
    // A node made from an entry of another image (no file on disk) under
    // parent (NULL: the root) and linked there: a directory that exists
    // only in the image, or a file with the given attributes. No long name:
    // the root, made when there is none yet.
    PCSorvan_FileTreeNode AddImageEntry(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Parent, PCSTR p__PCSTR__LongName,
        PCSTR p__PCSTR__ShortName, ULONG p__ULONG__Attributes, ULONGLONG p__ULONGLONG__SizeInUCHARs, FILETIME p__FILETIME__Time,
        const std::function<void(PCSorvan_FileTreeNode)>& p__BeforeLinking = {});
    LONG GetMaxLevel() const { return m__LONG__MaxLevel; }

    // Unlinks and deletes a node with its subtree; *node becomes NULL.
    BOOLEAN Remove(PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Node);
    void DeleteSubtree(PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Node);

    PCRITICAL_SECTION GetTreeLock() { return &m__CRITICAL_SECTION__TreeLock; }

    static constexpr ULONG k__DirectoryAttribute = 0x10u;

protected:
    void RaiseEvent(LONG p__LONG__Code, PCSTR p__PCSTR__Text);
    void CreateNewDirectory(PCSTR p__PCSTR__Name, LONG p__LONG__DateSelector, PCSorvan_FileTreeNode* p__PPCSorvan_FileTreeNode__Parent);
    // Creates the root "/" when the tree has none.
    void EnsureRoot(LONG p__LONG__DateSelector);
    // Deletes a subtree without the node hooks (the destructor).
    void DestroySubtree(PCSorvan_FileTreeNode p__PCSorvan_FileTreeNode__Node);

    // An entry the walk leaves out without it having failed: FIFOs,
    // sockets and devices, links not followed. Event 2 reports it.
    BOOLEAN IsLeftOut(const WIN32_FIND_DATAA& p__Data) const;

    // The attributes a walked entry's node gets: with Rock Ridge a link
    // not followed stays a link (and has no size), a device a device.
    ULONG KeptAttributes(const WIN32_FIND_DATAA& p__Data) const;

    // The find data of the entry the next CreateFileTreeNodeAndKids makes a
    // node of (NULL: none), and of the node being made while the factory
    // runs: what a node may take from it instead of asking the system.
    const WIN32_FIND_DATAA* m__PFoundForNext = nullptr;
    const WIN32_FIND_DATAA* m__PFoundForNode = nullptr;

    UCHAR m__UCHAR__RockRidge = 0;
    UCHAR m__UCHAR__IsoLevel = 0;
    BOOLEAN m__BOOLEAN__LongPaths = FALSE;
    BOOLEAN m__BOOLEAN__FullFieldTexts = FALSE;
    BOOLEAN m__BOOLEAN__JolietLong = FALSE;
    std::atomic<BOOLEAN> m__BOOLEAN__IsCancelCreation { FALSE };
    BOOLEAN m__BOOLEAN__FollowLinks = TRUE;
    // The identities of the directories being walked, outermost first.
    std::vector<std::pair<ULONGLONG, ULONGLONG>> m__WalkedDirectories;
    // The caller's source directory, held below the walked ones.
    BOOLEAN m__BOOLEAN__SourceDirectory = FALSE;
    std::pair<ULONGLONG, ULONGLONG> m__SourceDirectory;
    BOOLEAN m__BOOLEAN__ContinueOnError;
    EventCallback m__EventCallback;
    ULONG m__ULONG__Context;
    CRITICAL_SECTION m__CRITICAL_SECTION__TreeLock;
    LONG m__LONG__MaxLevel = 0;
    PCSorvan_FileTreeNode m__PCSorvan_FileTreeNode__Root = nullptr;
};
typedef CSorvan_FileTree* PCSorvan_FileTree;

// The file time of found data picked by a date selector: 0 creation, 1 last
// access, anything else last write.
FILETIME SelectFileTime(const WIN32_FIND_DATAA& p__Data, LONG p__LONG__DateSelector);
// The current UTC time as a file time.
FILETIME CurrentFileTime();
// "dir/name" without doubling a separator that dir already ends in.
std::string JoinPath(PCSTR p__PCSTR__Directory, PCSTR p__PCSTR__Name);
