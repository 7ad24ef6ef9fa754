#pragma once
// Which files the recording exports burn as audio: a name holding ".WAV"
// in any letter case, anywhere (".wav", ".WAV", "a.wave.bin").

#include "platform/WinTypes.h"

namespace sorvan {

// The test runs on an upper-cased copy of at most 259 characters; the
// name itself is left as it is (and is what the file is opened by).
BOOLEAN NamesWaveFile(PCSTR p__PCSTR__Name);

} // namespace sorvan
