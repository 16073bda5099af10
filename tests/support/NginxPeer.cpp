/*
 * Runs a real nginx over a directory of files with predictable bytes, for tests that need an HTTP
 * server. The constructor makes a temporary directory and picks a port, AddFile fills the web
 * root, and Start writes the configuration, forks nginx and polls until it accepts connections.
 * The destructor stops it and removes the directory. Failures leave their reason in error_.
 */
#include "tests/support/NginxPeer.h"

#include "tests/support/Programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {
namespace {

// A completed TCP connection shows that something listens on the port; no request is sent.
bool CanConnect(std::string const& ip, int port) {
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

bool WriteText(std::string const& path, std::string const& text) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed before returning, so that the server can bind the number. 0 means failure.
int FreeTcpPort(std::string const& ip) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t size = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

char NginxPeer::PatternByte(unsigned long long index) {
    // The second term changes every 251 bytes, so data shifted by one row still differs: index 0
    // gives 0, index 251 gives 0 ^ 1 = 1 and index 502 gives 0 ^ 2 = 2. The sequence repeats after
    // 251 * 256 = 64256 bytes.
    return static_cast<char>((index % 251) ^ ((index / 251) & 0xFF));
}

std::string NginxPeer::Pattern(unsigned long long size) {
    std::string text(static_cast<std::size_t>(size), '\0');
    for (unsigned long long i = 0; i < size; ++i)
        text[static_cast<std::size_t>(i)] = PatternByte(i);
    return text;
}

NginxPeer::NginxPeer() : NginxPeer(Options()) {}

NginxPeer::NginxPeer(Options const& options) : options_(options) {
    // This must be a writable array, because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/qnd-nginx-XXXXXX";
    char* made = ::mkdtemp(templ);
    // dir_ stays empty on this path; Start and the destructor both test for that.
    if (made == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = made;
    // A root given in the options is created if it is absent, but the destructor deletes only
    // dir_.
    root_ = options_.root.empty() ? dir_ + "/www" : options_.root;
    ::mkdir(root_.c_str(), 0755);
    port_ = options_.port != 0 ? options_.port : FreeTcpPort(options_.ip);
}

NginxPeer::~NginxPeer() {
    // nginx has to be stopped first, as its logs and temporary files live in the directory removed
    // next.
    Stop();
    if (!dir_.empty()) {
        std::string command = "rm -rf '" + dir_ + "'";
        int rc = std::system(command.c_str());
        (void)rc;
    }
}

bool NginxPeer::AddFile(std::string const& name, unsigned long long size) {
    std::string path = root_ + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<char> block(1 << 20);
    for (unsigned long long done = 0; done < size;) {
        std::size_t n =
            static_cast<std::size_t>(size - done < block.size() ? size - done : block.size());
        // The pattern runs on the position in the file, not in the block, so the content equals
        // Pattern(size) across the 1 MiB block borders.
        for (std::size_t i = 0; i < n; ++i) block[i] = PatternByte(done + i);
        if (std::fwrite(block.data(), 1, n, file) != n) {
            std::fclose(file);
            return false;
        }
        done += n;
    }
    // fclose writes out what is still buffered, so its result counts as part of the write.
    return std::fclose(file) == 0;
}

bool NginxPeer::Start() {
    if (dir_.empty() || port_ == 0) {
        if (error_.empty()) error_ = "no directory or port";
        return false;
    }
    std::string conf = dir_ + "/nginx.conf";
    std::string text;
    // In the foreground nginx stays the forked child itself, so pid_ remains the process to wait
    // for and to signal.
    text += "daemon off;\n";
    if (options_.workers_auto) {
        // Under a root master the workers would otherwise switch to an unprivileged user, which
        // cannot enter the 0700 directory that mkdtemp makes.
        text += "worker_processes auto;\nuser root;\n";
    } else if (options_.workers <= 1) {
        // One worker needs no master: a single process serves, and no user is switched.
        text += "master_process off;\nworker_processes 1;\n";
    } else {
        text += "worker_processes " + std::to_string(options_.workers) + ";\n";
        text += "user root;\n";
    }
    text += "pid " + dir_ + "/nginx.pid;\n";
    text += "error_log " + dir_ + "/error.log error;\n";
    text += "events { worker_connections 4096; }\n";
    text += "http {\n";
    text += "  access_log off;\n";
    text += std::string("  sendfile ") + (options_.sendfile ? "on" : "off") + ";\n";
    text += "  tcp_nopush on;\n";
    if (!options_.output_buffers.empty()) {
        text += "  output_buffers " + options_.output_buffers + ";\n";
    }
    text += std::string("  keepalive_timeout ") + (options_.keep_alive ? "65" : "0") + ";\n";
    text += "  default_type application/octet-stream;\n";
    // nginx creates these directories when it starts; placing them under dir_ keeps it away from
    // its built-in paths.
    for (char const* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        text += std::string("  ") + temp + "_temp_path " + dir_ + "/" + temp + ";\n";
    }
    text += "  server {\n";
    text += "    listen " + options_.ip + ":" + std::to_string(port_) + " backlog=128;\n";
    text += "    root " + root_ + ";\n";
    text += "    location / { }\n";
    text += "  }\n}\n";
    if (!WriteText(conf, text)) {
        error_ = "cannot write " + conf;
        return false;
    }
    std::string error_log = dir_ + "/error.log";
    pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    // The child only opens, duplicates and executes, since other threads of the parent may have
    // held locks at the fork; the paths were built before it. stderr stays open for early
    // messages. _exit skips the parent's exit handlers, and 127 marks a failed exec.
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        ::execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-c", conf.c_str(), "-e",
                error_log.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (CanConnect(options_.ip, port_)) return true;
        int status = 0;
        // WNOHANG makes this a mere check between connection attempts, so an nginx that rejects
        // its configuration is reported at once instead of after ten seconds.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its number may be reused and must not be signalled
            // by a later Stop.
            pid_ = 0;
            std::ifstream log(error_log.c_str());
            std::string line;
            error_ = "nginx exited:";
            while (std::getline(log, line)) error_ += " " + line;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = "nginx did not start listening";
    Stop();
    return false;
}

void NginxPeer::Stop() {
    // SIGQUIT asks nginx for a graceful shutdown, in which open requests are finished first.
    StopProcess(pid_, SIGQUIT);
}

}  // namespace qnd_test
