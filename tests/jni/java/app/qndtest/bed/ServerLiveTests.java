package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.GetObjectsResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliObject;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliResource;

/** The server natives against minidlna on a peer host, from Java: device notifications, the
 *  server information actions, browse and search results as Java objects, faults, and stops. */
public final class ServerLiveTests {
    private ServerLiveTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();
    static final String NAME = "Attic & Library";
    static final String OBJECTS = "MSCPWrapper.onGetObjectListResponse";

    /** Starts minidlna with `tracks` tracks, the stack and the server control point; the key
     *  (UDN and interface) under which the server is reported once found. */
    static String start(int tracks, ProfileID profile) throws Exception {
        String[] near = Live.host(0);
        String udn = Live.started(Peers.startMinidlna(0, NAME, tracks, "Album"), "minidlna");
        Check.equal(0, API.initializeQuendaliFrameworkCore(), "framework");
        Check.equal(0, API.notifyNICAdded(near[0], near[1], near[2]), "interface");
        Check.equal(0, API.startMSCP(profile), "startMSCP");
        Check.isTrue(profile.profileID > 0, "a profile id");
        String key = udn + "+" + near[0];
        // Found before or after the start, the server is reported once, with no search again.
        Calls.Call added = Calls.awaitMatch("MSCPWrapper.onDeviceNotify",
                c -> key.equals(c.args[1]) && ((Integer) c.args[0]) == 0, 15_000);
        Check.isTrue(added != null, "minidlna found: " + key);
        Check.equal(NAME, added.args[2], "its friendly name");
        return key;
    }

    static void stop(ProfileID profile) {
        try {
            API.stopMSCP(profile);
        } finally {
            API.terminateQuendaliFrameworkCore();
            Peers.stopAll();
        }
    }

    static GetObjectsResponse browse(String key, String id) throws Exception {
        RequestID request = new RequestID();
        Check.equal(0, API.browse(key, id, 0, 100, 1, request), "browse " + id);
        Calls.Call c = Live.answer(OBJECTS, request, 10_000);
        Check.equal("Browse", c.args[1], "action name");
        Check.equal(0, c.args[2], "code");
        return (GetObjectsResponse) c.args[3];
    }

    /** The id of the child container named `title` (minidlna may still be indexing). */
    static String child(String key, String parent, String title) throws Exception {
        for (int round = 0; round < 50; round++) {
            for (QuendaliObject o : browse(key, parent).objects) {
                if (o.type == 3 && title.equals(o.objectName)) return o.objectID;
            }
            Live.pause(200);
        }
        throw new AssertionError("no container " + title + " under " + parent);
    }

    public static void testBrowseAndSearchMinidlnaFromJava() throws Exception {
        if (!Peers.privateNetwork()) {
            System.out.println("skipped: the JVM has no network namespace of its own");
            return;
        }
        ProfileID profile = new ProfileID();
        try {
            String key = start(3, profile);
            for (String action : new String[] {"GetSystemUpdateID", "GetSearchCapabilities"}) {
                RequestID request = new RequestID();
                int rc = action.equals("GetSystemUpdateID") ? API.getSystemUpdateID(key, request)
                                                            : API.getSearchCapabilities(key, request);
                Check.equal(0, rc, action);
                Calls.Call info = Live.answer("MSCPWrapper.onGetDMSInfoResponse", request, 10_000);
                Check.equal(action, info.args[1], "action name");
                Check.equal(0, info.args[2], "code");
                Check.isTrue(info.args[3] instanceof String, action + " value");
            }
            RequestID protocols = new RequestID();
            Check.equal(0, API.getProtocolInfo(key, protocols), "getProtocolInfo");
            Calls.Call p = Live.answer("MSCPWrapper.onGetProtocolInfoResponse", protocols, 10_000);
            Check.isTrue(((String) p.args[2]).contains("audio/mpeg"), "source protocols: " + p.args[2]);

            GetObjectsResponse root = browse(key, "0");
            Check.isTrue(root.objects.size() >= 3, "root containers");
            Check.isTrue(root.icons.size() > 0, "the server's icons come with a browse");
            String all = child(key, child(key, "0", "Music"), "All Music");
            GetObjectsResponse tracks = null;
            for (int round = 0; round < 50; round++) {
                tracks = browse(key, all);
                if (tracks.objects.size() >= 3) break;
                Live.pause(200);
            }
            Check.equal(3, tracks.objects.size(), "tracks");
            Check.equal(3, tracks.returnedCount, "returned");
            for (QuendaliObject o : tracks.objects) {
                Check.equal(1, o.type, "an audio item");
                Check.isTrue(o.objectName.startsWith("Track "), "title " + o.objectName);
                QuendaliResource r = o.resources.get(0);
                Check.isTrue(r.URI.startsWith("http://10.60.0.2:"), "absolute resource " + r.URI);
                Check.isTrue(r.protocolInfo.contains("audio/mpeg"), "protocolInfo " + r.protocolInfo);
                Check.isTrue(r.size > 0, "size");
            }

            RequestID search = new RequestID();
            Check.equal(0, API.search(key, "0", "dc:title = \"Track 2\"", 0, 10, search), "search");
            Calls.Call found = Live.answer(OBJECTS, search, 10_000);
            Check.equal("Search", found.args[1], "action name");
            Check.equal("objects 1/1/" + ((GetObjectsResponse) found.args[3]).updateID
                        + " [Track 2] icons 0", Show.of(found.args[3]), "one track found");

            RequestID missing = new RequestID();
            Check.equal(0, API.destroyObject(key, "no-such-object-9", missing), "destroyObject");
            Calls.Call fault = Live.answer("MSCPWrapper.onErrorResponse", missing, 10_000);
            Check.isTrue(((Integer) fault.args[1]) > 0, "a UPnP fault code");

            Check.isTrue(Peers.stopPeer(key.substring(0, key.indexOf('+'))), "minidlna stopped");
            Check.isTrue(Calls.awaitMatch("MSCPWrapper.onDeviceNotify",
                                          c -> key.equals(c.args[1]) && ((Integer) c.args[0]) == 1,
                                          15_000) != null, "its goodbye reaches Java");
        } finally {
            stop(profile);
        }
        Check.equal(0, TestHooks.callbacksInFlight(), "no callback left in flight");
    }

    /** A stop from inside a real browse result would wait for that result to be delivered. */
    public static void testAStopFromInsideABrowseResultIsCarriedOutAfterIt() throws Exception {
        if (!Peers.privateNetwork()) {
            System.out.println("skipped: the JVM has no network namespace of its own");
            return;
        }
        ProfileID profile = new ProfileID();
        try {
            String key = start(1, profile);
            Calls.Inside inside = Calls.resultIn(OBJECTS, () -> API.stopMSCP(profile));
            browse(key, "0");
            Check.equal(0, inside.await(10_000), "stopMSCP inside the result");
            Check.logs("Called from inside a callback: carried out after it returns", "said so");
            // Once the result has returned the control point stops (no server function may run
            // during the stop): nothing is sent any more.
            TestHooks.drainStops();
            int rc = API.browse(key, "0", 0, 10, 1, new RequestID());
            Check.isTrue(rc != 0, "stopped after the result: " + rc);
        } finally {
            Calls.runIn(OBJECTS, () -> { });
            stop(profile);
        }
    }
}
