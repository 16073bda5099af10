/*
 * Runs a program inside a PeerHost's namespace and calls it ready once it answers an HTTP GET with
 * 200. Launch forks, keeps the child in `pid_` and polls until the child answers, exits or runs
 * out of time; Stop, Pause and Resume then act on the same `pid_`. A value above 0 means a child
 * not yet reaped. It returns to 0 after reaping, so that no signal reaches a process that was
 * later given the same number.
 */
#include "tests/support/UpnpPeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qnd_test {

// The kernel completes the handshake for a listening socket, so true does not show that the
// program itself is answering.
bool TcpPortAccepts(std::string const& ip, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool HttpGetAnswers200(std::string const& ip, int port, std::string const& path) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Without this limit a peer that accepts but stays silent would block recv, and Launch's wait
    // could not reach its own time-out.
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + ip + ":" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the peer into an error here; SIGPIPE would end
        // the test process.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[64];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // Only the first 12 characters count, so one short read is normally enough; an empty answer
    // matches neither form.
    return answer.compare(0, 12, "HTTP/1.1 200") == 0 || answer.compare(0, 12, "HTTP/1.0 200") == 0;
}

UpnpPeerProcess::UpnpPeerProcess(PeerHost const& host, std::string const& name)
    : host_(host), name_(name) {
    std::string pattern = "/tmp/qnd-" + name + "-XXXXXX";
    // mkdtemp writes the final name over the X's, hence a writable copy ending in a null. On
    // failure `dir_` stays empty, which Launch and the destructor check.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) dir_ = buffer.data();
}

UpnpPeerProcess::~UpnpPeerProcess() {
    Stop();
    if (!dir_.empty()) RunCommand("rm -rf '" + dir_ + "'");
}

bool UpnpPeerProcess::Launch(std::vector<std::string> const& args, int port,
                             std::string const& ready_path, int timeout_ms) {
    // A repeated Launch ends the earlier process before `pid_` is overwritten.
    Stop();
    if (dir_.empty() || !host_.Ok()) {
        error_ = "no working directory or no peer host";
        return false;
    }
    RunCommand("ip netns exec " + host_.Namespace() +
               " sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6'");
    std::vector<std::string> full = host_.ExecPrefix();
    full.insert(full.end(), args.begin(), args.end());
    std::string log = dir_ + "/output.log";
    pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        // O_APPEND keeps the output of earlier launches in the same log.
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // execvp returns only on failure; _exit then ends the child without running exit handlers
        // or flushing stdio buffers inherited from the test.
        std::vector<char*> argv;
        for (std::string& arg : full) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    bool ready = WaitUntil(
        [&] {
            // An exited child also ends the wait, rather than using up the whole time-out; `pid_`
            // 0 tells this case from readiness below.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return true;
            }
            return HttpGetAnswers200(Ip(), port, ready_path);
        },
        timeout_ms);
    if (ready && pid_ != 0) return true;
    std::ifstream in(log.c_str());
    std::stringstream text;
    text << in.rdbuf();
    std::string tail = text.str();
    // The end of the log is kept: of 5000 characters, the last 2000 go into the error.
    if (tail.size() > 2000) tail = tail.substr(tail.size() - 2000);
    error_ = name_ + (pid_ == 0 ? " exited: " : " did not listen in time: ") + tail;
    Stop();
    return false;
}

// SIGCONT comes first because a process frozen by Pause would not act on SIGTERM until continued.
// If it has not ended after 3000 ms, stretched by WaitUntil, SIGKILL follows, and the blocking
// waitpid reaps it so that no zombie remains.
void UpnpPeerProcess::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    bool ended = WaitUntil([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3000);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
}

bool UpnpPeerProcess::Pause() {
    // The check on `pid_` matters: kill with 0 would signal the test's whole process group.
    return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
}

bool UpnpPeerProcess::Resume() {
    return pid_ > 0 && ::kill(pid_, SIGCONT) == 0;
}

}  // namespace qnd_test
