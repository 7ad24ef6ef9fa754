/*
 * Generates the manual pages and the shell completions from the CLI11 command tree, so that both
 * follow the commands' own definitions. WriteManual writes the files; it calls one builder for
 * each and stops at the first write that fails. The builders only return text: they go through the
 * visible commands and options with a few shared helpers, escape descriptions for roff or zsh, and
 * join them with the markup. What the definitions do not hold, such as environment variables,
 * files, exit codes and examples, comes from constant tables.
 */
#include "ManualPages.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "VirtualKnobs.h"

namespace sorvancli {
namespace {

    // --- roff --------------------------------------------------------------------

    // Text for a roff line: backslashes and hyphens escaped, a leading '.' or
    // '\'' kept from being read as a request.
    std::string Roff(const std::string& text)
    {
        // Characters are escaped first and line starts second; the other way round, the backslash
        // of the added "\&" would be escaped too. The line ".5-inch" becomes "\&.5\-inch".
        std::string out;
        for (char c : text) {
            if (c == '\\')
                out += "\\e";
            else if (c == '-')
                out += "\\-";
            else
                out += c;
        }
        std::string lines;
        std::istringstream in(out);
        std::string line;
        bool first = true;
        // getline swallows a final newline, so callers add their own after the result.
        while (std::getline(in, line)) {
            if (!line.empty() && (line[0] == '.' || line[0] == '\''))
                line = "\\&" + line;
            lines += (first ? "" : "\n") + line;
            first = false;
        }
        return lines;
    }

    // Changes ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass untouched.
    std::string Upper(std::string text)
    {
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return text;
    }

    // In CLI11 an empty group hides a command, so hidden ones stay out of the pages and
    // completions. Gives one level only; Walk goes deeper.
    std::vector<const CLI::App*> Commands(const CLI::App& app)
    {
        return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
    }

    // Hidden options are left out in the same way. An option with both a positional and a dashed
    // name counts as positional.
    std::vector<const CLI::Option*> Options(const CLI::App& app, bool positional)
    {
        return app.get_options([positional](const CLI::Option* o) { return !o->get_group().empty() && o->get_positional() == positional; });
    }

    // A flag has a type size of 0 in CLI11, so this tells flags from options that need a word
    // after them.
    bool TakesValue(const CLI::Option& option) { return option.get_type_size_max() > 0; }

    // "sorvan grab track"
    std::string FullName(const CLI::App& command)
    {
        // Climbs to the application and puts each parent's name in front.
        std::string name = command.get_name();
        for (const CLI::App* parent = command.get_parent(); parent; parent = parent->get_parent())
            name = parent->get_name() + " " + name;
        return name;
    }

    // A required positional stands bare and an optional one in brackets, with "..." when it takes
    // more than one item: an optional FILES of many reads [FILES...].
    std::string Synopsis(const CLI::App& command)
    {
        std::string text = "\\fB" + Roff(FullName(command)) + "\\fR [\\fIOPTIONS\\fR]";
        if (!Commands(command).empty())
            text += " \\fICOMMAND\\fR";
        for (const CLI::Option* p : Options(command, true)) {
            std::string name = "\\fI" + Roff(p->get_name()) + "\\fR" + (p->get_items_expected_max() > 1 ? "..." : "");
            text += " " + (p->get_required() ? name : "[" + name + "]");
        }
        return text;
    }

    // .TP takes the next line as the tag and what follows as its text, so all spellings of an
    // option have to stay on one line. Positionals come after the dashed options.
    std::string OptionList(const CLI::App& command)
    {
        std::string text;
        for (const CLI::Option* o : Options(command, false)) {
            text += ".TP\n";
            std::string names;
            // CLI11 gives the names without their dashes; these are written here already escaped,
            // and only the name goes through Roff.
            for (const std::string& s : o->get_snames())
                names += (names.empty() ? "" : ", ") + std::string("\\fB\\-") + Roff(s) + "\\fR";
            for (const std::string& l : o->get_lnames())
                names += (names.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Roff(l) + "\\fR";
            if (TakesValue(*o) && !o->get_type_name().empty())
                names += " \\fI" + Roff(o->get_type_name()) + "\\fR";
            text += names + "\n" + Roff(o->get_description()) + "\n";
        }
        const std::vector<const CLI::Option*> positionals = Options(command, true);
        for (const CLI::Option* p : positionals)
            text += ".TP\n\\fI" + Roff(p->get_name()) + "\\fR\n" + Roff(p->get_description()) + "\n";
        return text;
    }

    // --- the prose the pages share --------------------------------------------------

    struct Entry {
        const char* name;
        const char* text;
    };

    // Plain text: Entries passes both columns through Roff, so hyphens and backslashes are written
    // here unescaped. The rows are printed in this order.
    const Entry kEnvironment[] = {
        { "SORVAN_DEVICES",
            "The devices to use: a ';'-separated list of device specs (sorvan-devices(7)), each one host adapter "
            "with its drive at target 0; without it, every /dev/sgN that can be opened." },
        { "SORVAN_DEVICE", "The drive of a command given no -d, as -d takes it (PORT:TARGET or a device spec)." },
        { "SORVAN_DEBUG",
            "When set, the library writes every drive command it sends (CDB, status, sense) and its steps on "
            "standard error; -v sets it." },
        { "LIBISCSI_CHAP_PASSWORD", "The password of an iSCSI drive's CHAP account when its URL holds none; it is never shown." },
        { "XDG_CONFIG_HOME", "Where the configuration file is (default ~/.config)." },
    };

    const Entry kFiles[] = {
        { "$XDG_CONFIG_HOME/sorvan/config",
            "Lines \"device = DEV\" naming the default drive (after SORVAN_DEVICE, before "
            "the only drive found); '#' starts a comment." },
        { "PATH of virtual:PATH", "The disc of a virtual recorder, created blank when it does not exist (sorvan-devices(7))." },
        { "share/doc/sorvan", "README, CHANGELOG, LICENSE and the API reference of libsorvan (html/index.html)." },
    };

    // Printed on the main page and on each command's page. The last two are 128 plus the signal's
    // number: 2 for SIGINT, 15 for SIGTERM.
    const Entry kExitStatus[] = {
        { "0", "Success." },
        { "1",
            "Failure: the message on standard error, one plain sentence first; with --json also one JSON object on "
            "standard output." },
        { "2", "Usage error: an unknown command or option, a bad value, no drive given where none can be chosen." },
        { "130",
            "Cancelled by Ctrl-C (SIGINT): the work stopped where it could, what was left is said. A second Ctrl-C "
            "ends the process at once." },
        { "143", "Cancelled by SIGTERM." },
    };

    struct Example {
        const char* command; // the command it shows, "" for the main page only
        const char* line;
        const char* what;
    };

    // The first column is the top-level command: "sorvan grab track" belongs to grab and shows on
    // that page. The main page prints all rows.
    const Example kExamples[] = {
        { "devices", "sorvan devices", "List the drives and their addresses." },
        { "master", "sorvan master --joliet --label PHOTOS -o photos.iso ~/photos",
            "Build an ISO 9660 image with Joliet names of the folder's contents." },
        { "burn", "sorvan burn -d 0:0 --image photos.iso --speed 16x", "Burn the image track-at-once and close the disc." },
        { "burn", "sorvan burn --tree ~/photos --joliet --multisession",
            "Master and burn a folder on the only drive, leaving the disc appendable." },
        { "burn", "sorvan burn --sao one.wav two.wav three.wav", "Burn an audio CD session-at-once." },
        { "grab", "sorvan grab track -d 0:0 2 -o track2.wav", "Read track 2 of an audio CD into a wave file." },
        { "grab", "sorvan grab cd -d 0:0 disc", "Read a whole CD into disc.xmd and disc.xmf." },
        { "blank", "sorvan blank -d 0:0", "Blank a CD-RW." },
        { "vcd", "sorvan vcd --mpeg movie.mpg --label HOLIDAY", "Burn a Video CD of an MPEG-1 program stream." },
        { "vdisc", "sorvan vdisc new --media cd-r blank.vdisc",
            "Make a blank virtual CD-R; SORVAN_DEVICES=virtual:blank.vdisc then puts it in a virtual drive." },
        { "toc", "sorvan --json toc -d virtual:disc.vdisc", "Print the table of contents of a virtual disc as JSON." },
    };

    std::string Entries(const Entry* entries, size_t count)
    {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += ".TP\n\\fB" + Roff(entries[i].name) + "\\fR\n" + Roff(entries[i].text) + "\n";
        return text;
    }

    // The compiler deduces the count from the array, so a row added to a table needs no other
    // change.
    template <size_t N> std::string Entries(const Entry (&entries)[N]) { return Entries(entries, N); }

    // An empty command selects all examples; one without examples gives an empty text, by which
    // CommandPage leaves out the heading. Between .nf and .fi the command line is not refilled,
    // and .RS and .RE indent it.
    std::string Examples(const std::string& command)
    {
        std::string text;
        for (const Example& e : kExamples)
            if (command.empty() || command == e.command)
                text += Roff(e.what) + "\n.PP\n.RS\n.nf\n" + Roff(e.line) + "\n.fi\n.RE\n.PP\n";
        return text;
    }

    // For sorvan-grab and section 1 the line starts with .TH SORVAN\-GRAB 1, followed by an empty
    // date. Version and title go between quotes unescaped, so they must hold no quote themselves.
    std::string Header(const std::string& name, int section, const std::string& version, const std::string& title)
    {
        return ".TH " + Upper(Roff(name)) + " " + std::to_string(section) + " \"\" \"sorvan " + version + "\" \"" + title + "\"\n";
    }

    // Without a footer nothing is written, not even the paragraph break.
    std::string Footer(const CLI::App& command)
    {
        const std::string footer = command.get_footer();
        return footer.empty() ? std::string() : ".PP\n" + Roff(footer) + "\n";
    }

    // The global options, on the application.
    std::string GlobalOptions(const CLI::App& root) { return OptionList(root); }

    // The reference points into the command tree and is valid as long as the application is; a
    // command without a parent is returned itself.
    const CLI::App& Root(const CLI::App& command)
    {
        const CLI::App* app = &command;
        while (app->get_parent())
            app = app->get_parent();
        return *app;
    }

    // The stream is tested only after close, because buffered text may reach the disk no earlier
    // and a full disk would go unnoticed. A failed open ends here too, since writing to a failed
    // stream does nothing.
    bool WriteFile(const std::string& path, const std::string& text, std::string* error)
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) {
            *error = "cannot write " + path;
            return false;
        }
        return true;
    }

    // --- completion ------------------------------------------------------------------

    void Walk(const CLI::App& app, const std::function<void(const CLI::App&)>& visit)
    {
        // A command comes before its subcommands, at any depth. Hidden ones are skipped with all
        // below them, except for the one the walk starts at.
        visit(app);
        for (const CLI::App* sub : Commands(app))
            Walk(*sub, visit);
    }

    // The command's path without the program's name: "sorvan grab track" gives "grab track", and
    // the application an empty key. Bash uses it as a case label, zsh as the base of a function
    // name.
    std::string Key(const CLI::App& app)
    {
        const std::string full = FullName(app);
        const size_t space = full.find(' ');
        return space == std::string::npos ? std::string() : full.substr(space + 1);
    }

    // Gives the spellings with their dashes, separated by spaces, as in "-o --output". With
    // valuesOnly the flags are left out, which tells the bash script after which words a value
    // follows.
    std::string OptionWords(const CLI::App& app, bool valuesOnly)
    {
        std::string words;
        for (const CLI::Option* o : Options(app, false)) {
            if (valuesOnly && !TakesValue(*o))
                continue;
            for (const std::string& s : o->get_snames())
                words += (words.empty() ? "-" : " -") + s;
            for (const std::string& l : o->get_lnames())
                words += (words.empty() ? "--" : " --") + l;
        }
        return words;
    }

    // For text inside a single-quoted argument of _arguments or _describe. A quote closes the
    // string, adds an escaped quote and opens it again, so "don't" becomes "don'\''t"; brackets
    // and colons get a backslash because they separate the parts of a specification.
    std::string QuotedForZsh(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            if (c == '\'')
                out += "'\\''";
            else if (c == '[' || c == ']' || c == ':')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out;
    }

} // namespace

// The same facts stand in kEnvironment and kExitStatus, which the pages print, so a change to one
// belongs in the other.
std::string HelpFooter()
{
    std::string text = "Environment: SORVAN_DEVICES (the device specs to use), SORVAN_DEVICE (the drive without -d),\n"
                       "SORVAN_DEBUG, LIBISCSI_CHAP_PASSWORD. Exit status: 0 success, 1 failure, 2 usage,\n"
                       "130 cancelled by Ctrl-C, 143 by SIGTERM. man sorvan, man sorvan-COMMAND and man sorvan-devices\n"
                       "tell more.";
    return text;
}

std::string MainPage(const CLI::App& app, const std::string& version)
{
    std::string page = Header("sorvan", 1, version, "User Commands");
    // The form "name \- description" on one line is what whatis and apropos index.
    page += ".SH NAME\nsorvan \\- CD/DVD recording, grabbing and mastering\n";
    page += ".SH SYNOPSIS\n\\fBsorvan\\fR [\\fB\\-\\-json\\fR] [\\fB\\-q\\fR] [\\fB\\-v\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n";
    page += ".SH DESCRIPTION\n"
        + Roff("sorvan masters ISO 9660 and Joliet images, burns them and audio tracks onto CDs and "
               "DVDs track-at-once or session-at-once, reads tracks and whole discs back, makes "
               "Video CDs and drives virtual recorders whose discs are files. Every command takes "
               "--json, also before its name, and prints one JSON document; a failure is one plain "
               "sentence naming its cause, then the OS error and the drive's sense by name.")
        + "\n";
    page += ".SH GLOBAL OPTIONS\n" + GlobalOptions(app);
    page += ".SH COMMANDS\n";
    Walk(app, [&](const CLI::App& command) {
        // The walk starts with the application itself, whose options already stand under GLOBAL
        // OPTIONS.
        if (&command == &app || command.get_group().empty())
            return;
        page += ".SS " + Roff(FullName(command)) + "\n" + Roff(command.get_description()) + "\n.PP\n" + Synopsis(command) + "\n"
            + OptionList(command);
    });
    page += ".SH DEVICES\n"
        + Roff("A drive is named with -d as PORT:TARGET, as sorvan devices prints it, or with one device "
               "spec: virtual:PATH[?key=value&...], /dev/sgN, /dev/srN or iscsi://host/target-iqn/lun. "
               "Without -d the drive is SORVAN_DEVICE's, the configuration file's, or the only one found. "
               "sorvan-devices(7) describes the specs and every setting of the virtual recorder.")
        + "\n";
    page += ".SH ENVIRONMENT\n" + Entries(kEnvironment);
    page += ".SH FILES\n" + Entries(kFiles);
    page += ".SH EXIT STATUS\n" + Entries(kExitStatus);
    page += ".SH EXAMPLES\n" + Examples("");
    page += ".SH SEE ALSO\n";
    // Each name but the first is preceded by a comma and a line break; the page of the devices
    // closes the list.
    std::string see;
    for (const CLI::App* command : Commands(app))
        see += (see.empty() ? "" : ",\n") + std::string("\\fBsorvan\\-") + Roff(command->get_name()) + "\\fR(1)";
    page += see + ",\n\\fBsorvan\\-devices\\fR(7)\n";
    return page;
}

namespace {

    // The device specs and the virtual recorder's keys: in sorvan-devices(7)
    // and in the page of the devices command, which "man sorvan-devices" finds
    // first.
    std::string DeviceSections()
    {
        std::string page = ".SH DEVICES\n"
            + Roff("The library sees one host adapter per entry of SORVAN_DEVICES, a ';'-separated list "
                   "of device specs, with the drive at target 0; an entry that cannot be used is a port "
                   "without a drive, so that the ports after it keep their numbers. Without the "
                   "variable every /dev/sgN that can be opened is an adapter. A command's -d takes "
                   "PORT:TARGET as sorvan devices prints it, or one device spec, which is then the "
                   "process's whole device list.")
            + "\n";
        page += ".SH DEVICE SPECS\n";
        // The tags change fonts within the line and are escaped by hand, since Roff would turn the
        // backslashes of the font changes into printed ones. The prose below them goes through
        // Roff.
        page += ".TP\n\\fBvirtual:\\fR\\fIPATH\\fR[\\fB?\\fR\\fIkey\\fR\\fB=\\fR\\fIvalue\\fR[\\fB&\\fR...]]\n"
            + Roff("A virtual recorder whose disc is the file PATH, created blank when it does not exist. Its keys are listed "
                   "below; as strict as a real drive, it refuses what a drive refuses.")
            + "\n";
        page += ".TP\n\\fB/dev/sg\\fR\\fIN\\fR, \\fB/dev/sr\\fR\\fIN\\fR\n"
            + Roff("A real drive through the SCSI generic driver, opened exclusively: a drive another program holds, or whose "
                   "disc is mounted, is refused.")
            + "\n";
        page += ".TP\n\\fBiscsi://\\fR[\\fIuser\\fR[\\fB%\\fR\\fIpassword\\fR]\\fB@\\fR]\\fIhost\\fR[\\fB:\\fR\\fIport\\fR]\\fB/\\fR"
                "\\fItarget\\-iqn\\fR\\fB/\\fR\\fIlun\\fR[\\fB?\\fR\\fIkey\\fR\\fB=\\fR\\fIvalue\\fR...]\n"
            + Roff("A drive on an iSCSI target, through libiscsi (a build without it refuses these entries). ':' may stand for "
                   "'%'; the keys target_user and target_password name the target's own CHAP account, header_digest the "
                   "digest. The password may come from LIBISCSI_CHAP_PASSWORD instead; it is never shown.")
            + "\n";
        // Without .nf the lines of the key list would be filled into one paragraph.
        page += ".SH VIRTUAL RECORDER KEYS\n.nf\n" + Roff(kVirtualRecorderKeys) + "\n.fi\n";
        return page;
    }

} // namespace

// A top-level command has one page, which also describes its direct subcommands, each with its
// synopsis at the top and a subsection under OPTIONS.
std::string CommandPage(const CLI::App& command, const std::string& version)
{
    const std::string name = "sorvan-" + command.get_name();
    std::string page = Header(name, 1, version, "User Commands");
    page += ".SH NAME\n" + Roff(name) + " \\- " + Roff(command.get_description()) + "\n";
    page += ".SH SYNOPSIS\n" + Synopsis(command) + "\n";
    // .br starts a new line for each synopsis; filled text would run them together.
    for (const CLI::App* sub : Commands(command))
        page += ".br\n" + Synopsis(*sub) + "\n";
    page += ".SH DESCRIPTION\n" + Roff(command.get_description()) + "\n" + Footer(command);
    page += ".SH OPTIONS\n" + OptionList(command);
    for (const CLI::App* sub : Commands(command)) {
        page += ".SS " + Roff(FullName(*sub)) + "\n" + Roff(sub->get_description()) + "\n" + Footer(*sub) + OptionList(*sub);
    }
    if (command.get_name() == "devices")
        page += DeviceSections();
    // These are defined on the application and not on the command, hence the climb to the root.
    page += ".SH GLOBAL OPTIONS\n" + GlobalOptions(Root(command));
    // Built before the heading, so that a command without examples gets no empty section.
    const std::string examples = Examples(command.get_name());
    if (!examples.empty())
        page += ".SH EXAMPLES\n" + examples;
    page += ".SH EXIT STATUS\n" + Entries(kExitStatus);
    page += ".SH SEE ALSO\n\\fBsorvan\\fR(1), \\fBsorvan\\-devices\\fR(7)\n";
    return page;
}

// Needs no command tree, as its content is fixed text; the sections on devices are shared with the
// page of the devices command.
std::string DevicesPage(const std::string& version)
{
    std::string page = Header("sorvan-devices", 7, version, "Miscellaneous");
    page += ".SH NAME\nsorvan\\-devices \\- the drives sorvan uses and how they are named\n";
    page += DeviceSections();
    // Laid out by hand the way Examples does it, because these lines are not in its table.
    page += ".SH EXAMPLES\n" + Roff("Two drives, a virtual CD-R that writes at once and a real drive:") + "\n.PP\n.RS\n.nf\n"
        + Roff("SORVAN_DEVICES=\"virtual:disc.vdisc?media=cd-r&wspeed=unlimited;/dev/sg3\" sorvan devices") + "\n.fi\n.RE\n.PP\n"
        + Roff("An image burned onto a virtual DVD+RW named with -d:") + "\n.PP\n.RS\n.nf\n"
        + Roff("sorvan burn -d \"virtual:dvd.vdisc?media=dvd+rw\" --image backup.iso") + "\n.fi\n.RE\n";
    page += ".SH SEE ALSO\n\\fBsorvan\\fR(1), \\fBsorvan\\-devices\\fR(1)\n";
    return page;
}

// One walk fills the arms of three case statements, all keyed by the command's path: the words to
// offer, the options that take a value, and the subcommands. The script is then assembled around
// them.
std::string BashCompletion(const CLI::App& app)
{
    std::string names, words, values, commands;
    Walk(app, [&](const CLI::App& command) {
        const std::string key = Key(command);
        std::string list = OptionWords(command, false);
        std::string subs;
        for (const CLI::App* sub : Commands(command))
            subs += (subs.empty() ? "" : " ") + sub->get_name();
        if (!subs.empty())
            list = subs + " " + list;
        // Each command gets an arm here, but the two tables below get one only when there is
        // something to list. The script empties its variable before each case, so a missing arm
        // means none.
        words += "        \"" + key + "\") words=\"" + list + "\" ;;\n";
        const std::string taking = OptionWords(command, true);
        // The spaces around the list let the script match whole words: " -o " is not found in "
        // --output ".
        if (!taking.empty())
            values += "        \"" + key + "\") takes=\" " + taking + " \" ;;\n";
        if (!subs.empty())
            commands += "        \"" + key + "\") subs=\" " + subs + " \" ;;\n";
    });
    // The script first builds the key from the words before the cursor: for "sorvan grab track -o"
    // it goes from empty to "grab" to "grab track", while options and words that are no subcommand
    // at that point leave it alone. After an option that takes a value it offers file names.
    // Otherwise it offers the key's words, and file names as well once a command is named and the
    // current word does not start with a dash.
    std::string script = "# bash completion of sorvan, generated from its command definitions.\n"
                         "_sorvan()\n{\n"
                         "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                         "    local key=\"\" subs i w words takes\n"
                         "    # The commands named so far (\"grab track\").\n"
                         "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
                         "        w=\"${COMP_WORDS[i]}\"\n"
                         "        [[ $w == -* ]] && continue\n"
                         "        subs=\"\"\n"
                         "        case \"$key\" in\n"
        + commands
        + "        esac\n"
          "        [[ $subs == *\" $w \"* ]] && key=\"${key:+$key }$w\"\n"
          "    done\n"
          "    takes=\"\"\n"
          "    case \"$key\" in\n"
        + values
        + "    esac\n"
          "    # The value of an option: a file name.\n"
          "    if [[ $prev == -* && $takes == *\" $prev \"* ]]; then\n"
          "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
          "        return 0\n"
          "    fi\n"
          "    words=\"\"\n"
          "    case \"$key\" in\n"
        + words
        + "    esac\n"
          "    if [[ $cur == -* || -z $key ]]; then\n"
          "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
          "    else\n"
          "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
          "    fi\n"
          "    return 0\n"
          "}\n"
          "complete -o filenames -F _sorvan sorvan\n";
    (void)names;
    return script;
}

std::string ZshCompletion(const CLI::App& app)
{
    std::string functions;
    // Writes one shell function per command and then calls itself for the subcommands; a lambda
    // has no name of its own, so it goes through the std::function.
    std::function<void(const CLI::App&, int)> emit = [&](const CLI::App& command, int depth) {
        const std::string key = Key(command);
        // "grab track" gives _sorvan_grab_track and the application plain _sorvan. The dispatch
        // below spells the names by the same rule; if the two differed, it would call functions
        // that do not exist.
        std::string name = "_sorvan";
        for (char c : key)
            name += (c == ' ' || c == '-') ? '_' : c;
        std::string body = name + "()\n{\n";
        const std::vector<const CLI::App*> subs = Commands(command);
        body += "    _arguments -s";
        for (const CLI::Option* o : Options(command, false)) {
            std::vector<std::string> all;
            for (const std::string& s : o->get_snames())
                all.push_back("-" + s);
            for (const std::string& l : o->get_lnames())
                all.push_back("--" + l);
            const std::string description = QuotedForZsh(o->get_description());
            // Gives ":TYPE:_files", so that file names are offered for the value whatever its
            // type; VALUE stands in where the option has no type name.
            const std::string value
                = TakesValue(*o) ? ":" + QuotedForZsh(o->get_type_name().empty() ? "VALUE" : o->get_type_name()) + ":_files" : "";
            std::string exclusion;
            // A list such as "(-o --output)" keeps zsh from offering one spelling when the other
            // is already on the line. A single spelling needs none.
            if (all.size() > 1) {
                for (const std::string& a : all)
                    exclusion += (exclusion.empty() ? "" : " ") + a;
                exclusion = "(" + exclusion + ")";
            }
            // Each spelling gets its own specification with the same text, for example '(-o
            // --output)-o[Output file]:FILE:_files'.
            for (const std::string& a : all)
                body += " \\\n        '" + exclusion + a + "[" + description + "]" + value + "'";
        }
        // The first word is completed from the subcommands, and the rest is left to the function
        // of the one chosen. With the two colons of '*::' zsh narrows words to the remaining
        // arguments, which is why $words[1] is the subcommand there.
        if (!subs.empty()) {
            body += " \\\n        '1:command:->command' '*::argument:->argument'\n";
            body += "    case $state in\n    command)\n        local -a commands\n        commands=(";
            for (const CLI::App* sub : subs)
                body += "\n            '" + QuotedForZsh(sub->get_name()) + ":" + QuotedForZsh(sub->get_description()) + "'";
            body += "\n        )\n        _describe command commands ;;\n    argument)\n        case $words[1] in\n";
            for (const CLI::App* sub : subs) {
                std::string subName = "_sorvan";
                for (char c : Key(*sub))
                    subName += (c == ' ' || c == '-') ? '_' : c;
                body += "        " + sub->get_name() + ") " + subName + " ;;\n";
            }
            body += "        esac ;;\n    esac\n";
        } else {
            body += " \\\n        '*:file:_files'\n";
        }
        body += "}\n\n";
        functions += body;
        // Done after the body has been appended, so the functions stand one after another and not
        // inside each other.
        for (const CLI::App* sub : subs)
            emit(*sub, depth + 1);
    };
    emit(app, 0);
    // zsh looks for #compdef on the first line of the file. The call at the end is needed because
    // the file is autoloaded: its first run would otherwise only define the functions and complete
    // nothing.
    return "#compdef sorvan\n# zsh completion of sorvan, generated from its command definitions.\n\n" + functions + "_sorvan \"$@\"\n";
}

// The directory must exist, as nothing here creates it. Files written before a failure stay, and
// *error names the one that failed.
bool WriteManual(const CLI::App& app, const std::string& directory, const std::string& version, std::string* error)
{
    if (!WriteFile(directory + "/sorvan.1", MainPage(app, version), error))
        return false;
    // Only top-level commands get a file, such as sorvan-grab.1; subcommands are described inside
    // it.
    for (const CLI::App* command : Commands(app))
        if (!WriteFile(directory + "/sorvan-" + command->get_name() + ".1", CommandPage(*command, version), error))
            return false;
    // The && stops at the first failure, so *error keeps that path. The leading underscore of
    // _sorvan is how zsh's completion system finds the file.
    return WriteFile(directory + "/sorvan-devices.7", DevicesPage(version), error)
        && WriteFile(directory + "/sorvan.bash", BashCompletion(app), error)
        && WriteFile(directory + "/_sorvan", ZshCompletion(app), error);
}

} // namespace sorvancli
