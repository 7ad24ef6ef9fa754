#pragma once
// The exit status macros of POSIX for what _pclose and system return on
// Windows (the exit code itself), so that the suites' shell helpers build
// there; the independent tools they run are the host's, absent under wine,
// and their tests skip.
#define WIFEXITED(status) ((status) != -1)
#define WEXITSTATUS(status) ((status)&0xFF)
#define WIFSIGNALED(status) 0
#define WTERMSIG(status) 0
