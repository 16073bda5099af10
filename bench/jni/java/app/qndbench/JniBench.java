package qndbench;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.Device;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.GetObjectsResponse;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import qndtest.bed.Calls;

/**
 * The bridge from Java, each figure beside the same work without the bridge in the same run,
 * the side that goes first alternating per round:
 *  - calls per second of getDeviceList(2) with 64 media servers listed (63 scripted servers and
 *    minidlna), beside GetDeviceList in C++;
 *  - callbacks per second into Java: the bridge's renderer event callback (a list of two
 *    variables) from four native threads of the library's kind (each attached at its first
 *    callback and detached at its end), beside the same Java call made with bare JNI by threads
 *    attached once; and, to show where the time goes, the callback on threads their owner
 *    attached once, and the Java VM holder's part of a callback alone;
 *  - a browse of 1,000 items of minidlna delivered as Java objects (browse native to
 *    MSCPWrapper.onGetObjectListResponse), beside the same browse at the flat level
 *    (MscpBrowse to the object-list slot, which walks the flat list). SAMPLES browses per side
 *    per round, the sides taking turns; before each, the garbage of the last is collected
 *    (System.gc(), outside the time), and neither side's time holds the free of its page (the
 *    bridge frees the flat page after the Java call, the flat slot after handing it over). The
 *    round's ratio is the median Java-object browse over the median flat one.
 * Per round the ratios bridge / without; then min, median and max of each.
 */
public final class JniBench {
    private JniBench() {}

    static final int TRACKS = 1000;
    static final int SERVERS = 63;
    static final String CONTAINER = "1$4";  // minidlna's "All Music"
    static final int THREADS = 4;
    static final int CALLBACKS = 100_000;
    static final int SAMPLES = 9;
    static final int CONVERSIONS = 20;
    static final String EVENT = "MRCPWrapper.onEventNotify";
    static final String OBJECTS = "MSCPWrapper.onGetObjectListResponse";

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();

    /** getDeviceList(2) for `ms` milliseconds: {calls per second, devices per call}. */
    static double[] javaDeviceList(int ms) {
        ArrayList<Device> devices = new ArrayList<>();
        long calls = 0;
        int listed = 0;
        long start = System.nanoTime();
        long end = start + ms * 1_000_000L;
        long now;
        do {
            devices.clear();
            if (API.getDeviceList(2, devices) == 0) listed = devices.size();
            calls++;
            now = System.nanoTime();
        } while (now < end);
        return new double[] {calls * 1e9 / (now - start), listed};
    }

    /** One browse from Java: {ms, objects}. */
    static double[] javaBrowse(String key) throws Exception {
        RequestID request = new RequestID();
        long start = System.nanoTime();
        int rc = API.browse(key, CONTAINER, 0, TRACKS, 1, request);
        final int id = request.requestID;
        Calls.Call c = rc == 0 ? Calls.awaitMatch(OBJECTS, x -> ((Integer) x.args[0]) == id, 60_000)
                               : null;
        long elapsed = System.nanoTime() - start;
        int objects = c != null ? ((GetObjectsResponse) c.args[3]).objects.size() : -1;
        Calls.reset();
        return new double[] {elapsed / 1e6, objects};
    }

    static double median(List<Double> values) {
        List<Double> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        int n = sorted.size();
        return n % 2 == 1 ? sorted.get(n / 2) : (sorted.get(n / 2 - 1) + sorted.get(n / 2)) / 2;
    }

    static String list(List<Double> values) {
        StringBuilder out = new StringBuilder();
        for (double v : values) out.append(out.length() == 0 ? "" : " ").append(String.format("%.1f", v));
        return out.toString();
    }

    static String spread(List<Double> values) {
        return String.format("min %.3f median %.3f max %.3f", Collections.min(values),
                             median(values), Collections.max(values));
    }

    public static int run(String library, String hooks, int rounds) throws Exception {
        System.load(library);
        System.load(hooks);
        String key = BenchHooks.setUp(TRACKS, SERVERS);
        if (key.startsWith("error:")) {
            System.out.println(key);
            return 1;
        }
        int failures = 0;
        try {
            if (!BenchHooks.waitReady(key, CONTAINER, TRACKS, SERVERS + 1)) {
                System.out.println("error: the servers were not all listed, or minidlna did not "
                                   + "index its " + TRACKS + " tracks");
                return 1;
            }
            Calls.countOnly(EVENT);
            // Some of each before anything counts.
            javaDeviceList(200);
            BenchHooks.nativeDeviceList(0x10000, 200);
            BenchHooks.fireEvents(THREADS, CALLBACKS / THREADS / 10);
            BenchHooks.fireEventsAttached(THREADS, CALLBACKS / THREADS / 10);
            BenchHooks.fireBare(THREADS, CALLBACKS / THREADS / 10);
            for (int i = 0; i < 3; i++) {
                javaBrowse(key);
                BenchHooks.flatBrowse(key, CONTAINER, TRACKS);
            }

            List<Double> listRatios = new ArrayList<>(), listRates = new ArrayList<>();
            List<Double> callbackRatios = new ArrayList<>(), callbackRates = new ArrayList<>();
            List<Double> browseRatios = new ArrayList<>(), browseMs = new ArrayList<>();
            List<Double> attachedRates = new ArrayList<>(), holderRates = new ArrayList<>();
            List<Double> convertMs = new ArrayList<>(), convertCpuMs = new ArrayList<>();
            for (int r = 0; r < rounds; r++) {
                boolean bridgeFirst = r % 2 == 0;
                double[] javaList = null;
                long[] nativeList = null;
                for (int side = 0; side < 2; side++) {
                    if ((side == 0) == bridgeFirst) javaList = javaDeviceList(1000);
                    else nativeList = BenchHooks.nativeDeviceList(0x10000, 1000);
                }
                double nativeRate = nativeList[0] * 1e9 / nativeList[2];
                if (javaList[1] != SERVERS + 1 || nativeList[1] != SERVERS + 1) failures++;

                long ours = 0, bare = 0;
                long before = Calls.counted(EVENT);
                for (int side = 0; side < 2; side++) {
                    if ((side == 0) == bridgeFirst)
                        ours = BenchHooks.fireEvents(THREADS, CALLBACKS / THREADS);
                    else
                        bare = BenchHooks.fireBare(THREADS, CALLBACKS / THREADS);
                }
                if (Calls.counted(EVENT) - before != 2L * CALLBACKS) failures++;
                double oursRate = CALLBACKS * 1e9 / ours;
                // Where a callback's time goes: the holder's part, and the rest.
                long attached = BenchHooks.fireEventsAttached(THREADS, CALLBACKS / THREADS);
                long holder = BenchHooks.holderAlone(THREADS, CALLBACKS / THREADS);
                attachedRates.add(CALLBACKS * 1e9 / attached);
                holderRates.add(CALLBACKS * 1e9 / holder);

                List<Double> javaSamples = new ArrayList<>(), flatSamples = new ArrayList<>();
                for (int sample = 0; sample < 2 * SAMPLES; sample++) {
                    System.gc();
                    if ((sample % 2 == 0) == bridgeFirst) {
                        double[] java = javaBrowse(key);
                        if (java[1] != TRACKS) failures++;
                        javaSamples.add(java[0]);
                    } else {
                        long[] flat = BenchHooks.flatBrowse(key, CONTAINER, TRACKS);
                        if (flat[0] != TRACKS) failures++;
                        flatSamples.add(flat[2] / 1e6);
                    }
                }
                double javaMs = median(javaSamples);
                double flatMs = median(flatSamples);
                System.gc();
                long[] converted = BenchHooks.convertKept(CONVERSIONS);
                if (converted == null) {
                    failures++;
                } else {
                    convertMs.add(converted[0] / 1e6);
                    convertCpuMs.add(converted[1] / 1e6);
                }

                listRates.add(javaList[0]);
                listRatios.add(nativeRate / javaList[0]);
                callbackRates.add(oursRate);
                callbackRatios.add((double) ours / bare);
                browseMs.add(javaMs);
                browseRatios.add(javaMs / flatMs);
                System.out.printf("round %d (%s first): device list %.0f calls/s from Java, "
                                  + "%.0f in C++ (%d devices); callbacks %.0f/s, bare JNI "
                                  + "%.0f/s; browse of %d, median of %d: %.1f ms to Java objects "
                                  + "(%s), %.1f ms flat (%s), ratio %.3f%n",
                                  r, bridgeFirst ? "bridge" : "without", javaList[0], nativeRate,
                                  (int) javaList[1], oursRate, CALLBACKS * 1e9 / bare, TRACKS,
                                  SAMPLES, javaMs, list(javaSamples), flatMs, list(flatSamples),
                                  javaMs / flatMs);
            }
            System.out.println("device list calls/s from Java: " + spread(listRates)
                               + " (64 devices per call)");
            System.out.println("device list time per call, Java / C++: " + spread(listRatios));
            System.out.println("callbacks/s into Java: " + spread(callbackRates)
                               + " (goal >= 250000)");
            System.out.println("callback time, bridge / bare JNI: " + spread(callbackRatios));
            System.out.println("callbacks/s on threads their owner attached once: "
                               + spread(attachedRates));
            System.out.println("the holder's part alone, per second: " + spread(holderRates));
            System.out.println("browse of 1000 to Java objects, ms (median of " + SAMPLES
                               + " per round): " + spread(browseMs));
            System.out.println("conversion of the 1000 objects alone, ms: " + spread(convertMs)
                               + "; its CPU time, ms: " + spread(convertCpuMs));
            System.out.println("ratios: browse Java objects / flat " + spread(browseRatios)
                               + " (goal median <= 1.20); callbacks/s median "
                               + String.format("%.0f", median(callbackRates))
                               + " (goal >= 250000); device list Java/C++ median "
                               + String.format("%.3f", median(listRatios)));
            if (failures > 0) System.out.println("error: " + failures + " checks failed");
        } finally {
            BenchHooks.tearDown();
        }
        return failures;
    }
}
