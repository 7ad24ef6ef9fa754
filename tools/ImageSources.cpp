#include "ImageSources.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "CommandRegistry.h"
#include "TerminalText.h"
#include "TreeWalk.h"
#include "Utf8.h"

namespace sorvancli {
namespace {

    std::vector<std::string> Components(const std::string& path, const std::string& argument)
    {
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= path.size()) {
            const size_t slash = path.find('/', at);
            const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            if (part == "..")
                throw CommandFailure("graft point \"" + TerminalSafe(argument) + "\" climbs out of the image with '..'", ExitUsage);
            if (!part.empty() && part != ".")
                parts.push_back(part);
            if (slash == std::string::npos)
                break;
            at = slash + 1;
        }
        return parts;
    }

    // The kid of node named name, or null.
    void* FindKid(void* tree, void* node, const std::string& name)
    {
        for (void* kid = Sorvan_ISO9660JolietFileTree_GetFirstKid(tree, node); kid;
             kid = Sorvan_ISO9660JolietFileTree_GetNextKid(tree, node, kid)) {
            char path[SORVAN_PATH_BUFFER_SIZE] = {}, longName[SORVAN_PATH_BUFFER_SIZE] = {}, shortName[SORVAN_PATH_BUFFER_SIZE] = {};
            Sorvan_ISO9660JolietFileTree_GetNames(tree, kid, path, longName, shortName);
            if (name == longName)
                return kid;
        }
        return nullptr;
    }

    // The ISO 9660 name a graft point's new name gives when it is a plain 8.3
    // name of d-characters; empty otherwise (the library's alias stays).
    std::string PlainShortName(const std::string& name)
    {
        std::string upper;
        for (char c : name)
            upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        const size_t dot = upper.find('.');
        const std::string stem = upper.substr(0, dot);
        const std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
        const auto dCharacters = [](const std::string& part) {
            return std::all_of(
                part.begin(), part.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
        };
        if (stem.empty() || stem.size() > 8 || extension.size() > 3 || !dCharacters(stem) || !dCharacters(extension))
            return "";
        return upper;
    }

    // A file added under a new name keeps the ISO 9660 name of its old one:
    // it gets the new one where that is a plain 8.3 name no sibling holds.
    void RenameShortName(void* tree, void* parent, const std::string& newName)
    {
        const std::string shortName = PlainShortName(newName);
        if (shortName.empty() || !parent)
            return;
        void* renamed = nullptr;
        for (void* kid = Sorvan_ISO9660JolietFileTree_GetFirstKid(tree, parent); kid;
             kid = Sorvan_ISO9660JolietFileTree_GetNextKid(tree, parent, kid)) {
            char path[SORVAN_PATH_BUFFER_SIZE] = {}, longName[SORVAN_PATH_BUFFER_SIZE] = {}, shortNow[SORVAN_PATH_BUFFER_SIZE] = {};
            Sorvan_ISO9660JolietFileTree_GetNames(tree, kid, path, longName, shortNow);
            if (newName == longName)
                renamed = kid;
            else if (strcasecmp(shortName.c_str(), shortNow) == 0)
                return;
        }
        if (renamed) {
            char path[SORVAN_PATH_BUFFER_SIZE] = {}, longName[SORVAN_PATH_BUFFER_SIZE] = {}, shortNow[SORVAN_PATH_BUFFER_SIZE] = {};
            Sorvan_ISO9660JolietFileTree_GetNames(tree, renamed, path, longName, shortNow);
            Sorvan_ISO9660JolietFileTree_SetNames(tree, renamed, path, longName, shortName.c_str());
        }
    }

    bool IsDirectory(const std::string& path)
    {
        struct stat status;
        return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    bool AllDigits(const std::string& text)
    {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    int Number(const std::string& text, size_t at, size_t length) { return std::stoi(text.substr(at, length)); }

    bool ValidDigits(const std::string& d)
    {
        const int month = Number(d, 4, 2), day = Number(d, 6, 2), hour = Number(d, 8, 2), minute = Number(d, 10, 2),
                  second = Number(d, 12, 2);
        return Number(d, 0, 4) >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
    }

    // The 16 digits of a date, or empty.
    std::string DateDigits(const std::string& text)
    {
        if (text.size() == 16 && AllDigits(text))
            return ValidDigits(text) ? text : "";
        // YYYY-MM-DD, then optionally T or ' ' and HH:MM[:SS].
        if (text.size() < 10 || text[4] != '-' || text[7] != '-')
            return "";
        std::string digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
        std::string time = "000000";
        if (text.size() > 10) {
            if ((text[10] != 'T' && text[10] != ' ') || (text.size() != 16 && text.size() != 19) || text[13] != ':'
                || (text.size() == 19 && text[16] != ':'))
                return "";
            time = text.substr(11, 2) + text.substr(14, 2) + (text.size() == 19 ? text.substr(17, 2) : "00");
        }
        digits += time + "00";
        return AllDigits(digits) && ValidDigits(digits) ? digits : "";
    }

    void CheckLength(const std::string& value, size_t field, const char* option, const char* what)
    {
        // A text as long as its field fills it (the image is made with full
        // fields); a longer one cannot be held.
        if (value.size() > field)
            throw CommandFailure(std::string(what) + " is " + std::to_string(value.size()) + " characters; at most " + std::to_string(field)
                    + " fit in the image (" + option + ")",
                ExitUsage);
    }

    void CheckDate(std::string* value, const char* option)
    {
        if (value->empty())
            return;
        const std::string digits = DateDigits(*value);
        if (digits.empty())
            throw CommandFailure("invalid date \"" + TerminalSafe(*value) + "\" for " + option
                    + ": give YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] or the 16 digits YYYYMMDDHHMMSScc (UTC)",
                ExitUsage);
        *value = digits;
    }

} // namespace

ImageSource ParseImageSource(const std::string& argument)
{
    ImageSource result;
    // The first '=' not escaped splits a graft point.
    std::string left, right;
    bool graft = false;
    for (size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        if (c == '\\' && i + 1 < argument.size() && (argument[i + 1] == '=' || argument[i + 1] == '\\')) {
            (graft ? right : left) += argument[++i];
        } else if (c == '=' && !graft) {
            graft = true;
        } else {
            (graft ? right : left) += c;
        }
    }
    if (!graft) {
        result.source = left;
        return result;
    }
    if (left.empty() || right.empty())
        throw CommandFailure("graft point \"" + TerminalSafe(argument) + "\" needs PATH_IN_IMAGE=SOURCE", ExitUsage);
    result.source = right;
    const bool intoDirectory = left.back() == '/';
    std::vector<std::string> parts = Components(left, argument);
    if (!intoDirectory && !parts.empty() && !IsDirectory(right)) {
        result.newName = parts.back();
        parts.pop_back();
    }
    result.imageDirectory = parts;
    return result;
}

int32_t AddImageSource(TreeHandle& tree, const ImageSource& source, const std::string& sourcePath, int32_t dateSelector,
    std::string* failedPath, const std::function<void(const std::string&)>& leaveOutLink)
{
    void* node = nullptr; // the root
    for (const std::string& part : source.imageDirectory) {
        void* kid = FindKid(tree.Get(), node ? node : Sorvan_ISO9660JolietFileTree_GetRoot(tree.Get()), part);
        if (!kid) {
            void* parent = node;
            const int32_t status = tree.Try([&](void* t, char* x, int32_t l, int32_t* e) {
                return Sorvan_ISO9660JolietFileTree_Add(t, x, l, e, nullptr, part.c_str(), dateSelector, &parent);
            });
            if (status != EN_SUCCESS) {
                *failedPath = part;
                return status;
            }
            kid = FindKid(tree.Get(), node ? node : Sorvan_ISO9660JolietFileTree_GetRoot(tree.Get()), part);
        }
        node = kid;
    }
    auto add = [&](const std::string& path, const char* newName) {
        void* parent = node;
        const int32_t status = tree.Try([&](void* t, char* x, int32_t l, int32_t* e) {
            return Sorvan_ISO9660JolietFileTree_Add(t, x, l, e, path.c_str(), newName, dateSelector, &parent);
        });
        if (status != EN_SUCCESS)
            *failedPath = path;
        return status;
    };
    if (!IsDirectory(sourcePath) || sourcePath == "/") {
        const int32_t status = add(sourcePath, source.newName.empty() ? nullptr : source.newName.c_str());
        if (status == EN_SUCCESS && !source.newName.empty())
            RenameShortName(tree.Get(), node ? node : Sorvan_ISO9660JolietFileTree_GetRoot(tree.Get()), source.newName);
        return status;
    }
    // A directory gives its contents, in name order.
    std::vector<std::string> entries;
    if (DIR* directory = opendir(sourcePath.c_str())) {
        while (const dirent* entry = readdir(directory))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.push_back(entry->d_name);
        closedir(directory);
    } else {
        return add(sourcePath, nullptr);
    }
    // The order a directory added whole has: names without regard to case.
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        const int folded = strcasecmp(a.c_str(), b.c_str());
        return folded != 0 ? folded < 0 : a < b;
    });
    const std::string prefix = sourcePath.back() == '/' ? sourcePath : sourcePath + "/";
    // The directory counts as walked while its entries are added: a link
    // below it that leads back to it is left out, not followed once more.
    if (tree.Try([&](void* t, char* x, int32_t l, int32_t* e) {
            return Sorvan_ISO9660JolietFileTree_SetSourceDirectory(t, x, l, e, sourcePath.c_str());
        })
        != EN_SUCCESS) {
        *failedPath = sourcePath;
        return tree.LastStatus();
    }
    struct SourceDirectoryScope {
        void* tree;
        ~SourceDirectoryScope() { Sorvan_ISO9660JolietFileTree_SetSourceDirectory(tree, nullptr, 0, nullptr, nullptr); }
    } scope { tree.Get() };
    for (const std::string& entry : entries) {
        // Added by name, a link would be followed: the directory's own links
        // are treated as those the tree meets deeper down.
        struct stat link;
        if (leaveOutLink && lstat((prefix + entry).c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            leaveOutLink(prefix + entry);
            continue;
        }
        const int32_t status = add(prefix + entry, nullptr);
        if (status != EN_SUCCESS)
            return status;
    }
    return EN_SUCCESS;
}

void CheckVolumeTexts(VolumeTexts* t)
{
    CheckLength(t->label, 32, "--label", "the volume label");
    CheckLength(t->systemId, 32, "--system-id", "the system identifier");
    CheckLength(t->publisher, 128, "--publisher", "the publisher");
    CheckLength(t->application, 128, "--application", "the application identifier");
    CheckLength(t->copyrightFile, 37, "--copyright-file", "the copyright file identifier");
    CheckLength(t->bibliographicFile, 37, "--bibliographic-file", "the bibliographic file identifier");
    CheckDate(&t->creationDate, "--creation-date");
    CheckDate(&t->modificationDate, "--modification-date");
    CheckDate(&t->expirationDate, "--expiration-date");
    CheckDate(&t->effectiveDate, "--effective-date");
}

std::string FindNameNotUtf8(const std::vector<std::string>& sources)
{
    std::string found;
    for (const std::string& source : sources) {
        const bool stopped = WalkTree(source, [&found](const TreeEntry& entry) {
            for (size_t at = entry.nameAt; at < entry.path.size();) {
                uint32_t codePoint;
                const size_t length = Utf8SequenceAt(entry.path, at, &codePoint);
                if (!length) {
                    found = entry.path;
                    return true;
                }
                at += length;
            }
            return false;
        });
        if (stopped)
            break;
    }
    return found;
}

uint64_t RaiseOpenFileLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

std::string FileTooLargeSentence(const std::string& path)
{
    constexpr uint64_t kLimit = 0xFFFFFFFFULL;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || uint64_t(status.st_size) <= kLimit)
        return std::string();
    char sizes[160];
    std::snprintf(sizes, sizeof sizes, " is %.2f GB (%llu bytes), more than the 4.29 GB (%llu bytes) a file may have in an ISO 9660 image",
        double(status.st_size) / 1e9, static_cast<unsigned long long>(status.st_size), static_cast<unsigned long long>(kLimit));
    return "'" + TerminalSafe(path) + "'" + sizes;
}

} // namespace sorvancli
