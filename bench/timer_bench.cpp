// Timer service against its peer, a bare asio steady_timer per timer on one event-loop thread
// (what the service adds: ids, the handler map, the lock and the cancel guarantee).
//   1. arm 100,000 timers (60 s) and cancel them all: nanoseconds per Start and per Cancel;
//   2. fire 10,000 timers spread evenly over one second: lateness of each callback against its
//      deadline (median, p99, max).
// The last line prints the ratios service / peer.
#include "utils/Timer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using qnd_upnp::utils::Timer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kArmed = 100000;
constexpr int kFired = 10000;
constexpr int kSpreadMs = 1000;
constexpr int kRounds = 5;

double NsPer(Clock::duration d, int n) {
    return std::chrono::duration<double, std::nano>(d).count() / n;
}

struct ArmCancel {
    double start_ns;
    double cancel_ns;
};

struct Lateness {
    double median_ms;
    double p99_ms;
    double max_ms;
};

Lateness Summarise(std::vector<double> late_ms) {
    std::sort(late_ms.begin(), late_ms.end());
    return {late_ms[late_ms.size() / 2], late_ms[late_ms.size() * 99 / 100], late_ms.back()};
}

// Collects one lateness sample per firing and wakes the caller after the last one.
struct FireLog {
    std::vector<Clock::time_point> deadline;
    std::vector<double> late_ms;
    std::atomic<int> remaining{kFired};
    std::mutex mutex;
    std::condition_variable cv;

    FireLog() : deadline(kFired), late_ms(kFired) {}
    void Fired(int index) {
        late_ms[index] =
            std::chrono::duration<double, std::milli>(Clock::now() - deadline[index]).count();
        if (--remaining == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            cv.notify_all();
        }
    }
    bool WaitAll() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [this] { return remaining == 0; });
    }
};

// ---- the service

ArmCancel ServiceArmCancel() {
    std::vector<int> ids(kArmed);
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kArmed; ++i)
        ids[i] = Timer::Start(
            60000, [](int, void*) {}, nullptr);
    Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kArmed; ++i) Timer::Cancel(ids[i], nullptr);
    Clock::time_point t2 = Clock::now();
    return {NsPer(t1 - t0, kArmed), NsPer(t2 - t1, kArmed)};
}

FireLog* g_service_log = nullptr;
int g_first_id = 0;

void ServiceFired(int id, void*) {
    g_service_log->Fired(id - g_first_id);
}

Lateness ServiceFire() {
    FireLog log;
    g_service_log = &log;
    for (int i = 0; i < kFired; ++i) {
        int ms = i * kSpreadMs / kFired;
        // Taken before the call, so the cost of Start counts as lateness, never the reverse.
        log.deadline[i] = Clock::now() + std::chrono::milliseconds(ms);
        int id = Timer::Start(ms, ServiceFired, nullptr);
        if (i == 0) g_first_id = id;
    }
    if (!log.WaitAll()) {
        std::fprintf(stderr, "service: not every timer fired\n");
        std::exit(1);
    }
    return Summarise(log.late_ms);
}

// ---- the peer: one asio steady_timer per timer, one loop thread

struct Peer {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{
        boost::asio::make_work_guard(io)};
    std::thread thread{[this] { io.run(); }};
    ~Peer() {
        work.reset();
        io.stop();
        thread.join();
    }
};

ArmCancel PeerArmCancel(Peer& peer) {
    std::vector<boost::shared_ptr<boost::asio::steady_timer> > timers(kArmed);
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kArmed; ++i) {
        timers[i] = boost::make_shared<boost::asio::steady_timer>(peer.io);
        timers[i]->expires_after(std::chrono::milliseconds(60000));
        boost::shared_ptr<boost::asio::steady_timer> keep = timers[i];
        timers[i]->async_wait([keep](const boost::system::error_code&) {});
    }
    Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kArmed; ++i) {
        timers[i]->cancel();
        timers[i].reset();
    }
    Clock::time_point t2 = Clock::now();
    return {NsPer(t1 - t0, kArmed), NsPer(t2 - t1, kArmed)};
}

Lateness PeerFire(Peer& peer) {
    FireLog log;
    std::vector<boost::shared_ptr<boost::asio::steady_timer> > timers(kFired);
    for (int i = 0; i < kFired; ++i) {
        int ms = i * kSpreadMs / kFired;
        timers[i] = boost::make_shared<boost::asio::steady_timer>(peer.io);
        log.deadline[i] = Clock::now() + std::chrono::milliseconds(ms);
        timers[i]->expires_after(std::chrono::milliseconds(ms));
        boost::shared_ptr<boost::asio::steady_timer> keep = timers[i];
        timers[i]->async_wait([keep, &log, i](const boost::system::error_code& e) {
            if (!e) log.Fired(i);
        });
    }
    if (!log.WaitAll()) {
        std::fprintf(stderr, "peer: not every timer fired\n");
        std::exit(1);
    }
    return Summarise(log.late_ms);
}

ArmCancel Median(std::vector<ArmCancel> runs) {
    std::vector<double> s, c;
    for (const ArmCancel& r : runs) {
        s.push_back(r.start_ns);
        c.push_back(r.cancel_ns);
    }
    std::sort(s.begin(), s.end());
    std::sort(c.begin(), c.end());
    return {s[s.size() / 2], c[c.size() / 2]};
}

}  // namespace

int main() {
    Timer::InitializeManager();
    std::vector<ArmCancel> service_runs, peer_runs;
    Lateness service_late{}, peer_late{};
    {
        Peer peer;
        for (int round = 0; round < kRounds; ++round) {
            service_runs.push_back(ServiceArmCancel());
            peer_runs.push_back(PeerArmCancel(peer));
        }
        service_late = ServiceFire();
        peer_late = PeerFire(peer);
    }
    Timer::TerminateManager();

    ArmCancel s = Median(service_runs);
    ArmCancel p = Median(peer_runs);
    std::printf("arm+cancel %d timers, median of %d rounds (ns per operation)\n", kArmed, kRounds);
    std::printf("  %-8s Start %8.1f  Cancel %8.1f\n", "service", s.start_ns, s.cancel_ns);
    std::printf("  %-8s Start %8.1f  Cancel %8.1f\n", "peer", p.start_ns, p.cancel_ns);
    std::printf("fire %d timers over %d ms (lateness, ms)\n", kFired, kSpreadMs);
    std::printf("  %-8s median %6.3f  p99 %6.3f  max %6.3f\n", "service", service_late.median_ms,
                service_late.p99_ms, service_late.max_ms);
    std::printf("  %-8s median %6.3f  p99 %6.3f  max %6.3f\n", "peer", peer_late.median_ms,
                peer_late.p99_ms, peer_late.max_ms);
    std::printf("ratio service/peer: Start %.2f  Cancel %.2f  lateness p50 %.2f  p99 %.2f\n",
                s.start_ns / p.start_ns, s.cancel_ns / p.cancel_ns,
                service_late.median_ms / peer_late.median_ms,
                service_late.p99_ms / peer_late.p99_ms);
    return 0;
}
