// sorvan master: builds an ISO 9660 (optionally + Joliet) image from files
// and directories and writes it to a file, or lists the tree it would hold.
//
// The library limits source paths (259 characters, 129 in a Joliet image).
// So that only long names themselves meet those limits, the tool works from
// the deepest directory that holds every PATH and hands the library paths
// relative to it.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BackgroundFileWriter.h"
#include "BurnPreflight.h"
#include "CommandRegistry.h"
#include "DeviceHandle.h"
#include "SessionImportText.h"
#include "ErrorDescription.h"
#include "ImageOptions.h"
#include "ImageSources.h"
#include "JsonText.h"
#include "OutputFiles.h"
#include "sorvan.h"
#include "SourcePaths.h"
#include "TerminalText.h"
#include "TreeEvents.h"
#include "TreeWalk.h"
#include "TreeHandle.h"

namespace {

constexpr size_t k_pathLimit = 259;
constexpr size_t k_jolietPathLimit = 129;

struct MasterOptions {
    std::string output;
    bool list = false;
    bool joliet = false;
    bool json = false;
    sorvancli::VolumeTexts texts;
    int32_t start = 0;
    bool xa = false;
    bool continueOnError = false;
    bool lockFiles = false;
    bool followLinks = false;
    std::string dates = "write";
    sorvancli::ImageOptions image;
    std::vector<std::string> paths;
    bool startGiven = false;
    // The session whose files the new one keeps: a drive, or an image file
    // (block n of the volume at byte n x 2048), and what to leave out of it.
    std::string import;
    std::vector<std::string> remove;
};

// Takes the files of the earlier session into the tree; sets the start of
// the new session, unless given, to where it goes: the disc's next writable
// address, or the end of the image's volume.
void ImportSession(MasterOptions& o, sorvancli::TreeHandle& tree, const std::string& imagePath)
{
    std::string excluded;
    for (const std::string& path : o.remove)
        excluded += path + "\n";
    if (!imagePath.empty()) {
        uint32_t blocks = 0;
        if (tree.Try([&](void* t, char* x, int32_t l, int32_t* e) {
                return Sorvan_ISO9660JolietFileTree_ImportSessionFromImage(t, x, l, e, imagePath.c_str(), 0, excluded.c_str(), &blocks);
            })
            != EN_SUCCESS)
            throw sorvancli::ImportFailure("take over the files of " + sorvancli::TerminalSafe(o.import), sorvancli::TerminalSafe(o.import),
                tree.LastStatus(), tree.LastError());
        if (!o.startGiven)
            o.start = int32_t(blocks);
        fprintf(
            stderr, "the files of %s are kept; the new session starts at block %d\n", sorvancli::TerminalSafe(o.import).c_str(), o.start);
        return;
    }
    sorvancli::DeviceHandle handle(o.import);
    const sorvancli::DiscState disc = sorvancli::ReadDiscState(handle);
    if (!disc.appendable || disc.blank)
        throw sorvancli::CommandFailure(std::string("the disc in ") + sorvancli::TerminalSafe(o.import)
            + (disc.blank ? " is blank: there is no session to take over" : " is closed: no further session can be written on it"));
    uint32_t sessionStart = 0, blocks = 0;
    if (handle.Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_ISO9660JolietFileTree_ImportSession(tree.Get(), x, l, e, f, h, excluded.c_str(), &sessionStart, &blocks);
        })
        != EN_SUCCESS)
        throw sorvancli::ImportFailure("take over the files of the disc's last session", "the disc in " + sorvancli::TerminalSafe(o.import),
            handle.LastStatus(), handle.LastError());
    if (!o.startGiven && disc.nextWritableKnown)
        o.start = disc.nextWritable;
    fprintf(stderr, "the files of the last session (from block %u) are kept; the new session starts at block %d\n", sessionStart, o.start);
}

std::string Parent(const std::string& absolute)
{
    const size_t slash = absolute.rfind('/');
    // (On Windows the parent of a drive's root "C:" is none.)
    return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

// The deepest directory that holds all of the given directories.
std::string CommonDirectory(const std::vector<std::string>& directories)
{
    std::string common = directories.front();
    for (const std::string& d : directories) {
        while (common != "/" && !(d == common || d.compare(0, common.size() + 1, common + "/") == 0))
            common = Parent(common);
    }
    return common;
}

// The first path below root (relative to base) longer than limit, if any.
std::string FindOverlongPath(const std::string& base, const std::vector<std::string>& relatives, size_t limit)
{
    const size_t baseLength = base == "/" ? 1 : base.size() + 1;
    std::string found;
    for (const std::string& r : relatives) {
        if (r.size() > limit)
            return r;
        const bool stopped = sorvancli::WalkTree(base == "/" ? "/" + r : base + "/" + r, [&](const sorvancli::TreeEntry& entry) {
            if (entry.path.size() - baseLength <= limit)
                return false;
            found = entry.path.substr(baseLength);
            return true;
        });
        if (stopped)
            return found;
    }
    return found;
}

std::string JolietName(const std::string& longName, bool directory)
{
    std::string name = directory ? longName : longName + ";1";
    const size_t last = name.rfind(';');
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == ';' && i != last)
            name[i] = '_';
    return name;
}

// The names a node has in the image, as the library made them for it (the
// numbered ones of a built image); without Joliet, the name a Joliet image
// would give it.
std::pair<std::string, std::string> ImageNames(void* tree, void* node, const char* longName, bool directory, bool joliet)
{
    char iso[64] = {}, jolietName[1024] = {};
    Sorvan_ISO9660JolietFileTree_GetImageNames(tree, node, iso, sizeof iso, jolietName, sizeof jolietName);
    return { iso, joliet ? std::string(jolietName) : JolietName(longName, directory) };
}

void ListTree(void* tree, void* node, int depth, bool joliet)
{
    for (void* kid = Sorvan_ISO9660JolietFileTree_GetFirstKid(tree, node); kid;
         kid = Sorvan_ISO9660JolietFileTree_GetNextKid(tree, node, kid)) {
        char path[260], longName[260], shortName[260];
        Sorvan_ISO9660JolietFileTree_GetNames(tree, kid, path, longName, shortName);
        const bool directory = (Sorvan_ISO9660JolietFileTree_GetAttributes(tree, kid) & 0x10u) != 0;
        uint32_t high = 0;
        const uint32_t low = Sorvan_ISO9660JolietFileTree_GetNodePowerInUCHARs(tree, kid, &high);
        const unsigned long long size = (static_cast<unsigned long long>(high) << 32) | low;
        const auto names = ImageNames(tree, kid, longName, directory, joliet);
        printf("%*s%-16s %-40s %12llu%s\n", depth * 2, "", sorvancli::TerminalSafe(names.first).c_str(),
            sorvancli::TerminalSafe(names.second).c_str(), size, directory ? " (dir)" : "");
        if (directory)
            ListTree(tree, kid, depth + 1, joliet);
    }
}

// The same as one JSON array of the entries, each with its path in the
// image and its children.
std::string ListTreeJson(void* tree, void* node, bool joliet, bool rock)
{
    std::string json = "[";
    bool first = true;
    for (void* kid = Sorvan_ISO9660JolietFileTree_GetFirstKid(tree, node); kid;
         kid = Sorvan_ISO9660JolietFileTree_GetNextKid(tree, node, kid)) {
        char path[260], longName[260], shortName[260];
        Sorvan_ISO9660JolietFileTree_GetNames(tree, kid, path, longName, shortName);
        const bool directory = (Sorvan_ISO9660JolietFileTree_GetAttributes(tree, kid) & 0x10u) != 0;
        uint32_t high = 0;
        const uint32_t low = Sorvan_ISO9660JolietFileTree_GetNodePowerInUCHARs(tree, kid, &high);
        const unsigned long long size = (static_cast<unsigned long long>(high) << 32) | low;
        const auto names = ImageNames(tree, kid, longName, directory, joliet);
        json += std::string(first ? "" : ", ") + "{\"iso9660\": " + JsonQuoted(names.first) + ", \"joliet\": " + JsonQuoted(names.second)
            + (rock ? ", \"rockRidge\": " + JsonQuoted(longName) : std::string()) + ", \"bytes\": " + std::to_string(size)
            + ", \"directory\": " + (directory ? "true" : "false");
        if (directory)
            json += ", \"entries\": " + ListTreeJson(tree, kid, joliet, rock);
        json += "}";
        first = false;
    }
    return json + "]";
}

// Changes the working directory for the lifetime of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& directory)
    {
        char current[PATH_MAX];
        if (!getcwd(current, sizeof current))
            throw sorvancli::CommandFailure(std::string("cannot read the working directory: ") + strerror(errno));
        m_previous = current;
        if (chdir(directory.c_str()) != 0)
            throw sorvancli::CommandFailure("cannot change to '" + directory + "': " + strerror(errno));
    }
    ~WorkingDirectory()
    {
        if (chdir(m_previous.c_str()) != 0)
            perror("sorvan: chdir");
    }

private:
    std::string m_previous;
};

// What a failed Add means, said as exactly as the tool can.
[[noreturn]] void FailAdd(const sorvancli::TreeHandle& tree, int32_t status, const std::string& base, const std::string& failedPath,
    const std::vector<std::string>& absolutes, bool joliet, bool jolietSourceLimit, bool lockFiles, uint64_t openFileLimit)
{
    const sorvancli::ErrorReturn& error = tree.LastError();
    const std::string action = "add '" + sorvancli::TerminalSafe(failedPath) + "' to the image";
    if (status == EN_INVALID_PARAMETER) {
        const std::string tooLarge = sorvancli::FileTooLargeSentence(failedPath);
        if (!tooLarge.empty())
            throw sorvancli::ExportFailure(action, tooLarge, status, error);
    }
    // Source paths are limited only in a Joliet image of short Joliet
    // names (the others are counted in the image).
    if ((status == EN_INVALID_PARAMETER || status == EN_NAME_TOO_LONG) && jolietSourceLimit) {
        const size_t limit = joliet ? k_jolietPathLimit : k_pathLimit;
        const std::string overlong = FindOverlongPath(base, { failedPath }, limit);
        if (!overlong.empty())
            throw sorvancli::ExportFailure(action,
                "path '" + sorvancli::TerminalSafe(base + (base == "/" ? "" : "/") + overlong) + "' is " + std::to_string(overlong.size())
                    + " characters from '" + sorvancli::TerminalSafe(base) + "'; the limit is " + std::to_string(limit)
                    + (joliet ? " in a Joliet image" : ""),
                status, error);
    }
    if (status == EN_WIN32_ERROR && error.osError == EMFILE)
        throw sorvancli::ExportFailure(action,
            std::string("too many files open at once: ") + (lockFiles ? "--lock-files keeps every source file open, and " : "")
                + "this process may open " + std::to_string(openFileLimit) + " files (the hard limit of ulimit -n)"
                + (lockFiles ? "; leave out --lock-files or raise the limit" : ""),
            status, error);
    if (joliet) {
        const std::string invalid = sorvancli::FindNameNotUtf8(absolutes);
        if (!invalid.empty())
            throw sorvancli::ExportFailure(action,
                "the name of '" + sorvancli::TerminalSafe(invalid)
                    + "' is not valid UTF-8, which a Joliet name must be: " + "rename it, or leave out --joliet",
                status, error);
    }
    throw sorvancli::ExportFailure(action, status, error);
}

int RunMaster(MasterOptions o)
{
    if (!o.list && o.output.empty())
        throw sorvancli::CommandFailure("master needs -o OUT.iso or --list", sorvancli::ExitUsage);
    sorvancli::CheckVolumeTexts(&o.texts);
    int32_t selector = 2;
    if (o.dates == "creation")
        selector = 0;
    else if (o.dates == "access")
        selector = 1;

    std::vector<sorvancli::ImageSource> sources;
    std::vector<std::string> absolutes, parents;
    for (const std::string& p : o.paths) {
        sources.push_back(sorvancli::ParseImageSource(p));
        absolutes.push_back(sorvancli::AbsoluteSourcePath(sources.back().source));
        parents.push_back(absolutes.back() == "/" ? "/" : Parent(absolutes.back()));
    }
    const std::string base = CommonDirectory(parents);
    std::vector<std::string> relatives;
    for (const std::string& a : absolutes)
        relatives.push_back(a == "/" ? "/" : a.substr(base == "/" ? 1 : base.size() + 1));
    const std::string output = o.output.empty() ? "" : sorvancli::AbsoluteOutputPath(o.output);
    // --import names an image file when there is a file of that name, else a drive.
    std::string importImage;
    struct stat importStat { };
    if (!o.import.empty() && stat(o.import.c_str(), &importStat) == 0 && S_ISREG(importStat.st_mode))
        importImage = sorvancli::AbsoluteOutputPath(o.import);
    if (!o.remove.empty() && o.import.empty())
        throw sorvancli::CommandFailure("--remove leaves out files of the session --import takes over", sorvancli::ExitUsage);
    if (!output.empty())
        sorvancli::RefuseOutputInsideSources(output, absolutes);
    const uint64_t openFileLimit = o.lockFiles ? sorvancli::RaiseOpenFileLimit() : 0;

    sorvancli::TreeEvents progress;
    sorvancli::TreeEventsScope collecting(&progress);
    const bool joliet = o.joliet || o.image.jolietLong;
    sorvancli::TreeHandle tree(sorvancli::OnTreeEvent, joliet, o.continueOnError, o.lockFiles);
    // As genisoimage has it: links met inside directories are left out and
    // listed unless asked for; the PATHs themselves are taken as given.
    Sorvan_ISO9660JolietFileTree_SetFollowLinks(tree.Get(), o.followLinks ? 1 : 0);
    sorvancli::ApplyImageOptions(tree, o.image);
    // Rock Ridge records links as links: those of a directory given are
    // added as the tree adds those it meets further down.
    const bool recordsLinks = (o.image.rock || o.image.rationalRock) && !o.followLinks;
    // The nodes keep these relative paths, and files are opened by them
    // again while the image is read: the working directory stays until the
    // image is written.
    WorkingDirectory in(base);
    for (size_t i = 0; i < sources.size(); ++i) {
        std::string failedPath;
        const int32_t status = sorvancli::AddImageSource(
            tree, sources[i], relatives[i], selector, &failedPath,
            o.followLinks || recordsLinks ? std::function<void(const std::string&)>()
                                          : [&progress](const std::string& link) { progress.skipped.push_back(link); });
        if (status != EN_SUCCESS)
            FailAdd(tree, status, base, failedPath, absolutes, joliet, joliet && !o.image.JolietLong(), o.lockFiles, openFileLimit);
    }
    if (progress.tty && progress.created >= 1000)
        fputc('\n', stderr);
    sorvancli::ApplyBootOptions(tree, o.image);
    if (!o.import.empty())
        ImportSession(o, tree, importImage);

    uint64_t size = 0;
    if (o.list) {
        void* root = Sorvan_ISO9660JolietFileTree_GetRoot(tree.Get());
        // Built as the image would be (no file is read), so that the names
        // are the image's own, numbered where two would be alike.
        if (root)
            sorvancli::BuildImage(tree, o.start, o.xa, o.texts);
        const bool rock = o.image.rock || o.image.rationalRock;
        if (root && o.json)
            printf("{\"status\": \"ok\", \"entries\": %s}\n", ListTreeJson(tree.Get(), root, joliet, rock).c_str());
        else if (root)
            ListTree(tree.Get(), root, 0, joliet);
        else if (o.json)
            printf("{\"status\": \"ok\", \"entries\": []}\n");
    } else {
        const sorvancli::VolumeTexts& t = o.texts;
        sorvancli::BuildImage(tree, o.start, o.xa, t);
        uint32_t high = 0;
        const uint32_t low = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree.Get(), &high);
        size = (static_cast<uint64_t>(high) << 32) | low;
        // Written beside the target and moved into place when complete: a
        // failure or Ctrl-C leaves no partial image and an old one as it was.
        sorvancli::StagedOutputs staged(output);
        const std::string partial = staged.PathFor(output);
        const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw sorvancli::CommandFailure("cannot create '" + sorvancli::TerminalSafe(output) + "': " + strerror(errno));
        struct Closer {
            int fd;
            ~Closer()
            {
                if (fd >= 0)
                    close(fd);
            }
        } closer { fd };
        const std::string cannotWrite = "cannot write '" + sorvancli::TerminalSafe(output) + "': ";
        uint64_t lastReport = 0;
        // The image is read on this thread and written on another: a file
        // of the tree is read while the chunk before it goes to the disk.
        // Half a MiB a chunk: two of them are all the memory writing takes
        // beside the tree, and a chunk stays in the processor's caches
        // between its read and its write.
        sorvancli::BackgroundFileWriter writer(fd, 512 * 1024, [&](uint64_t written) {
            if (written - lastReport >= 64ull * 1024 * 1024 || written == size) {
                lastReport = written;
                fprintf(stderr, "writing image: %.1f of %.1f MiB (%d%%)%s", static_cast<double>(written) / (1 << 20),
                    static_cast<double>(size) / (1 << 20), size ? static_cast<int>(written * 100 / size) : 100,
                    progress.tty && written != size ? "\r" : "\n");
            }
        });
        uint64_t done = 0;
        while (done < size) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(writer.ChunkSize(), size - done));
            char* buffer = writer.Next();
            if (const int error = writer.Error())
                throw sorvancli::CommandFailure(cannotWrite + strerror(error));
            if (tree.Try([&](void* t, char* x, int32_t l, int32_t* e) {
                    return Sorvan_ISO9660JolietFileTree_Read(t, x, l, e, static_cast<int32_t>(n), buffer);
                })
                != EN_SUCCESS) {
                // A chunk before this one that could not be written is
                // the first failure.
                if (const int error = writer.Wait())
                    throw sorvancli::CommandFailure(cannotWrite + strerror(error));
                throw sorvancli::ExportFailure("write the image", tree.LastStatus(), tree.LastError());
            }
            writer.Hand(n);
            done += n;
        }
        if (const int error = writer.Wait())
            throw sorvancli::CommandFailure(cannotWrite + strerror(error));
        closer.fd = -1;
        if (fdatasync(fd) != 0 || close(fd) != 0)
            throw sorvancli::CommandFailure("cannot write '" + sorvancli::TerminalSafe(output) + "': " + strerror(errno));
        staged.Commit();
    }
    sorvancli::PrintSkipped(progress);
    if (o.json && !o.list) {
        const std::string skipped = sorvancli::SkippedJson(progress);
        printf("{\"status\": \"ok\", \"output\": %s, \"bytes\": %llu, \"sectors\": %llu, \"skipped\": %s}\n", JsonQuoted(output).c_str(),
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(size / 2048), skipped.c_str());
    }
    return sorvancli::ExitSuccess;
}

const sorvancli::CommandRegistrar registrar("master", [](CLI::App& app) {
    auto o = std::make_shared<MasterOptions>();
    CLI::App* master = app.add_subcommand("master", "Build an ISO 9660 image (with --joliet also Joliet) from files and directories");
    master->add_option("-o,--output", o->output, "Image file to write");
    master->add_flag("--list", o->list, "List the tree with its ISO 9660 and Joliet names and sizes instead of writing");
    master->add_flag("--joliet", o->joliet, "Add a Joliet hierarchy with the long names");
    master->add_option("--label", o->texts.label, "Volume label");
    master->add_option("--publisher", o->texts.publisher, "Publisher (also the data preparer)");
    master->add_option("--application", o->texts.application, "Application identifier");
    master->add_option("--system-id", o->texts.systemId, "System identifier");
    master->add_option("--copyright-file", o->texts.copyrightFile, "Copyright file identifier");
    master->add_option("--bibliographic-file", o->texts.bibliographicFile, "Bibliographic file identifier");
    master->add_option("--creation-date", o->texts.creationDate, "Volume creation date (16 digits and offset)");
    master->add_option("--modification-date", o->texts.modificationDate, "Volume modification date");
    master->add_option("--expiration-date", o->texts.expirationDate, "Volume expiration date");
    master->add_option("--effective-date", o->texts.effectiveDate, "Volume effective date");
    master->add_option("--start", o->start, "First logical block of the image on the disc (with --import: where the new session goes)")
        ->check(CLI::NonNegativeNumber)
        ->each([o](const std::string&) { o->startGiven = true; });
    master
        ->add_option("--import", o->import,
            "Keep the files of the last session of the disc in DEV, or of the image FILE: the image is the next session")
        ->type_name("DEV|FILE");
    master->add_option("--remove", o->remove, "A file or directory of the imported session to leave out (repeatable)")
        ->type_name("PATH")
        ->allow_extra_args(false);
    master->add_flag("--xa", o->xa, "Mark the volume CD-XA");
    master->add_flag("--continue-on-error", o->continueOnError, "Skip entries that cannot be added and list them");
    master->add_flag("--lock-files", o->lockFiles, "Keep every source file open until the image is written");
    master->add_flag("--follow-links", o->followLinks,
        "Follow symbolic links found inside directories (without, they are skipped and listed; a link back into a directory being read is "
        "always skipped)");
    master->add_option("--dates", o->dates, "File time to record")->check(CLI::IsMember({ "creation", "access", "write" }));
    sorvancli::AddImageOptions(master, &o->image);
    sorvancli::AddJsonFlag(master, &o->json);
    master->add_option("PATH", o->paths, "DIR (its contents at the root), FILE, or PATH_IN_IMAGE=SOURCE")->required();
    sorvancli::OnRun(master, [o] { return RunMaster(*o); });
    master->footer("A directory puts its contents at the root of the image, as genisoimage and xorriso do;\n"
                   "PATH_IN_IMAGE=SOURCE places a file or a directory's contents anywhere (docs/=manuals).");
});

} // namespace
