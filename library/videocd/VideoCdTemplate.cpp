#include "videocd/VideoCdTemplate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "core/CSorvan_Exception.h"
#include "platform/ModuleFile.h"
#include "platform/OsErrors.h"

#ifndef SORVAN_TEMPLATE_INSTALL_DIR
#define SORVAN_TEMPLATE_INSTALL_DIR ""
#endif
#ifndef SORVAN_TEMPLATE_LIBRARY_TO_DATA
#define SORVAN_TEMPLATE_LIBRARY_TO_DATA ""
#endif
#ifndef SORVAN_TEMPLATE_BUILD_DIR
#define SORVAN_TEMPLATE_BUILD_DIR ""
#endif

namespace sorvan::videocd {

namespace {

    // The folder of the module this code was loaded with: the shared library,
    // or a program linked with the library's archives.
    std::string ModuleFolder()
    {
        const std::string l__Path = ModuleFileOf(reinterpret_cast<const void*>(&ModuleFolder));
        if (l__Path.empty())
            return std::string();
        return l__Path.substr(0, l__Path.find_last_of("/\\"));
    }

    void AddPlace(std::vector<std::string>& p__Places, const std::string& p__Folder, PCSTR p__PCSTR__Name)
    {
        if (p__Folder.empty())
            return;
        // "lib/../share" and the like are written out, so that one folder reached
        // two ways is tried, and named, once.
        const std::string l__Place = std::filesystem::path(p__Folder + "/" + p__PCSTR__Name).lexically_normal().string();
        if (std::find(p__Places.begin(), p__Places.end(), l__Place) == p__Places.end())
            p__Places.push_back(l__Place);
    }

    BOOLEAN IsNotFound(CSorvan_Exception* p__PCSorvan_Exception)
    {
        return p__PCSorvan_Exception && p__PCSorvan_Exception->GetStatus() == EN_WIN32_ERROR
            && (p__PCSorvan_Exception->m__ULONG_PTR__Extra == OS_ERROR_FILE_NOT_FOUND
                || p__PCSorvan_Exception->m__ULONG_PTR__Extra == OS_ERROR_PATH_NOT_FOUND
                || p__PCSorvan_Exception->m__ULONG_PTR__Extra == OS_ERROR_NOT_A_DIRECTORY);
    }

} // namespace

std::vector<std::string> TemplatePlaces(PCSTR p__PCSTR__TemplateFileName)
{
    std::vector<std::string> l__Places;
    if (!p__PCSTR__TemplateFileName)
        return l__Places;
    l__Places.push_back(p__PCSTR__TemplateFileName);
    // A name with a folder in it names one place only.
    if (!*p__PCSTR__TemplateFileName || strchr(p__PCSTR__TemplateFileName, '/'))
        return l__Places;
    const std::string l__Module = ModuleFolder();
    const std::string l__ToData = SORVAN_TEMPLATE_LIBRARY_TO_DATA;
    if (!l__Module.empty() && !l__ToData.empty())
        AddPlace(l__Places, l__Module + "/" + l__ToData, p__PCSTR__TemplateFileName);
    AddPlace(l__Places, SORVAN_TEMPLATE_INSTALL_DIR, p__PCSTR__TemplateFileName);
    AddPlace(l__Places, SORVAN_TEMPLATE_BUILD_DIR, p__PCSTR__TemplateFileName);
    return l__Places;
}

PCSorvan_DiskFile OpenTemplate(PCSTR p__PCSTR__TemplateFileName)
{
    const std::vector<std::string> l__Places = TemplatePlaces(p__PCSTR__TemplateFileName);
    if (l__Places.empty())
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "sorvan::videocd::OpenTemplate(): p__PCSTR__TemplateFileName == NULL!!!");

    CSorvan_Exception* l__PCSorvan_Exception__First = nullptr;
    for (const std::string& l__Place : l__Places) {
        try {
            PCSorvan_DiskFile l__PCSorvan_DiskFile = new (std::nothrow) CSorvan_DiskFile(l__Place.c_str());
            if (!l__PCSorvan_DiskFile)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "sorvan::videocd::OpenTemplate(): CSorvan_DiskFile == NULL!!!");
            CSorvan_Exception::Discard(l__PCSorvan_Exception__First);
            return l__PCSorvan_DiskFile;
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            if (!IsNotFound(l__PCSorvan_Exception)) {
                CSorvan_Exception::Discard(l__PCSorvan_Exception__First);
                throw;
            }
            if (l__PCSorvan_Exception__First)
                CSorvan_Exception::Discard(l__PCSorvan_Exception);
            else
                l__PCSorvan_Exception__First = l__PCSorvan_Exception;
        }
    }
    // The first place's own failure, and every place tried.
    std::string l__Tried = " Tried:";
    for (size_t l__Index = 0; l__Index < l__Places.size(); ++l__Index)
        l__Tried += (l__Index ? ", '" : " '") + l__Places[l__Index] + "'";
    l__Tried += "!!!";
    PCHAR l__PCHAR__Text = l__PCSorvan_Exception__First->GetText();
    const size_t l__size_t__Room = sizeof(l__PCSorvan_Exception__First->m__CHAR__Text);
    const size_t l__size_t__Length = strlen(l__PCHAR__Text);
    if (l__size_t__Length + 1 < l__size_t__Room)
        snprintf(l__PCHAR__Text + l__size_t__Length, l__size_t__Room - l__size_t__Length, "%s", l__Tried.c_str());
    throw l__PCSorvan_Exception__First;
}

} // namespace sorvan::videocd
