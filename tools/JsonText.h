#pragma once
// JSON text for the commands' --json output.

#include <string>

// The text as a JSON string literal, quotes included: '"' and '\' escaped,
// control characters as \u00XX, UTF-8 as it is; a byte that is not part of
// well-formed UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonQuoted(const std::string& text);
