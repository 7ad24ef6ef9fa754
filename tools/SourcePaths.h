#pragma once
// The paths that the master and burn commands hand to the image tree.

#include <string>

namespace sorvancli {

// The path with every link resolved; CommandFailure when it does not exist.
std::string ResolvedPath(const std::string& path);

// The absolute path of a PATH argument. Its directory is resolved, its last
// component kept: a symbolic link given by name enters the image under that
// name. CommandFailure when it does not exist.
std::string AbsoluteSourcePath(const std::string& path);

// The output path made absolute against the current directory (a drive
// letter or UNC path on Windows is absolute already).
std::string AbsoluteOutputPath(const std::string& path);

} // namespace sorvancli
