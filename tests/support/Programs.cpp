/*
 * Runs programs to their end under a time limit, and stops long-running ones together with their
 * descendants. RunProgram passes its arguments through WithEmulator, spawns the result with both
 * output streams going to temporary files, polls for the exit and reads the files back.
 * StopProcess takes a process started elsewhere, lists its descendants from /proc, signals and
 * reaps it, and then kills those on the list. Both reap with waitpid, so the process has to be a
 * child of the caller.
 */
#include "tests/support/Programs.h"
#include "tests/support/TestTime.h"

#include <dirent.h>
#include <elf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace qnd_test {
namespace {

// A file that cannot be read gives an empty string. DescendantsOf and StopProcess count on this: a
// process gone from /proc yields a text without a closing parenthesis.
std::string ReadFile(std::string const& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Machine field of an ELF file's header (EM_NONE when the file is not ELF or not readable).
unsigned MachineOf(std::string const& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    unsigned char header[20] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return EM_NONE;
    if (header[EI_MAG0] != ELFMAG0 || header[EI_MAG1] != ELFMAG1 || header[EI_MAG2] != ELFMAG2 ||
        header[EI_MAG3] != ELFMAG3) {
        return EM_NONE;
    }
    bool little = header[EI_DATA] == ELFDATA2LSB;
    // The two machine bytes sit at offset 18 in the file's own byte order. The bytes 3E 00 in a
    // little-endian file give 0x3E (62, x86-64); read the other way round they would give 0x3E00
    // and match nothing.
    return little ? header[18] | (header[19] << 8) : (header[18] << 8) | header[19];
}

// The emulator command that runs the test binaries (cross builds; empty otherwise), given by
// the build as one text with "|" between its words.
std::vector<std::string> Emulator() {
    std::vector<std::string> words;
#ifdef QND_TEST_EMULATOR
    std::istringstream text(QND_TEST_EMULATOR);
    std::string word;
    while (std::getline(text, word, '|')) {
        if (!word.empty()) words.push_back(word);
    }
#endif
    return words;
}

// The processes below `pid` (its children, theirs, ...), read from /proc.
std::vector<int> DescendantsOf(int pid) {
    std::vector<std::pair<int, int> > parents;  // (pid, parent pid) of every process
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const int child = std::atoi(entry->d_name);
            // Names in /proc that are not process ids, such as "self", turn into 0 here and are
            // passed over.
            if (child <= 0) continue;
            const std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
            // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
            const std::string::size_type close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state;
            int parent = 0;
            if (rest >> state >> parent) parents.emplace_back(child, parent);
        }
        ::closedir(proc);
    }
    std::vector<int> found;
    std::vector<int> frontier{pid};
    // Each round finds the children of the previous one: with 10 the parent of 11 and 11 the
    // parent of 12, starting at 10 yields 11, then 12, then nothing. /proc is not read in one
    // instant, so reused ids could form a loop; the size test ends the search even then.
    while (!frontier.empty() && found.size() < parents.size()) {
        std::vector<int> next;
        for (auto const& entry : parents)
            for (int p : frontier)
                if (entry.second == p) next.push_back(entry.first);
        found.insert(found.end(), next.begin(), next.end());
        frontier.swap(next);
    }
    return found;
}

}  // namespace

std::vector<std::string> WithEmulator(std::vector<std::string> const& args) {
    static std::vector<std::string> const emulator = Emulator();
    // Under the emulator /proc/self/exe is the test binary, not the emulator.
    static unsigned const own = MachineOf("/proc/self/exe");
    // A name without a slash is left for the PATH lookup and runs natively. So does a file that
    // cannot be read or is not ELF, because its EM_NONE differs from the machine of this process.
    if (emulator.empty() || args.empty() || args[0].find('/') == std::string::npos ||
        own == EM_NONE || MachineOf(args[0]) != own) {
        return args;
    }
    std::vector<std::string> command = emulator;
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

ProgramResult RunProgram(std::vector<std::string> const& given, int timeout_ms) {
    ProgramResult result;
    std::vector<std::string> const args = WithEmulator(given);
    char out_path[] = "/tmp/qnd-out-XXXXXX";
    char err_path[] = "/tmp/qnd-err-XXXXXX";
    int out_fd = ::mkstemp(out_path);
    int err_fd = ::mkstemp(err_path);
    if (out_fd < 0 || err_fd < 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files take any amount of output while the loop below only waits; a pipe that nobody reads
    // would fill up and block the program until the timeout.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<char*> argv;
    for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fd);
    ::close(err_fd);
    if (spawned == 0) {
        auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(timeout_ms);
        int status = 0;
        for (;;) {
            pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                // An exit with 3 gives 3; an end by any signal gives 128, without the signal's
                // number. When the spawn fails or time runs out, this line is not reached and -1
                // remains.
                result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    ::unlink(out_path);
    ::unlink(err_path);
    return result;
}

void StopProcess(int& pid, int signal) {
    if (pid <= 0) return;
    // Helpers a peer starts (a metadata extractor, a plugin scanner) would outlive it and write
    // into its folder after the folder is removed: they go with it.
    const std::vector<int> helpers = DescendantsOf(pid);
    // The list above must be taken before the signal, because orphans get a new parent and can no
    // longer be traced. The destructor runs on both ways out below, once the process itself has
    // been reaped and can start no more helpers.
    struct EndHelpers {
        std::vector<int> const& pids;
        ~EndHelpers() {
            for (int helper : pids) ::kill(helper, SIGKILL);
            // All helpers have been signalled before the first wait, so they end side by side.
            // Each wait is bounded by 200 rounds of 5 ms, about 1 s.
            for (int helper : pids) {
                for (int round = 0; round < 200; ++round) {
                    const std::string stat = ReadFile("/proc/" + std::to_string(helper) + "/stat");
                    const std::string::size_type close = stat.rfind(')');
                    // Helpers are not children of this process, so waitpid cannot reap them. A
                    // zombie, as in "57 (scan) Z 1", counts as ended since it can write nothing
                    // more.
                    if (close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        }
    } endHelpers{helpers};
    ::kill(pid, signal);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = 0;
}

long long ResidentBytesOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the value in kB: "VmRSS: 5120 kB" becomes 5120 * 1024 = 5242880. atoll
        // skips the leading blanks and stops at the unit.
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atoll(line.c_str() + 6) * 1024;
    }
    return 0;
}

}  // namespace qnd_test
