#pragma once
// The temporary directories the commands write their outputs in
// (".sorvan-NAME-XXXXXX" beside the target, OutputFiles.h) outlive a run
// that is killed (SIGKILL, a power cut): the next run that writes beside
// them removes them. Only directories of that name, of this user, left
// alone for a minute at least, and whose owner is gone: the owner holds a
// lock on the directory's ".lock" file while it lives, so another process's
// live directory is never touched. A directory without the lock file (made
// by an older version) is taken as gone after an hour.

#include <string>
#include <vector>

namespace sorvancli {

// Takes the lock of a staging directory just made, for as long as this
// process runs or until ReleaseStagingLock.
void HoldStagingLock(const std::string& directory);
void ReleaseStagingLock(const std::string& directory);

// Removes the stale staging directories in the folder; the names of those
// removed.
std::vector<std::string> RemoveStaleStaging(const std::string& folder);

} // namespace sorvancli
