package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.Device;
import com.qor.android.quendali.framework.core.lontavo.data.common.DeviceIcon;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/** The device-list natives and listeners without a network: argument checks, the search-target
 *  registry, device changes to Java with their type codes, and the Device records. */
public final class DeviceListNativeTests {
    private DeviceListNativeTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();
    static final String CHANGED = "DeviceListManagerWrapper.onDeviceChandedEvent";

    static ArrayList<Integer> types(Integer... codes) {
        return new ArrayList<>(Arrays.asList(codes));
    }

    @SuppressWarnings({"unchecked", "rawtypes"})
    static ArrayList<Integer> raw(Object... elements) {
        return new ArrayList(Arrays.asList(elements));
    }

    public static void testArgumentsOfTheSearchTargetNatives() {
        Object[][] cases = {
            {"null id", API.registerSearchTarget(null, types(1)), -1000},
            {"null list", API.registerSearchTarget("app.null", null), -1004},
            {"empty list", API.registerSearchTarget("app.empty", types()), -1004},
            {"a null element", API.registerSearchTarget("app.nullelement", raw(1, null)), -1004},
            {"a String element", API.registerSearchTarget("app.text", raw(1, "4")), -1004},
            {"a Long element", API.registerSearchTarget("app.long", raw(4L)), -1004},
            {"unregister: null id", API.unregisterSearchTarget(null, types(1)), -1000},
            {"unregister: null list", API.unregisterSearchTarget("app.null", null), -1004},
            {"unregister: not registered", API.unregisterSearchTarget("app.never", types(1)), -5000},
            {"rescan: null id", API.rescanDeviceByAppID(null), -1000},
            {"getDevice: null Device", API.getDevice(4, "uuid:x", null), 1003},
            {"getDevice: null udn", API.getDevice(4, null, new Device()), -1000},
            {"getDeviceList: null list", API.getDeviceList(4, null), 1003},
        };
        for (Object[] c : cases) Check.equal(c[2], c[1], (String) c[0]);
        Check.logs("pDeviceUDN == NULL", "the null UDN is logged");
    }

    /** Before the framework runs: the generic control point's "not started" comes back
     *  translated, and the id stays recorded, as the registration was made under it. */
    public static void testTheRegistryKeepsOneRegistrationPerId() {
        Check.equal(-1011, API.registerSearchTarget("app.first", types(1, 4)), "not started");
        Check.equal(-5000, API.registerSearchTarget("app.first", types(2)), "the id is taken");
        Check.equal(-1004, API.unregisterSearchTarget("app.first", types()), "an empty list");
        Check.equal(-5000, API.registerSearchTarget("app.first", types(2)), "so it stays taken");
        int rc = API.unregisterSearchTarget("app.first", types(9));
        Check.isTrue(rc != 0 && rc != -5000, "the generic control point refuses: " + rc);
        Check.equal(-1011, API.registerSearchTarget("app.first", types(2)), "the id is free again");
        API.unregisterSearchTarget("app.first", types(2));
        Check.equal(-5000, API.registerSearchTarget("app.none", types(12)), "a type without URNs");
        Check.equal(-1011, API.registerSearchTarget("app.none", types(4)), "and nothing recorded");
        API.unregisterSearchTarget("app.none", types(4));
    }

    /** Threads that register one id at once: one registration is made, the others refused. */
    public static void testOneIdRegisteredFromManyThreadsAtOnceIsRegisteredOnce() throws Exception {
        final int threads = 8;
        for (int round = 0; round < 40; round++) {
            final String id = "app.race." + round;
            final CyclicBarrier start = new CyclicBarrier(threads);
            final AtomicInteger made = new AtomicInteger();
            List<Thread> workers = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                Thread w = new Thread(() -> {
                    try {
                        start.await(10, TimeUnit.SECONDS);
                    } catch (Exception e) {
                        return;
                    }
                    if (API.registerSearchTarget(id, types(4)) != -5000) made.incrementAndGet();
                });
                workers.add(w);
                w.start();
            }
            for (Thread w : workers) w.join(10_000);
            Check.equal(1, made.get(), "registrations of " + id);
            API.unregisterSearchTarget(id, types(4));
            Check.equal(-5000, API.unregisterSearchTarget(id, types(4)), "one entry, gone");
        }
    }

    /** The URNs each Java type is searched for, in the order they are put together. */
    public static void testSearchTargetsOfEachType() {
        Object[][] cases = {
            {types(5), new String[] {"urn:schemas-corvane-com:device:ZaziRAZedive2:1",
                                     "urn:schemas-corvane-com:device:RemoteControlReceiver:1"}},
            {types(1, 4), new String[] {"urn:schemas-upnp-org:device:MediaRenderer:1",
                                        "urn:schemas-upnp-org:device:MediaRenderer:1"}},
            {types(8), new String[] {"urn:corvane.com:device:SyncServer:1"}},
            {types(2, 6), new String[] {"urn:schemas-upnp-org:device:MediaServer:1",
                                        "urn:schemas-upnp-org:device:CE:1",
                                        "urn:schemas-corvane-com:device:Printer:1"}},
        };
        int n = 0;
        for (Object[] c : cases) {
            TestHooks.captureLog(true);
            String id = "app.urns." + n++;
            API.registerSearchTarget(id, cast(c[0]));
            API.unregisterSearchTarget(id, types(1));
            List<String> urns = new ArrayList<>();
            for (String line : TestHooks.logLines()) {
                int at = line.indexOf("pDeviceTypeStr= ");
                if (at >= 0) urns.add(line.substring(at + 16).trim());
            }
            Check.equal(Arrays.asList((String[]) c[1]), urns, "URNs of " + c[0]);
        }
    }

    @SuppressWarnings("unchecked")
    static ArrayList<Integer> cast(Object o) {
        return (ArrayList<Integer>) o;
    }

    /** Which listener calls a change produces, by the device's mask (AV listener first). */
    public static void testDeviceChangesReachJavaWithTheirTypeCodes() {
        Object[][] cases = {
            {0x20006, new int[] {1, 4}}, {0x20002, new int[] {1}}, {0x20004, new int[] {4}},
            {0x20000, new int[] {}}, {0x10001, new int[] {3, 2}}, {0x10000, new int[] {2}},
            {0x40010, new int[] {5}}, {0x80020, new int[] {6}}, {0x100000, new int[] {9}},
            {0x200000, new int[] {7}}, {0x400000, new int[] {8}}, {0x800000, new int[] {11}},
            {0x1000000, new int[] {10}},
        };
        Check.equal(0, TestHooks.registerDeviceListeners(), "listeners registered");
        try {
            for (Object[] c : cases) {
                // A removal reaches the listeners that heard the device added.
                TestHooks.fireDeviceChange((Integer) c[0], 1, false);
                Calls.reset();
                TestHooks.fireDeviceChange((Integer) c[0], 2, false);
                List<Calls.Call> calls = Calls.of(CHANGED);
                int[] expected = (int[]) c[1];
                String what = "mask 0x" + Integer.toHexString((Integer) c[0]);
                Check.equal(expected.length, calls.size(), what + " calls");
                for (int i = 0; i < expected.length; i++) {
                    Device d = (Device) calls.get(i).args[0];
                    Check.equal(expected[i], d.type, what + " call " + i);
                    Check.equal(2, calls.get(i).args[1], what + " removed");
                    Check.equal("Porch Speaker", d.name, what + " name");
                }
            }
        } finally {
            TestHooks.removeDeviceListeners();
        }
        Calls.reset();
        TestHooks.fireDeviceChange(0x20006, 1, false);
        Check.equal(0, Calls.of(CHANGED).size(), "nothing once the listeners are removed");
    }

    public static void testADeviceRecordAsJavaDevice() {
        Check.equal(0, TestHooks.registerDeviceListeners(), "listeners registered");
        try {
            TestHooks.fireDeviceChange(0x20004, 1, true);
            TestHooks.fireDeviceChange(0x20004, 1, false);
        } finally {
            TestHooks.removeDeviceListeners();
        }
        List<Calls.Call> calls = Calls.of(CHANGED);
        Check.equal(2, calls.size(), "two changes");
        Device d = (Device) calls.get(0).args[0];
        Check.equal(1, calls.get(0).args[1], "added");
        String[][] texts = {
            {"Porch Speaker", d.name}, {"uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", d.UDN},
            {"10.60.0.2", d.IPAddr}, {"qndv0a", d.boundInterfaceName}, {"Lark 3", d.modelName},
            {"LK3-0042", d.deviceID}, {"7.1.2", d.firmwareVer}, {"49494", d.portNumber},
            {"Speaker", d.productType}, {"Tuner,Alarm", d.productCap},
            {"dc:title,upnp:artist", d.searchCapability},
        };
        for (String[] t : texts) Check.equal(t[0], t[1], "text field");
        Check.equal(4, d.type, "type");
        Check.equal(2013, d.corvaneTVYear, "year");
        Check.equal(1920, d.TVWidthResolution, "width");
        Check.equal(1080, d.TVHeightResolution, "height");
        boolean[] flags = {d.isLocalDevice, d.isSearchable, d.isDownloadable, d.isSupportImage,
                           d.isSupportAudio, d.isSupportVideo, d.isSupportImagePlayList,
                           d.isSupportAudioPlayList, d.isSupportVideoPlayList, d.isZoomable,
                           d.isRotatable, d.isMovable, d.isSeekable, d.isNavigateInPause,
                           d.isSlideshowSupport, d.isWebURLPlayable, d.isTVControlable,
                           d.isCEControlable, d.isCorvaneTV, d.isZNPImageZoomable,
                           d.isZNPSlideShowSupport, d.isSeekOnPaused, d.isRiderUvorAzova};
        for (int i = 0; i < flags.length; i++) Check.equal(i % 2 == 0, flags[i], "flag " + i);
        Check.equal(2, d.iconList.size(), "icons");
        DeviceIcon small = d.iconList.get(0);
        Check.equal("http://10.60.0.2:49494/icon-48.png", small.URL, "first icon");
        Check.equal("image/png", small.mimeType, "its type");
        Check.isTrue(small.width == 48 && small.height == 48 && small.depth == 24, "its size");
        Check.equal("http://10.60.0.2:49494/icon-120.png", d.iconList.get(1).URL, "in order");
        Check.equal(small.URL, d.defaultIcon.URL, "the default icon is the first");
        Check.isTrue(d.defaultIcon != small, "made of its own");

        Device bare = (Device) calls.get(1).args[0];
        Check.equal(null, bare.iconList, "no icons: iconList as the class made it");
        Check.equal(null, bare.defaultIcon, "and defaultIcon too");
        Check.equal("", bare.modelName, "a missing text arrives as \"\"");
    }

    /** A list longer than the local references a VM gives one native call (Android aborts past
     *  512, the checks here warn past their capacity): one reference at a time. */
    public static void testALongDeviceListHoldsOneLocalReferenceAtATime() {
        ArrayList<Device> devices = new ArrayList<>();
        Check.equal(300, TestHooks.listDevices(devices, 300), "converted");
        Check.equal(300, devices.size(), "listed");
        Check.equal("Porch Speaker", devices.get(299).name, "the last one whole");
        Check.equal(2, devices.get(299).iconList.size(), "with its icons");
    }
}
