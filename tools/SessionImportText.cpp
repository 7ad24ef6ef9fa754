/*
 * Turns the library's error text into a sentence for the user by searching it for known phrases;
 * ImportFailure puts that sentence, when there is one, into the failure it builds.
 */
#include "SessionImportText.h"

namespace sorvancli {

std::string ImportFailureSentence(const std::string& source, const ErrorReturn& error)
{
    const std::string text = error.text;
    // The search is exact, case included, and the first match decides: a text with both "damaged
    // directory record" and "cannot be read" is reported as damage. If the library rewords a
    // phrase, its case here no longer matches.
    if (text.find("no ISO 9660 volume") != std::string::npos)
        return source + " holds no ISO 9660 volume (none begins at its block 16) whose files could be kept";
    if (text.find("no session to take over") != std::string::npos)
        return source + " holds no session whose files could be kept";
    if (text.find("damaged directory record") != std::string::npos || text.find("UCHARs, more than") != std::string::npos)
        return "a directory of the volume in " + source + " is damaged, so its files cannot be kept";
    if (text.find("do not follow one another") != std::string::npos)
        return source + " holds a file in several extents that do not follow one another, which cannot be kept in a new session";
    if (text.find("needs ISO 9660 level 3") != std::string::npos)
        return source + " holds a file of 4 GiB or more, which only an image of ISO 9660 level 3 can keep (--iso-level 3)";
    if (text.find("cannot be read") != std::string::npos)
        return source + " ends before the blocks its volume names: it is cut short or not an image";
    return "";
}

CommandFailure ImportFailure(const std::string& action, const std::string& source, int32_t status, const ErrorReturn& error)
{
    const std::string sentence = ImportFailureSentence(source, error);
    // Without a sentence the failure is built from action, status and error alone.
    return sentence.empty() ? ExportFailure(action, status, error) : ExportFailure(action, sentence, status, error);
}

} // namespace sorvancli
