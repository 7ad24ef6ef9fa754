#pragma once
// The files a command writes: never one of its inputs, written under a
// temporary directory beside their targets and moved into place only when
// all of them are complete, so that a failure or an interruption leaves
// the targets as they were and no partial file behind.
//
//     sorvancli::RefuseOutputThatIsInput(out, { disc });
//     sorvancli::StagedOutputs staged(out);
//     write(staged.PathFor(out));      // and any companions beside it
//     staged.Commit();                 // renames them into place

#include <string>
#include <vector>

namespace sorvancli {

// CommandFailure when output exists and is the same file (device and inode)
// as one of inputs, or when output is a directory.
void RefuseOutputThatIsInput(const std::string& output, const std::vector<std::string>& inputs);

// The same, for every file below the given sources (directories walked
// without following links): whether output is among what is read.
void RefuseOutputInsideSources(const std::string& output, const std::vector<std::string>& sources);

class StagedOutputs {
public:
    // The temporary directory is made beside the first target.
    explicit StagedOutputs(const std::string& firstTarget);
    ~StagedOutputs();
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;

    // Where to write the target for now: the temporary directory and the
    // target's own file name (so that names written inside files, such as
    // a cue sheet's FILE line, are the final ones).
    std::string PathFor(const std::string& target);

    // Where to write a set of files named BASE.something for now (BASE.xmd
    // and its parts): the temporary directory and the base's own name.
    // Commit moves every file of that name and a dot beside the base.
    std::string BaseFor(const std::string& targetBase);

    // Moves every staged file that exists onto its target, companions
    // before the first target; CommandFailure if a rename fails.
    void Commit();

private:
    std::string m_directory;
    std::vector<std::pair<std::string, std::string>> m_files; // staged, target
    std::vector<std::string> m_bases;                         // target bases
    bool m_committed = false;
};

} // namespace sorvancli
