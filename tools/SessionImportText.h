#pragma once
// What a failed import of an earlier session means to the user, from the
// library's text: the volume is missing or damaged, or holds what cannot be
// taken over. Empty when the text says nothing of that kind.

#include <string>

#include "ErrorDescription.h"

namespace sorvancli {

std::string ImportFailureSentence(const std::string& source, const ErrorReturn& error);

// ExportFailure with that sentence when there is one.
CommandFailure ImportFailure(const std::string& action, const std::string& source, int32_t status, const ErrorReturn& error);

} // namespace sorvancli
