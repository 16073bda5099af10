/*
 * Starts a peer program, finds out by probing its port when it is ready, and freezes, thaws or
 * ends it. PeerProcess::Start first ends a process left from an earlier call, spawns the new one
 * and then loops over AcceptsTcp and HttpGet until an answer, an exit or the deadline. The methods
 * share pid_: above 0 it names a child not yet reaped, and each path that reaps the child sets it
 * back to 0, so that no later signal reaches a reused process id.
 */
#include "tests/support/PeerProcess.h"

#include "tests/support/Programs.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qnd_test {
namespace {

// A socket connected to ip:port within `timeout_ms`, or -1.
int Connect(std::string const& ip, int port, int timeout_ms) {
    // The socket starts non-blocking so that poll, not the kernel's own connect timeout, bounds
    // the wait; blocking mode is restored before the descriptor is handed out.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // A wake-up from poll only means that the attempt has ended, and a refused connection
        // causes one too; SO_ERROR tells whether it succeeded.
        if (::poll(&p, 1, timeout_ms) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            rc = 0;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// True when every thread of `pid` is in the stopped state.
bool AllThreadsStopped(int pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return false;
    bool stopped = true;
    int seen = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the command name in parentheses: "<tid> (<comm>) <state> ...".
        std::string::size_type close = line.rfind(')');
        // In "1234 (nginx) T 1" the last parenthesis is at index 11 and the state at 13. A thread
        // that ended during the scan leaves an empty line and counts as not stopped, so the
        // caller's next round decides.
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T')
            stopped = false;
        ++seen;
    }
    ::closedir(dir);
    return stopped && seen > 0;
}

}  // namespace

bool AcceptsTcp(std::string const& ip, int port) {
    int fd = Connect(ip, port, 200);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string MakeTempDir(std::string const& prefix) {
    std::string templ = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    return ::mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

void RemoveTempDir(std::string const& dir) {
    // The path goes into a shell command between single quotes, so one that holds a quote is
    // refused. An empty path fails the first test, which makes the call do nothing after a failed
    // MakeTempDir.
    if (dir.compare(0, 5, "/tmp/") != 0 || dir.find('\'') != std::string::npos) return;
    std::string command = "rm -rf '" + dir + "'";
    int rc = std::system(command.c_str());
    (void)rc;
}

std::string ReadTextFile(std::string const& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string HttpGet(std::string const& ip, int port, std::string const& path) {
    int fd = Connect(ip, port, 2000);
    if (fd < 0) return std::string();
    timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + ip + ":" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // At most 1000 reads of 4096 bytes, about 4 MB, and each wait for data ends after 3 s; a
    // longer answer is cut there.
    for (int reads = 0; reads < 1000; ++reads) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string::size_type end = answer.find("\r\n\r\n");
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0 && answer.compare(0, 12, "HTTP/1.0 200") != 0)
        return std::string();
    // A 200 with an empty body gives the same empty string as a failure, so Start keeps waiting on
    // such a path.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

PeerProcess::~PeerProcess() {
    Stop();
}

bool PeerProcess::Start(std::vector<std::string> const& args, PeerHost const* host,
                        std::string const& log, std::string const& ip, int port,
                        std::string const& path, int timeout_ms) {
    Stop();
    std::vector<std::string> full =
        host != nullptr ? host->ExecPrefix() : std::vector<std::string>();
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string const& a : full) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn: the test process has threads, so nothing runs between fork and exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 1 must already be open on the log here: both streams then share one file offset
    // and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error_ = "cannot start " + full[0];
        return false;
    }
    pid_ = pid;
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Some peers accept connections for a moment while they still retry their bind.
        if (AcceptsTcp(ip, port) && (path.empty() || !HttpGet(ip, port, path).empty())) return true;
        int status = 0;
        // Notices an early exit without sitting out the timeout. waitpid has reaped the child by
        // then, so pid_ is cleared without sending a signal, and the start of the log becomes the
        // error text.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            std::ifstream in(log.c_str());
            std::ostringstream text;
            text << in.rdbuf();
            error_ = args[0] + " exited: " + text.str().substr(0, 2000);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = args[0] + " did not answer on " + ip + ":" + std::to_string(port) + path;
    Stop();
    return false;
}

void PeerProcess::Stop() {
    // SIGTERM stays pending while a process is stopped; without SIGCONT a frozen peer would sit
    // out the 3 s of StopProcess and then be killed.
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    StopProcess(pid_, SIGTERM);
}

bool PeerProcess::Pause() {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
    // The stop reaches each thread on its own; wait until every one has stopped, so that
    // nothing the caller sends next is still answered.
    return WaitUntil([this] { return AllThreadsStopped(pid_); }, 2000);
}

bool PeerProcess::Resume() {
    return pid_ > 0 && ::kill(pid_, SIGCONT) == 0;
}

std::string ProgramPath(std::string const& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    // The caller's PATH first, then the system's folders: a bare environment (PATH=/usr/bin:/bin)
    // still finds the daemons Debian installs in /usr/sbin.
    const char* path = std::getenv("PATH");
    std::istringstream dirs(std::string(path != nullptr ? path : "") +
                            ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An unset PATH makes the text begin with a colon, so the first piece is empty; it is
        // skipped, as it would otherwise look in the root folder.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

bool ProgramInstalled(std::string const& program) {
    return !ProgramPath(program).empty();
}

// No SIGCONT comes first, unlike in Stop: SIGKILL ends a frozen process as it is.
void PeerProcess::Kill(int signal) {
    StopProcess(pid_, signal);
}

}  // namespace qnd_test
