/*
 * Tells from a path whether an image is a cue sheet or a grabbed image, checks the image on its
 * own, and compares the disc in a drive with it. The check and the comparison both pick the
 * library call by the .cue extension alone, so a path with another ending goes to the
 * grabbed-image calls. Library failures are thrown as ExportFailure. Differences found on the disc
 * are returned in the track records instead.
 */
#include "DiscImageVerify.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ErrorDescription.h"
#include "TerminalText.h"
#include "sorvan.h"

namespace sorvancli {

namespace {

    constexpr int32_t MostTracks = 99;

    // Only the path is folded to lower case, so the extension must be passed in lower case:
    // DISC.CUE matches ".cue".
    bool HasExtension(const std::string& path, const char* extension)
    {
        const size_t length = strlen(extension);
        if (path.size() < length)
            return false;
        for (size_t i = 0; i < length; ++i)
            if (tolower(static_cast<unsigned char>(path[path.size() - length + i])) != extension[i])
                return false;
        return true;
    }

    // What the library says is wrong, without its method and marks.
    std::string LibraryCause(const ErrorReturn& error)
    {
        std::string cause = error.Text();
        // "Open(): no file!" has the mark at 4, so 8 characters go and the next loop leaves "no
        // file".
        const size_t method = cause.find("(): ");
        if (method != std::string::npos)
            cause.erase(0, method + 4);
        while (!cause.empty() && cause.back() == '!')
            cause.pop_back();
        return TerminalSafe(cause);
    }

} // namespace

bool NamesCueSheet(const std::string& path) { return HasExtension(path, ".cue"); }

bool NamesGrabbedImage(const std::string& path)
{
    if (HasExtension(path, ".xmd"))
        return true;
    // Only a regular file is looked into: opening a FIFO would wait for a
    // writer.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    char head[16] = {};
    FILE* file = fopen(path.c_str(), "rb");
    // A file that cannot be opened, or is shorter than 16 bytes, leaves got below the head size
    // and is not an image.
    const size_t got = file ? fread(head, 1, sizeof head, file) : 0;
    if (file)
        fclose(file);
    return got == sizeof head && memcmp(head, "MEDIA DESCRIPTOR", sizeof head) == 0;
}

void CheckImageToVerify(const std::string& path)
{
    const bool cue = NamesCueSheet(path);
    ErrorReturn check;
    const int32_t status = cue ? Sorvan_CheckCueSheet(check.text, ErrorReturn::TextLength(), &check.osError, path.c_str(), nullptr)
                               : Sorvan_CheckImage(check.text, ErrorReturn::TextLength(), &check.osError, path.c_str(), nullptr, nullptr);
    if (status != EN_SUCCESS)
        throw ExportFailure(std::string("verify the disc against ") + (cue ? "the cue sheet " : "the image ") + TerminalSafe(path),
            LibraryCause(check), status, check);
}

std::vector<VerifiedTrack> VerifyAgainstImage(DeviceHandle& handle, const std::string& path, uint32_t progressInterval)
{
    const bool cue = NamesCueSheet(path);
    // The library is given this same size as its limit.
    std::vector<SORVAN_VERIFY_RESULT> results(MostTracks);
    int32_t count = 0;
    const int32_t status = handle.Try([&](void* h, char* x, int32_t l, int32_t* e, ScsiFailureInfo* f) {
        return cue
            ? Sorvan_CdvdBurnerGrabber_VerifyCueSheet(h, x, l, e, f, path.c_str(), progressInterval, results.data(), MostTracks, &count)
            : Sorvan_CdvdBurnerGrabber_VerifyImage(h, x, l, e, f, path.c_str(), progressInterval, results.data(), MostTracks, &count);
    });
    std::vector<VerifiedTrack> tracks;
    bool differs = false;
    // Bounded by the array as well as by count, so a larger count cannot read past the results.
    for (int32_t i = 0; i < count && i < MostTracks; ++i) {
        VerifiedTrack t;
        t.result = results[size_t(i)];
        t.source = path;
        differs = differs || t.result.differingSectors > 0;
        tracks.push_back(t);
    }
    // An unexpected result with differing sectors is a finished comparison, which the caller reads
    // from the records. The same status without any is a failure.
    if (status != EN_SUCCESS && !(status == EN_UNEXPECTED_RESULT && differs)) {
        const std::string action = std::string("verify the disc against ") + (cue ? "the cue sheet " : "the image ") + TerminalSafe(path);
        // What is wrong with the image, or where it and the disc part, in
        // the library's words without its method and marks.
        if (status == EN_UNEXPECTED_RESULT || status == EN_INVALID_PARAMETER) {
            const std::string cause = LibraryCause(handle.LastError());
            if (!cause.empty())
                throw ExportFailure(action, cause, status, handle.LastError());
        }
        throw ExportFailure(action, status, handle.LastError());
    }
    return tracks;
}

} // namespace sorvancli
