/*
 * Checks iSCSI URLs and masks the passwords in them and in message texts. The three public
 * functions share Split, which cuts a URL into the body before '?' and the arguments after it.
 * CheckIscsiUrl then peels the body from left to right (user, host and port, target, LUN) and
 * stops at the first complaint. HideIscsiPasswords masks the pieces and joins them again, and
 * ScrubIscsiPasswords builds on it before it masks each secret by itself. No state is kept between
 * calls, but scrubbing reads the CHAP environment variables each time.
 */
#include "passthrough/IscsiUrl.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* Hidden = "***";

// The pieces of a URL: what lies between the prefix and '?', and the
// arguments after it.
struct UrlPieces {
    std::string m__Body;
    std::string m__Arguments; // without the '?'
    // Tells "...?" with nothing after it from a URL without '?', so that HideIscsiPasswords can
    // put the '?' back.
    bool m__HasArguments = false;
};

UrlPieces Split(const std::string& p__Url)
{
    UrlPieces l__Pieces;
    // Text without the prefix is taken whole, since ScrubIscsiPasswords calls this without
    // checking the URL first.
    std::string l__Rest = p__Url.compare(0, strlen(IscsiUrlPrefix), IscsiUrlPrefix) == 0 ? p__Url.substr(strlen(IscsiUrlPrefix)) : p__Url;
    size_t l__Question = l__Rest.find('?');
    // Without a '?' the position is npos and substr takes the whole rest.
    l__Pieces.m__Body = l__Rest.substr(0, l__Question);
    if (l__Question != std::string::npos) {
        l__Pieces.m__HasArguments = true;
        l__Pieces.m__Arguments = l__Rest.substr(l__Question + 1);
    }
    return l__Pieces;
}

// Where the password of the user part of a body starts and ends (npos when
// there is none).
void FindUserPassword(const std::string& p__Body, size_t* p__Start, size_t* p__End)
{
    *p__Start = *p__End = std::string::npos;
    // The last '@': all of a password that itself holds one stays hidden.
    size_t l__At = p__Body.rfind('@');
    if (l__At == std::string::npos)
        return;
    // '%' is tried first, and ':' when no '%' stands before the '@'. In "bob%pw@h/t/0" the '%' is
    // at 3 and the '@' at 6, which gives the range 4 to 6.
    size_t l__Separator = p__Body.find('%');
    if (l__Separator == std::string::npos || l__Separator > l__At)
        l__Separator = p__Body.find(':');
    // A separator after the '@' belongs to the host or target: in "bob@host:3260" the ':' is at 8
    // and the '@' at 3, so no password is reported.
    if (l__Separator == std::string::npos || l__Separator > l__At)
        return;
    *p__Start = l__Separator + 1;
    *p__End = l__At;
}

std::vector<std::string> Arguments(const std::string& p__Arguments)
{
    std::vector<std::string> l__List;
    size_t l__Start = 0;
    // The "<=" keeps empty pieces: "a=1&" yields "a=1" and "", and an empty string yields one
    // empty piece. Joining the list with '&' therefore gives back the same text, which
    // HideIscsiPasswords relies on.
    while (l__Start <= p__Arguments.size()) {
        size_t l__End = p__Arguments.find('&', l__Start);
        if (l__End == std::string::npos)
            l__End = p__Arguments.size();
        l__List.push_back(p__Arguments.substr(l__Start, l__End - l__Start));
        l__Start = l__End + 1;
    }
    return l__List;
}

bool IsPasswordArgument(const std::string& p__Argument)
{
    return p__Argument.compare(0, strlen("target_password="), "target_password=") == 0;
}

void Replace(std::string* p__Text, const std::string& p__Secret)
{
    // An empty secret would match at every position and the loop would never end.
    if (p__Secret.empty())
        return;
    size_t l__At = 0;
    while ((l__At = p__Text->find(p__Secret, l__At)) != std::string::npos) {
        p__Text->replace(l__At, p__Secret.size(), Hidden);
        // Continues after the mask; a secret such as "*" would otherwise be found again inside it
        // for ever.
        l__At += strlen(Hidden);
    }
}

} // namespace

std::string CheckIscsiUrl(const std::string& p__Url)
{
    if (p__Url.compare(0, strlen(IscsiUrlPrefix), IscsiUrlPrefix) != 0)
        return "not an iSCSI URL (expected iscsi://[user[%password]@]host[:port]/target-iqn/lun)";
    UrlPieces l__Pieces = Split(p__Url);
    std::string l__Portal = l__Pieces.m__Body;
    size_t l__At = l__Portal.find('@');
    if (l__At != std::string::npos) {
        if (l__At == 0)
            return "no user name before '@'";
        // The whole body is searched, so a second '@' in the target name is refused as well.
        if (l__Portal.find('@', l__At + 1) != std::string::npos)
            return "more than one '@' (a password holding '@' goes in LIBISCSI_CHAP_PASSWORD)";
        l__Portal = l__Portal.substr(l__At + 1);
    }
    size_t l__Slash = l__Portal.find('/');
    // An empty portal is caught here, before the missing slash would be reported as a missing
    // target name.
    if (l__Slash == 0 || l__Portal.empty())
        return "no host";
    if (l__Slash == std::string::npos)
        return "no target name (expected iscsi://host[:port]/target-iqn/lun)";
    std::string l__Host = l__Portal.substr(0, l__Slash);
    size_t l__Colon = l__Host.rfind(':');
    // Hosts with a ']' skip the port check: the last ':' of a bracketed IPv6 address such as
    // "[fe80::1]" lies inside the address, and "1]" would be taken for a port.
    if (l__Colon != std::string::npos && l__Host.find(']') == std::string::npos) {
        std::string l__Port = l__Host.substr(l__Colon + 1);
        // Length and digits are tested before atoi, which then sees at most 99999 and cannot
        // overflow.
        if (l__Port.empty() || l__Port.size() > 5 || l__Port.find_first_not_of("0123456789") != std::string::npos
            || std::atoi(l__Port.c_str()) < 1 || std::atoi(l__Port.c_str()) > 65535)
            return "the port is not a number 1-65535";
    }
    std::string l__Rest = l__Portal.substr(l__Slash + 1);
    size_t l__LunSlash = l__Rest.find('/');
    if (l__Rest.empty() || l__LunSlash == 0)
        return "no target name (expected iscsi://host[:port]/target-iqn/lun)";
    if (l__LunSlash == std::string::npos)
        return "no LUN (expected iscsi://host[:port]/target-iqn/lun)";
    // Everything after the first slash behind the target counts as the LUN, so "iqn.x/0/1" gives
    // "0/1" and fails the digit test.
    std::string l__Lun = l__Rest.substr(l__LunSlash + 1);
    if (l__Lun.empty() || l__Lun.size() > 5 || l__Lun.find_first_not_of("0123456789") != std::string::npos
        || std::atoi(l__Lun.c_str()) > 16383)
        return "the LUN is not a number 0-16383";
    if (l__Pieces.m__HasArguments) {
        for (const std::string& l__Argument : Arguments(l__Pieces.m__Arguments)) {
            // Without '=' the whole argument is the key. An empty piece, as after a lone '?' or a
            // trailing '&', has an empty key and is refused as unknown.
            std::string l__Key = l__Argument.substr(0, l__Argument.find('='));
            if (l__Key == "header_digest") {
                // The argument is longer than its key just when it has an '=', so a bare
                // "header_digest" gets an empty value and is refused.
                std::string l__Value = l__Argument.size() > l__Key.size() ? l__Argument.substr(l__Key.size() + 1) : "";
                if (l__Value != "none" && l__Value != "crc32c")
                    return "header_digest is none or crc32c";
            } else if (l__Key != "target_user" && l__Key != "target_password") {
                return "unknown argument \"" + l__Key + "\" (known: header_digest, target_user, target_password)";
            }
        }
    }
    return std::string();
}

std::string HideIscsiPasswords(const std::string& p__Url)
{
    if (p__Url.compare(0, strlen(IscsiUrlPrefix), IscsiUrlPrefix) != 0)
        return p__Url;
    UrlPieces l__Pieces = Split(p__Url);
    size_t l__Start, l__End;
    FindUserPassword(l__Pieces.m__Body, &l__Start, &l__End);
    if (l__Start != std::string::npos)
        l__Pieces.m__Body.replace(l__Start, l__End - l__Start, Hidden);
    std::string l__Url = IscsiUrlPrefix + l__Pieces.m__Body;
    if (l__Pieces.m__HasArguments) {
        std::string l__Arguments;
        bool l__First = true;
        for (const std::string& l__Argument : Arguments(l__Pieces.m__Arguments)) {
            if (!l__First)
                l__Arguments += '&';
            l__First = false;
            l__Arguments += IsPasswordArgument(l__Argument) ? std::string("target_password=") + Hidden : l__Argument;
        }
        l__Url += "?" + l__Arguments;
    }
    return l__Url;
}

std::string ScrubIscsiPasswords(const std::string& p__Text, const std::string& p__Url)
{
    std::string l__Text = p__Text;
    // The whole URL first (libiscsi quotes it), then each secret on its own.
    if (!p__Url.empty())
        for (size_t l__At = 0; (l__At = l__Text.find(p__Url, l__At)) != std::string::npos;) {
            std::string l__Shown = HideIscsiPasswords(p__Url);
            l__Text.replace(l__At, p__Url.size(), l__Shown);
            // Steps over the inserted URL. One without passwords is replaced by itself and would
            // otherwise be found at the same place endlessly.
            l__At += l__Shown.size();
        }
    // The whole-URL pass has to come before this: once a secret is replaced, a quoted URL no
    // longer equals p__Url. From here each secret is masked wherever it occurs, even inside an
    // ordinary word of the message.
    UrlPieces l__Pieces = Split(p__Url);
    size_t l__Start, l__End;
    FindUserPassword(l__Pieces.m__Body, &l__Start, &l__End);
    if (l__Start != std::string::npos)
        Replace(&l__Text, l__Pieces.m__Body.substr(l__Start, l__End - l__Start));
    if (l__Pieces.m__HasArguments)
        for (const std::string& l__Argument : Arguments(l__Pieces.m__Arguments))
            if (IsPasswordArgument(l__Argument))
                Replace(&l__Text, l__Argument.substr(strlen("target_password=")));
    // getenv gives null for an unset variable, which is skipped here; one set to an empty value is
    // skipped by Replace.
    for (const char* l__Variable : { "LIBISCSI_CHAP_PASSWORD", "LIBISCSI_CHAP_TARGET_PASSWORD" })
        if (const char* l__Value = getenv(l__Variable))
            Replace(&l__Text, l__Value);
    return l__Text;
}
