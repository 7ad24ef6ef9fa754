#pragma once
// The file of the module (shared object or DLL) that holds an address.

#include <string>

// Its absolute path, or empty when it cannot be told (a program linked with
// the library's archives answers with the program's own path).
std::string ModuleFileOf(const void* p__PVOID__Address);
