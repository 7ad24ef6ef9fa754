#pragma once
// The PATH arguments of master and burn --tree, as genisoimage and xorriso
// users write them, and the texts of the primary volume descriptor:
//
//   DIR                      the directory's contents at the root
//   FILE                     the file at the root
//   PATH_IN_IMAGE=SOURCE     a graft point: a directory's contents into
//                            PATH_IN_IMAGE, a file as PATH_IN_IMAGE (into
//                            it, keeping its name, when it ends in '/')
//
// '\=' and '\\' stand for a '=' and a '\' that are part of a name.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TreeHandle.h"

namespace sorvancli {

struct ImageSource {
    std::vector<std::string> imageDirectory; // where in the image, root first
    std::string newName;                     // the file's name in the image, empty: its own
    std::string source;                      // the path as given
};

// CommandFailure (usage) for an empty side or a graft point that climbs
// out of the image ("..").
ImageSource ParseImageSource(const std::string& argument);

// Adds the source (its path on disk: sourcePath, as the library is to open
// it) to the tree: a directory's entries one by one, a file as it is;
// creates the image directories it goes into. Returns the status of the
// first failed Add (tree.LastError() holds its text) or EN_SUCCESS;
// *failedPath receives the path that failed. With leaveOutLink set, a
// symbolic link among a directory's entries is not added but handed to it,
// as the tree leaves out (and reports) the links it finds further down.
int32_t AddImageSource(TreeHandle& tree, const ImageSource& source, const std::string& sourcePath, int32_t dateSelector,
    std::string* failedPath, const std::function<void(const std::string&)>& leaveOutLink = {});

// The volume descriptor's texts as given; usage failure for one that the
// image cannot hold (it would be left empty).
struct VolumeTexts {
    std::string label, publisher, application, systemId, copyrightFile, bibliographicFile;
    std::string creationDate, modificationDate, expirationDate, effectiveDate;
};

// Checks the lengths and turns every date into the 16 digits of a volume
// descriptor date (YYYYMMDDHHMMSScc, UTC): accepted are those 16 digits
// and YYYY-MM-DD[THH:MM[:SS]] (or a space for the T); anything else, "2020"
// alone included, is a usage failure naming the option.
void CheckVolumeTexts(VolumeTexts* texts);

// The first name below the sources (directories walked without following
// links) that is not well-formed UTF-8, for a Joliet image that cannot
// hold it; empty when there is none.
std::string FindNameNotUtf8(const std::vector<std::string>& sources);

// When the file at path is larger than a file of an ISO 9660 image may be
// (4,294,967,295 bytes, one extent), the sentence that says so; else empty.
std::string FileTooLargeSentence(const std::string& path);

// Raises the soft limit of open files to the hard one, for --lock-files,
// which keeps every file open; returns the limit now in force.
uint64_t RaiseOpenFileLimit();

} // namespace sorvancli
