// The callback-singleton pattern: a termination waits for the callbacks in progress (in steps,
// each logged), refuses every later callback on the old object, and a later getter makes a
// new one; a count that outlives its owner's instances (a static one) is reset for the next.
#include "utils/CallbackSingleton.h"

#include "platform/LogCapture.h"
#include "utils/QNDLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using qnd_upnp::utils::CallbackUseCount;

// The instance and its mutex are static, so the tests in this program that use Listener share
// them. Each test has to end with no instance left, or the next one would start with an old
// object.
class Listener : public CallbackUseCount {
  public:
    static boost::shared_ptr<Listener> GetInstance() {
        return qnd_upnp::utils::GetOrCreateInstance(instance_, singleton_mutex_,
                                                    [] { return new Listener(); });
    }
    static void Terminate() {
        qnd_upnp::utils::TerminateSharedInstance(instance_, singleton_mutex_, "Terminate",
                                                 qnd_utils::log::QND_MOD_UTILS, 5);
    }
    static bool HasInstance() {
        return static_cast<bool>(qnd_upnp::utils::PeekInstance(instance_));
    }

    // A callback: runs `body` inside a use; false when refused.
    template <class Body>
    bool Callback(Body body) {
        // The use has to live until body has returned, since it is what a termination waits for.
        // Whether it was refused is asked before body runs, so a refused callback does no work.
        Use use(*this);
        if (use.Refused()) return false;
        body();
        return true;
    }

  private:
    static boost::shared_ptr<Listener> instance_;
    static boost::mutex singleton_mutex_;
};

boost::shared_ptr<Listener> Listener::instance_;
boost::mutex Listener::singleton_mutex_;

TEST(CallbackSingletonTest, TerminationWaitsForTheCallbackInProgressThenRefusesLaterOnes) {
    qnd_platform::LogCaptureScope capture;
    boost::shared_ptr<Listener> first = Listener::GetInstance();
    EXPECT_EQ(first, Listener::GetInstance());

    std::atomic<bool> inside{false}, release{false}, left{false};
    std::thread callback([&] {
        first->Callback([&] {
            inside = true;
            // The limit of 2000 rounds of 1 ms lets the thread end by itself if release is never
            // set.
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            left = true;
        });
    });
    // Without this wait the termination could come first, and the callback would be refused
    // instead of being waited for.
    for (int i = 0; i < 2000 && !inside; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inside);

    std::atomic<bool> terminated{false};
    std::thread terminator([&] {
        Listener::Terminate();
        terminated = true;
    });
    // This gives the terminator time to find the callback in progress. The count of logged waits
    // at the end depends on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_FALSE(terminated) << "returned while a callback was in progress";
    EXPECT_TRUE(Listener::HasInstance());
    release = true;
    terminator.join();
    callback.join();
    EXPECT_TRUE(left);
    EXPECT_FALSE(Listener::HasInstance());

    // The old object (a lower layer may still hold it) refuses; a getter makes a new one.
    EXPECT_FALSE(first->Callback([] {}));
    // The variable first still holds the old object, so the new one cannot reuse its address and
    // the comparison of pointers means something.
    boost::shared_ptr<Listener> second = Listener::GetInstance();
    EXPECT_NE(first, second);
    EXPECT_TRUE(second->Callback([] {}));
    Listener::Terminate();
    Listener::Terminate();  // nothing left: returns at once

    // The later terminations find no callback in progress, so the lines counted here come from the
    // first one.
    int waits = 0;
    for (qnd_platform::LogRecord const& line : qnd_platform::CapturedLogLines())
        if (line.text.find("Terminate: ") != std::string::npos &&
            line.text.find("use_count_ not zero, continue") != std::string::npos)
            ++waits;
    EXPECT_GE(waits, 1);
}

TEST(CallbackSingletonTest, NoCallbackRunsOnceTerminationHasReturned) {
    for (int round = 0; round < 20; ++round) {
        // The local pointer keeps the object alive for the callers after the termination has
        // dropped the shared one. The previous round left no instance, so this is a new object.
        boost::shared_ptr<Listener> listener = Listener::GetInstance();
        std::atomic<bool> ended{false};
        std::atomic<int> late{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&] {
                for (int i = 0; i < 200; ++i)
                    listener->Callback([&] {
                        if (ended) ++late;
                    });
            });
        }
        // The termination races with 4 * 200 = 800 callbacks. Whichever come before it or are
        // refused, none may see ended set, because that happens after the return.
        Listener::Terminate();
        ended = true;
        for (std::thread& caller : callers) caller.join();
        EXPECT_EQ(0, late.load()) << "round " << round;
    }
}

TEST(CallbackSingletonTest, StaticCountIsTerminatedWithItsOwnerAndResetForTheNext) {
    // These are static so that the lambdas without captures below can use them.
    static CallbackUseCount count;
    static std::atomic<int*> owner{nullptr};
    static boost::mutex mutex;
    auto terminate = [] {
        // The count is handed over only while an owner exists. A null pointer says there is
        // nothing to wait for or delete.
        qnd_upnp::utils::TerminateWhenIdle(
            mutex, []() -> CallbackUseCount* { return owner.load() ? &count : nullptr; },
            [] { delete owner.exchange(nullptr); }, "DestroyInstance",
            qnd_utils::log::QND_MOD_UTILS, 5);
    };
    owner = new int(1);
    count.ResetUseCount();
    // False means the use was accepted, and it has to be paired with a decrement, here made by the
    // other thread.
    EXPECT_FALSE(count.IncrementUseCount());
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_NE(nullptr, owner.load()) << "freed while a callback was in progress";
        count.DecrementUseCount();
    });
    terminate();
    later.join();
    EXPECT_EQ(nullptr, owner.load());
    EXPECT_TRUE(count.IncrementUseCount());  // refused after the end
    terminate();                             // no owner: nothing
    owner = new int(2);
    // The count still refuses from the last termination, so a new owner needs this reset before
    // its first use.
    count.ResetUseCount();
    EXPECT_FALSE(count.IncrementUseCount());
    count.DecrementUseCount();
    terminate();
    EXPECT_EQ(nullptr, owner.load());
}

}  // namespace
