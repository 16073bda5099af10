package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** The stops of the control points and of the framework, with the framework running: called
 *  from inside a callback they are carried out after it returns; called from a Java thread they
 *  wait for the callbacks in delivery, and no callback reaches Java once they have returned. */
public final class StopTests {
    private StopTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();

    public static void testStopsFromInsideACallbackAreCarriedOutAfterItReturns() throws Exception {
        if (!Peers.privateNetwork()) {
            System.out.println("skipped: the JVM has no network namespace of its own");
            return;
        }
        Peers.shortTimes();
        ProfileID servers = new ProfileID();
        ProfileID sync = new ProfileID();
        try {
            Check.equal(0, API.initializeQuendaliFrameworkCore(), "framework");
            Check.equal(0, API.startMrcp(), "startMrcp");
            Check.equal(0, API.startMSCP(servers), "startMSCP");
            Check.equal(0, API.startDorvCP(sync), "startDorvCP");
            List<Integer> results = new ArrayList<>();
            Calls.runIn("MRCPWrapper.onDeviceNotify", () -> {
                results.add(API.stopMrcp());
                results.add(API.stopMSCP(servers));
                results.add(API.stopDorvCP(sync));
                results.add(API.terminateQuendaliFrameworkCore());
            });
            Check.isTrue(TestHooks.fireSlot("mrcp", "device", 1), "fired");
            Check.equal(Arrays.asList(0, 0, 0, 0), results, "each stop gives 0 inside the callback");
            Check.equal(4, Check.loggedCount("Called from inside a callback: carried out after it returns"),
                        "each is handed on");
            // Nothing else may run during the stops: wait until they have been carried out.
            TestHooks.drainStops();
            Check.equal(101, API.setScreenStatus(0), "the framework ended after the callback");
            Check.equal(9002, API.getMute("uuid:nobody", new RequestID()), "the renderer side stopped");
        } finally {
            Calls.runIn("MRCPWrapper.onDeviceNotify", () -> { });
            API.stopMrcp();
            API.stopMSCP(servers);
            API.stopDorvCP(sync);
            API.terminateQuendaliFrameworkCore();
            Peers.stopAll();
        }
    }

    /** A device notice blocked in Java while a control point stops: the stop waits for it, and
     *  a notice that comes after the stop reaches no Java method. */
    public static void testAStopWaitsForTheDeliveriesInProgressAndDropsLaterOnes() throws Exception {
        if (!Peers.privateNetwork()) {
            System.out.println("skipped: the JVM has no network namespace of its own");
            return;
        }
        Peers.shortTimes();
        ProfileID servers = new ProfileID();
        String[][] rows = {{"mrcp", "MRCPWrapper.onDeviceNotify"}, {"mscp", "MSCPWrapper.onDeviceNotify"}};
        try {
            Check.equal(0, API.initializeQuendaliFrameworkCore(), "framework");
            for (String[] row : rows) {
                String family = row[0];
                String method = row[1];
                TestHooks.captureLog(true);
                Check.equal(0, family.equals("mrcp") ? API.startMrcp() : API.startMSCP(servers),
                            family + " started");
                Calls.blockIn(method);
                TestHooks.startAdapterDeviceNotice(family);
                Check.isTrue(Calls.awaitBlocked(10_000), family + ": a notice in delivery");
                int[] stopped = {-7};
                Thread stopper = new Thread(() -> stopped[0] = family.equals("mrcp")
                        ? API.stopMrcp() : API.stopMSCP(servers));
                stopper.start();
                for (int round = 0; round < 200 && stopper.isAlive()
                        && !Check.logged("Waiting for 1 deliveries in progress"); round++) {
                    Live.pause(50);
                }
                Check.isTrue(stopper.isAlive(), family + ": the stop waits for the delivery");
                Calls.release();
                stopper.join(30_000);
                Check.isTrue(!stopper.isAlive(), family + ": the stop returned after it");
                Check.equal(0, stopped[0], family + " stop");
                TestHooks.joinFired();
                int heard = Calls.of(method).size();
                TestHooks.startAdapterDeviceNotice(family);
                TestHooks.joinFired();
                Check.equal(heard, Calls.of(method).size(), family + ": nothing after the stop");
            }
        } finally {
            Calls.release();
            TestHooks.joinFired();
            API.stopMrcp();
            API.stopMSCP(servers);
            API.terminateQuendaliFrameworkCore();
            Peers.stopAll();
        }
    }
}
