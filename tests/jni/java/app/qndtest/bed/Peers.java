package qndtest.bed;

/**
 * The peers of the live groups, from the hook library: peer hosts (child network namespaces
 * joined to the JVM's by veth pairs) with real UPnP peers on them. The live groups run only
 * where the JVM has a network namespace of its own (privateNetwork), and stopAll removes every
 * peer and host.
 */
public final class Peers {
    private Peers() {}

    /** True when the JVM runs in a network namespace of its own, never the machine's. */
    public static native boolean privateNetwork();
    /** Makes peer host `index` (0..200): "name ip netmask" of its near end, or "error: ...". */
    public static native String addHost(int index);
    /** minidlna on host `host` serving `tracks` MPEG tracks in the folder `folder`: its UDN,
     *  or "error: ...". */
    public static native String startMinidlna(int host, String friendlyName, int tracks, String folder);
    /** gmediarender (decoding into a fake sink) on host `host`: its UDN, or "error: ...". */
    public static native String startGmediarender(int host, String friendlyName);
    /** Stops the UPnP peer of that UDN (it says goodbye first). */
    public static native boolean stopPeer(String udn);
    /** The scripted PC-sync server on host `host`: its UDN, or "error: ...". */
    public static native String startSyncServer(int host);
    /** Scripts its answer to `action`: the Result text (fault 0) or a UPnP fault with that
     *  description. */
    public static native void syncReply(String action, int fault, String text);
    /** The actions it received, one line each: "Action Arg=value ...". */
    public static native String[] syncActions();
    /** Sends one event of one variable to its subscriber once subscribed; the answer line. */
    public static native String syncSendEvent(String name, String value);
    /** It says goodbye (ssdp:byebye). */
    public static native boolean syncByeBye();
    /** A WAV tone file of that length under /tmp; its path. */
    public static native String writeTone(int seconds);
    /** Shortens the layers' time-outs (before the framework starts). */
    public static native void shortTimes();
    /** Ends every peer and host, and puts the time-outs back. */
    public static native void stopAll();
    /** The factor the suites' wait limits are stretched by (the build's flavour and
     *  QND_TEST_TIME_SCALE), as for the C++ suites. */
    public static native double timeScale();
}
