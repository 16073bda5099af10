package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.Device;
import java.util.ArrayList;
import java.util.Arrays;

/** The device list from Java while minidlna and gmediarender, each on a peer host of its own,
 *  come and go: device changes, lists, single devices, search targets and rescans. */
public final class DeviceListLiveTests {
    private DeviceListLiveTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();
    static final String CHANGED = "DeviceListManagerWrapper.onDeviceChandedEvent";

    static Calls.Call change(String udn, int type, int changeType) throws Exception {
        return Calls.awaitMatch(CHANGED, c -> {
            Device d = (Device) c.args[0];
            return d.UDN.startsWith(udn) && d.type == type && ((Integer) c.args[1]) == changeType;
        }, 30_000);
    }

    static Device listed(int type, String udn) {
        ArrayList<Device> devices = new ArrayList<>();
        int rc = API.getDeviceList(type, devices);
        for (Device d : devices) {
            if (d.UDN.startsWith(udn)) return d;
        }
        Check.isTrue(rc == 0 || rc == -1020, "getDeviceList(" + type + "): " + rc);
        return null;
    }

    public static void testDevicesComeAndGoFromJava() throws Exception {
        if (!Peers.privateNetwork()) {
            System.out.println("skipped: the JVM has no network namespace of its own");
            return;
        }
        Peers.shortTimes();
        try {
            String[] serverHost = Live.host(0);
            String[] rendererHost = Live.host(1);
            String server = Live.started(Peers.startMinidlna(0, "Attic & Library", 1, "Album"),
                                         "minidlna");
            String renderer = Live.started(Peers.startGmediarender(1, "Porch Speaker"),
                                           "gmediarender");
            Check.equal(0, API.initializeQuendaliFrameworkCore(), "framework");
            Check.equal(0, API.notifyNICAdded(serverHost[0], serverHost[1], serverHost[2]), "nic 0");
            Check.equal(0, API.notifyNICAdded(rendererHost[0], rendererHost[1], rendererHost[2]),
                        "nic 1");
            Check.equal(0, API.rescanDevice(), "rescan");

            Calls.Call added = change(server, 2, 1);
            Check.isTrue(added != null, "minidlna reaches Java as a media server");
            Device d = (Device) added.args[0];
            Check.equal("Attic & Library", d.name, "its name");
            Check.equal("10.60.0.2", d.IPAddr, "its address");
            Check.equal("Attic Shelf", d.modelName, "its model");
            Check.isTrue(d.iconList != null && d.iconList.size() > 0, "its icons");
            Check.equal(d.iconList.get(0).URL, d.defaultIcon.URL, "the first is the default");
            Calls.Call speaker = change(renderer, 4, 1);
            Check.isTrue(speaker != null, "gmediarender reaches Java as an audio/video renderer");
            Check.equal("Porch Speaker", ((Device) speaker.args[0]).name, "its name");

            Check.isTrue(listed(2, server) != null, "minidlna in the server list");
            Check.isTrue(listed(2, renderer) == null, "gmediarender not in it");
            Device fromList = listed(4, renderer);
            Check.isTrue(fromList != null, "gmediarender in the renderer list");
            Check.equal(4, fromList.type, "typed as asked");
            Device one = new Device();
            Check.equal(0, API.getDevice(4, fromList.UDN, one), "getDevice");
            Check.equal("Porch Speaker", one.name, "filled in place");
            Check.equal(-1020, API.getDevice(4, "uuid:nobody+" + rendererHost[0], new Device()),
                        "an unknown UDN");

            ArrayList<Integer> renderers = new ArrayList<>(Arrays.asList(1, 4));
            Check.equal(0, API.registerSearchTarget("app.players", renderers), "search target");
            Check.equal(-5000, API.registerSearchTarget("app.players", renderers), "once per id");
            Check.equal(0, API.rescanDeviceByAppID("app.players"), "its rescan");
            Check.equal(0, API.rescanDeviceByType(2), "rescan of the servers");
            Check.equal(0, API.unregisterSearchTarget("app.players", renderers), "removed");
            Check.equal(0, API.rescanDeviceByAppID("app.players"), "an unknown id searches all");
            Check.logs("Meet unregister app id when rescan !", "and says so");

            Check.isTrue(Peers.stopPeer(server), "minidlna stopped");
            Check.isTrue(change(server, 2, 2) != null, "its goodbye reaches Java");
            Check.isTrue(listed(2, server) == null, "and it leaves the list");
        } finally {
            API.terminateQuendaliFrameworkCore();
            Peers.stopAll();
        }
        Check.equal(0, TestHooks.callbacksInFlight(), "no callback left in flight");
    }
}
