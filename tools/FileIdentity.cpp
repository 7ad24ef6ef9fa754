#include "FileIdentity.h"

#include <sys/stat.h>

namespace sorvancli {

bool IdentityOf(const std::string& path, FileIdentity* identity, bool follow)
{
    struct stat status;
    if ((follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0)
        return false;
    identity->volume = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    return true;
}

} // namespace sorvancli
