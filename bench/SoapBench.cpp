// SOAP action round trips (GetTransportInfo on gmediarender, Browse on minidlna) and event
// latency (SetVolume to the NOTIFY that carries the new volume) through control and eventing,
// against libupnp's control point (UpnpSendAction, UpnpSubscribe: the C library users would
// otherwise pick) and a python raw-socket client doing the same on the same renderer and
// server, the sides taking turns in rounds (the order rotating); every figure is a per-round
// ratio, given as min / median / max. Then actions per second against a canned-answer peer on
// loopback, in rounds. Everything runs in a network namespace of the benchmark's own. The last
// line prints the ratios against the goals.
//   soap_bench [actions per side and round, default 3000] [rounds, default 10]
//              [canned rounds, default 3]

#include "bench/LibupnpClient.h"
#include "bench/StreamingBenchSupport.h"
#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "network/NetworkLayer.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "utils/Timer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qnd_upnp::cp_control;
using Clock = std::chrono::steady_clock;

namespace {

// The SOAP body of an action with (name, value) arguments, as the control points make it.
std::string Body(std::string const& action, std::string const& type,
                 std::vector<std::pair<std::string, std::string> > const& args) {
    qnd_upnp::cp_utils::CPUtilsArgumentList list;
    for (auto const& arg : args) qnd_upnp::cp_utils::SetListArgument(arg.first, arg.second, list);
    std::string body;
    qnd_upnp::cp_utils::GenerateSoapRequestBody(action, type, list, body);
    return body;
}

// Waits for one result or event at a time. A result is parsed in the listener (the answer's
// output arguments, as a control point reads them, and as libupnp's UpnpSendAction parses its
// answer into a document before it returns) and its time taken there, after the parse: the
// point where libupnp's caller has its answer.
class Waiter : public ControlResponseListener, public DeviceEventListener {
  public:
    void OnResponseReceived(int const&, int const& status, std::string const& body,
                            void*) override {
        std::string xml;
        qnd_upnp::cp_utils::CPUtilsArgumentList outputs;
        bool parsed = qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) == 0 &&
                      qnd_upnp::cp_utils::GetOutputArglist(xml, outputs) == 0 && !outputs.empty();
        Clock::time_point at = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        ++results_;
        if (status != 200 || !parsed) ++failures_;
        answered_at_ = at;
        changed_.notify_all();
    }
    void DeleteContext(void*) override {}
    // It only records (and parses, which never blocks): answers come on the thread that read
    // them.
    bool RecordsOnly() const override { return true; }
    /// When the last result was in the listener, parsed.
    Clock::time_point AnsweredAt() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_at_;
    }
    void OnEventReceived(std::string const& body) override {
        std::lock_guard<std::mutex> lock(mutex_);
        last_event_ = body;
        ++events_;
        changed_.notify_all();
    }
    bool WaitResults(long count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return results_ >= count; });
    }
    /// Events received so far.
    long Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    /// Waits for an event after the first `seen` that holds `text`.
    bool WaitEventWith(long seen, std::string const& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            return events_ > seen && last_event_.find(text) != std::string::npos;
        });
    }
    long Results() {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }
    long Failures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long results_ = 0;
    long failures_ = 0;
    long events_ = 0;
    std::string last_event_;
    Clock::time_point answered_at_;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t at = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
    return values[at];
}

struct Target {
    std::string name, ip, host_line, url, soap_line, body;
    int port;
};

// The python raw-socket client: the same request bytes on a fresh connection each, answer
// read to the end; prints one latency in microseconds per line.
const char kPythonSoap[] = R"PY(
import socket, sys, time
ip, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
req = sys.stdin.buffer.read()
out = []
for _ in range(count):
    t = time.perf_counter()
    s = socket.create_connection((ip, port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(req)
    data = b''
    while True:
        d = s.recv(65536)
        if not d: break
        data += d
    s.close()
    if not data.startswith(b'HTTP/1.1 200'): sys.exit(2)
    out.append((time.perf_counter() - t) * 1e6)
print('\n'.join('%.1f' % v for v in out))
)PY";

// The python event client: subscribes with its own listener, then SetVolume and wait for
// the NOTIFY that carries the new value, answered 200; prints latencies in microseconds.
const char kPythonEvent[] = R"PY(
import socket, sys, time
ip, port, local, count, ctl, evt, first = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6], int(sys.argv[7])
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind((local, 0)); srv.listen(16); lport = srv.getsockname()[1]
def exchange(req):
    s = socket.create_connection((ip, port)); s.sendall(req); data = b''
    while True:
        d = s.recv(65536)
        if not d: break
        data += d
    s.close(); return data
sub = ('SUBSCRIBE %s HTTP/1.1\r\nHOST: %s:%d\r\nCALLBACK: <http://%s:%d/raw/>\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n\r\n' % (evt, ip, port, local, lport)).encode()
sid = b''
for line in exchange(sub).split(b'\r\n'):
    if line.lower().startswith(b'sid:'): sid = line.split(b':', 1)[1].strip()
def read_notify():
    c, _ = srv.accept(); data = b''
    while b'\r\n\r\n' not in data: data += c.recv(65536)
    head, body = data.split(b'\r\n\r\n', 1)
    n = 0
    for line in head.split(b'\r\n'):
        if line.lower().startswith(b'content-length:'): n = int(line.split(b':')[1])
    while len(body) < n: body += c.recv(65536)
    c.sendall(b'HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n'); c.close(); return body
srv.settimeout(1)
try:
    while True: read_notify()
except socket.timeout:
    pass
out = []
t_type = 'urn:schemas-upnp-org:service:RenderingControl:1'
for i in range(count):
    vol = first + i % 25
    body = ('<?xml version="1.0" encoding="utf-8"?>\r\n<s:Envelope s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">\r\n<s:Body>\r\n<u:SetVolume xmlns:u="%s">\r\n<InstanceID>0</InstanceID>\r\n<Channel>Master</Channel>\r\n<DesiredVolume>%d</DesiredVolume>\r\n</u:SetVolume>\r\n</s:Body>\r\n</s:Envelope>' % (t_type, vol)).encode()
    req = ('POST %s HTTP/1.1\r\nHOST:%s:%d\r\nAccept: */*\r\nCONTENT-LENGTH: %d\r\nCONTENT-TYPE: text/xml; charset="utf-8"\r\nUSER-AGENT: raw\r\nSOAPACTION: "%s#SetVolume"\r\nConnection: close\r\n\r\n' % (ctl, ip, port, len(body), t_type)).encode() + body
    t = time.perf_counter()
    exchange(req)
    want = ('Volume val="%d"' % vol).encode()
    srv.settimeout(5)
    while want not in read_notify(): pass
    out.append((time.perf_counter() - t) * 1e6)
exchange(('UNSUBSCRIBE %s HTTP/1.1\r\nHOST: %s:%d\r\nSID: %s\r\n\r\n' % (evt, ip, port, sid.decode())).encode())
print('\n'.join('%.1f' % v for v in out))
)PY";

std::vector<double> RunPython(char const* script, std::vector<std::string> const& args,
                              std::string const& input) {
    std::string path = "/tmp/qnd-soap-bench.py";
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(script, file);
    std::fclose(file);
    std::string in = "/tmp/qnd-soap-bench.in";
    file = std::fopen(in.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
    std::string command = "python3 " + path;
    for (std::string const& arg : args) command += " '" + arg + "'";
    command += " < " + in;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<double> values;
    char line[128];
    while (pipe && std::fgets(line, sizeof line, pipe)) values.push_back(std::atof(line));
    if (pipe) ::pclose(pipe);
    return values;
}

// From SendAction to the answer parsed in the listener; stops at a failed action.
std::vector<double> RunOurs(Target const& target, Waiter& waiter, int count) {
    std::vector<double> values;
    long failures = waiter.Failures();
    for (int i = 0; i < count; ++i) {
        long before = waiter.Results();
        auto start = Clock::now();
        int id = 0;
        if (SendAction("uuid:bench", target.host_line, target.soap_line, target.url, target.body,
                       "", &waiter, nullptr, id) != 0 ||
            !waiter.WaitResults(before + 1) || waiter.Failures() != failures)
            break;
        values.push_back(
            std::chrono::duration<double, std::micro>(waiter.AnsweredAt() - start).count());
    }
    return values;
}

// A canned-answer peer: two threads accept, read one request, write the answer, close.
class CannedPeer {
  public:
    CannedPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1024);
        socklen_t size = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
        std::string body =
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
            "<u:PingResponse xmlns:u=\"urn:x:1\"/></s:Body></s:Envelope>";
        answer_ = "HTTP/1.1 200 OK\r\nCONTENT-TYPE: text/xml\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { Serve(); });
    }
    ~CannedPeer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        for (std::thread& t : threads_) t.join();
        ::close(fd_);
    }
    int Port() const { return port_; }

  private:
    void Serve() {
        char buffer[16384];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string data;
            for (int reads = 0; reads < 64; ++reads) {
                ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                data.append(buffer, static_cast<std::size_t>(n));
                std::string::size_type end = data.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                std::string::size_type at = data.find("CONTENT-LENGTH: ");
                std::size_t length =
                    at == std::string::npos ? 0 : std::atoi(data.c_str() + at + 16);
                if (data.size() >= end + 4 + length) break;
            }
            ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::string answer_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Keeps `window` actions in flight from the listener until `total` have completed.
class Pump : public ControlResponseListener {
  public:
    Pump(Target const& target, long total) : target_(target), total_(total) {}
    void Send() {
        int id = 0;
        if (SendAction("uuid:bench", target_.host_line, target_.soap_line, target_.url,
                       target_.body, "", this, nullptr, id) != 0)
            ++failed_;
    }
    void OnResponseReceived(int const&, int const& status, std::string const&, void*) override {
        if (status != 200) ++failed_;
        long done = ++done_;
        if (sent_++ < total_) Send();
        if (done == total_) {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
            cv_.notify_all();
        }
    }
    void DeleteContext(void*) override {}
    // It counts and sends the next action: nothing that blocks.
    bool RecordsOnly() const override { return true; }
    void Start(int window) {
        sent_ = window;
        for (int i = 0; i < window; ++i) Send();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return finished_; });
    }
    long Failed() const { return failed_; }

  private:
    Target target_;
    long total_;
    std::atomic<long> sent_{0}, done_{0}, failed_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool finished_ = false;
};

// The p50 and p99 of each side in each round.
struct RoundFigures {
    std::vector<double> p50, p99;
    std::size_t samples = 0;
};

void AddRound(RoundFigures& figures, std::vector<double> const& values) {
    figures.p50.push_back(Percentile(values, 0.5));
    figures.p99.push_back(Percentile(values, 0.99));
    figures.samples += values.size();
}

// Per-round ratios of ours to libupnp's (p50, p99) for one measure.
struct MeasureRatios {
    qnd_bench::Spread p50, p99;
};

MeasureRatios Report(char const* name, RoundFigures const& ours, RoundFigures const& sdk,
                     RoundFigures const& python) {
    std::printf("%s\n", name);
    auto side = [](char const* who, RoundFigures const& f) {
        qnd_bench::Spread a = qnd_bench::SpreadOf(f.p50), b = qnd_bench::SpreadOf(f.p99);
        std::printf("  %-8s p50 %8.1f us (%.1f-%.1f) | p99 %8.1f us (%.1f-%.1f) | n=%zu\n", who,
                    a.median, a.min, a.max, b.median, b.min, b.max, f.samples);
    };
    side("ours", ours);
    side("libupnp", sdk);
    side("python", python);
    MeasureRatios r{qnd_bench::RoundRatios(ours.p50, sdk.p50),
                    qnd_bench::RoundRatios(ours.p99, sdk.p99)};
    qnd_bench::PrintSpread("p50 ours/libupnp", r.p50);
    qnd_bench::PrintSpread("p99 ours/libupnp", r.p99);
    qnd_bench::PrintSpread("p50 ours/python", qnd_bench::RoundRatios(ours.p50, python.p50));
    return r;
}

std::string RawRequest(Target const& target) {
    std::string path = target.url.substr(target.url.find('/', 7));
    return "POST " + path + " HTTP/1.1\r\n" + target.host_line +
           "\r\nAccept: */*\r\nCONTENT-LENGTH: " + std::to_string(target.body.size()) +
           "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nUSER-AGENT: raw\r\n" +
           target.soap_line + "\r\nConnection: close\r\n\r\n" + target.body;
}

// A target as both clients send it.
struct Pair {
    Target ours;
    qnd_bench::SoapTarget theirs;
};

Pair MakePair(std::string const& name, qnd_test::UpnpPeer const& peer,
              qnd_test::PeerService const& service, std::string const& action,
              std::vector<std::pair<std::string, std::string> > const& args) {
    Pair p;
    p.ours = {name,
              peer.Ip(),
              peer.HostLine(),
              peer.Url(service.control_path),
              "SOAPACTION: \"" + service.type + "#" + action + "\"",
              Body(action, service.type, args),
              peer.Port()};
    p.theirs = {name, peer.Url(service.control_path), service.type, action, args};
    return p;
}

// Starts the peers, measures every phase and prints the figures; 0 when every phase ran.
int Measure(int count, int rounds, int canned_rounds) {
    qnd_test::PeerHost renderer_host(0), server_host(1);
    qnd_test::GmediarenderPeer::Options renderer_options;
    renderer_options.host = &renderer_host;
    renderer_options.disable_ipv6 = true;
    qnd_test::GmediarenderPeer renderer(renderer_options);
    qnd_test::MinidlnaPeer::Options server_options;
    server_options.host = &server_host;
    server_options.disable_ipv6 = true;
    server_options.media_files = {"song-one.mp3", "song-two.mp3"};
    qnd_test::MinidlnaPeer server(server_options);
    if (!renderer_host.Ok() || !server_host.Ok() || !renderer.Start() || !server.Start()) {
        std::fprintf(stderr, "peers did not start: %s %s\n", renderer.Error().c_str(),
                     server.Error().c_str());
        return 1;
    }
    // libupnp's client in a process of its own, on the near end of the renderer's link
    // (where its event server listens); the server is reached through the other link.
    // IPv4 only, as the peers run: the library would bind the link's IPv6 address too,
    // which is not usable while it is still tentative.
    std::FILE* ipv6 = std::fopen(
        ("/proc/sys/net/ipv6/conf/" + renderer_host.NearName() + "/disable_ipv6").c_str(), "w");
    if (ipv6 != nullptr) {
        std::fputs("1", ipv6);
        std::fclose(ipv6);
    }
    qnd_bench::LibupnpClient sdk(renderer_host.NearName());
    if (!sdk.Ready()) {
        std::fprintf(stderr, "the libupnp client did not start\n");
        return 1;
    }
    qnd_test::PeerService avt = renderer.Service("AVTransport");
    qnd_test::PeerService cds = server.Service("ContentDirectory");
    std::vector<Pair> pairs = {
        MakePair("GetTransportInfo/renderer", renderer, avt, "GetTransportInfo",
                 {{"InstanceID", "0"}}),
        MakePair("Browse/minidlna", server, cds, "Browse",
                 {{"ObjectID", "0"},
                  {"BrowseFlag", "BrowseDirectChildren"},
                  {"Filter", "*"},
                  {"StartingIndex", "0"},
                  {"RequestedCount", "10"},
                  {"SortCriteria", ""}}),
    };
    // 3,000 samples per side and round: the p99 of a round is then its 30th largest.
    int per_round = std::max(1, count);
    std::printf(
        "soap benchmark: %d rounds of %d actions per side and action, sides taking turns "
        "(order rotating)\n",
        rounds, per_round);
    Waiter waiter;
    std::vector<MeasureRatios> ratios;
    for (Pair const& pair : pairs) {
        std::string request = RawRequest(pair.ours);
        RoundFigures ours, sdk_figures, python;
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 3; ++turn) {
                switch ((turn + round) % 3) {
                    case 0:
                        AddRound(ours, RunOurs(pair.ours, waiter, per_round));
                        break;
                    case 1:
                        AddRound(sdk_figures, sdk.Actions(pair.theirs, per_round));
                        break;
                    default:
                        AddRound(python, RunPython(kPythonSoap,
                                                   {pair.ours.ip, std::to_string(pair.ours.port),
                                                    std::to_string(per_round)},
                                                   request));
                }
            }
        }
        ratios.push_back(Report(pair.ours.name.c_str(), ours, sdk_figures, python));
    }

    // Event latency: SetVolume to the NOTIFY that carries the new volume, the three sides
    // subscribed all along and taking turns. Each side has volumes of its own, and each
    // volume differs from the one before (a repeated one is not evented).
    qnd_test::PeerService rcs = renderer.Service("RenderingControl");
    qnd_bench::SoapTarget set_volume{
        "SetVolume", renderer.Url(rcs.control_path), rcs.type, "SetVolume", {}};
    std::string base;
    qnd_upnp::network_layer::NotifyNICAdded(renderer_host.NearName(), renderer_host.NearIp(),
                                            renderer_host.Netmask());
    qnd_upnp::network_layer::ConfigureTCPServer(8187, true);
    std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > ports;
    qnd_upnp::network_layer::GetConfiguredTcpPorts(ports);
    for (auto const& p : ports)
        if (p->ip_address == renderer_host.NearIp())
            base = "http://" + p->ip_address + ":" + std::to_string(p->port);
    int handle = 0;
    Subscribe(renderer.Udn(), renderer.HostLine(), "", base, renderer.Url(rcs.event_path), &waiter,
              handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int events = std::max(20, per_round / 10);
    RoundFigures ours_event, sdk_event, python_event;
    int ours_done = 0, sdk_done = 0, python_done = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            int which = (turn + round) % 3;
            if (which == 0) {
                std::vector<double> values;
                for (int i = 0; i < events; ++i, ++ours_done) {
                    int volume = 20 + ours_done % 25;
                    std::string body = Body("SetVolume", rcs.type,
                                            {{"InstanceID", "0"},
                                             {"Channel", "Master"},
                                             {"DesiredVolume", std::to_string(volume)}});
                    long seen = waiter.Events();
                    auto start = Clock::now();
                    int id = 0;
                    SendAction(renderer.Udn(), renderer.HostLine(),
                               "SOAPACTION: \"" + rcs.type + "#SetVolume\"",
                               renderer.Url(rcs.control_path), body, "", &waiter, nullptr, id);
                    if (!waiter.WaitEventWith(seen,
                                              "Volume val=\"" + std::to_string(volume) + "\""))
                        break;
                    values.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                AddRound(ours_event, values);
            } else if (which == 1) {
                AddRound(sdk_event, sdk.Events(set_volume, renderer.Url(rcs.event_path), events,
                                               45 + sdk_done % 25));
                sdk_done += events;
            } else {
                AddRound(python_event, RunPython(kPythonEvent,
                                                 {renderer.Ip(), std::to_string(renderer.Port()),
                                                  renderer_host.NearIp(), std::to_string(events),
                                                  rcs.control_path, rcs.event_path,
                                                  std::to_string(70 + python_done % 25)},
                                                 ""));
                python_done += events;
            }
        }
    }
    Unsubscribe(handle, renderer.HostLine());
    MeasureRatios event = Report("SetVolume->NOTIFY/renderer", ours_event, sdk_event, python_event);

    // Throughput against the canned peer, 16 actions in flight, in rounds.
    CannedPeer canned;
    Target local{"canned",
                 "127.0.0.1",
                 "HOST:127.0.0.1:" + std::to_string(canned.Port()),
                 "http://127.0.0.1:" + std::to_string(canned.Port()) + "/ctl",
                 "SOAPACTION: \"urn:x:1#Ping\"",
                 Body("Ping", "urn:x:1", {}),
                 canned.Port()};
    long total = 20000;
    std::vector<double> rates;
    bool finished = true;
    // What the rate is bound by: the CPU time of this process (the framework and the
    // canned peer's two threads) per action, and how often its threads were made to wait
    // for a core (involuntary switches) against how often they waited for work.
    auto usage = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u;
    };
    for (int round = 0; round < canned_rounds; ++round) {
        Pump pump(local, total);
        rusage before = usage();
        auto start = Clock::now();
        pump.Start(16);
        bool done = pump.Wait();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rusage after = usage();
        double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec -
                      before.ru_stime.tv_sec) +
                     (after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec -
                      before.ru_stime.tv_usec) /
                         1e6;
        std::printf(
            "canned peer round %d: CPU %.1f us/action, %.2f cores busy, switches per "
            "action: %.2f waiting for a core, %.2f waiting for work\n",
            round + 1, cpu * 1e6 / total, cpu / seconds,
            static_cast<double>(after.ru_nivcsw - before.ru_nivcsw) / total,
            static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / total);
        rates.push_back(done ? total / seconds : 0);
        finished = finished && done && pump.Failed() == 0;
        std::printf("canned peer round %d: %ld actions in %.2f s = %.0f actions/s (failed %ld%s)\n",
                    round + 1, total, seconds, total / seconds, pump.Failed(),
                    done ? "" : ", did not finish");
    }
    qnd_bench::Spread rate = qnd_bench::SpreadOf(rates);
    std::printf("canned peer: %.0f actions/s (min %.0f, max %.0f)\n", rate.median, rate.min,
                rate.max);
    std::printf(
        "ratios ours/libupnp (medians of per-round ratios): GetTransportInfo p50 %.2f p99 "
        "%.2f | Browse p50 %.2f p99 %.2f | event p50 %.2f p99 %.2f (goal <= 1) ; canned "
        "%.0f actions/s (goal >= 5000)\n",
        ratios[0].p50.median, ratios[0].p99.median, ratios[1].p50.median, ratios[1].p99.median,
        event.p50.median, event.p99.median, rate.median);
    return finished ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--libupnp") {
        return qnd_bench::RunLibupnpClient(argv[2]);
    }
    int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    int canned_rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    std::string why;
    if (!qnd_test::EnterPrivateNetwork(&why)) {
        std::fprintf(stderr, "no private network namespace: %s\n", why.c_str());
        return 1;
    }
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    Initialize();
    // The peers and the clients end inside Measure, before the framework stops.
    int result = Measure(count, rounds, canned_rounds);
    Terminate();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
    return result;
}
