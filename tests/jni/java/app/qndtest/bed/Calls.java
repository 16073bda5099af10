package qndtest.bed;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.LongAdder;
import java.util.function.IntSupplier;
import java.util.function.Predicate;

/**
 * What the wrapper doubles received, with the thread each call came on, and the faults a test
 * sets on them: a method that throws, a method that blocks until released, a singleton whose
 * getInstance gives null or throws. Every wait is bounded.
 */
public final class Calls {
    /** One call of a wrapper method. */
    public static final class Call {
        public final String method;
        public final Object[] args;
        public final Thread thread;

        Call(String method, Object[] args, Thread thread) {
            this.method = method;
            this.args = args;
            this.thread = thread;
        }
    }

    private static final List<Call> calls = new ArrayList<>();
    private static final Map<String, String> singletonFaults = new HashMap<>();
    private static String throwIn;
    private static final Map<String, Runnable> runIn = new HashMap<>();
    private static final Map<String, LongAdder> counted = new ConcurrentHashMap<>();
    private static String blockIn;
    private static CountDownLatch blockEntered = new CountDownLatch(0);
    private static CountDownLatch blockRelease = new CountDownLatch(0);

    private Calls() {}

    /** Forgets every call and fault. */
    public static synchronized void reset() {
        calls.clear();
        singletonFaults.clear();
        throwIn = null;
        runIn.clear();
        blockIn = null;
        blockRelease.countDown();
    }

    /** Called by every wrapper method. */
    public static void record(String method, Object... args) {
        LongAdder count = counted.get(method);
        if (count != null) {
            count.increment();
            return;
        }
        CountDownLatch entered = null;
        CountDownLatch release = null;
        boolean fail;
        Runnable action;
        synchronized (Calls.class) {
            calls.add(new Call(method, args, Thread.currentThread()));
            Calls.class.notifyAll();
            if (method.equals(blockIn)) {
                entered = blockEntered;
                release = blockRelease;
            }
            fail = method.equals(throwIn);
            action = runIn.get(method);
        }
        if (action != null) action.run();
        if (entered != null) {
            entered.countDown();
            try {
                release.await(30, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        if (fail) throw new IllegalStateException("thrown by " + method);
    }

    /** The calls of one method ("MRCPWrapper.onDeviceNotify"), oldest first. */
    public static synchronized List<Call> of(String method) {
        List<Call> out = new ArrayList<>();
        for (Call c : calls) {
            if (c.method.equals(method)) out.add(c);
        }
        return out;
    }

    private static volatile double timeScale = 1;

    /** Sets the factor the waits below stretch their limits by (the suite sets it from the
     *  harness's one source, Peers.timeScale()). */
    public static void setTimeScale(double scale) {
        if (scale > 0) timeScale = scale;
    }

    /** A wait limit of `ms` stretched by the time scale. */
    public static long scaled(long ms) {
        return (long) Math.ceil(ms * timeScale);
    }

    /** Waits up to timeoutMs (stretched by the time scale) for `count` calls of the method; true when they came. */
    public static synchronized boolean await(String method, int count, long timeoutMs)
            throws InterruptedException {
        long end = System.currentTimeMillis() + scaled(timeoutMs);
        while (of(method).size() < count) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            Calls.class.wait(left);
        }
        return true;
    }

    /** Waits up to timeoutMs for a call of the method that `match` accepts; that call, or
     *  null on time-out. */
    public static synchronized Call awaitMatch(String method, Predicate<Call> match, long timeoutMs)
            throws InterruptedException {
        long end = System.currentTimeMillis() + scaled(timeoutMs);
        for (;;) {
            for (Call c : of(method)) {
                if (match.test(c)) return c;
            }
            long left = end - System.currentTimeMillis();
            if (left <= 0) return null;
            Calls.class.wait(left);
        }
    }

    /** From now on only counts the calls of the method (for measurements: no list, no lock). */
    public static void countOnly(String method) {
        counted.putIfAbsent(method, new LongAdder());
    }

    /** The calls of a method counted since countOnly. */
    public static long counted(String method) {
        LongAdder count = counted.get(method);
        return count != null ? count.sum() : 0;
    }

    /** Makes the method throw an IllegalStateException after recording its call. */
    public static synchronized void throwIn(String method) {
        throwIn = method;
    }

    /** Runs `action` inside every later call of the method (after recording it), on the
     *  calling thread: what an application does from a callback. */
    public static synchronized void runIn(String method, Runnable action) {
        runIn.put(method, action);
    }

    /** The result of an action run inside a call. The call is recorded before its action runs,
     *  so a test that has seen the call reads the result through await(). */
    public static final class Inside {
        private final CountDownLatch ran = new CountDownLatch(1);
        private final AtomicInteger result = new AtomicInteger();

        /** The action's result; fails the test when it has not run within `ms` (scaled). */
        public int await(long ms) throws InterruptedException {
            if (!ran.await(scaled(ms), TimeUnit.MILLISECONDS))
                throw new AssertionError("the action did not run inside the call");
            return result.get();
        }
    }

    /** Runs `action` inside the next call of the method only (see runIn); its result is read
     *  from what this returns. */
    public static Inside resultIn(String method, IntSupplier action) {
        Inside inside = new Inside();
        runIn(method, () -> {
            if (inside.ran.getCount() == 0) return;
            inside.result.set(action.getAsInt());
            inside.ran.countDown();
        });
        return inside;
    }

    /** Makes the next calls of the method block (after recording) until release(). */
    public static synchronized void blockIn(String method) {
        blockIn = method;
        blockEntered = new CountDownLatch(1);
        blockRelease = new CountDownLatch(1);
    }

    /** Waits up to timeoutMs until a call is blocked in the method set by blockIn. */
    public static boolean awaitBlocked(long timeoutMs) throws InterruptedException {
        CountDownLatch entered;
        synchronized (Calls.class) {
            entered = blockEntered;
        }
        return entered.await(scaled(timeoutMs), TimeUnit.MILLISECONDS);
    }

    /** Lets the blocked calls go on. */
    public static synchronized void release() {
        blockIn = null;
        blockRelease.countDown();
    }

    /** Makes getInstance of the wrapper class give null ("null") or throw ("throw"). */
    public static synchronized void faultSingleton(Class<?> wrapper, String fault) {
        singletonFaults.put(wrapper.getName(), fault);
    }

    /** What a wrapper's getInstance gives: its instance, unless a fault is set. */
    public static <T> T singleton(Class<T> wrapper, T instance) {
        String fault;
        synchronized (Calls.class) {
            fault = singletonFaults.get(wrapper.getName());
        }
        if ("null".equals(fault)) return null;
        if ("throw".equals(fault)) throw new IllegalStateException("no instance of " + wrapper);
        return instance;
    }
}
