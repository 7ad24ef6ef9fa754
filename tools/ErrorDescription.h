#pragma once
// What a failed library call means, told to people: one plain sentence of
// what failed in their terms, then, as detail, the library's status, the
// OS error by name and the drive's sense decoded with the names MMC gives
// (SenseNames.h); --verbose adds the library's own text as it gave it and
// the bytes of the failed command and of its sense data (the JSON always
// holds the text).

#include <cstdint>
#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "sorvan.h"

namespace sorvancli {

// The ErrorReturn parameters of one export call.
struct ErrorReturn {
    char text[1024];
    int32_t osError = 0;
    ScsiFailureInfo failure;

    ErrorReturn();
    // The capacity to pass as errorTextLength: one byte stays for the NUL.
    static constexpr int32_t TextLength() { return static_cast<int32_t>(sizeof(text) - 1); }
    // The library's text without the newlines around it.
    std::string Text() const;
};

// "EMLINK: Too many links". The library reports the errno of the failing
// call, and 31 as ERROR_GEN_FAILURE, its code for "fewer bytes than
// asked" (a file shorter than its header).
std::string OsErrorName(int32_t osError);

// Why the call failed, in plain words, lower case: the sense's meaning for
// a refused command, the OS error's for a failed system call, else the
// status's.
std::string PlainReason(int32_t status, const ErrorReturn& error);

// The detail lines of a failure: status and library text, OS error, failed
// command and sense (with --verbose, their bytes), and advice where it is
// true.
std::vector<std::string> FailureDetails(int32_t status, const ErrorReturn& error);

// The members of the JSON error object of a failure.
std::string FailureJson(int32_t status, const ErrorReturn& error);

// The failure of a library call made to "read the table of contents"
// (action: what the user asked for, as a verb phrase): "could not read the
// table of contents: there is no disc in the drive".
CommandFailure ExportFailure(const std::string& action, int32_t status, const ErrorReturn& error);

// The same with a plain sentence of the caller's own, for failures it can
// say more exactly.
CommandFailure ExportFailure(const std::string& action, const std::string& sentence, int32_t status, const ErrorReturn& error);

// One line for a value that could not be read, beside the values that
// could: "could not read the speeds: the drive refused a field of the
// command (EN_SCSI_COMMAND_FAILED, sense 5/24/00)".
std::string FailureSummary(const std::string& action, int32_t status, const ErrorReturn& error);

} // namespace sorvancli
