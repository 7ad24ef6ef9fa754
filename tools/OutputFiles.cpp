#include "OutputFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CommandRegistry.h"
#include "FileIdentity.h"
#include "StaleStaging.h"
#include "TerminalText.h"
#include "TreeWalk.h"

namespace sorvancli {
namespace {

// The separators of a path: on Windows '\\' too.
#if defined(_WIN32)
    constexpr const char* kSeparators = "/\\";
#else
    constexpr const char* kSeparators = "/";
#endif

    std::string DirectoryOf(const std::string& path)
    {
        const size_t slash = path.find_last_of(kSeparators);
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    std::string NameOf(const std::string& path)
    {
        const size_t slash = path.find_last_of(kSeparators);
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    std::string Quoted(const std::string& path) { return "'" + TerminalSafe(path) + "'"; }

    // An existing target the user may not write, or one that nobody may
    // (write-protected, which even root is asked about before rm removes it),
    // is not replaced: the rename into place would go past its protection.
    void RefuseWriteProtected(const std::string& target)
    {
        struct stat status;
        if (stat(target.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
            return;
        if (access(target.c_str(), W_OK) != 0 || (status.st_mode & 0222) == 0)
            throw CommandFailure(
                Quoted(target) + " exists and is write-protected, so it is not replaced: make it writable or name another file");
    }

} // namespace

void RefuseOutputThatIsInput(const std::string& output, const std::vector<std::string>& inputs)
{
    struct stat out;
    if (stat(output.c_str(), &out) != 0)
        return;
    if (S_ISDIR(out.st_mode))
        throw CommandFailure(Quoted(output) + " is a directory: name the file to write");
    RefuseWriteProtected(output);
    FileIdentity outIdentity;
    if (!IdentityOf(output, &outIdentity))
        return;
    for (const std::string& input : inputs) {
        FileIdentity inIdentity;
        if (IdentityOf(input, &inIdentity) && inIdentity == outIdentity)
            throw CommandFailure("the output " + Quoted(output) + " is the input " + Quoted(input)
                + ": writing it would destroy what is being read; name another file");
    }
}

void RefuseOutputInsideSources(const std::string& output, const std::vector<std::string>& sources)
{
    struct stat out;
    if (stat(output.c_str(), &out) != 0)
        return;
    RefuseOutputThatIsInput(output, {});
    // The directories list every entry's inode number: only an entry that
    // has the output's is looked at, for its device (where the listing
    // gives none, 0, every file is).
    FileIdentity outIdentity;
    if (!IdentityOf(output, &outIdentity))
        return;
    std::string found;
    for (const std::string& source : sources) {
        WalkTree(source, [&](const TreeEntry& entry) {
            FileIdentity identity;
            if ((entry.inode != 0 && entry.inode != outIdentity.index) || entry.kind == TreeEntry::Kind::Directory
                || !IdentityOf(entry.path, &identity, false) || !(identity == outIdentity))
                return false;
            found = entry.path;
            return true;
        });
        if (!found.empty())
            throw CommandFailure("the output " + Quoted(output) + " is among the sources (" + Quoted(found)
                + "): writing it would destroy what is being read; write the image outside them");
    }
}

StagedOutputs::StagedOutputs(const std::string& firstTarget)
{
    RefuseWriteProtected(firstTarget);
    // What killed runs left beside the target goes first.
    RemoveStaleStaging(DirectoryOf(firstTarget));
    std::string pattern = DirectoryOf(firstTarget) + "/.sorvan-" + NameOf(firstTarget) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw CommandFailure("cannot write beside " + Quoted(firstTarget) + ": " + std::strerror(errno));
    m_directory = pattern;
    HoldStagingLock(m_directory);
}

StagedOutputs::~StagedOutputs()
{
    // The directory is this object's own: whatever is left in it goes.
    if (DIR* directory = opendir(m_directory.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlink((m_directory + "/" + name).c_str());
        }
        closedir(directory);
    }
    ReleaseStagingLock(m_directory);
    rmdir(m_directory.c_str());
}

std::string StagedOutputs::PathFor(const std::string& target)
{
    RefuseWriteProtected(target);
    const std::string staged = m_directory + "/" + NameOf(target);
    m_files.emplace_back(staged, target);
    return staged;
}

std::string StagedOutputs::BaseFor(const std::string& targetBase)
{
    m_bases.push_back(targetBase);
    return m_directory + "/" + NameOf(targetBase);
}

void StagedOutputs::Commit()
{
    // The files written under a base, in name order, join the companions.
    for (const std::string& base : m_bases) {
        const std::string prefix = NameOf(base) + ".";
        std::vector<std::string> names;
        if (DIR* directory = opendir(m_directory.c_str())) {
            while (const dirent* entry = readdir(directory))
                if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0)
                    names.push_back(entry->d_name);
            closedir(directory);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string staged = m_directory + "/" + name;
            bool known = false;
            for (const auto& file : m_files)
                known = known || file.first == staged;
            if (!known)
                m_files.emplace_back(staged, DirectoryOf(base) + "/" + name);
        }
    }
    // Nothing is moved when one of the targets may not be replaced.
    for (const auto& file : m_files)
        if (access(file.first.c_str(), F_OK) == 0)
            RefuseWriteProtected(file.second);
    // Companions first: the first target (a cue sheet naming its .bin)
    // appears last, when what it names is in place.
    for (size_t i = m_files.size(); i-- > 0;) {
        const auto& [staged, target] = m_files[i];
        if (access(staged.c_str(), F_OK) != 0)
            continue;
        if (rename(staged.c_str(), target.c_str()) != 0)
            throw CommandFailure("cannot move the finished " + Quoted(target) + " into place: " + std::strerror(errno));
    }
    m_committed = true;
}

} // namespace sorvancli
