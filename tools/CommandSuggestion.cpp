/*
 * Turns a mistyped command line into a message with a suggestion. UnknownCommandMessage follows
 * the words down the tree of subcommands and, at the first word that names none, hands the names
 * of that level to NearestName, which ranks them by EditDistance or as completions of a prefix. An
 * empty result means that there is nothing to report.
 */
#include "CommandSuggestion.h"

#include <algorithm>

#include "TerminalText.h"

namespace sorvancli {
namespace {

    size_t EditDistance(const std::string& a, const std::string& b)
    {
        // After round i, row[j] is the number of insertions, deletions and replacements that turn
        // the first i letters of a into the first j of b. One row is enough because each round
        // needs only the one before.
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                // Saved before it is overwritten: it is the diagonal of the next column.
                const size_t above = row[j];
                row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return row[b.size()];
    }

} // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names)
{
    if (word.empty())
        return std::string();
    std::string best;
    // One more than the largest distance accepted, since the comparison below is strict: three
    // letters start at 2 and allow one edit, nine start at 4 and allow three.
    size_t bestDistance = std::max<size_t>(1, word.size() / 3) + 1;
    for (const std::string& name : names) {
        if (name.size() > word.size() && name.compare(0, word.size(), word) == 0 && word.size() >= 2) {
            // A prefix counts as one edit, so that "bur" finds "burn" before "blank".
            if (1 < bestDistance || (1 == bestDistance && name.size() < best.size())) {
                best = name;
                bestDistance = 1;
            }
            continue;
        }
        const size_t distance = EditDistance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string UnknownCommandMessage(const CLI::App& app, int argc, char** argv)
{
    // The words that name commands: the first that is not an option, and
    // below a command that has commands of its own and no positional
    // arguments ("grab track"), the next.
    const CLI::App* level = &app;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            return std::string();
        if (word.empty() || word[0] == '-')
            continue;
        std::vector<std::string> names;
        const CLI::App* found = nullptr;
        // The filter that accepts everything makes CLI11 list the defined subcommands, not the
        // parsed ones.
        for (const CLI::App* sub : level->get_subcommands([](const CLI::App*) { return true; })) {
            names.push_back(sub->get_name());
            if (sub->get_name() == word)
                found = sub;
        }
        if (!found) {
            std::string message = "there is no command \"" + path + TerminalSafe(word) + "\"";
            const std::string nearest = NearestName(word, names);
            if (!nearest.empty())
                return message + "; did you mean `" + path + nearest + "`?";
            return message + " (sorvan " + path + "--help lists the commands)";
        }
        // From here on the words may be arguments, which must not be reported as commands.
        if (found->get_subcommands([](const CLI::App*) { return true; }).empty()
            || !found->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty())
            return std::string();
        level = found;
        path += word + " ";
    }
    return std::string();
}

} // namespace sorvancli
