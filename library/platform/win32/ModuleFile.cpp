/*
 * Wraps the kernel32 lookup in a std::string, empty on failure or when 1024 bytes are too few.
 */
#include "platform/ModuleFile.h"

#include "platform/win32/Kernel32.h"

std::string ModuleFileOf(const void* p__PVOID__Address)
{
    char l__Path[1024];
    const uint32_t l__Length = Kernel32::ModuleFileOf(p__PVOID__Address, l__Path, sizeof(l__Path));
    if (l__Length == 0 || l__Length >= sizeof(l__Path))
        return std::string();
    return std::string(l__Path, l__Length);
}
