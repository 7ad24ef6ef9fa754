/*
 * Turns the library's raw reason for a missing drive into one sentence a user can act on.
 * AdapterProblem fetches the reason for a port, and IscsiProblemSentence searches such a text for
 * known phrases and adds the address that Portal cuts from the quoted URL. When the text says only
 * that the login or connection failed, ProbePortal tries a TCP connection of its own, and its
 * outcome picks the sentence. No state is kept between calls.
 */
#include "AdapterProblem.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <vector>

#include "sorvan.h"

namespace sorvancli {
namespace {

    bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

    // The host[:port] of the iscsi:// URL a reason quotes, or "the target".
    std::string Portal(const std::string& problem)
    {
        const size_t start = problem.find("iscsi://");
        if (start == std::string::npos)
            return "the target";
        size_t from = start + 8;
        // An @ counts only before the first slash, where it ends the user and password; cutting
        // there also keeps them out of the message. After the scheme, u%p@box:3261/name/1 leaves
        // box:3261.
        const size_t at = problem.find('@', from);
        const size_t slash = problem.find('/', from);
        if (at != std::string::npos && (slash == std::string::npos || at < slash))
            from = at + 1;
        return problem.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    }

} // namespace

#if defined(_WIN32)
// Windows builds have no iSCSI drives: nothing to tell apart.
std::string ProbePortal(const std::string&) { return "connected"; }
#else
// Tries the first address the name resolves to, on a non-blocking socket so that the wait can be
// limited. IscsiProblemSentence compares the results refused, timed out and connected literally,
// so both places must change together.
std::string ProbePortal(const std::string& portal)
{
    std::string host = portal, port = "3260";
    // An IPv6 address in brackets: [::1]:3261 gives port 3261 and host ::1. The port is taken
    // first, because host is then overwritten.
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close != std::string::npos) {
            if (close + 2 < host.size() && host[close + 1] == ':')
                port = host.substr(close + 2);
            host = host.substr(1, close - 1);
        }
    } else if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
        // Exactly one colon, so it separates a port. A bare IPv6 address has several and stays
        // whole, with the default port.
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return "the name " + host + " is not known";
    std::string outcome = "timed out";
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd >= 0) {
        if (connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            outcome = "connected";
        } else if (errno == EINPROGRESS) {
            // The connection is under way. The socket polls as ready on success and on failure, so
            // SO_ERROR has to tell them apart; after 3 seconds without an event the outcome stays
            // timed out.
            pollfd wait { fd, POLLOUT, 0 };
            if (poll(&wait, 1, 3000) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                outcome = error == 0 ? "connected" : error == ECONNREFUSED ? "refused" : std::strerror(error);
            }
        } else {
            outcome = errno == ECONNREFUSED ? "refused" : std::strerror(errno);
        }
        close(fd);
    }
    freeaddrinfo(found);
    return outcome;
}
#endif

std::string AdapterProblem(uint8_t portId)
{
    // Without a buffer the call gives the length of the text; the terminator is not counted, hence
    // the extra byte for the second call.
    const int32_t length = Sorvan_GetAdapterProblem(portId, nullptr, 0);
    if (length <= 0)
        return std::string();
    std::vector<char> text(size_t(length) + 1);
    Sorvan_GetAdapterProblem(portId, text.data(), length + 1);
    std::string problem(text.data(), size_t(length));
    while (!problem.empty() && (problem.back() == '\n' || problem.back() == '\r' || problem.back() == ' '))
        problem.pop_back();
    return problem;
}

std::string IscsiProblemSentence(const std::string& problem)
{
    if (Holds(problem, "built without libiscsi"))
        return "this build of sorvan cannot use iSCSI drives: it was built without libiscsi (libiscsi-dev)";
    if (!Holds(problem, "iscsi://"))
        return std::string();
    const std::string portal = Portal(problem);
    // The first match wins, so the specific causes stand before the general one: a text with both
    // CHAP and Failed to log in gets the CHAP sentence. Only a failure without such a clue reaches
    // the probe, which can take seconds.
    if (Holds(problem, "Connection refused") || Holds(problem, "connection refused"))
        return "nothing accepts iSCSI connections at " + portal
            + " (connection refused): check the address and the port "
              "(3260 unless the URL says otherwise)";
    if (Holds(problem, "no answer from") || Holds(problem, "timed out") || Holds(problem, "Timed out") || Holds(problem, "No route to host")
        || Holds(problem, "Network is unreachable"))
        return portal
            + " does not answer (the connection timed out): check the address, and that the target is running "
              "and reachable";
    if (Holds(problem, "Authentication fail") || Holds(problem, "CHAP"))
        return "the iSCSI target at " + portal
            + " refused the CHAP login: check the user and password (the URL's, or "
              "LIBISCSI_CHAP_PASSWORD)";
    if (Holds(problem, "Target not found") || Holds(problem, "Not found"))
        return "the iSCSI target at " + portal + " has no target of that name: check the target's IQN in the URL";
    if (Holds(problem, "LOGICAL_UNIT_NOT_SUPPORTED") || Holds(problem, "LUN"))
        return "the iSCSI target at " + portal + " has no such LUN: check the number at the end of the URL";
    if (Holds(problem, "cannot log in") || Holds(problem, "Failed to log in") || Holds(problem, "Failed to login")
        || Holds(problem, "cannot connect")) {
        const std::string probe = ProbePortal(portal);
        if (probe == "refused")
            return "nothing accepts iSCSI connections at " + portal
                + " (connection refused): check the address and the "
                  "port (3260 unless the URL says otherwise)";
        if (probe == "timed out")
            return portal
                + " does not answer (the connection timed out): check the address, and that the target is "
                  "running and reachable";
        if (probe != "connected")
            return "the iSCSI target at " + portal + " cannot be reached: " + probe;
        // The portal accepts connections, so the login itself is what failed. On Windows
        // ProbePortal always answers connected, so the probe leads straight here.
        return "the iSCSI target at " + portal
            + " refused the login: check the target name, the LUN and the CHAP "
              "account in the URL";
    }
    return std::string();
}

} // namespace sorvancli
