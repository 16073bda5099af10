package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.GetObjectsResponse;

/**
 * The natives of the test-only hook library (tests/jni/hooks), which links libquendali.so and
 * reaches inside it: its log capture, its load-time tables, its Java VM holder, its wrappers
 * and converters, and native threads that call into Java as the library's callbacks do.
 */
public final class TestHooks {
    private TestHooks() {}

    // --- the library's log capture
    /** Turns the capture on (emptied) or off. */
    public static native void captureLog(boolean on);
    /** The captured lines, oldest first. */
    public static native String[] logLines();

    // --- load, unload and the tables
    /** JNI_OnLoad run from this native (so its class look-ups see this loader's classes). */
    public static native int runOnLoad();
    /** JNI_OnUnload, as the Java VM calls it. */
    public static native void runOnUnload();
    /** InitializeJObjectArray on this thread's environment. */
    public static native int initializeObjectArray();
    /** Binds LoaderProbe.load() of the given class (of any loader) to a JNI_OnLoad call. */
    public static native boolean bindLoaderProbe(Class<?> probe);
    /** Path and class of class-table row `row`. */
    public static native String classPathAt(int row);
    public static native Class<?> classAt(int row);
    /** GetJClass and GetJWrapperInstance. */
    public static native Class<?> classByPath(String path);
    public static native Object wrapperByPath(String path);
    /** The class-table row whose reference GetJClass gives for the path (-1: none). */
    public static native int rowOfPath(String path);
    /** Wrapper-table row `row`. */
    public static native Object wrapperAt(int row);
    /** The registration table, as "name signature" per row. */
    public static native String[] nativeTable();
    /** The exported native names. */
    public static native String[] exportedNatives();
    /** True when libquendali.so exports the symbol. */
    public static native boolean isExported(String symbol);
    /** Every member the bridge looks up, as "kind class name signature" (kind F, M or S). */
    public static native String[] boundMembers();

    // --- the Java VM holder and callbacks from native threads
    /**
     * Starts `threads` native threads (named "qnd-hook-N") that each call
     * MRCPWrapper.onDeviceNotify(n, udn, name) `perThread` times, every call bracketed by the
     * holder's getEnv and releaseEnv, and joins them. Gives the number of calls that got an
     * environment.
     */
    public static native int fireDeviceNotify(int threads, int perThread);
    /** One native thread, not joined (see joinFired), that calls MRCPWrapper.onErrorNotify. */
    public static native void startErrorNotify();
    /**
     * Starts `threads` native threads (named "qnd-park-N") that live on between rounds, as the
     * library's pool threads do; in each round every one calls MRCPWrapper.onDeviceNotify
     * `perRound` times, each call bracketed by the holder's getEnv and releaseEnv and leaving
     * `leak` local references undeleted. Runs the first round: the calls that got an
     * environment (-1 when the round did not end in time).
     */
    public static native int startParked(int threads, int perRound, int leak);
    /** One more round of the parked threads, as startParked's. */
    public static native int parkedRound();
    /** Ends the parked threads and joins them. */
    public static native void endParked();
    /** True when FindClass on a native thread of the library's own finds the class. */
    public static native boolean findClassFromNativeThread(String path);
    /** Joins the threads startErrorNotify started. */
    public static native void joinFired();
    /** Waits until the stops handed on from inside callbacks have been carried out. */
    public static native void drainStops();
    /** A device notice (added, "uuid:7a1e-gate") through the flat interface's device adapter of
     *  "mrcp" or "mscp", on a native thread of its own (joined by joinFired). */
    public static native void startAdapterDeviceNotice(String family);
    /** Callbacks in flight in the holder. */
    public static native int callbacksInFlight();
    /**
     * Attachment states native threads see, comma-separated: after a first getEnv, a nested
     * getEnv, the inner releaseEnv and the outer one; then, on a thread its owner attached,
     * after getEnv and releaseEnv, and after the owner's detach ("attached" or "detached").
     */
    public static native String attachStates();
    /** getEnv and releaseEnv on this Java thread: its state afterwards. */
    public static native String javaThreadRoundTrip();
    /** On a native thread: a callback into Java that throws, left uncleared. */
    public static native void fireThrowingCallback();

    // --- wrappers
    /** UTF-8 bytes of a Java string through JString, JNIUtil::convertJStringToChar and
     *  JGetter::getJStringField on a DeviceActionArgument's actionName (null when false). */
    public static native byte[] utf8OfString(String s);
    public static native byte[] utf8OfChars(String s);
    public static native byte[] utf8OfField(String s);
    /** A Java string made by JString from raw bytes. */
    public static native String stringOfBytes(byte[] bytes);
    /** JGetter on a field of kind S, I, J or Z: "false" or "true:<value>"; "<kept>" stands for
     *  an output left as it was. */
    public static native String getField(Object o, String name, String kind);
    /** JSetter on a field of kind S, I, J, Z (the value as text; null for a null String). */
    public static native boolean setField(Object o, String name, String kind, String value);
    /** JArrayList on an object: "add=<bool> size=<n> get0=<class simple name or null>". */
    public static native String listOps(Object list, Object element);
    /** JBundle reads of "int", "long", "float", "double", "boolean", "string" (as text) and
     *  writes of "int2" .. "string2" from them; "<accessor>=false" for a failed accessor. */
    public static native String bundleOps(Object bundle);
    /** getEnvException after a Java exception: "<result> pending=<bool>". */
    public static native String exceptionCheck();
    /** A new object of a class-table class through JObject, detached and returned. */
    public static native Object createDetached(String classPath);
    /** `count` objects made through JObject and dropped without detach, on a native thread. */
    public static native void createDropped(String classPath, int count);

    // --- converters
    /** A flat record fixture (see the hook library) converted to Java. */
    public static native Object recordToJava(String fixture);
    /** A Java object converted to its flat record (kind: the Java class's simple name), shown as
     *  text; "null" when the converter gave none. */
    public static native String javaToRecord(String kind, Object o);
    /** A fixture shown as text. */
    public static native String describeFixture(String fixture);
    /** A fixture to Java and back to a record, shown as text. */
    public static native String roundTrip(String fixture);
    /** On a native thread: a browse result of `items` objects (each with a resource, two
     *  properties and a thumbnail) converted and handed to MSCPWrapper.onGetObjectListResponse. */
    public static native void deliverBrowse(int items);
    /**
     * A browse result of one object per row, converted on a native thread: each row holds the
     * UTF-8 bytes (null: no text) of objectID, parentID, objectName, date, upnpClass, the
     * thumbnail's uri (null: no thumbnail), two texts A and B (both null: no resources;
     * otherwise two resources, the first with URI A and protocolInfo B, the second the other
     * way round), then property name and value pairs.
     */
    public static native GetObjectsResponse browseOfTexts(byte[][][] rows);

    // --- the library's callback tables
    /**
     * Calls one slot of a callback table of the library ("mscp", "mrcp", "dorv") with the
     * hook library's fixture for it, on `threads` native threads at once, and joins them;
     * false for an unknown family or slot.
     */
    public static native boolean fireSlot(String family, String slot, int threads);

    // --- the device list's listeners
    /** Converts `count` full renderer records into Devices appended to `list`, as getDeviceList
     *  does with the device list; how many were added. */
    public static native int listDevices(Object list, int count);
    /** Registers the bridge's two device-list listeners, as the framework start does. */
    public static native int registerDeviceListeners();
    /** Removes them and empties the search-target registry, as the framework stop does. */
    public static native void removeDeviceListeners();
    /**
     * On a native thread, the device list tells its listeners of a change (1 added, 2
     * removed) of a renderer record of that type mask: "Porch Speaker", with `full` also every
     * text, the TV fields, two icons and the flags alternating from true.
     */
    public static native void fireDeviceChange(int mask, int change, boolean full);
}
