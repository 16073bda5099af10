package qndbench;

/** The natives of the benchmark's hook library (bench/jni/JniBenchHooks.cpp). */
public final class BenchHooks {
    private BenchHooks() {}

    /** minidlna with `tracks` tracks, `servers` scripted media servers, the framework and the
     *  server control point: minidlna's key, or "error: ...". */
    public static native String setUp(int tracks, int servers);
    /** Waits until the device list holds `servers` media servers and the container answers with
     *  `tracks` objects. */
    public static native boolean waitReady(String key, String container, int tracks, int servers);
    /** GetDeviceList of the mask in C++ for `ms` milliseconds: {calls, devices, ns}. */
    public static native long[] nativeDeviceList(int mask, int ms);
    /** One browse at the flat level: {objects, total matches, ns} (the time ends when the
     *  object-list slot has the page, before any free). */
    public static native long[] flatBrowse(String key, String object, int count);
    /** The bridge's renderer event callback from new native threads (each attached at its first
     *  callback and detached at its end); ns. */
    public static native long fireEvents(int threads, int perThread);
    /** The same callback on threads attached once by their owner; ns. */
    public static native long fireEventsAttached(int threads, int perThread);
    /** Only the Java VM holder's part of each callback; ns. */
    public static native long holderAlone(int threads, int perThread);
    /** The same Java call made with bare JNI; ns. */
    public static native long fireBare(int threads, int perThread);
    /** The flat side's last page converted to Java objects `rounds` times: {wall, CPU} ns per
     *  round, or null when no page is kept. */
    public static native long[] convertKept(int rounds);
    /** Stops everything. */
    public static native void tearDown();
}
