// Timer service against its peer, a bare asio steady_timer per timer on one event-loop thread
// (what the service adds: ids, the handler map, the lock and the cancel guarantee).
//   1. arm 100,000 timers (60 s) and cancel them all: nanoseconds per Start and per Cancel;
//   2. fire 10,000 timers spread evenly over one second: lateness of each callback against its
//      deadline (median, p99, max).
// Both parts run in rounds in which the two sides take turns (the order alternating), so that a
// busy moment of the machine falls on both; the ratios are taken per round and given as
// min / median / max. The last line prints the median ratios service / peer.
#include "utils/Timer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// The timer's index comes as its user data: its id is known only once Start has returned, and a
// 0 ms timer can fire before that.
void ServiceFired(int, void* data) {
    g_service_log->Fired(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
}

Lateness ServiceFire() {
    FireLog log;
    g_service_log = &log;
    for (int i = 0; i < kFired; ++i) {
        int ms = i * kSpreadMs / kFired;
        // Taken before the call, so the cost of Start counts as lateness, never the reverse.
        log.deadline[i] = Clock::now() + std::chrono::milliseconds(ms);
        Timer::Start(ms, ServiceFired, reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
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

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    s.median = values[values.size() / 2];
    return s;
}

void PrintSpread(const char* name, const Spread& s) {
    std::printf("  %-22s median %6.2f (min %.2f, max %.2f)\n", name, s.median, s.min, s.max);
}

}  // namespace

int main() {
    Timer::InitializeManager();
    std::vector<double> start_ratio, cancel_ratio, p50_ratio, p99_ratio;
    std::vector<double> s_start, s_cancel, p_start, p_cancel, s_p50, s_p99, s_max, p_p50, p_p99,
        p_max;
    {
        Peer peer;
        for (int round = 0; round < kRounds; ++round) {
            ArmCancel s{}, p{};
            Lateness sl{}, pl{};
            if (round % 2 == 0) {
                s = ServiceArmCancel();
                p = PeerArmCancel(peer);
                sl = ServiceFire();
                pl = PeerFire(peer);
            } else {
                p = PeerArmCancel(peer);
                s = ServiceArmCancel();
                pl = PeerFire(peer);
                sl = ServiceFire();
            }
            s_start.push_back(s.start_ns);
            s_cancel.push_back(s.cancel_ns);
            p_start.push_back(p.start_ns);
            p_cancel.push_back(p.cancel_ns);
            s_p50.push_back(sl.median_ms);
            s_p99.push_back(sl.p99_ms);
            s_max.push_back(sl.max_ms);
            p_p50.push_back(pl.median_ms);
            p_p99.push_back(pl.p99_ms);
            p_max.push_back(pl.max_ms);
            start_ratio.push_back(s.start_ns / p.start_ns);
            cancel_ratio.push_back(s.cancel_ns / p.cancel_ns);
            p50_ratio.push_back(sl.median_ms / pl.median_ms);
            p99_ratio.push_back(sl.p99_ms / pl.p99_ms);
        }
    }
    Timer::TerminateManager();

    std::printf("%d rounds, the sides taking turns; medians of the rounds\n", kRounds);
    std::printf("arm+cancel %d timers (ns per operation)\n", kArmed);
    std::printf("  %-8s Start %8.1f  Cancel %8.1f\n", "service", SpreadOf(s_start).median,
                SpreadOf(s_cancel).median);
    std::printf("  %-8s Start %8.1f  Cancel %8.1f\n", "peer", SpreadOf(p_start).median,
                SpreadOf(p_cancel).median);
    std::printf("fire %d timers over %d ms (lateness, ms)\n", kFired, kSpreadMs);
    std::printf("  %-8s median %6.3f  p99 %6.3f  max %6.3f (worst round)\n", "service",
                SpreadOf(s_p50).median, SpreadOf(s_p99).median, SpreadOf(s_max).max);
    std::printf("  %-8s median %6.3f  p99 %6.3f  max %6.3f (worst round)\n", "peer",
                SpreadOf(p_p50).median, SpreadOf(p_p99).median, SpreadOf(p_max).max);
    std::printf("per-round ratios service / peer:\n");
    Spread start = SpreadOf(start_ratio), cancel = SpreadOf(cancel_ratio),
           p50 = SpreadOf(p50_ratio), p99 = SpreadOf(p99_ratio);
    PrintSpread("Start", start);
    PrintSpread("Cancel", cancel);
    PrintSpread("lateness p50", p50);
    PrintSpread("lateness p99", p99);
    std::printf(
        "ratio service/peer (medians of rounds): Start %.2f  Cancel %.2f  lateness p50 "
        "%.2f  p99 %.2f | service p99 %.3f ms (goal < 2)\n",
        start.median, cancel.median, p50.median, p99.median, SpreadOf(s_p99).median);
    return 0;
}
