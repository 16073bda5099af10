// The guard of the playback and rendering-control listeners: calls on several threads never
// wait for each other; a change of the listener made outside a call waits for the calls in
// progress (the listener it replaces is called no more once it returns); one made inside a
// call never waits, and takes effect once no other thread is calling.
#include "renderer_cp/ListenerCalls.h"
#include "tests/support/TestTime.h"

#include <boost/thread/locks.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using lontavo::mrcp::ListenerCalls;
typedef boost::lock_guard<ListenerCalls> Call;

TEST(ListenerCalls, CallsRunTogetherAndAChangeWaitsForThem) {
    ListenerCalls calls;
    std::atomic<int> listener{1};
    std::promise<void> inFirst, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread first([&] {
        Call call(calls);
        inFirst.set_value();
        released.wait_for(qnd_test::Scaled(10000));
    });
    inFirst.get_future().wait();
    // A second call, also one nested in it, is not held up by the first.
    std::future<void> second = std::async(std::launch::async, [&] {
        Call call(calls);
        Call nested(calls);
    });
    EXPECT_EQ(std::future_status::ready, second.wait_for(qnd_test::Scaled(5000)));
    std::atomic<bool> changed{false};
    std::thread changer([&] {
        calls.Change([&] { listener = 2; });
        changed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(changed) << "changed while a call of the old listener ran";
    EXPECT_EQ(1, listener);
    release.set_value();
    first.join();
    changer.join();
    EXPECT_EQ(2, listener);
}

TEST(ListenerCalls, AChangeFromInsideACallNeverWaits) {
    ListenerCalls calls;
    std::atomic<int> listener{1};
    {
        // Alone: at once.
        Call call(calls);
        calls.Change([&] { listener = 2; });
        EXPECT_EQ(2, listener);
    }
    // Two calls that each change the listener while the other runs: neither waits, and the
    // latest change is in force once both returned.
    std::promise<void> aIn, bIn;
    std::shared_future<void> aSeen = aIn.get_future().share();
    std::shared_future<void> bSeen = bIn.get_future().share();
    std::promise<void> aChanged;
    std::shared_future<void> aDone = aChanged.get_future().share();
    std::future<void> a = std::async(std::launch::async, [&] {
        Call call(calls);
        aIn.set_value();
        bSeen.wait();
        calls.Change([&] { listener = 3; });
        EXPECT_EQ(2, listener);  // the other call still reads the listener
        aChanged.set_value();
    });
    std::future<void> b = std::async(std::launch::async, [&] {
        Call call(calls);
        bIn.set_value();
        aSeen.wait();
        aDone.wait_for(qnd_test::Scaled(10000));
        calls.Change([&] { listener = 4; });
    });
    EXPECT_EQ(std::future_status::ready, a.wait_for(qnd_test::Scaled(10000)));
    EXPECT_EQ(std::future_status::ready, b.wait_for(qnd_test::Scaled(10000)));
    EXPECT_EQ(4, listener);
}

}  // namespace
