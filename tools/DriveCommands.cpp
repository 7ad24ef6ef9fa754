// The drive commands of the sorvan tool: what the drive is and can do, the
// disc's table of contents, disc and track information, the read and write
// mode probes, and drive control (speeds, buffer-underrun protection, power
// calibration, tray, blanking, closing a session). Every command takes
// -d DEV and --json; the human form names things instead of printing codes.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CdTextReport.h"
#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "DeviceHandle.h"
#include "ElapsedTicker.h"
#include "JsonText.h"
#include "sorvan.h"
#include "SpeedArgument.h"
#include "TerminalText.h"

namespace {

using sorvancli::CommandFailure;

// --- names -----------------------------------------------------------------

const char* DiscTypeName(int32_t type)
{
    static const char* const names[] = { "none", "CD-ROM", "CD-R", "CD-RW", "DVD-ROM", "DVD-R", "DVD-RAM", "DVD-RW restricted overwrite",
        "DVD-RW sequential", "DVD+RW", "DDCD-ROM", "DDCD-R", "DDCD-RW", "DVD+R" };
    return type >= 0 && type < 14 ? names[type] : "unknown";
}

const char* DiscStatusName(uint8_t status)
{
    static const char* const names[] = { "empty", "appendable", "complete", "other" };
    return names[status & 3];
}

const char* SessionStateName(uint8_t state)
{
    static const char* const names[] = { "empty", "incomplete", "reserved or damaged", "complete" };
    return names[state & 3];
}

const char* DiscFormatName(uint8_t type)
{
    switch (type) {
    case 0x00:
        return "CD-DA or CD-ROM";
    case 0x10:
        return "CD-I";
    case 0x20:
        return "CD-ROM XA";
    case 0xFF:
        return "undefined";
    default:
        return "reserved";
    }
}

// READ TRACK INFORMATION track mode: the CONTROL nibble of the track.
std::string TrackModeName(uint8_t mode)
{
    std::string name = (mode & 0x04) ? "data" : "audio";
    if (mode & 0x04)
        name += (mode & 0x01) ? ", incremental" : ", uninterrupted";
    else if (mode & 0x08)
        name += ", four channels";
    if (!(mode & 0x04) && (mode & 0x01))
        name += ", pre-emphasis";
    if (mode & 0x02)
        name += ", copy permitted";
    return name;
}

std::string DataModeName(uint8_t mode)
{
    switch (mode) {
    case 0x01:
        return "Mode 1";
    case 0x02:
        return "Mode 2";
    case 0x0F:
        return "unknown";
    default:
        return "reserved (" + std::to_string(mode) + ")";
    }
}

std::string TocTrackKind(const TOC_TRACK_ENTRY& t)
{
    if (t.isAudio)
        return "audio";
    if (t.dataMode == 1)
        return "Mode 1";
    if (t.dataMode == 2)
        return t.mode2Form == 2 ? "Mode 2 Form 2" : "Mode 2 Form 1";
    return "data, mode " + std::to_string(t.dataMode);
}

std::string Msf(const uint8_t* msf)
{
    if (msf[0] == 0xFF && msf[1] == 0xFF && msf[2] == 0xFF)
        return "--:--:--";
    char text[16];
    snprintf(text, sizeof(text), "%02u:%02u:%02u", msf[0], msf[1], msf[2]);
    return text;
}

std::string Trimmed(const char* text)
{
    std::string s(text);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// --- JSON ------------------------------------------------------------------

// One JSON object, its members in the order they are added.
class JsonObject {
public:
    JsonObject& Raw(const std::string& key, const std::string& value)
    {
        m_members.push_back(JsonQuoted(key) + ": " + value);
        return *this;
    }
    JsonObject& Text(const std::string& key, const std::string& value) { return Raw(key, JsonQuoted(value)); }
    JsonObject& Number(const std::string& key, long long value) { return Raw(key, std::to_string(value)); }
    JsonObject& Flag(const std::string& key, bool value) { return Raw(key, value ? "true" : "false"); }
    std::string Str() const
    {
        std::string out = "{";
        for (size_t i = 0; i < m_members.size(); ++i)
            out += (i ? ", " : "") + m_members[i];
        return out + "}";
    }

private:
    std::vector<std::string> m_members;
};

std::string JsonArray(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

// --- the drive -------------------------------------------------------------

using Drive = sorvancli::DeviceHandle;

// --- info ------------------------------------------------------------------

std::string List(const std::vector<std::pair<const char*, bool>>& items)
{
    std::string out;
    for (const auto& [name, on] : items)
        if (on)
            out += (out.empty() ? "" : ", ") + std::string(name);
    return out.empty() ? "none" : out;
}

int RunInfo(const std::string& device, bool json)
{
    Drive drive(device);
    char vendor[9] = {}, product[17] = {}, revision[5] = {};
    int32_t bufferSize = 0;
    Sorvan_CdvdBurnerGrabber_GetDeviceInformation(drive.Get(), vendor, product, revision, &bufferSize);
    uint8_t f[10] = {};
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(drive.Get(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
    uint8_t x[4] = {};
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(drive.Get(), &x[0], &x[1], &x[2], &x[3]);
    int32_t s[4] = {};
    const int32_t speedStatus = drive.Try([&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* fi) {
        return Sorvan_CdvdBurnerGrabber_GetSpeeds(h, t, l, o, fi, &s[0], &s[1], &s[2], &s[3]);
    });
    const std::string speedFailure = speedStatus == EN_SUCCESS ? "" : drive.LastFailureSummary("read the speeds");
    uint8_t bupEnabled = 0, bupSupported = 0;
    const int32_t bupStatus = drive.Try([&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* fi) {
        return Sorvan_CdvdBurnerGrabber_GetBUP(h, t, l, o, fi, &bupEnabled, &bupSupported);
    });
    const std::string bupFailure = bupStatus == EN_SUCCESS ? "" : drive.LastFailureSummary("read the buffer-underrun protection");
    const int32_t discType = Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(drive.Get());

    if (json) {
        JsonObject reads, writes, plus, speeds, bup;
        reads.Flag("cdR", f[0]).Flag("cdRw", f[1]).Flag("dvdRom", f[2]).Flag("dvdR", f[3]).Flag("dvdRam", f[4]);
        writes.Flag("testWrite", f[5]).Flag("cdR", f[6]).Flag("cdRw", f[7]).Flag("dvdR", f[8]).Flag("dvdRam", f[9]);
        plus.Flag("dvdPlusRwFeature", x[0]).Flag("dvdPlusRFeature", x[1]).Flag("dvdPlusRwWrite", x[2]).Flag("dvdPlusRWrite", x[3]);
        if (speedFailure.empty())
            speeds.Number("currentRead", s[0]).Number("maximumRead", s[1]).Number("currentWrite", s[2]).Number("maximumWrite", s[3]);
        else
            speeds.Text("error", speedFailure);
        if (bupFailure.empty())
            bup.Flag("supported", bupSupported).Flag("enabled", bupEnabled);
        else
            bup.Text("error", bupFailure);
        JsonObject out;
        out.Text("vendor", Trimmed(vendor)).Text("product", Trimmed(product)).Text("revision", Trimmed(revision));
        out.Number("bufferSize", bufferSize).Raw("read", reads.Str()).Raw("write", writes.Str()).Raw("formatsEx", plus.Str());
        out.Raw("speeds", speeds.Str()).Raw("bufferUnderrunProtection", bup.Str());
        out.Number("discType", discType).Text("discTypeName", DiscTypeName(discType));
        std::cout << out.Str() << "\n";
        return sorvancli::ExitSuccess;
    }
    std::cout << "Vendor:        " << sorvancli::TerminalSafe(Trimmed(vendor)) << "\n"
              << "Product:       " << sorvancli::TerminalSafe(Trimmed(product)) << "\n"
              << "Revision:      " << sorvancli::TerminalSafe(Trimmed(revision)) << "\n"
              << "Buffer:        " << bufferSize / 1024 << " KiB\n"
              << "Reads:         "
              << List({ { "CD-R", f[0] }, { "CD-RW", f[1] }, { "DVD-ROM", f[2] }, { "DVD-R", f[3] }, { "DVD-RAM", f[4] } }) << "\n"
              << "Writes:        " << List({ { "CD-R", f[6] }, { "CD-RW", f[7] }, { "DVD-R", f[8] }, { "DVD-RAM", f[9] } }) << "\n"
              << "Test write:    " << (f[5] ? "yes" : "no") << "\n"
              << "DVD+ features: " << List({ { "DVD+RW", x[0] }, { "DVD+R", x[1] } })
              << " (writes: " << List({ { "DVD+RW", x[2] }, { "DVD+R", x[3] } }) << ")\n";
    if (speedFailure.empty())
        std::cout << "Read speed:    " << s[0] << " kB/s (maximum " << s[1] << " kB/s)\n"
                  << "Write speed:   " << s[2] << " kB/s (maximum " << s[3] << " kB/s)\n";
    else
        std::cout << "Speeds:        unavailable: " << speedFailure << "\n";
    if (bupFailure.empty())
        std::cout << "Buffer-underrun protection: " << (bupSupported ? "supported" : "not supported") << ", "
                  << (bupEnabled ? "enabled" : "disabled") << "\n";
    else
        std::cout << "Buffer-underrun protection: unavailable: " << bupFailure << "\n";
    std::cout << "Inserted disc: " << DiscTypeName(discType) << "\n";
    return sorvancli::ExitSuccess;
}

// --- toc -------------------------------------------------------------------

int RunToc(const std::string& device, bool json)
{
    Drive drive(device);
    auto toc = std::make_unique<TOC_INFORMATION>();
    if (drive.Try([&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GetTOCInformation(h, t, l, o, f, toc.get());
        })
        != EN_SUCCESS) {
        const int32_t status = drive.LastStatus();
        const sorvancli::ErrorReturn error = drive.LastError();
        // A blank disc has no table of contents: say so rather than what
        // the drive answered.
        DISC_INFORMATION d;
        if (drive.Try([&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_GetDiscInformation(h, t, l, o, f, &d);
            }) == EN_SUCCESS
            && (d.discStatus & 3) == 0)
            throw sorvancli::ExportFailure(
                "read the table of contents", "the disc is blank: it has no table of contents yet", status, error);
        throw sorvancli::ExportFailure("read the table of contents", status, error);
    }
    const int tracks = toc->numberOfTracks <= 100 ? toc->numberOfTracks : 100;
    if (json) {
        std::vector<std::string> entries;
        for (int n = 0; n < tracks; ++n) {
            const TOC_TRACK_ENTRY& t = toc->tracks[n];
            JsonObject entry;
            entry.Number("track", t.trackNumber).Number("session", t.sessionNumber).Text("kind", TocTrackKind(t));
            entry.Flag("audio", t.isAudio).Number("dataMode", t.dataMode).Number("mode2Form", t.mode2Form);
            entry.Number("firstLba", t.firstLBA)
                .Number("lastLba", t.lastLBA)
                .Text("firstMsf", Msf(t.firstMSF))
                .Text("lastMsf", Msf(t.lastMSF));
            entry.Number("blockSize", t.blockSize).Flag("copyPermitted", t.isDigitalCopyPermitted).Flag("preEmphasis", t.isPreEmphasis);
            entry.Flag("fourChannel", t.isFourChannel);
            entries.push_back(entry.Str());
        }
        JsonObject out;
        out.Text("medium", toc->medium ? "DVD" : "CD").Number("sessions", toc->numberOfSessions).Number("tracks", toc->numberOfTracks);
        out.Number("descriptors", toc->numberOfDescriptors).Raw("entries", JsonArray(entries));
        if (const auto cdText = sorvancli::ReadCdTextItems(drive, tracks ? toc->tracks[tracks - 1].trackNumber : 0); !cdText.empty())
            out.Raw("cdText", sorvancli::CdTextJson(cdText));
        std::cout << out.Str() << "\n";
        return sorvancli::ExitSuccess;
    }
    std::cout << "Medium: " << (toc->medium ? "DVD" : "CD") << ", " << int(toc->numberOfSessions) << " session"
              << (toc->numberOfSessions == 1 ? "" : "s") << ", " << tracks << " track" << (tracks == 1 ? "" : "s") << "\n";
    if (!tracks)
        return sorvancli::ExitSuccess;
    char line[200];
    snprintf(
        line, sizeof(line), "%5s %7s  %-13s %9s %9s  %-8s  %-8s %5s\n", "TRACK", "SESSION", "KIND", "START", "END", "FROM", "TO", "BLOCK");
    std::cout << line;
    for (int n = 0; n < tracks; ++n) {
        const TOC_TRACK_ENTRY& t = toc->tracks[n];
        snprintf(line, sizeof(line), "%5u %7u  %-13s %9d %9d  %-8s  %-8s %5d\n", t.trackNumber, t.sessionNumber, TocTrackKind(t).c_str(),
            static_cast<int>(t.firstLBA), static_cast<int>(t.lastLBA), Msf(t.firstMSF).c_str(), Msf(t.lastMSF).c_str(),
            static_cast<int>(t.blockSize));
        std::cout << line;
    }
    std::cout << sorvancli::CdTextLines(sorvancli::ReadCdTextItems(drive, toc->tracks[tracks - 1].trackNumber));
    return sorvancli::ExitSuccess;
}

// --- disc-info, track-info -------------------------------------------------

std::string Hex(const uint8_t* bytes, size_t n)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof(two), "%02X", bytes[i]);
        out += two;
    }
    return out;
}

uint32_t BigEndian32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

int RunDiscInfo(const std::string& device, bool json)
{
    Drive drive(device);
    DISC_INFORMATION d;
    drive.Run("read the disc information", [&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_GetDiscInformation(h, t, l, o, f, &d);
    });
    const int32_t discType = Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(drive.Get());
    if (json) {
        JsonObject out;
        out.Number("discType", discType).Text("discTypeName", DiscTypeName(discType));
        out.Number("discStatus", d.discStatus).Text("discStatusName", DiscStatusName(d.discStatus));
        out.Number("lastSessionState", d.lastSessionState).Text("lastSessionStateName", SessionStateName(d.lastSessionState));
        out.Flag("erasable", d.isErasable).Number("firstTrack", d.firstTrackNumber).Number("sessions", d.numberOfSessions);
        out.Number("firstTrackInLastSession", d.firstTrackInLastSession).Number("lastTrackInLastSession", d.lastTrackInLastSession);
        out.Flag("unrestrictedUse", d.isUnrestrictedUse)
            .Number("discFormat", d.discType)
            .Text("discFormatName", DiscFormatName(d.discType));
        out.Raw("discIdentification", d.isDiscIdentificationValid ? std::to_string(BigEndian32(d.discIdentification)) : "null");
        out.Text("lastSessionLeadInStart", Hex(d.lastSessionLeadInStart, 4))
            .Text("lastPossibleLeadOutStart", Hex(d.lastPossibleLeadOutStart, 4));
        out.Raw("discBarCode", d.isDiscBarCodeValid ? JsonQuoted(Hex(d.discBarCode, 8)) : "null")
            .Number("opcEntries", d.numberOfOpcEntries);
        std::cout << out.Str() << "\n";
        return sorvancli::ExitSuccess;
    }
    std::cout << "Disc type:          " << DiscTypeName(discType) << "\n"
              << "Disc status:        " << DiscStatusName(d.discStatus) << (d.isErasable ? ", erasable" : "") << "\n"
              << "Last session:       " << SessionStateName(d.lastSessionState) << "\n"
              << "Sessions:           " << int(d.numberOfSessions) << "\n"
              << "First track:        " << int(d.firstTrackNumber) << "\n"
              << "Last session tracks: " << int(d.firstTrackInLastSession) << " to " << int(d.lastTrackInLastSession) << "\n"
              << "Disc format:        " << DiscFormatName(d.discType) << "\n"
              << "Unrestricted use:   " << (d.isUnrestrictedUse ? "yes" : "no") << "\n"
              << "Lead-in start (MSF bytes):  " << Hex(d.lastSessionLeadInStart, 4) << "\n"
              << "Last lead-out (MSF bytes):  " << Hex(d.lastPossibleLeadOutStart, 4) << "\n";
    if (d.isDiscIdentificationValid)
        std::cout << "Disc identification: " << BigEndian32(d.discIdentification) << "\n";
    if (d.isDiscBarCodeValid)
        std::cout << "Disc bar code:      " << Hex(d.discBarCode, 8) << "\n";
    std::cout << "OPC table entries:  " << int(d.numberOfOpcEntries) << "\n";
    return sorvancli::ExitSuccess;
}

int RunTrackInfo(const std::string& device, int track, bool json)
{
    Drive drive(device);
    TRACK_INFORMATION t;
    drive.Run("read the track information", [&](void* h, char* x, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_GetTrackInformation(h, x, l, o, f, track, &t);
    });
    if (json) {
        JsonObject out;
        out.Number("track", t.trackNumber).Number("session", t.sessionNumber).Number("trackMode", t.trackMode);
        out.Text("trackModeName", TrackModeName(t.trackMode)).Number("dataMode", t.dataMode).Text("dataModeName", DataModeName(t.dataMode));
        out.Flag("copy", t.isCopy).Flag("damage", t.isDamage).Flag("fixedPacket", t.isFixedPacket).Flag("packet", t.isPacket);
        out.Flag("blank", t.isBlank).Flag("reserved", t.isReservedTrack).Number("start", t.trackStartAddress);
        out.Raw("nextWritableAddress", t.isNextWritableAddressValid ? std::to_string(t.nextWritableAddress) : "null");
        out.Number("freeBlocks", t.freeBlocks).Number("fixedPacketSize", t.fixedPacketSize);
        std::cout << out.Str() << "\n";
        return sorvancli::ExitSuccess;
    }
    std::cout << "Track:          " << int(t.trackNumber) << " (session " << int(t.sessionNumber) << ")\n"
              << "Track mode:     " << TrackModeName(t.trackMode) << "\n"
              << "Data mode:      " << DataModeName(t.dataMode) << "\n"
              << "State:          " << (t.isBlank ? "blank" : "written") << (t.isReservedTrack ? ", reserved" : "")
              << (t.isDamage ? ", damaged" : "") << (t.isCopy ? ", copy" : "") << "\n"
              << "Writing:        " << (t.isPacket ? (t.isFixedPacket ? "fixed packets" : "variable packets") : "uninterrupted") << "\n"
              << "Start:          " << t.trackStartAddress << "\n"
              << "Next writable:  " << (t.isNextWritableAddressValid ? std::to_string(t.nextWritableAddress) : std::string("none")) << "\n"
              << "Free blocks:    " << t.freeBlocks << "\n";
    if (t.isFixedPacket)
        std::cout << "Packet size:    " << t.fixedPacketSize << " blocks\n";
    return sorvancli::ExitSuccess;
}

// --- probe -----------------------------------------------------------------

int RunProbe(const std::string& device, bool json)
{
    Drive drive(device);
    uint8_t w[4] = {};
    drive.Run("probe the write modes", [&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes(h, t, l, o, f, &w[0], &w[1], &w[2], &w[3]);
    });
    uint8_t r[6] = {};
    // Reading needs a disc with a table of contents; without one the read
    // modes stay unknown and the write modes are still reported.
    const int32_t readStatus = drive.Try([&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes(h, t, l, o, f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
    });
    const std::string readFailure = readStatus == EN_SUCCESS ? "" : drive.LastFailureSummary("probe the read modes");
    static const char* const readNames[6] = { "cooked", "raw", "rawWithQ", "rawWithPW", "qOnly", "pwOnly" };
    static const char* const readLabels[6] = { "cooked 2048-byte blocks", "raw 2352-byte sectors", "raw sectors + 16 Q bytes",
        "raw sectors + 96 P-W bytes", "formatted Q alone", "raw P-W alone" };
    static const char* const writeNames[4] = { "trackAtOnce", "sessionAtOnce", "raw16", "raw96" };
    static const char* const writeLabels[4] = { "track-at-once", "session-at-once", "raw + 16 P-Q bytes", "raw + 96 P-W bytes" };
    if (json) {
        JsonObject reads, writes;
        if (readFailure.empty())
            for (int i = 0; i < 6; ++i)
                reads.Flag(readNames[i], r[i]);
        else
            reads.Text("error", readFailure);
        for (int i = 0; i < 4; ++i)
            writes.Flag(writeNames[i], w[i]);
        std::cout << JsonObject().Raw("read", reads.Str()).Raw("write", writes.Str()).Str() << "\n";
        return sorvancli::ExitSuccess;
    }
    std::cout << "Read modes:\n";
    if (readFailure.empty())
        for (int i = 0; i < 6; ++i)
            std::cout << "  " << readLabels[i] << ": " << (r[i] ? "yes" : "no") << "\n";
    else
        std::cout << "  unknown: " << readFailure << "\n";
    std::cout << "Write modes:\n";
    for (int i = 0; i < 4; ++i)
        std::cout << "  " << writeLabels[i] << ": " << (w[i] ? "yes" : "no") << "\n";
    return sorvancli::ExitSuccess;
}

// --- control ---------------------------------------------------------------

int Done(bool json, const std::string& what)
{
    if (json)
        std::cout << JsonObject().Text("status", "ok").Text("done", what).Str() << "\n";
    else
        std::cout << what << "\n";
    return sorvancli::ExitSuccess;
}

using SimpleExport = int32_t(SORVAN_CDECL*)(void*, char*, int32_t, int32_t*, ScsiFailureInfo*);

struct SimpleCommand {
    const char* name;
    const char* help;
    SimpleExport call;
    const char* action; // what the user asked for, for the failure message
    const char* done;
};

const SimpleCommand kSimpleCommands[] = {
    { "opc", "Run the drive's optimum power calibration", Sorvan_CdvdBurnerGrabber_SendOPC, "run the power calibration",
        "Power calibration done." },
    { "eject", "Open the tray", Sorvan_CdvdBurnerGrabber_Eject, "eject the disc", "Ejected." },
    { "load", "Close the tray and wait for the disc", Sorvan_CdvdBurnerGrabber_Load, "load the disc", "Loaded." },
    { "lock", "Lock the tray", Sorvan_CdvdBurnerGrabber_Lock, "lock the tray", "Tray locked." },
    { "unlock", "Unlock the tray", Sorvan_CdvdBurnerGrabber_Release, "unlock the tray", "Tray unlocked." },
    { "close-session", "Close the session of a track-at-once recording", Sorvan_CdvdBurnerGrabber_CloseSession, "close the session",
        "Session closed." },
};

int RunSimple(const SimpleCommand& command, const std::string& device, bool json)
{
    Drive drive(device);
    drive.Run(command.action, command.call);
    return Done(json, command.done);
}

// The write speeds for the disc in the drive: the usual steps of its
// medium up to the greatest the drive reports.
int RunSpeedList(Drive& drive, bool json)
{
    int32_t s[4] = {};
    drive.Run("read the speeds", [&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_GetSpeeds(h, t, l, o, f, &s[0], &s[1], &s[2], &s[3]);
    });
    const int32_t discType = Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(drive.Get());
    const sorvancli::MediumFamily family = sorvancli::FamilyOfDisc(discType);
    const std::vector<int32_t> steps = sorvancli::SpeedSteps(s[3], family);
    if (json) {
        std::vector<std::string> items;
        for (int32_t kilobytes : steps)
            items.push_back(JsonObject()
                                .Number("kilobytesPerSecond", kilobytes)
                                .Raw("multiple", std::to_string(kilobytes / sorvancli::OneTimesKilobytes(family)))
                                .Str());
        JsonObject out;
        out.Text("medium", family == sorvancli::MediumFamily::Dvd ? "DVD" : "CD").Number("currentWrite", s[2]);
        out.Number("maximumWrite", s[3]).Number("maximumRead", s[1]).Raw("writeSpeeds", JsonArray(items));
        std::cout << out.Str() << "\n";
        return sorvancli::ExitSuccess;
    }
    std::cout << "Write speeds for a " << (family == sorvancli::MediumFamily::Dvd ? "DVD" : "CD")
              << " (1x = " << sorvancli::OneTimesKilobytes(family) << " kB/s):\n";
    for (int32_t kilobytes : steps)
        std::cout << "  " << sorvancli::DescribeSpeed(kilobytes, family) << (kilobytes == s[2] ? "  (current)" : "") << "\n";
    std::cout << "Read speed: up to " << s[1] << " kB/s\n";
    return sorvancli::ExitSuccess;
}

int RunSpeed(const std::string& device, int readSpeed, int writeSpeed, bool list, bool json)
{
    Drive drive(device);
    if (list)
        return RunSpeedList(drive, json);
    drive.Run("set the speeds", [&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_SetSpeeds(h, t, l, o, f, readSpeed, writeSpeed);
    });
    auto name = [](int speed) { return speed == 0xFFFF ? std::string("maximum") : std::to_string(speed) + " kB/s"; };
    // What the drive took, read back beside what was asked.
    int32_t s[4] = {};
    const bool known = drive.Try([&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_GetSpeeds(h, t, l, o, f, &s[0], &s[1], &s[2], &s[3]);
    }) == EN_SUCCESS;
    if (json) {
        JsonObject out;
        out.Text("status", "ok").Number("read", readSpeed).Number("write", writeSpeed);
        if (known)
            out.Number("currentRead", s[0]).Number("currentWrite", s[2]);
        std::cout << out.Str() << "\n";
        return sorvancli::ExitSuccess;
    }
    auto took = [&](int asked, int32_t current) {
        return known && current > 0 && current != asked ? std::to_string(current) + " kB/s (asked " + name(asked) + ")" : name(asked);
    };
    std::cout << "Speeds set: read " << took(readSpeed, s[0]) << ", write " << took(writeSpeed, s[2]) << ".\n";
    return sorvancli::ExitSuccess;
}

int RunBup(const std::string& device, const std::string& state, bool json)
{
    Drive drive(device);
    const uint8_t enable = state == "on" ? 1 : 0;
    drive.Run("set the buffer-underrun protection", [&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
        return Sorvan_CdvdBurnerGrabber_SetBUP(h, t, l, o, f, enable);
    });
    return Done(json, enable ? "Buffer-underrun protection enabled." : "Buffer-underrun protection disabled.");
}

int RunBlank(const std::string& device, int type, bool json)
{
    Drive drive(device);
    const int32_t discType = Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(drive.Get());
    const bool formats = discType == SORVAN_DISC_DVD_PLUS_RW || discType == SORVAN_DISC_DVD_RAM;
    // Write-once and pressed discs are refused before the drive is asked.
    if (discType == SORVAN_DISC_CD_R || discType == SORVAN_DISC_DVD_R || discType == SORVAN_DISC_DVD_PLUS_R
        || discType == SORVAN_DISC_CD_ROM || discType == SORVAN_DISC_DVD_ROM)
        throw CommandFailure(std::string("a ") + DiscTypeName(discType) + " cannot be blanked: only a CD-RW or a DVD-RW can "
            + "(a DVD+RW or DVD-RAM is formatted)");
    {
        // The drive reports nothing while it blanks: the seconds are shown.
        sorvancli::ElapsedTicker ticker(std::string(formats ? "formatting the " : "blanking the ") + DiscTypeName(discType));
        drive.Run(formats ? "format the disc" : "blank the disc", [&](void* h, char* t, int32_t l, int32_t* o, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_Blank(h, t, l, o, f, static_cast<uint8_t>(type));
        });
    }
    return Done(json, std::string(formats ? "Formatted the " : "Blanked the ") + DiscTypeName(discType) + ".");
}

// --- registration ----------------------------------------------------------

struct Common {
    std::shared_ptr<std::string> device = std::make_shared<std::string>();
    std::shared_ptr<bool> json = std::make_shared<bool>(false);
};

Common AddCommon(CLI::App* command)
{
    Common common;
    sorvancli::AddDeviceOption(command, common.device.get());
    sorvancli::AddJsonFlag(command, common.json.get());
    return common;
}

// A kB/s value the drive takes: 1 to 65535 (65535: as fast as it can).
std::string CheckSpeed(const std::string& value)
{
    try {
        size_t used = 0;
        const long n = std::stol(value, &used, 10);
        if (used == value.size() && n >= 1 && n <= 0xFFFF)
            return std::string();
    } catch (const std::exception&) {
    }
    return "a speed is 1-65535 kB/s (65535: the drive's maximum)";
}

const sorvancli::CommandRegistrar registrar("drive", [](CLI::App& app) {
    {
        CLI::App* info = app.add_subcommand("info", "Identify the drive: media, speeds, buffer-underrun protection, inserted disc");
        Common c = AddCommon(info);
        sorvancli::OnRun(info, [c] { return RunInfo(*c.device, *c.json); });
    }
    {
        CLI::App* toc = app.add_subcommand("toc", "Print the disc's table of contents");
        Common c = AddCommon(toc);
        sorvancli::OnRun(toc, [c] { return RunToc(*c.device, *c.json); });
    }
    {
        CLI::App* disc = app.add_subcommand("disc-info", "Print the disc information");
        Common c = AddCommon(disc);
        sorvancli::OnRun(disc, [c] { return RunDiscInfo(*c.device, *c.json); });
    }
    {
        CLI::App* track = app.add_subcommand("track-info", "Print the information of one track");
        Common c = AddCommon(track);
        auto number = std::make_shared<int>(1);
        track->add_option("-t,--track", *number, "Track number (1-255; the invisible track is 255)")
            ->type_name("N")
            ->required()
            ->check(CLI::Range(1, 255));
        sorvancli::OnRun(track, [c, number] { return RunTrackInfo(*c.device, *number, *c.json); });
    }
    {
        CLI::App* probe = app.add_subcommand("probe", "Probe the read and write modes the drive supports");
        Common c = AddCommon(probe);
        sorvancli::OnRun(probe, [c] { return RunProbe(*c.device, *c.json); });
    }
    {
        CLI::App* speed = app.add_subcommand("speed", "Set the read and write speeds");
        Common c = AddCommon(speed);
        auto readSpeed = std::make_shared<int>(0xFFFF);
        auto writeSpeed = std::make_shared<int>(0xFFFF);
        speed->add_option("--read", *readSpeed, "Read speed in kB/s (default: the maximum)")->type_name("KBS")->check(CheckSpeed);
        speed->add_option("--write", *writeSpeed, "Write speed in kB/s (default: the maximum)")->type_name("KBS")->check(CheckSpeed);
        auto list = std::make_shared<bool>(false);
        speed->add_flag("--list", *list, "List the write speeds for the disc in the drive instead of setting any");
        sorvancli::OnRun(speed, [c, readSpeed, writeSpeed, list] { return RunSpeed(*c.device, *readSpeed, *writeSpeed, *list, *c.json); });
    }
    {
        CLI::App* bup = app.add_subcommand("bup", "Switch buffer-underrun protection on or off");
        Common c = AddCommon(bup);
        auto state = std::make_shared<std::string>();
        bup->add_option("state", *state, "on or off")->required()->check(CLI::IsMember({ "on", "off" }));
        sorvancli::OnRun(bup, [c, state] { return RunBup(*c.device, *state, *c.json); });
    }
    {
        CLI::App* blank = app.add_subcommand("blank", "Blank a rewritable CD or DVD-RW; format a DVD+RW or DVD-RAM");
        Common c = AddCommon(blank);
        auto type = std::make_shared<int>(1);
        blank->add_option("--type", *type, "Blanking type: 0 whole disc, 1 minimal (default), 2-6 as MMC defines them")
            ->type_name("N")
            ->check(CLI::Range(0, 7));
        sorvancli::OnRun(blank, [c, type] { return RunBlank(*c.device, *type, *c.json); });
    }
    for (const SimpleCommand& command : kSimpleCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.help);
        Common c = AddCommon(sub);
        const SimpleCommand* which = &command;
        sorvancli::OnRun(sub, [c, which] { return RunSimple(*which, *c.device, *c.json); });
    }
});

} // namespace
