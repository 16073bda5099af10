#include "tests/support/TwoHosts.h"

#include "tests/support/TestTime.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace qnd_test {
namespace {

std::atomic<int> g_serial(0);

// The pid and serial make a namespace name unique among live tests; the random part keeps a
// name left behind by a killed test (whose pid came round again) from blocking this one.
std::string UniqueNamespace(const char* prefix) {
    return prefix + std::to_string(::getpid()) + "x" + std::to_string(g_serial++) + "r" +
           std::to_string(std::random_device()() % 1000000);
}

}  // namespace

bool RunCommand(std::string const& command, std::string* output) {
    std::string full = command + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    int status = ::pclose(pipe);
    if (output) *output = text;
    return status == 0;
}

bool WaitUntil(std::function<bool()> const& condition, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + Scaled(timeout_ms);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

bool PeerHost::_RunAll(std::vector<std::string> const& commands) {
    std::string out;
    for (std::string const& command : commands) {
        if (!RunCommand(command, &out)) {
            error_ = command + ": " + out;
            return false;
        }
    }
    return true;
}

PeerHost::PeerHost(int index) {
    std::string net = "10." + std::to_string(60 + index) + ".0.";
    ns_ = UniqueNamespace("qndpeer");
    near_name_ = "qndv" + std::to_string(index) + "a";
    far_name_ = "qndv" + std::to_string(index) + "b";
    near_ip_ = net + "1";
    far_ip_ = net + "2";
    const std::string in = "ip netns exec " + ns_ + " ";
    std::vector<std::string> commands = {
        "ip netns add " + ns_,
        "ip link add " + near_name_ + " type veth peer name " + far_name_ + " netns " + ns_,
        "ip addr add " + near_ip_ + "/24 dev " + near_name_,
        "ip link set " + near_name_ + " up",
        in + "ip link set lo up",
        in + "ip addr add " + far_ip_ + "/24 dev " + far_name_,
        in + "ip link set " + far_name_ + " up",
    };
    if (!_RunAll(commands)) return;
    // The carrier comes up asynchronously; wait until the near end is running.
    ok_ = WaitUntil(
        [this] {
            std::string state;
            RunCommand("ip -o link show dev " + near_name_, &state);
            return state.find("LOWER_UP") != std::string::npos;
        },
        5000);
    if (!ok_) error_ = "veth did not come up";
}

PeerHost::PeerHost(int index, std::string const& bridge) {
    ns_ = UniqueNamespace("qndbr");
    near_name_ = "qndb" + std::to_string(index) + "a";
    far_name_ = "qndb" + std::to_string(index) + "b";
    near_ip_ = "10.70.0.1";
    far_ip_ = "10.70.0." + std::to_string(index + 2);
    const std::string in = "ip netns exec " + ns_ + " ";
    std::vector<std::string> commands = {
        "ip netns add " + ns_,
        "ip link add " + near_name_ + " type veth peer name " + far_name_ + " netns " + ns_,
        "ip link set " + near_name_ + " master " + bridge,
        "ip link set " + near_name_ + " up",
        in + "ip link set lo up",
        in + "ip addr add " + far_ip_ + "/24 dev " + far_name_,
        in + "ip link set " + far_name_ + " up",
    };
    if (!_RunAll(commands)) return;
    ok_ = true;
}

PeerHost::~PeerHost() {
    RunCommand("ip link del " + near_name_);
    // `ip netns` calls of other test processes at the same moment can make a delete fail
    // (the namespace file then stays behind); try again while the file is there.
    const std::string file = "/run/netns/" + ns_;
    for (int attempt = 0; attempt < 5 && ::access(file.c_str(), F_OK) == 0; ++attempt) {
        if (RunCommand("ip netns del " + ns_)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool PeerHost::ChangeNearAddress(std::string const& ip) {
    // One ip process for both steps: the interface is without an address for microseconds
    // only, not for the time it takes to start a second command (long under an emulator), in
    // which an interface monitor would see it gone.
    bool ok = RunCommand("printf 'address del " + near_ip_ + "/24 dev " + near_name_ +
                         "\\naddress add " + ip + "/24 dev " + near_name_ + "\\n' | ip -batch -");
    if (ok) near_ip_ = ip;
    return ok;
}

bool PeerHost::AddNeighbour(std::string const& ip, std::string const& mac) {
    return RunCommand("ip neigh replace " + ip + " lladdr " + mac + " dev " + near_name_ +
                      " nud permanent");
}

void PeerHost::RunInside(std::function<void()> const& fn) const {
    std::string path = "/run/netns/" + ns_;
    std::thread worker([&] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int entered = ::setns(fd, CLONE_NEWNET);
        ::close(fd);
        if (entered == 0) fn();
    });
    worker.join();
}

int PeerHost::Socket(int domain, int type, int protocol) const {
    int fd = -1;
    RunInside([&] { fd = ::socket(domain, type | SOCK_CLOEXEC, protocol); });
    return fd;
}

std::vector<std::string> PeerHost::ExecPrefix() const {
    return {"ip", "netns", "exec", ns_};
}

}  // namespace qnd_test
