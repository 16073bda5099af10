#include "utils/Timer.h"

#include "platform/LogCapture.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qnd_upnp::utils::Timer;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kWait(10);

// A one-shot signal that a test can wait for with a bound.
class Latch {
public:
    void Set() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        cv_.notify_all();
    }
    bool Wait(std::chrono::milliseconds bound = kWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, bound, [this] { return set_; });
    }
    bool IsSet() {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// A call that must return within the bound; a deadlock ends the process with a message instead
// of hanging the suite.
template <typename F>
void MustReturn(const char* what, F&& f, std::chrono::milliseconds bound = kWait) {
    std::packaged_task<void()> task(std::forward<F>(f));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s did not return\n", what);
        std::abort();
    }
    runner.join();
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { Timer::InitializeManager(); }
    void TearDown() override { Timer::TerminateManager(); }
};

struct Firing {
    Latch fired;
    std::atomic<int> calls{0};
    std::atomic<int> id{0};
    pthread_t thread{};
    char thread_name[16] = {};
};

void RecordFiring(int id, void* argument) {
    Firing* f = static_cast<Firing*>(argument);
    f->id = id;
    f->thread = pthread_self();
    pthread_getname_np(pthread_self(), f->thread_name, sizeof f->thread_name);
    f->calls++;
    f->fired.Set();
}

void NeverCalled(int, void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); }

TEST_F(TimerTest, IdsCountFromOneAndRestartAfterTermination) {
    std::atomic<int> calls{0};
    EXPECT_EQ(1, Timer::Start(60000, NeverCalled, &calls));
    EXPECT_EQ(2, Timer::Start(60000, NeverCalled, &calls));
    Timer::Cancel(2, nullptr);
    EXPECT_EQ(3, Timer::Start(60000, NeverCalled, &calls));  // a cancelled id is not reused
    Timer::TerminateManager();
    Timer::InitializeManager();
    EXPECT_EQ(1, Timer::Start(60000, NeverCalled, &calls));
    EXPECT_EQ(2, Timer::Start(60000, NeverCalled, &calls));
    Timer::TerminateManager();
    EXPECT_EQ(0, calls.load());
}

TEST_F(TimerTest, ZeroDelayFiresOnTheNamedTimerThread) {
    Firing f;
    int id = Timer::Start(0, RecordFiring, &f);
    ASSERT_TRUE(f.fired.Wait());
    EXPECT_EQ(id, f.id.load());
    EXPECT_FALSE(pthread_equal(f.thread, pthread_self()));
    EXPECT_STREQ("qnd-timer", f.thread_name);
}

TEST_F(TimerTest, CancelHandsBackTheArgumentOnce) {
    int payload = 7;
    void* out = nullptr;
    std::atomic<int> calls{0};
    int id = Timer::Start(60000, NeverCalled, &payload);
    Timer::Cancel(id, &out);
    EXPECT_EQ(&payload, out);

    // Cancelled, fired and unknown ids leave the out argument alone.
    void* untouched = &calls;
    Timer::Cancel(id, &untouched);
    EXPECT_EQ(&calls, untouched);
    Firing f;
    int fired = Timer::Start(0, RecordFiring, &f);
    ASSERT_TRUE(f.fired.Wait());
    Timer::Cancel(fired, &untouched);
    Timer::Cancel(12345, &untouched);
    Timer::Cancel(0, &untouched);
    Timer::Cancel(-1, &untouched);
    EXPECT_EQ(&calls, untouched);

    // A null out pointer still disarms.
    int quiet = Timer::Start(1, NeverCalled, &calls);
    Timer::Cancel(quiet, nullptr);
    Timer::TerminateManager();  // joins the thread: nothing can fire later
    EXPECT_EQ(0, calls.load());
    EXPECT_EQ(1, f.calls.load());
}

TEST_F(TimerTest, FiresInDeadlineOrderNotStartOrder) {
    struct Order {
        std::mutex mutex;
        std::vector<int> ids;
        Latch done;
    } order;
    auto record = [](int id, void* argument) {
        Order* o = static_cast<Order*>(argument);
        std::lock_guard<std::mutex> lock(o->mutex);
        o->ids.push_back(id);
        if (o->ids.size() == 3) o->done.Set();
    };
    int late = Timer::Start(100, record, &order);
    int early = Timer::Start(0, record, &order);
    int middle = Timer::Start(50, record, &order);
    ASSERT_TRUE(order.done.Wait());
    std::lock_guard<std::mutex> lock(order.mutex);
    EXPECT_EQ((std::vector<int>{early, middle, late}), order.ids);
}

TEST_F(TimerTest, NullCallbackIsLoggedAndNothingRuns) {
    qnd_platform::LogCaptureScope capture;
    qnd_platform::ClearCapturedLog();
    int id = Timer::Start(0, nullptr, nullptr);
    EXPECT_GT(id, 0);
    Firing f;
    Timer::Start(5, RecordFiring, &f);  // fires after the null one
    ASSERT_TRUE(f.fired.Wait());
    EXPECT_TRUE(qnd_platform::CapturedLogContains("timer_callback is NULL..!!"));
}

// Callbacks re-enter the service: they arm new timers and cancel armed ones, including their
// own id, without waiting on themselves.
struct Reentry {
    int victim = 0;
    void* victim_argument = nullptr;
    int started = 0;
    std::atomic<int> victim_calls{0};
    Firing follow_up;
    Latch done;
};

void ReenteringCallback(int id, void* argument) {
    Reentry* r = static_cast<Reentry*>(argument);
    Timer::Cancel(id, nullptr);  // its own id: returns at once
    Timer::Cancel(r->victim, &r->victim_argument);
    r->started = Timer::Start(0, RecordFiring, &r->follow_up);
    r->done.Set();
}

TEST_F(TimerTest, CallbackStartsAndCancelsTimers) {
    Reentry r;
    r.victim = Timer::Start(200, NeverCalled, &r.victim_calls);
    int first = Timer::Start(0, ReenteringCallback, &r);
    ASSERT_TRUE(r.done.Wait());
    EXPECT_EQ(&r.victim_calls, r.victim_argument);
    EXPECT_GT(r.started, first);
    ASSERT_TRUE(r.follow_up.fired.Wait());
    EXPECT_EQ(r.started, r.follow_up.id.load());
    Timer::TerminateManager();
    EXPECT_EQ(0, r.victim_calls.load());
}

// The layers above call Start and Cancel while holding their own locks, and their callbacks
// take those locks. A callback blocked on such a lock must not block Start or Cancel.
struct LockOrder {
    std::mutex upper_lock;
    Latch callback_entered;
    Latch callback_done;
};

void TakesUpperLock(int, void* argument) {
    LockOrder* l = static_cast<LockOrder*>(argument);
    l->callback_entered.Set();
    std::lock_guard<std::mutex> lock(l->upper_lock);
    l->callback_done.Set();
}

TEST_F(TimerTest, StartAndCancelDoNotWaitForACallbackBlockedOnTheCallersLock) {
    LockOrder l;
    std::atomic<int> calls{0};
    int other = Timer::Start(60000, NeverCalled, &calls);
    // One thread holds the upper lock across the whole exchange, as the layers above do.
    MustReturn("Start and Cancel under the caller's lock", [&] {
        std::lock_guard<std::mutex> hold(l.upper_lock);
        Timer::Start(0, TakesUpperLock, &l);
        ASSERT_TRUE(l.callback_entered.Wait());
        int id = Timer::Start(60000, NeverCalled, &calls);
        EXPECT_GT(id, 0);
        Timer::Cancel(id, nullptr);
        void* out = nullptr;
        Timer::Cancel(other, &out);
        EXPECT_EQ(&calls, out);
        EXPECT_FALSE(l.callback_done.IsSet());
    });
    EXPECT_TRUE(l.callback_done.Wait());
    EXPECT_EQ(0, calls.load());
}

struct Blocking {
    Latch entered;
    Latch release;
    std::atomic<bool> finished{false};
};

void BlocksUntilReleased(int, void* argument) {
    Blocking* b = static_cast<Blocking*>(argument);
    b->entered.Set();
    b->release.Wait();
    b->finished = true;
}

// Cancels timer `id`, whose callback is blocked in `b`, on another thread, then releases the
// callback: the Cancel must return only after the callback has finished.
void ExpectCancelWaitsForTheCallback(Blocking& b, int id) {
    std::atomic<bool> returned{false};
    std::atomic<bool> finished_at_return{false};
    std::thread canceller([&] {
        Timer::Cancel(id, nullptr);
        finished_at_return = b.finished.load();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    b.release.Set();
    canceller.join();
    EXPECT_TRUE(finished_at_return.load());
}

TEST_F(TimerTest, CancelOfARunningCallbackWaitsForIt) {
    Blocking b;
    int id = Timer::Start(0, BlocksUntilReleased, &b);
    ASSERT_TRUE(b.entered.Wait());
    ExpectCancelWaitsForTheCallback(b, id);
}

// The same guarantee while another thread terminates the service: the termination waits for
// the running callback, and so must a Cancel of that callback's timer made meanwhile.
TEST_F(TimerTest, CancelDuringTerminationStillWaitsForTheRunningCallback) {
    Blocking b;
    int id = Timer::Start(0, BlocksUntilReleased, &b);
    ASSERT_TRUE(b.entered.Wait());
    std::thread terminator([] { Timer::TerminateManager(); });
    Clock::time_point bound = Clock::now() + kWait;
    while (Timer::GetInstance() && Clock::now() < bound) std::this_thread::yield();
    EXPECT_FALSE(Timer::GetInstance());
    ExpectCancelWaitsForTheCallback(b, id);
    terminator.join();
}

// Cancel racing the deadline from another thread: once Cancel has returned, the callback is
// neither running nor started later, so its state never changes after that point.
struct RaceRound {
    std::atomic<int> state{0};  // 0 not started, 1 running, 2 finished
    int state_at_cancel = -1;
};

void RaceCallback(int, void* argument) {
    RaceRound* r = static_cast<RaceRound*>(argument);
    r->state = 1;
    Clock::time_point until = Clock::now() + std::chrono::microseconds(100);
    while (Clock::now() < until) {
    }
    r->state = 2;
}

TEST_F(TimerTest, CancelRacingTheDeadlineNeverSeesTheCallbackAfterReturning) {
    constexpr int kRounds = 600;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(8);
    std::vector<RaceRound> rounds(kRounds);
    int done = 0;
    for (int i = 0; i < kRounds && Clock::now() < deadline; ++i, ++done) {
        RaceRound& r = rounds[i];
        int id = Timer::Start(i % 2, RaceCallback, &r);
        ASSERT_GT(id, 0);
        // Spread the cancels over the window in which the wait completes and the callback runs.
        Clock::time_point until = Clock::now() + std::chrono::microseconds((i * 37) % 1300);
        while (Clock::now() < until) {
        }
        Timer::Cancel(id, nullptr);
        r.state_at_cancel = r.state.load();
    }
    Timer::TerminateManager();  // joins the timer thread
    int ran = 0;
    for (int i = 0; i < done; ++i) {
        EXPECT_NE(1, rounds[i].state_at_cancel) << "round " << i << ": Cancel returned mid-callback";
        EXPECT_EQ(rounds[i].state_at_cancel, rounds[i].state.load())
            << "round " << i << ": callback ran after Cancel returned";
        if (rounds[i].state_at_cancel == 2) ++ran;
    }
    RecordProperty("rounds", done);
    RecordProperty("callback_ran_before_cancel", ran);
}

TEST_F(TimerTest, TerminateWithArmedTimersCallsNoneOfThem) {
    std::atomic<int> calls{0};
    // Deadlines far enough out that none can pass while the timers are being armed, even on
    // a loaded machine under a sanitizer: every one of them is still armed at the termination.
    for (int i = 0; i < 200; ++i) ASSERT_GT(Timer::Start(5000 + i % 50, NeverCalled, &calls), 0);
    MustReturn("TerminateManager", [] { Timer::TerminateManager(); }, std::chrono::seconds(5));
    EXPECT_EQ(0, calls.load());
    EXPECT_FALSE(Timer::GetInstance());
}

TEST_F(TimerTest, StartAfterTerminationFailsUntilInitialisedAgain) {
    qnd_platform::LogCaptureScope capture;
    std::atomic<int> calls{0};
    ASSERT_EQ(1, Timer::Start(60000, NeverCalled, &calls));
    Timer::TerminateManager();
    qnd_platform::ClearCapturedLog();
    EXPECT_EQ(0, Timer::Start(0, NeverCalled, &calls));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Timer service is not running, timer not started"));
    EXPECT_FALSE(Timer::GetInstance());  // no second service, no second thread
    void* out = &calls;
    Timer::Cancel(1, &out);
    EXPECT_EQ(&calls, out);
    Timer::TerminateManager();  // twice is harmless

    Timer::InitializeManager();
    Firing f;
    EXPECT_EQ(1, Timer::Start(0, RecordFiring, &f));
    EXPECT_TRUE(f.fired.Wait());
    EXPECT_EQ(0, calls.load());
}

// Runs in a fresh process of its own, where the service was never initialised nor terminated.
TEST(TimerLifecycle, StartBeforeInitializeCreatesTheService) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            Firing f;
            int id = Timer::Start(0, RecordFiring, &f);
            bool fired = f.fired.Wait();
            Timer::TerminateManager();
            std::exit(id == 1 && fired ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

struct SelfTermination {
    std::atomic<int> later_calls{0};
    int restart_result = -1;
    Latch done;
};

void TerminatesFromItsCallback(int, void* argument) {
    SelfTermination* s = static_cast<SelfTermination*>(argument);
    Timer::Start(0, NeverCalled, &s->later_calls);
    Timer::TerminateManager();  // must not join its own thread
    s->restart_result = Timer::Start(0, NeverCalled, &s->later_calls);
    s->done.Set();
}

TEST_F(TimerTest, TerminateFromATimerCallbackDoesNotJoinItsOwnThread) {
    SelfTermination s;
    boost::weak_ptr<Timer> service = Timer::GetInstance();
    Timer::Start(0, TerminatesFromItsCallback, &s);
    ASSERT_TRUE(s.done.Wait());
    EXPECT_EQ(0, s.restart_result);
    EXPECT_FALSE(Timer::GetInstance());
    // The service is released by its own thread once the callback has returned.
    const Clock::time_point bound = Clock::now() + kWait;
    while (!service.expired() && Clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(service.expired());
    EXPECT_EQ(0, s.later_calls.load());
}

void Ignore(int, void*) {}

// Start, Cancel and GetInstance from several threads while the service is terminated and
// recreated: under the sanitizers this shows any use of a freed service.
TEST_F(TimerTest, StartAndCancelRacingTerminationTouchNoFreedService) {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 20000 && !stop; ++i) {
                int id = Timer::Start((i + t) % 3, Ignore, nullptr);
                if (id > 0) started++;
                if (i % 2) Timer::Cancel(id, nullptr);
                boost::shared_ptr<Timer> service = Timer::GetInstance();
            }
        });
    }
    // The callers are under way before the first termination, however loaded the machine.
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return started.load() > 0; }, 5000));
    for (int cycle = 0; cycle < 50; ++cycle) {
        Timer::TerminateManager();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        Timer::InitializeManager();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop = true;
    for (std::thread& c : callers) c.join();
    EXPECT_GT(started.load(), 0);
}

}  // namespace
