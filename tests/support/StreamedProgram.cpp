/*
 * Runs a program with its standard output and error joined in one pipe and hands each finished
 * line, with the time of its read, to a handler on a reader thread. Start fills the fields that
 * the reader uses before it creates the thread, so they need no lock. Wait joins the reader first
 * and then stops the process; the destructor stops the process first, so that the output ends
 * early and the join is short.
 */
#include "tests/support/StreamedProgram.h"

#include "tests/support/Programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace qnd_test {

StreamedProgram::~StreamedProgram() {
    StopProcess(pid_, SIGTERM);
    if (reader_.joinable()) reader_.join();
}

bool StreamedProgram::Start(std::vector<std::string> const& args, int seconds,
                            LineHandler on_line) {
    std::vector<char*> argv;
    for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the copies that the dup2
    // actions make as 1 and 2.
    if (args.empty() || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = 0;
    started_ = std::chrono::steady_clock::now();
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end has to be closed as well: while it stays open, the reader never sees
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return false;
    }
    pid_ = pid;
    seconds_ = seconds;
    on_line_ = std::move(on_line);
    reader_ = std::thread([this, fd = out[0]] { __Read(fd); });
    return true;
}

void StreamedProgram::Wait() {
    if (reader_.joinable()) reader_.join();
    StopProcess(pid_, SIGTERM);
}

void StreamedProgram::__Read(int fd) {
    std::string pending;
    // With `seconds` 10, reading ends 15 s after the start, even if the program still writes.
    auto deadline = started_ + std::chrono::seconds(seconds_ + 5);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // The 50 ms limit lets the loop look at the deadline while the program is silent.
        if (::poll(&entry, 1, 50) <= 0) continue;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        const auto now = std::chrono::steady_clock::now();
        pending.append(buffer, static_cast<std::size_t>(got));
        // One read can hold several lines or part of one: "a\nb\nc" gives a and b the same time
        // and keeps c until its newline comes.
        for (std::string::size_type end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (on_line_) on_line_(line, now);
        }
    }
    ::close(fd);
}

}  // namespace qnd_test
