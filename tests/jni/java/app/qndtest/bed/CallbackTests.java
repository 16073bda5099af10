package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import java.util.List;

/** The library's callback tables into the wrappers, fired from native threads with fixture
 *  records: what each slot hands to Java, and what a callback survives. */
public final class CallbackTests {
    private CallbackTests() {}

    /** {family, slot fixture, wrapper method, what it receives (null: no call)}. */
    static final String[][] SLOTS = {
        {"mscp", "network_exception", "QuendaliFrameworkCoreWrapper.onNetworkExceptionNotify",
         "\"wlan0\", \"10.0.0.9\", \"\""},
        {"mscp", "event", "MSCPWrapper.onEventNotify",
         "\"uuid:attic\", [SystemUpdateID=\"17\", ContainerUpdateIDs=\"\"]"},
        {"mscp", "event-null-value", "MSCPWrapper.onEventNotify", "\"uuid:attic\", [TransferIDs=\"\"]"},
        {"mscp", "event-empty", "MSCPWrapper.onEventNotify", "\"uuid:attic\", []"},
        {"mscp", "server_info", "MSCPWrapper.onGetDMSInfoResponse",
         "41, \"GetSystemUpdateID\", 0, \"17\""},
        {"mscp", "object_list", "MSCPWrapper.onGetObjectListResponse",
         "42, \"Browse\", 0, objects 2/12/77 [Lanterns over Ossory 0, Lanterns over Ossory 1] icons 2"},
        {"mscp", "object_list-null", "MSCPWrapper.onGetObjectListResponse", null},
        {"mscp", "object_operation", "MSCPWrapper.onObjectOperationResponse",
         "43, \"CreateObject\", 0, \"http://10.0.0.2:9000/import/9\""},
        {"mscp", "object_operation-no-uri", "MSCPWrapper.onObjectOperationResponse",
         "43, \"CreateObject\", 0, \"\""},
        {"mscp", "transfer_progress", "MSCPWrapper.onGetTransferProgressResponse",
         "44, 0, \"IN_PROGRESS\", 1024, 4096"},
        {"mscp", "protocol_info", "MSCPWrapper.onGetProtocolInfoResponse",
         "45, 0, \"http-get:*:audio/mpeg:*\", \"\""},
        {"mscp", "error", "MSCPWrapper.onErrorResponse", "46, 701, \"No such object\""},
        {"mscp", "error-empty", "MSCPWrapper.onErrorResponse", "46, 501, \"\""},
        {"mscp", "common", "MSCPWrapper.onCommonResponse", "47, 8008"},
        {"mscp", "device", "MSCPWrapper.onDeviceNotify", "1, \"uuid:attic\", \"Attic & Library\""},
        {"mscp", "transport_status", "MSCPWrapper.onGetTransportStatusResponse",
         "5, null, 2, 5000000000, 3000000000"},
        {"mrcp", "rcs", "MRCPWrapper.onRCSControlResponse",
         "51, \"GetVolume\", 0, RCS \"uuid:porch\" volume 35 mute true"},
        {"mrcp", "rcs-null", "MRCPWrapper.onRCSControlResponse", null},
        {"mrcp", "wha", "MRCPWrapper.onWHAControlResponse",
         "52, \"JoinPartyt\", 0, WHA \"uuid:porch\" 1 \"Porch Speaker\" 2 \"P-77\" 3 20"},
        {"mrcp", "avs", "MRCPWrapper.onAVSControlResponse",
         "53, \"GetPlayPosition\", 0, AVS \"uuid:porch\" \"http://10.60.0.1:3434/123\" "
         + "\"0:03:25\" 42 state 2 port \"\" info \"\" reason 0"},
        {"mrcp", "event", "MRCPWrapper.onEventNotify",
         "\"uuid:porch\", [TransportState=\"PLAYING\", CurrentTrackURI=\"\"]"},
        {"mrcp", "event-empty", "MRCPWrapper.onEventNotify", "\"uuid:porch\", []"},
        {"mrcp", "device", "MRCPWrapper.onDeviceNotify", "0, \"uuid:porch\", \"Porch Speaker\""},
        {"mrcp", "error", "MRCPWrapper.onErrorNotify", "54, \"Play\", 701, \"\""},
        {"dorv", "network_exception", "DorvDeviceCPWrapper.onNetworkExcetption",
         "\"wlan0\", \"10.0.0.9\", \"down\""},
        {"dorv", "network_exception-null", "DorvDeviceCPWrapper.onNetworkExcetption", null},
        {"dorv", "event", "DorvDeviceCPWrapper.onEventNotify",
         "[SyncStatus=\"Idle\", LastSync=\"2026-12-01\"]"},
        {"dorv", "event-empty-value", "DorvDeviceCPWrapper.onEventNotify", "[SyncStatus=\"\"]"},
        {"dorv", "event-null-value", "DorvDeviceCPWrapper.onEventNotify", "[SyncStatus=\"\"]"},
        {"dorv", "event-null", "DorvDeviceCPWrapper.onEventNotify", null},
        {"dorv", "device_info", "DorvDeviceCPWrapper.onGetDorvDeviceInfo",
         "1, \"two\", 3, \"four\""},
        {"dorv", "error", "DorvDeviceCPWrapper.onErrorResponse", "61, 402, \"Invalid Args\""},
        {"dorv", "error-null", "DorvDeviceCPWrapper.onErrorResponse", "61, 501, \"\""},
        {"dorv", "set_sync", "DorvDeviceCPWrapper.onSetSyncConnectionInfoResponse",
         "62, 0, \"Accepted\""},
        {"dorv", "set_auto_sync", "DorvDeviceCPWrapper.onSetAutoSyncConnectionInfoResponse",
         "63, 0, \"Accepted\""},
        {"dorv", "optional_command", "DorvDeviceCPWrapper.onOptionalCommandResponse",
         "64, 0, \"Done\""},
        {"dorv", "optional_command-null", "DorvDeviceCPWrapper.onOptionalCommandResponse",
         "64, 0, \"\""},
        {"dorv", "device", "DorvDeviceCPWrapper.onDeviceNotify",
         "1, \"uuid:study\", \"Study Sync Box\""},
        {"dorv", "device-null-udn", "DorvDeviceCPWrapper.onDeviceNotify", null},
    };

    public static void testEverySlotReachesItsWrapperMethod() {
        for (String[] row : SLOTS) {
            String what = row[0] + "/" + row[1];
            Calls.reset();
            Check.isTrue(TestHooks.fireSlot(row[0], row[1], 1), "fixture " + what);
            List<Calls.Call> calls = Calls.of(row[2]);
            if (row[3] == null) {
                Check.equal(0, calls.size(), what + " reaches no method");
                continue;
            }
            Check.equal(1, calls.size(), what + " calls " + row[2] + " once");
            Check.equal(row[3], Show.args(calls.get(0)), what);
            Check.isTrue(calls.get(0).thread.getName().startsWith("qnd-hook-"),
                         what + " on the delivering thread");
            Check.equal(0, TestHooks.callbacksInFlight(), what + " leaves nothing in flight");
        }
    }

    public static void testTenEventsAtOnceEachReachJava() {
        Check.isTrue(TestHooks.fireSlot("mscp", "event", 10), "fired");
        List<Calls.Call> calls = Calls.of("MSCPWrapper.onEventNotify");
        Check.equal(10, calls.size(), "one call per thread");
        for (Calls.Call c : calls) {
            Check.equal("\"uuid:attic\", [SystemUpdateID=\"17\", ContainerUpdateIDs=\"\"]",
                        Show.args(c), "each with its own list");
            Check.isTrue(!c.thread.isAlive(), "and its thread detached");
        }
    }

    public static void testAnExceptionThrownByTheWrapperIsClearedAndTheNextCallGoesThrough() {
        Calls.throwIn("MSCPWrapper.onGetObjectListResponse");
        Check.isTrue(TestHooks.fireSlot("mscp", "object_list", 1), "fired");
        Check.logs("Exception occurred!!!", "the exception is described and cleared");
        Calls.throwIn("nothing");
        Check.isTrue(TestHooks.fireSlot("mscp", "object_list", 1), "fired again");
        Check.equal(2, Calls.of("MSCPWrapper.onGetObjectListResponse").size(), "both calls made");
    }

    /** Stops from a callback would wait for that callback: they are refused at once. */
    /** The stop would wait for the callback it is called from: it is handed on and returns. */
    public static void testAStopFromInsideACallbackReturnsAtOnce() {
        QuendaliFrameworkCoreNativeAPI api = new QuendaliFrameworkCoreNativeAPI();
        int[] result = {-7};
        Calls.runIn("MSCPWrapper.onCommonResponse", () -> result[0] = api.stopMSCP(new ProfileID()));
        long start = System.nanoTime();
        Check.isTrue(TestHooks.fireSlot("mscp", "common", 1), "fired");
        Check.equal(0, result[0], "stopMSCP inside the callback");
        Check.isTrue(System.nanoTime() - start < 5_000_000_000L, "handed on without waiting");
        Check.logs("Called from inside a callback: carried out after it returns", "and says so");
        Check.equal(0, api.stopMSCP(new ProfileID()), "the same stop from a Java thread runs");
    }
}
