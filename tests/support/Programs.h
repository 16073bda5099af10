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
/// most `timeout_ms`; a program still running then is killed. A program built by the project
/// for the processor that the tests run on under an emulator (a cross build) is started
/// through that emulator, as the test itself is; peers and tools run natively.
ProgramResult RunProgram(std::vector<std::string> const& args, int timeout_ms);

/// `args` with the emulator command in front when args[0] is a path to a program for the
/// processor that this test process runs on under an emulator (a cross build's test or example,
/// which the emulator does not follow through an exec); otherwise `args` as they are.
std::vector<std::string> WithEmulator(std::vector<std::string> const& args);

/// Stops the process `pid` with `signal`, then SIGKILL when it has not ended within 3 s, and
/// reaps it; the processes it had started are killed with it. Sets `pid` to 0. Nothing happens
/// for a pid of 0 or below.
void StopProcess(int& pid, int signal);

/// Resident memory of a process in bytes (VmRSS of /proc/<pid>/status; 0 when unknown).
long long ResidentBytesOf(int pid);

}  // namespace qnd_test

#endif
