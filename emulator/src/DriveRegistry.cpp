/*
 * Turns drive name strings into VirtualDrive objects and shares one drive per disc path within the
 * process. A name is an optional "virtual:" prefix, a path and, after '?', settings joined by '&'.
 * Opening parses these into DriveSettings, then looks under one mutex for a drive already held for
 * the path, and builds, scripts and loads a new one if there is none. The key is the normalized
 * absolute path, so finding and closing ignore the settings. A drive without a path goes to its
 * caller unregistered.
 */
#include "sorvanvr/DriveRegistry.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace sorvanvr {

namespace {
    // The mutex and the map are function-local statics, built on first use, so a call from another
    // file's static initializer still finds them constructed. Hold this mutex for as long as a
    // reference or iterator into Registry() is in use.
    std::mutex& RegistryMutex()
    {
        static std::mutex m;
        return m;
    }
    // The query is the raw settings text of the first opener, kept to compare with later opens.
    // The shared pointer keeps the drive alive until it is closed by name, even when no caller
    // holds it.
    struct Registered {
        std::string query;
        std::shared_ptr<VirtualDrive> drive;
    };
    std::map<std::string, Registered>& Registry()
    {
        static std::map<std::string, Registered> r;
        return r;
    }

    // Decodes %XX in a setting's value. It runs after the split at '&' and '=', so "A%26B" can
    // carry an ampersand as "A&B".
    std::string Unescape(const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // A '%' without two hex digits after it is copied as it stands, so "50%" and "%4" pass
            // through unchanged. The casts keep isxdigit defined for negative char values.
            if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) && std::isxdigit(uint8_t(s[i + 2]))) {
                out.push_back(char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(s[i]);
            }
        }
        return out;
    }

    // Accepts a number only if it fills the whole string and lies within lo to hi, both included;
    // *out is untouched on failure. Text too large for long long is clamped by strtoll and then
    // fails the range test.
    bool ParseNumber(const std::string& s, int base, int64_t lo, int64_t hi, int64_t* out)
    {
        if (s.empty())
            return false;
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, base);
        if (*end != '\0' || v < lo || v > hi)
            return false;
        *out = v;
        return true;
    }

    // Reads addresses and inclusive ranges such as "5,10-12", which adds 5, 10, 11 and 12. An
    // empty item fails, so an empty list or a trailing comma is refused. Items before a bad one
    // are already in the set by then.
    bool ParseLbaList(const std::string& s, std::set<int32_t>* out)
    {
        size_t at = 0;
        while (at <= s.size()) {
            size_t comma = s.find(',', at);
            std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            // The search starts at 1 so that a leading minus is a sign: "-150--148" splits at the
            // second minus into -150 and -148.
            size_t dash = item.find('-', 1);
            int64_t a, b;
            if (dash != std::string::npos) {
                if (!ParseNumber(item.substr(0, dash), 10, -150, INT32_MAX, &a)
                    || !ParseNumber(item.substr(dash + 1), 10, -150, INT32_MAX, &b) || b < a || b - a > 1000000)
                    return false;
            } else {
                if (!ParseNumber(item, 10, -150, INT32_MAX, &a))
                    return false;
                b = a;
            }
            // The counter is 64 bits wide, so a range that ends at INT32_MAX still terminates.
            for (int64_t v = a; v <= b; ++v)
                out->insert(int32_t(v));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        return true;
    }

    // Reads "opcode:answer:times", with opcode and sense values in hex and times in decimal.
    // "28:3/11/05:2" gives opcode 28h, sense 3/11/05 and two times; "28:busy:1" gives a busy
    // status once.
    bool ParseScript(const std::string& s, ScriptedAnswer* out)
    {
        size_t c1 = s.find(':');
        size_t c2 = c1 == std::string::npos ? c1 : s.find(':', c1 + 1);
        if (c2 == std::string::npos)
            return false;
        int64_t op, times;
        if (!ParseNumber(s.substr(0, c1), 16, 0, 255, &op) || !ParseNumber(s.substr(c2 + 1), 10, 1, 1000000, &times))
            return false;
        std::string answer = s.substr(c1 + 1, c2 - c1 - 1);
        ScriptedAnswer a;
        a.opcode = uint8_t(op);
        a.times = uint32_t(times);
        if (answer == "busy") {
            a.status = 0x08;
        } else {
            size_t s1 = answer.find('/');
            size_t s2 = s1 == std::string::npos ? s1 : answer.find('/', s1 + 1);
            int64_t k, asc, ascq;
            if (s2 == std::string::npos || !ParseNumber(answer.substr(0, s1), 16, 1, 15, &k)
                || !ParseNumber(answer.substr(s1 + 1, s2 - s1 - 1), 16, 0, 255, &asc)
                || !ParseNumber(answer.substr(s2 + 1), 16, 0, 255, &ascq))
                return false;
            // CHECK CONDITION, the SCSI status that goes with sense data; BUSY above carries none.
            // Sense key 0 is refused because it means no error.
            a.status = 0x02;
            a.sense = Sense { uint8_t(k), uint8_t(asc), uint8_t(ascq) };
        }
        *out = a;
        return true;
    }

    // Cuts at the first '?', so a path cannot contain one. The path is not percent-decoded; only
    // setting values are.
    std::string SplitPath(const std::string& name, std::string* query)
    {
        std::string s = name.rfind("virtual:", 0) == 0 ? name.substr(8) : name;
        size_t q = s.find('?');
        *query = q == std::string::npos ? std::string() : s.substr(q + 1);
        return q == std::string::npos ? s : s.substr(0, q);
    }

    // Makes "a/../disc" and "disc" the same key. The normalization is purely textual and does not
    // resolve symbolic links. An empty path stays empty, which callers take as not registered.
    std::string RegistryKey(const std::string& path)
    {
        if (path.empty())
            return std::string();
        std::error_code ec;
        auto abs = std::filesystem::absolute(path, ec);
        return ec ? path : abs.lexically_normal().string();
    }
} // namespace

// Fills *out only when every setting is valid. For a repeated key the last value wins, but address
// lists and scripts accumulate.
bool ParseDriveName(const std::string& name, DriveSettings* out, std::string* error)
{
    DriveSettings d;
    std::string query;
    d.path = SplitPath(name, &query);
    size_t at = 0;
    while (!query.empty() && at <= query.size()) {
        size_t amp = query.find('&', at);
        std::string item = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        // One past the end stops the loop after the last item, while a trailing '&' yields one
        // more, empty item, which is skipped.
        at = amp == std::string::npos ? query.size() + 1 : amp + 1;
        if (item.empty())
            continue;
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : Unescape(item.substr(eq + 1));
        int64_t n = 0;
        auto bad = [&] {
            if (error)
                *error = "bad virtual drive setting \"" + item + "\"";
            return false;
        };
        auto boolean = [&](bool* dst) {
            if (value != "0" && value != "1")
                return false;
            *dst = value == "1";
            return true;
        };
        if (key == "media") {
            auto p = ParseMediaName(value);
            if (!p)
                return bad();
            d.media = *p;
        } else if (key == "capacity") {
            if (!ParseNumber(value, 10, 1, 100000000, &n))
                return bad();
            d.capacity = int32_t(n);
        } else if (key == "vendor" && value.size() <= 8) {
            // The length limit is part of the condition, so a longer value matches no branch and
            // ends in the final error. The same holds for product and revision.
            d.knobs.vendor = value;
        } else if (key == "product" && value.size() <= 16) {
            d.knobs.product = value;
        } else if (key == "revision" && value.size() <= 4) {
            d.knobs.revision = value;
        } else if (key == "buffer") {
            if (!ParseNumber(value, 10, 0, 65535, &n))
                return bad();
            d.knobs.bufferKiB = uint32_t(n);
        } else if (key == "caps") {
            if (!boolean(&d.knobs.capabilitiesPage))
                return bad();
        } else if (key == "page30") {
            if (!boolean(&d.knobs.bufferUnderrunPage))
                return bad();
        } else if (key == "pending") {
            if (!boolean(&d.knobs.completesPending))
                return bad();
        } else if (key == "wspeed" && (value == "unlimited" || value == "medium")) {
            // The two words must be tested before the numeric branch, which would refuse them.
            // "unlimited" stores 0, the same as "wspeed=0".
            d.knobs.writeSpeedKBps = value == "medium" ? DriveKnobs::kMediumWriteSpeed : 0;
        } else if (key == "wspeed" || key == "rspeed") {
            if (!ParseNumber(value, 10, 0, 1000000, &n))
                return bad();
            (key == "wspeed" ? d.knobs.writeSpeedKBps : d.knobs.readSpeedKBps) = uint32_t(n);
        } else if (key == "notready" || key == "busyafter") {
            if (!ParseNumber(value, 10, 0, 1000000, &n))
                return bad();
            (key == "notready" ? d.knobs.notReadyAfterLoad : d.knobs.immediateBusyCommands) = uint32_t(n);
        } else if (key == "unreadable") {
            if (!ParseLbaList(value, &d.knobs.unreadable))
                return bad();
        } else if (key == "corrupt") {
            if (!ParseLbaList(value, &d.knobs.corrupted))
                return bad();
        } else if (key == "jitter") {
            if (!ParseLbaList(value, &d.knobs.jittery))
                return bad();
        } else if (key == "miswrite") {
            if (!ParseLbaList(value, &d.knobs.miswritten))
                return bad();
        } else if (key == "runout") {
            if (value != "fail" && value != "readable")
                return bad();
            d.knobs.readableRunOut = value == "readable";
        } else if (key == "failwrite") {
            if (!ParseNumber(value, 10, -150, INT32_MAX, &n))
                return bad();
            d.knobs.failWriteAt = int32_t(n);
        } else if (key == "log") {
            if (value != "full" && value != "brief")
                return bad();
            d.knobs.fullLog = value == "full";
        } else if (key == "script") {
            ScriptedAnswer a;
            if (!ParseScript(value, &a))
                return bad();
            d.scripts.push_back(a);
        } else {
            return bad();
        }
    }
    *out = std::move(d);
    return true;
}

std::shared_ptr<VirtualDrive> OpenVirtualDrive(const std::string& name, std::string* error)
{
    DriveSettings d;
    if (!ParseDriveName(name, &d, error))
        return nullptr;
    std::string query;
    SplitPath(name, &query);
    std::string key = RegistryKey(d.path);
    // Held through the insertion below, so two threads opening the same path cannot both build a
    // drive for it.
    std::lock_guard<std::mutex> g(RegistryMutex());
    auto& reg = Registry();
    if (!key.empty()) {
        auto it = reg.find(key);
        if (it != reg.end()) {
            // Settings are compared as text, so the same settings in another order count as
            // different. A name without settings joins the open drive whatever it was opened with.
            if (it->second.query != query && !query.empty()) {
                if (error)
                    *error = "virtual drive for " + d.path + " is already open with other settings";
                return nullptr;
            }
            return it->second.drive;
        }
    }
    auto drive = std::make_shared<VirtualDrive>(d.knobs);
    for (const auto& s : d.scripts)
        drive->Script(s);
    // Set before the disc goes in, so it is already in force when InsertDisc runs.
    drive->KeepStateWithDisc();
    // With media none the path only names the drive, which starts without a disc but is still
    // registered.
    if (!d.path.empty() && d.media != Profile::None) {
        std::string err;
        if (!drive->InsertDisc(d.path, d.media, d.capacity, &err)) {
            if (error)
                *error = err;
            return nullptr;
        }
    }
    // Registered only after the disc is in, so a failed open leaves no entry and can be tried
    // again.
    if (!key.empty())
        reg[key] = Registered { query, drive };
    return drive;
}

// Returns null when nothing is open for the path, and also for an empty path, which is never
// stored.
std::shared_ptr<VirtualDrive> FindVirtualDrive(const std::string& name)
{
    std::string query;
    std::string key = RegistryKey(SplitPath(name, &query));
    std::lock_guard<std::mutex> g(RegistryMutex());
    auto it = Registry().find(key);
    return it == Registry().end() ? nullptr : it->second.drive;
}

// Drops only the registry's reference: callers that still hold the drive keep it alive. Closing a
// name that is not open does nothing.
void CloseVirtualDrive(const std::string& name)
{
    std::string query;
    std::string key = RegistryKey(SplitPath(name, &query));
    std::lock_guard<std::mutex> g(RegistryMutex());
    Registry().erase(key);
}

} // namespace sorvanvr
