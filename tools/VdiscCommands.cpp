// sorvan vdisc: make, inspect and export the virtual disc files the virtual
// recorder burns to and grabs from.
//
//   sorvan vdisc new --media cd-r|cd-rw|dvd-r|dvd-rw|dvd+r|dvd+rw|dvd-ram [--capacity BLOCKS] FILE
//   sorvan vdisc new --media cd-rom|dvd-rom --from IMAGE FILE     (IMAGE: .iso, .cue for a CD, or the
//                                                                  .xmd of a grabbed image)
//   sorvan vdisc show FILE [--json]
//   sorvan vdisc export FILE --iso OUT | --cue OUT.cue

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "CommandRegistry.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/Media.h"
#include "JsonText.h"
#include "OutputFiles.h"
#include "TerminalText.h"

#include <sys/stat.h>

namespace {

using sorvancli::CommandFailure;

struct NewOptions {
    std::string media;
    std::string from;
    int32_t capacity = 0;
    std::string file;
};

struct ShowOptions {
    std::string file;
    bool json = false;
};

struct ExportOptions {
    std::string file;
    std::string iso;
    std::string cue;
};

std::string LowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (auto& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool EndsWithCue(const std::string& path) { return LowerExtension(path) == ".cue"; }

int RunNew(const NewOptions& o)
{
    auto media = sorvanvr::ParseMediaName(o.media);
    if (!media || *media == sorvanvr::Profile::None)
        throw CommandFailure("unknown medium \"" + o.media + "\"", sorvancli::ExitUsage);
    if (std::filesystem::exists(o.file))
        throw CommandFailure(o.file + " already exists");
    std::string error;
    if (!o.from.empty()) {
        // Looked at without opening: a FIFO would block the import.
        struct stat status;
        if (stat(o.from.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            throw CommandFailure("'" + sorvancli::TerminalSafe(o.from) + "' is "
                + (S_ISFIFO(status.st_mode)       ? "a FIFO (named pipe)"
                        : S_ISDIR(status.st_mode) ? "a directory"
                                                  : "not a regular file")
                + ": --from takes an image file (.iso, or .cue with its files); copy what it delivers to a file first");
    }
    if (sorvanvr::IsPressed(*media)) {
        if (o.from.empty())
            throw CommandFailure("a " + o.media + " disc is made --from an image", sorvancli::ExitUsage);
        bool ok = LowerExtension(o.from) == ".xmd" ? sorvanvr::ImportMediaDescriptor(o.from, *media, o.file, &error)
            : EndsWithCue(o.from)                  ? (*media == sorvanvr::Profile::CdRom ? sorvanvr::ImportCue(o.from, o.file, &error)
                                                                                         : (error = "a cue sheet describes a CD: use --media cd-rom", false))
                                                   : sorvanvr::ImportIso(o.from, *media, o.file, &error);
        if (!ok)
            throw CommandFailure(error);
        return sorvancli::ExitSuccess;
    }
    if (!o.from.empty())
        throw CommandFailure("a recordable disc starts blank: --from needs --media cd-rom or dvd-rom", sorvancli::ExitUsage);
    int32_t capacity = o.capacity > 0 ? o.capacity : sorvanvr::DefaultCapacity(*media);
    if (!sorvanvr::DiscFile::Create(o.file, sorvanvr::DiscLayout::Blank(*media, capacity), &error))
        throw CommandFailure(error);
    return sorvancli::ExitSuccess;
}

const char* StateName(const sorvanvr::DiscLayout& d)
{
    if (sorvanvr::IsRandomWritable(d.profile))
        return d.formatted ? "formatted" : "unformatted";
    switch (d.status) {
    case sorvanvr::DiscStatus::Empty:
        return "blank";
    case sorvanvr::DiscStatus::Incomplete:
        return "appendable";
    case sorvanvr::DiscStatus::Complete:
        return "complete";
    case sorvanvr::DiscStatus::Others:
        return "formatted";
    }
    return "unknown";
}

const char* ModeName(const sorvanvr::DiscLayout& d, const sorvanvr::TrackRecord& t)
{
    if (!sorvanvr::IsCd(d.profile))
        return "data";
    if (!t.modeFixed)
        return "unwritten";
    switch (t.mode) {
    case sorvanvr::TrackMode::Audio:
        return "audio";
    case sorvanvr::TrackMode::Mode1:
        return "mode1";
    case sorvanvr::TrackMode::Mode2:
        return "mode2-xa";
    case sorvanvr::TrackMode::Mode2Formless:
        return "mode2";
    }
    return "unknown";
}

const char* TrackStatusName(sorvanvr::TrackStatus s)
{
    switch (s) {
    case sorvanvr::TrackStatus::Invisible:
        return "open";
    case sorvanvr::TrackStatus::Reserved:
        return "reserved";
    case sorvanvr::TrackStatus::Complete:
        return "complete";
    }
    return "unknown";
}

const char* SessionFormatName(uint8_t f)
{
    switch (f) {
    case 0x00:
        return "CD-DA/CD-ROM";
    case 0x10:
        return "CD-I";
    case 0x20:
        return "CD-ROM XA";
    }
    return "other";
}

int32_t TrackEnd(const sorvanvr::TrackRecord& t) { return t.status == sorvanvr::TrackStatus::Complete ? t.fixedEnd : t.end; }

int RunShow(const ShowOptions& o)
{
    std::string error;
    auto f = sorvanvr::DiscFile::Open(o.file, &error, sorvanvr::DiscFile::Access::ReadOnly);
    if (!f)
        throw CommandFailure(error);
    const sorvanvr::DiscLayout& d = f->layout();
    bool cd = sorvanvr::IsCd(d.profile);
    char profile[8];
    std::snprintf(profile, sizeof profile, "%04Xh", unsigned(d.profile));
    std::ostringstream out;
    if (o.json) {
        out << "{\"file\": " << JsonQuoted(o.file) << ", \"media\": " << JsonQuoted(sorvanvr::MediaName(d.profile))
            << ", \"profile\": " << unsigned(d.profile) << ", \"state\": " << JsonQuoted(StateName(d)) << ", \"capacity\": " << d.capacity
            << ", \"sessions\": [";
        for (size_t i = 0; i < d.sessions.size(); ++i) {
            const auto& s = d.sessions[i];
            out << (i ? ", " : "") << "{\"number\": " << unsigned(s.number) << ", \"closed\": " << (s.closed ? "true" : "false");
            if (s.closed)
                out << ", \"leadOut\": " << s.leadOut;
            if (cd)
                out << ", \"format\": " << JsonQuoted(SessionFormatName(s.format));
            out << ", \"tracks\": [";
            bool first = true;
            for (const auto& t : d.tracks) {
                if (t.session != s.number)
                    continue;
                out << (first ? "" : ", ") << "{\"number\": " << unsigned(t.number) << ", \"mode\": " << JsonQuoted(ModeName(d, t))
                    << ", \"status\": " << JsonQuoted(TrackStatusName(t.status)) << ", \"start\": " << t.start;
                if (cd)
                    out << ", \"pregapStart\": " << t.pregapStart;
                out << ", \"recorded\": " << (t.end - t.start) << ", \"end\": " << TrackEnd(t) << "}";
                first = false;
            }
            out << "]}";
        }
        out << "]}\n";
    } else {
        out << "disc:     " << o.file << "\n"
            << "media:    " << sorvanvr::MediaName(d.profile) << " (profile " << profile << ")\n"
            << "state:    " << StateName(d) << "\n"
            << "capacity: " << d.capacity << " blocks\n"
            << "sessions: " << d.sessions.size() << "\n";
        for (const auto& s : d.sessions) {
            out << "session " << unsigned(s.number) << ": " << (s.closed ? "closed" : "open");
            if (s.closed)
                out << ", lead-out at " << s.leadOut;
            if (cd)
                out << ", " << SessionFormatName(s.format);
            out << "\n";
            for (const auto& t : d.tracks) {
                if (t.session != s.number)
                    continue;
                out << "  track " << unsigned(t.number) << ": " << ModeName(d, t) << ", " << TrackStatusName(t.status) << ", starts at "
                    << t.start;
                if (cd && t.pregapStart != t.start)
                    out << " (pre-gap from " << t.pregapStart << ")";
                out << ", " << (t.end - t.start) << " blocks recorded\n";
            }
        }
    }
    std::cout << out.str();
    return sorvancli::ExitSuccess;
}

int RunExport(const ExportOptions& o)
{
    if (o.iso.empty() == o.cue.empty())
        throw CommandFailure("give one of --iso OUT or --cue OUT.cue", sorvancli::ExitUsage);
    std::string error;
    const std::string target = o.iso.empty() ? o.cue : o.iso;
    std::vector<std::string> targets { target };
    if (!o.cue.empty())
        targets.push_back(std::filesystem::path(o.cue).replace_extension(".bin").string());
    for (const std::string& t : targets)
        sorvancli::RefuseOutputThatIsInput(t, { o.file });
    if (!o.cue.empty() && std::filesystem::path(o.cue).extension() == ".bin")
        throw CommandFailure("the cue sheet '" + sorvancli::TerminalSafe(o.cue) + "' would be written over its own .bin: name it .cue",
            sorvancli::ExitUsage);
    // Written beside the targets and moved into place when complete: a
    // failure leaves no partial image and the targets as they were.
    sorvancli::StagedOutputs staged(target);
    const std::string stagedTarget = staged.PathFor(target);
    if (targets.size() > 1)
        staged.PathFor(targets[1]);
    bool ok = o.iso.empty() ? sorvanvr::ExportCue(o.file, stagedTarget, &error) : sorvanvr::ExportIso(o.file, stagedTarget, &error);
    if (!ok) {
        for (size_t at; (at = error.find(stagedTarget)) != std::string::npos;)
            error.replace(at, stagedTarget.size(), target);
        throw CommandFailure(error);
    }
    staged.Commit();
    return sorvancli::ExitSuccess;
}

const sorvancli::CommandRegistrar registrar("vdisc", [](CLI::App& app) {
    CLI::App* vdisc = app.add_subcommand("vdisc", "Make, inspect and export virtual disc files");
    vdisc->require_subcommand(1);

    auto n = std::make_shared<NewOptions>();
    CLI::App* make = vdisc->add_subcommand("new", "Create a blank virtual disc, or a pressed one from an image");
    make->add_option("--media", n->media, "cd-r, cd-rw, dvd-r, dvd-rw, dvd+r, dvd+rw, dvd-ram; cd-rom or dvd-rom with --from")->required();
    make->add_option("--from", n->from, "ISO image, cue sheet of a bin/cue image (cd-rom), or the .xmd of a grabbed image");
    make->add_option("--capacity", n->capacity, "capacity in blocks (default: 74-minute CD, 4.7 GB DVD)")->check(CLI::Range(1, 100000000));
    make->add_option("FILE", n->file, "the virtual disc file to create")->required();
    sorvancli::OnRun(make, [n] { return RunNew(*n); });

    auto s = std::make_shared<ShowOptions>();
    CLI::App* show = vdisc->add_subcommand("show", "Print the state, sessions and tracks of a virtual disc");
    show->add_option("FILE", s->file, "virtual disc file")->required();
    show->add_flag("--json", s->json, "print JSON");
    sorvancli::OnRun(show, [s] { return RunShow(*s); });

    auto e = std::make_shared<ExportOptions>();
    CLI::App* exp = vdisc->add_subcommand("export", "Write a virtual disc out as an ISO image or a bin/cue image");
    exp->add_option("FILE", e->file, "virtual disc file")->required();
    exp->add_option("--iso", e->iso, "ISO image of the first data track");
    exp->add_option("--cue", e->cue, "cue sheet; the raw sectors go to the .bin beside it");
    sorvancli::OnRun(exp, [e] { return RunExport(*e); });
});

} // namespace
