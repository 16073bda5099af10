#ifndef QND_TESTS_SUPPORT_PROGRAMS_H
#define QND_TESTS_SUPPORT_PROGRAMS_H

#include <string>
#include <vector>

namespace qnd_test {

/// Result of a program run with a bounded time.
struct ProgramResult {
    int exit_code = -1;  ///< -1 when it did not end in time (it was killed)
    std::string out;     ///< its standard output
    std::string err;     ///< its standard error
};

/// Runs `args` (args[0] is looked up in PATH), in the caller's network namespace, and waits at
/// most `timeout_ms`; a program still running then is killed.
ProgramResult RunProgram(std::vector<std::string> const& args, int timeout_ms);

/// Stops the process `pid` with `signal`, then SIGKILL when it has not ended within 3 s, and
/// reaps it; sets `pid` to 0. Nothing happens for a pid of 0 or below.
void StopProcess(int& pid, int signal);

/// Resident memory of a process in bytes (VmRSS of /proc/<pid>/status; 0 when unknown).
long long ResidentBytesOf(int pid);

}  // namespace qnd_test

#endif
