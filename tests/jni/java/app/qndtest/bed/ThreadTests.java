package qndtest.bed;

import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;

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

    static Set<Thread> threadsOf(List<Calls.Call> calls) {
        Set<Thread> threads = Collections.newSetFromMap(new IdentityHashMap<>());
        for (Calls.Call c : calls) threads.add(c.thread);
        return threads;
    }

    public static void testCallbacksFromManyThreadsAttachEachOnceAndDetachAtItsEnd() {
        Check.equal(400, TestHooks.fireDeviceNotify(8, 50), "calls made");
        List<Calls.Call> calls = Calls.of(DEVICE_NOTIFY);
        Check.equal(400, calls.size(), "calls received");
        // Every attach makes a Java thread of its own: one per native thread, not per call.
        Check.equal(8, threadsOf(calls).size(), "one Java thread per native thread");
        for (Calls.Call c : calls) {
            Check.isTrue(c.thread.getName().startsWith("qnd-hook-"),
                         "the thread shows under its own name: " + c.thread.getName());
            Check.isTrue(c.thread.isDaemon(), "attached as a daemon: " + c.thread.getName());
            Check.isTrue(!c.thread.isAlive(), "the thread was detached at its end");
        }
        Check.equal(0, TestHooks.callbacksInFlight(), "none in flight afterwards");
    }

    public static void testANativeThreadIsAttachedOnceForAThousandCallbacks() {
        try {
            Check.equal(1000, TestHooks.startParked(1, 1000, 0), "calls made");
            List<Calls.Call> calls = Calls.of(DEVICE_NOTIFY);
            Check.equal(1000, calls.size(), "calls received");
            Set<Thread> threads = threadsOf(calls);
            Check.equal(1, threads.size(), "attached once: one Java thread for all of them");
            Thread thread = threads.iterator().next();
            Check.equal("qnd-park-0", thread.getName(), "under its own name");
            Check.isTrue(thread.isAlive(), "still attached between callbacks");
            Check.equal(1000, TestHooks.parkedRound(), "a second round");
            Check.equal(1, threadsOf(Calls.of(DEVICE_NOTIFY)).size(), "on the same attachment");
            TestHooks.endParked();
            Check.isTrue(!thread.isAlive(), "detached at the native thread's end");
        } finally {
            TestHooks.endParked();
        }
    }

    /** What a callback leaves among its local references goes at its end, as a detach took it
     *  (-Xcheck:jni reports a thread whose references pile up past their capacity). */
    public static void testLocalReferencesDoNotPileUpOnAThreadThatStaysAttached() {
        try {
            Check.equal(500, TestHooks.startParked(1, 500, 8), "calls made, each leaving 8");
            Check.equal(500, TestHooks.parkedRound(), "and a second round");
        } finally {
            TestHooks.endParked();
        }
    }

    public static void testAttachOnlyWhenDetachedAndDetachOnlyByTheAttacher() {
        Check.equal("attached,attached,attached,attached,attached,attached,detached",
                    TestHooks.attachStates(), "states through nested and owner-attached use");
        Check.equal("attached", TestHooks.javaThreadRoundTrip(), "a Java thread stays attached");
    }

    public static void testAPendingExceptionIsClearedAtTheCallbacksEnd() {
        Calls.throwIn(DEVICE_NOTIFY);
        TestHooks.fireThrowingCallback();
        Check.equal(1, Calls.of(DEVICE_NOTIFY).size(), "the callback ran");
        Check.logs("Exception occurred!!!", "the exception was described and cleared");
        // An exception left on the thread would reach the uncaught-exception handler when it
        // detaches, which fails the test (see Suite).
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

    public static void testUnloadWhileThreadsAreAttachedEndsCleanly() throws Exception {
        Thread unload = new Thread(TestHooks::runOnUnload, "unloader");
        try {
            Check.equal(4, TestHooks.startParked(4, 1, 0), "four threads, one callback each");
            Set<Thread> threads = threadsOf(Calls.of(DEVICE_NOTIFY));
            Check.equal(4, threads.size(), "four attachments");
            for (Thread t : threads) Check.isTrue(t.isAlive(), "attached between callbacks");
            unload.start();
            unload.join(10_000);
            Check.isTrue(!unload.isAlive(), "unload does not wait for threads merely attached");
            Check.isTrue(TestHooks.classAt(3) == null, "the references went");
            Check.equal(0, TestHooks.parkedRound(), "their later callbacks are refused");
            Check.equal(4, Calls.of(DEVICE_NOTIFY).size(), "and never reach Java");
            TestHooks.endParked();
            for (Thread t : threads) Check.isTrue(!t.isAlive(), "detached at their end");
        } finally {
            TestHooks.endParked();
            unload.join(10_000);
            Check.equal(LoadTests.JNI_1_6, TestHooks.runOnLoad(), "load restored");
        }
        Check.equal(1, TestHooks.fireDeviceNotify(1, 1), "callbacks go again after a new load");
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
