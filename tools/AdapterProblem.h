#pragma once
// Why a host adapter has no drive, told to people: the library keeps the
// reason of each SORVAN_DEVICES entry that could not be opened
// (Sorvan_GetAdapterProblem); for an iSCSI drive that is libiscsi's text,
// which names the refused connection, the unknown target, the missing LUN
// or the refused CHAP login in its own words.

#include <cstdint>
#include <string>

namespace sorvancli {

// The library's reason for the adapter at portId; empty when it has none.
std::string AdapterProblem(uint8_t portId);

// One plain sentence for a reason the library gave, naming what the user
// can act on ("nothing accepts iSCSI connections at 10.0.0.5:3260 ...");
// empty when the reason is no iSCSI one this knows. A login that failed
// without saying why is told apart by a connection to the portal: refused,
// not answered, or taken (then the target refused the login).
std::string IscsiProblemSentence(const std::string& problem);

// How a TCP connection to host:port ends within a few seconds: "refused",
// "timed out", "connected", or the error's text.
std::string ProbePortal(const std::string& portal);

} // namespace sorvancli
