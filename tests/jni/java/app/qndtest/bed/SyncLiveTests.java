package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.Message;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;

/** The PC-sync natives and callbacks against the scripted SyncServer on a peer host, from
 *  Java: found, its three actions with their answers and faults, its description, the user
 *  agent, an event with an empty value, and its goodbye. */
public final class SyncLiveTests {
    private SyncLiveTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();
    static final String W = "DorvDeviceCPWrapper.";

    public static void testDriveTheScriptedSyncServerFromJava() throws Exception {
        if (!Peers.privateNetwork()) {
            System.out.println("skipped: the JVM has no network namespace of its own");
            return;
        }
        Peers.shortTimes();
        ProfileID profile = new ProfileID();
        try {
            String[] near = Live.host(0);
            Check.equal(0, API.initializeQuendaliFrameworkCore(), "framework");
            Check.equal(0, API.notifyNICAdded(near[0], near[1], near[2]), "nic");
            Check.equal(0, API.startDorvCP(profile), "startDorvCP");
            // The PC-sync control point reports the devices that discovery finds after its
            // start; the server comes up once it runs.
            String udn = Live.started(Peers.startSyncServer(0), "sync server");
            Calls.Call found = Live.found(API, W + "onDeviceNotify",
                                          c -> ((String) c.args[1]).startsWith(udn)
                                               && ((Integer) c.args[0]) == 0);
            Check.isTrue(found != null, "the sync server found");
            Check.equal("Study Sync Box", found.args[2], "its name");
            String key = (String) found.args[1];

            RequestID sync = new RequestID();
            Check.equal(0, API.setDorvSyncConnectionInfo(key, near[1], "4444", "Lark 3", "wifi", sync),
                        "SetSyncConnectionInfo");
            Calls.Call answer = Live.answer(W + "onSetSyncConnectionInfoResponse", sync, 10_000);
            Check.equal("0, \"Accepted\"", Show.of(answer.args[1]) + ", " + Show.of(answer.args[2]),
                        "its answer");

            Peers.syncReply("OptionalCommand", 0, "Done");
            RequestID command = new RequestID();
            Check.equal(0, API.dorvOptionalCommand(key, near[1], "Ping", "a", "b", command),
                        "OptionalCommand");
            Calls.Call done = Live.answer(W + "onOptionalCommandResponse", command, 10_000);
            Check.equal("Done", done.args[2], "its result");

            Peers.syncReply("SetAutoSyncConnectionInfo", 714, "Busy");
            RequestID auto = new RequestID();
            Check.equal(0, API.setDorvAutoSyncConnectionInfo(key, "not sent", near[1], "4444",
                                                             "Lark 3", "wifi", auto),
                        "SetAutoSyncConnectionInfo");
            Calls.Call fault = Live.answer(W + "onErrorResponse", auto, 10_000);
            Check.equal("714, \"Busy\"", Show.of(fault.args[1]) + ", " + Show.of(fault.args[2]),
                        "the fault");
            String[] actions = Peers.syncActions();
            String last = actions[actions.length - 1];
            Check.isTrue(last.contains("UniqueDeviceID=" + udn) && !last.contains("not sent"),
                         "the UDN goes as UniqueDeviceID: " + last);

            Message description = new Message();
            Check.equal(0, API.getDorvDeviceDescription(key, description), "description");
            Check.isTrue(description.value.contains("Study Sync Box"), "its document");
            API.setDorvUserAgent("Fenwick-Sync/1.0");
            Message userAgent = new Message();
            Check.equal(0, API.getDorvUserAgent(userAgent), "user agent");
            Check.equal("Fenwick-Sync/1.0", userAgent.value, "the one set");

            Check.equal(0, API.subscribeDorvDevice(key), "subscribed");
            Check.isTrue(!Peers.syncSendEvent("SyncStatus", "").isEmpty(), "event sent");
            Calls.Call event = Calls.awaitMatch(W + "onEventNotify", c -> true, 10_000);
            Check.isTrue(event != null, "an event with an empty value reaches Java");
            Check.equal("[SyncStatus=\"\"]", Show.of(event.args[0]), "with \"\"");
            Check.equal(0, API.unsubscribeDorvDevice(key), "unsubscribed");

            Check.isTrue(Peers.syncByeBye(), "goodbye sent");
            Check.isTrue(Calls.awaitMatch(W + "onDeviceNotify",
                                          c -> key.equals(c.args[1]) && ((Integer) c.args[0]) == 1,
                                          10_000) != null, "its goodbye reaches Java");
        } finally {
            API.stopDorvCP(profile);
            API.terminateQuendaliFrameworkCore();
            Peers.stopAll();
        }
        Check.equal(0, TestHooks.callbacksInFlight(), "no callback left in flight");
    }
}
