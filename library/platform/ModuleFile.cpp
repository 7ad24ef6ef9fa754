#include "platform/ModuleFile.h"

#include <cstring>
#include <dlfcn.h>

std::string ModuleFileOf(const void* p__PVOID__Address)
{
    Dl_info l__Info;
    memset(&l__Info, 0, sizeof(l__Info));
    if (!dladdr(const_cast<void*>(p__PVOID__Address), &l__Info) || !l__Info.dli_fname || l__Info.dli_fname[0] != '/')
        return std::string();
    return l__Info.dli_fname;
}
