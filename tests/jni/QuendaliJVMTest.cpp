// The Java VM holder against a scripted Java VM: which threads it attaches and when it detaches
// them, how calls nest, the local frame around each callback, and how unload's gate refuses
// later callbacks and waits for those in flight. The real VM is exercised by the Java test bed
// (tests/jni/java); this suite also runs under TSan.

#include "jni/QuendaliJVM.h"
#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using Quendali::QuendaliJVM;

namespace {

// A Java VM that only tracks, per thread, whether it is attached and how deep its local frames
// are, and counts attaches and detaches. Its environment answers the exception checks (none is
// ever pending).
struct FakeVm {
    static thread_local bool attached;
    static thread_local int frames;  // local frames pushed and not popped
    static std::atomic<int> attaches;
    static std::atomic<int> detaches;
    static std::atomic<int> stray_detaches;  // detaches of a thread that was not attached
    static std::atomic<int> open_frames;     // threads detached with a local frame still pushed

    JNINativeInterface_ env_functions{};
    JNIEnv_ env{};
    JNIInvokeInterface_ vm_functions{};
    JavaVM_ vm{};

    FakeVm() {
        env_functions.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
        env_functions.PushLocalFrame = [](JNIEnv*, jint) -> jint {
            ++frames;
            return JNI_OK;
        };
        env_functions.PopLocalFrame = [](JNIEnv*, jobject result) -> jobject {
            --frames;
            return result;
        };
        env.functions = &env_functions;
        vm_functions.GetEnv = [](JavaVM* vm, void** penv, jint) -> jint {
            if (!attached) return JNI_EDETACHED;
            *penv = &Of(vm)->env;
            return JNI_OK;
        };
        vm_functions.AttachCurrentThread = &Attach;
        vm_functions.AttachCurrentThreadAsDaemon = &Attach;
        vm_functions.DetachCurrentThread = [](JavaVM*) -> jint {
            if (!attached) ++stray_detaches;
            if (frames != 0) ++open_frames;
            attached = false;
            ++detaches;
            return JNI_OK;
        };
        vm.functions = &vm_functions;
        attaches = 0;
        detaches = 0;
        stray_detaches = 0;
        open_frames = 0;
    }

    static jint Attach(JavaVM* vm, void** penv, void*) {
        attached = true;
        ++attaches;
        *penv = &Of(vm)->env;
        return JNI_OK;
    }

    static FakeVm* Of(JavaVM* vm) {
        return reinterpret_cast<FakeVm*>(reinterpret_cast<char*>(vm) - offsetof(FakeVm, vm));
    }
};
thread_local bool FakeVm::attached = false;
thread_local int FakeVm::frames = 0;
std::atomic<int> FakeVm::attaches{0};
std::atomic<int> FakeVm::detaches{0};
std::atomic<int> FakeVm::stray_detaches{0};
std::atomic<int> FakeVm::open_frames{0};

// The holder with the fake VM stored for the test's length.
class HolderTest : public ::testing::Test {
  protected:
    void SetUp() override { holder_->setJavaVM(&vm_.vm); }
    void TearDown() override { holder_->setJavaVM(nullptr); }

    FakeVm vm_;
    QuendaliJVM* holder_ = QuendaliJVM::getInstance();
};

template <class Fn>
void OnNewThread(Fn fn) {
    std::thread thread(fn);
    thread.join();
}

}  // namespace

TEST(QuendaliJVM, WithoutAJavaVmGivesNoEnvironment) {
    qnd_platform::LogCaptureScope capture;
    QuendaliJVM* holder = QuendaliJVM::getInstance();
    EXPECT_EQ(holder, QuendaliJVM::getInstance());
    EXPECT_EQ(nullptr, holder->getEnv());
    holder->releaseEnv();
    EXPECT_EQ(2, capture.Count("Fail to get ANDROID_JVM"));
}

// Rows: whether the thread's owner attached it first, how deep the calls nest; the holder
// attaches only a detached thread, once, keeps it attached after the outermost release and
// detaches it when the thread ends; a thread its owner attached is never detached here. Only
// on a thread the holder attached does the outermost pair bracket the callback with a frame.
TEST_F(HolderTest, AttachesOnlyDetachedThreadsOnceAndDetachesThemAtTheirEnd) {
    struct Row {
        bool owner_attached;
        int depth;
        int frames_inside;
        int attaches;
        int detaches;
    } rows[] = {{false, 1, 1, 1, 1}, {false, 3, 1, 1, 1}, {true, 1, 0, 0, 0}, {true, 2, 0, 0, 0}};
    for (const Row& row : rows) {
        FakeVm::attaches = 0;
        FakeVm::detaches = 0;
        bool attached_after = false;
        bool attached_inside = false;
        int frames_inside = -1;
        int frames_after = -1;
        int detaches_before_end = -1;
        OnNewThread([&] {
            FakeVm::attached = row.owner_attached;
            std::vector<JNIEnv*> envs;
            for (int i = 0; i < row.depth; ++i) envs.push_back(holder_->getEnv());
            attached_inside = FakeVm::attached;
            frames_inside = FakeVm::frames;
            for (JNIEnv* env : envs) EXPECT_EQ(&vm_.env, env);
            for (int i = 0; i < row.depth; ++i) holder_->releaseEnv();
            attached_after = FakeVm::attached;
            frames_after = FakeVm::frames;
            detaches_before_end = FakeVm::detaches;
        });
        SCOPED_TRACE(::testing::Message()
                     << "owner attached " << row.owner_attached << ", depth " << row.depth);
        EXPECT_TRUE(attached_inside);
        EXPECT_TRUE(attached_after);
        EXPECT_EQ(row.frames_inside, frames_inside);
        EXPECT_EQ(0, frames_after);
        EXPECT_EQ(0, detaches_before_end);
        EXPECT_EQ(row.attaches, FakeVm::attaches.load());
        EXPECT_EQ(row.detaches, FakeVm::detaches.load());
    }
    EXPECT_EQ(0, FakeVm::stray_detaches.load());
    EXPECT_EQ(0, FakeVm::open_frames.load());
}

TEST_F(HolderTest, AThreadMakingAThousandCallbacksIsAttachedOnceAndDetachedOnceAtItsEnd) {
    int attaches_inside = -1;
    int detaches_inside = -1;
    bool marked = false;
    OnNewThread([&] {
        for (int i = 0; i < 1000; ++i) {
            QuendaliJVM::Scope scope;
            ASSERT_EQ(&vm_.env, scope.env());
        }
        attaches_inside = FakeVm::attaches;
        detaches_inside = FakeVm::detaches;
        marked = QuendaliJVM::attachedByLibrary();
    });
    EXPECT_EQ(1, attaches_inside);
    EXPECT_EQ(0, detaches_inside);
    EXPECT_TRUE(marked);
    EXPECT_EQ(1, FakeVm::attaches.load());
    EXPECT_EQ(1, FakeVm::detaches.load());
    EXPECT_EQ(0, FakeVm::stray_detaches.load());
    EXPECT_EQ(0, FakeVm::open_frames.load());
}

// A thread the holder attached and its owner then detached: no second detach at its end, and a
// later callback attaches it again.
TEST_F(HolderTest, AThreadDetachedByItsOwnerIsNotDetachedAgain) {
    OnNewThread([&] {
        { QuendaliJVM::Scope scope; }
        vm_.vm.DetachCurrentThread();
    });
    EXPECT_EQ(1, FakeVm::detaches.load());
    OnNewThread([&] {
        { QuendaliJVM::Scope scope; }
        vm_.vm.DetachCurrentThread();
        QuendaliJVM::Scope again;
        EXPECT_EQ(&vm_.env, again.env());
    });
    EXPECT_EQ(3, FakeVm::attaches.load());
    EXPECT_EQ(3, FakeVm::detaches.load());
    EXPECT_EQ(0, FakeVm::stray_detaches.load());
}

TEST_F(HolderTest, AReleaseWithoutGetChangesNothing) {
    qnd_platform::LogCaptureScope capture;
    OnNewThread([&] { holder_->releaseEnv(); });
    EXPECT_EQ(0, FakeVm::detaches.load());
    EXPECT_TRUE(capture.Contains("releaseEnv without getEnv on this thread"));
}

TEST_F(HolderTest, ManyThreadsAtOnceEachAttachOnceAndDetachTheirOwn) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                QuendaliJVM::Scope scope;
                ASSERT_NE(nullptr, scope.env());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(kThreads, FakeVm::attaches.load());
    EXPECT_EQ(kThreads, FakeVm::detaches.load());
    EXPECT_EQ(0, FakeVm::stray_detaches.load());
    EXPECT_EQ(0, holder_->callbacksInFlight());
}

TEST_F(HolderTest, UnloadRefusesLaterCallbacksAndWaitsForThoseInFlight) {
    qnd_platform::LogCaptureScope capture;
    std::atomic<bool> inside{false};
    std::atomic<bool> finish{false};
    std::thread callback([&] {
        QuendaliJVM::Scope scope;
        inside = true;
        for (int i = 0; i < 2000 && !finish; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    for (int i = 0; i < 2000 && !inside; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inside);
    EXPECT_EQ(1, holder_->callbacksInFlight());

    std::atomic<bool> unloaded{false};
    std::thread unload([&] {
        holder_->refuseCallbacks();
        unloaded = true;
    });
    // While it waits, a new callback is refused.
    for (int i = 0; i < 2000 && !capture.Contains("Waiting for 1 callbacks in flight"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(unloaded);
    JNIEnv* late = nullptr;
    OnNewThread([&] { late = holder_->getEnv(); });
    EXPECT_EQ(nullptr, late);
    EXPECT_TRUE(capture.Contains("The library is unloading: callback refused"));

    finish = true;
    callback.join();
    unload.join();
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(0, holder_->callbacksInFlight());

    // A new load accepts callbacks again.
    holder_->setJavaVM(&vm_.vm);
    JNIEnv* again = nullptr;
    OnNewThread([&] {
        again = holder_->getEnv();
        if (again != nullptr) holder_->releaseEnv();
    });
    EXPECT_EQ(&vm_.env, again);
}

TEST_F(HolderTest, UnloadFromInsideACallbackDoesNotWaitForItself) {
    bool returned = false;
    OnNewThread([&] {
        QuendaliJVM::Scope scope;
        holder_->refuseCallbacks();
        returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(0, holder_->callbacksInFlight());
}
