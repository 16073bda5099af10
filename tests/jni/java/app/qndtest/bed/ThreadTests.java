package qndtest.bed;

import java.util.List;

/** Callbacks from native threads: attachment, the callback gate of unload, exceptions. */
public final class ThreadTests {
    private ThreadTests() {}

    static final String DEVICE_NOTIFY = "MRCPWrapper.onDeviceNotify";
    static final String ERROR_NOTIFY = "MRCPWrapper.onErrorNotify";

    public static void testNativeThreadsFindTheApplicationOnlyThroughTheTable() {
        // As on a phone: the system class path does not hold the application's classes.
        Check.isTrue(!TestHooks.findClassFromNativeThread(LoadTests.P + "api/mediasharing/MRCPWrapper"),
                     "FindClass on a native thread does not see the application");
        Check.isTrue(TestHooks.findClassFromNativeThread("java/lang/String"),
                     "it sees the platform's classes");
    }

    public static void testCallbacksFromManyThreadsAttachAndDetach() throws Exception {
        Check.equal(400, TestHooks.fireDeviceNotify(8, 50), "calls made");
        List<Calls.Call> calls = Calls.of(DEVICE_NOTIFY);
        Check.equal(400, calls.size(), "calls received");
        for (Calls.Call c : calls) {
            Check.isTrue(c.thread.getName().startsWith("qnd-hook-"),
                         "the thread shows under its own name: " + c.thread.getName());
            Check.isTrue(!c.thread.isAlive(), "the thread was detached after its call");
        }
        Check.equal(0, TestHooks.callbacksInFlight(), "none in flight afterwards");
    }

    public static void testAttachOnlyWhenDetachedAndDetachOnlyByTheAttacher() {
        Check.equal("attached,attached,attached,detached,attached,attached,detached",
                    TestHooks.attachStates(), "states through nested and owner-attached use");
        Check.equal("attached", TestHooks.javaThreadRoundTrip(), "a Java thread stays attached");
    }

    public static void testAPendingExceptionIsClearedBeforeTheThreadDetaches() {
        Calls.throwIn(DEVICE_NOTIFY);
        TestHooks.fireThrowingCallback();
        Check.equal(1, Calls.of(DEVICE_NOTIFY).size(), "the callback ran");
        Check.logs("Exception occurred!!!", "the exception was described and cleared");
        // An exception left on the detaching thread would reach the uncaught-exception
        // handler, which fails the test (see Suite).
    }

    public static void testACallbackBlockedInJavaDoesNotHoldOthersBack() throws Exception {
        Calls.blockIn(ERROR_NOTIFY);
        try {
            TestHooks.startErrorNotify();
            Check.isTrue(Calls.awaitBlocked(10_000), "the held callback is in Java");
            long start = System.nanoTime();
            Check.equal(100, TestHooks.fireDeviceNotify(4, 25), "others go on meanwhile");
            Check.isTrue(System.nanoTime() - start < 10_000_000_000L, "without waiting for it");
        } finally {
            Calls.release();
            TestHooks.joinFired();
        }
    }

    public static void testUnloadWaitsForTheCallbackInFlight() throws Exception {
        Calls.blockIn(ERROR_NOTIFY);
        Thread unload = new Thread(TestHooks::runOnUnload, "unloader");
        try {
            TestHooks.startErrorNotify();
            Check.isTrue(Calls.awaitBlocked(10_000), "a callback is in flight");
            Check.equal(1, TestHooks.callbacksInFlight(), "counted");
            unload.start();
            unload.join(300);
            Check.isTrue(unload.isAlive(), "unload waits for it");
            Check.isTrue(TestHooks.classAt(3) != null, "the references stay meanwhile");
            Check.equal(0, TestHooks.fireDeviceNotify(1, 2), "a later callback is refused");
            Calls.release();
            unload.join(10_000);
            Check.isTrue(!unload.isAlive(), "unload ends once the callback is done");
            Check.isTrue(TestHooks.classAt(3) == null, "then the references go");
            Check.equal(1, Calls.of(ERROR_NOTIFY).size(), "the callback in flight completed");
            Check.equal(0, Calls.of(DEVICE_NOTIFY).size(), "the refused ones never reached Java");
        } finally {
            Calls.release();
            TestHooks.joinFired();
            unload.join(10_000);
            Check.equal(LoadTests.JNI_1_6, TestHooks.runOnLoad(), "load restored");
        }
    }
}
