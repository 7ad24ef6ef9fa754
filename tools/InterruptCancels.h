#pragma once
// While an object lives, Ctrl-C (SIGINT) and SIGTERM cancel the handle's
// work instead of ending the process: the cancel export only sets a byte
// on the handle, which a signal handler may do, and the note is written
// with write(2). The handler is reset by its first signal, so a second one
// ends the process the default way. One object at a time. The signal is
// noted (InterruptSignal()), so that the tool exits with 128 + its number
// however the cancelled work ends.

#include <vector>

namespace sorvancli {

class InterruptCancels {
public:
    // note: what the user is told at the first signal (a string literal:
    // it is read inside the handler).
    InterruptCancels(void* handle, const char* note);
    // The same for several handles at once (up to 64): each is cancelled.
    InterruptCancels(const std::vector<void*>& handles, const char* note);
    ~InterruptCancels();
    InterruptCancels(const InterruptCancels&) = delete;
    InterruptCancels& operator=(const InterruptCancels&) = delete;
};

} // namespace sorvancli
