package qndtest.bed;

import android.os.Bundle;
import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.DeviceActionArgument;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.GetObjectsResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.Metadata;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliObject;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.RCSResponse;
import java.util.List;

/** The renderer natives and callbacks against gmediarender on a peer host, from Java: found,
 *  volume, a local file played through the content server and a minidlna item played, their
 *  answers and the renderer's events, and a stop from inside an event refused. */
public final class RendererLiveTests {
    private RendererLiveTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();
    static final String AVS = "MRCPWrapper.onAVSControlResponse";
    static final String EVENT = "MRCPWrapper.onEventNotify";

    static Calls.Call awaitPlaying(String key, int after) throws Exception {
        return Calls.awaitMatch(EVENT, c -> {
            if (!key.equals(c.args[0])) return false;
            if (Calls.of(EVENT).indexOf(c) < after) return false;
            for (Object o : (List<?>) c.args[1]) {
                if ("PLAYING".equals(((DeviceActionArgument) o).actionValue)) return true;
            }
            return false;
        }, 20_000);
    }

    public static void testPlayLocalAndServerContentOnGmediarender() throws Exception {
        if (!Peers.privateNetwork()) {
            System.out.println("skipped: the JVM has no network namespace of its own");
            return;
        }
        Peers.shortTimes();
        ProfileID servers = new ProfileID();
        try {
            // One subnet for both: a renderer plays only what it can reach on its own.
            String[] rendererHost = Live.host(0);
            String renderer = Live.started(Peers.startGmediarender(0, "Porch Speaker"), "gmediarender");
            String server = Live.started(Peers.startMinidlna(0, "Attic & Library", 2, "Album"), "minidlna");
            Check.equal(0, API.initializeQuendaliFrameworkCore(), "framework");
            Check.equal(0, API.notifyNICAdded(rendererHost[0], rendererHost[1], rendererHost[2]), "nic");
            Check.equal(0, API.startMrcp(), "startMrcp");
            Check.equal(0, API.startMSCP(servers), "startMSCP");
            // Found by the framework's search on the interface, before or after the start:
            // reported either way, with no further search.
            Calls.Call found = Calls.awaitMatch("MRCPWrapper.onDeviceNotify",
                                                c -> ((String) c.args[1]).startsWith(renderer)
                                                     && ((Integer) c.args[0]) == 0, 20_000);
            Check.isTrue(found != null, "gmediarender found");
            Check.equal("Porch Speaker", found.args[2], "its name");
            String key = (String) found.args[1];
            Check.equal(0, API.subscribeDMR(key), "subscribed");

            RequestID volume = new RequestID();
            Check.equal(0, API.setVolume(key, 30, volume), "setVolume");
            Calls.Call set = Live.answer("MRCPWrapper.onRCSControlResponse", volume, 10_000);
            Check.equal("SetVolume", set.args[1], "action");
            Check.equal(0, set.args[2], "code");
            RequestID asked = new RequestID();
            Check.equal(0, API.getVolume(key, asked), "getVolume");
            Calls.Call got = Live.answer("MRCPWrapper.onRCSControlResponse", asked, 10_000);
            Check.equal(30, ((RCSResponse) got.args[3]).volume, "the volume set");

            // A local file through the content server.
            String tone = Peers.writeTone(30);
            Metadata metadata = new Metadata();
            metadata.title = "Harbour Tone";
            metadata.mimeType = "audio/wav";
            Bundle out = new Bundle();
            int events = Calls.of(EVENT).size();
            Check.equal(0, API.playLocalContent(key, tone, metadata, out), "playLocalContent");
            RequestID played = new RequestID();
            played.requestID = out.getInt("BUNDLE_INT_REQUEST_ID");
            String uri = out.getString("BUNDLE_STRING_PLAYING_URI");
            Check.isTrue(uri.startsWith("http://" + rendererHost[1] + ":3434/"), "served at " + uri);
            Calls.Call play = Live.answer(AVS, played, 15_000);
            Check.equal("Play", play.args[1], "the play sequence's answer");
            Check.equal(0, play.args[2], "code");
            Check.isTrue(awaitPlaying(key, events) != null, "the renderer's event says PLAYING");

            RequestID stop = new RequestID();
            Check.equal(0, API.stop(key, stop), "stop");
            Check.equal("Stop", Live.answer(AVS, stop, 10_000).args[1], "stopped");

            // An item browsed on minidlna.
            Calls.Call listed = Calls.awaitMatch("MSCPWrapper.onDeviceNotify",
                    c -> ((String) c.args[1]).startsWith(server), 15_000);
            Check.isTrue(listed != null, "minidlna found");
            String serverKey = (String) listed.args[1];
            QuendaliObject track = null;
            for (int round = 0; round < 50 && track == null; round++) {
                RequestID browse = new RequestID();
                Check.equal(0, API.browse(serverKey, "1$4", 0, 10, 1, browse), "browse");
                GetObjectsResponse r = (GetObjectsResponse) Live.answer(
                        "MSCPWrapper.onGetObjectListResponse", browse, 10_000).args[3];
                if (!r.objects.isEmpty()) track = r.objects.get(0);
                else Live.pause(200);
            }
            Check.isTrue(track != null, "a track to play");
            events = Calls.of(EVENT).size();
            RequestID item = new RequestID();
            Check.equal(0, API.play(key, track, null, 0, item, "Attic & Library"), "play");
            Calls.Call itemPlay = Live.answer(AVS, item, 15_000);
            Check.equal(0, itemPlay.args[2], "the item plays");
            Check.isTrue(awaitPlaying(key, events) != null, "PLAYING again");

            // From inside a renderer event the stop is handed on, and carried out after it.
            Calls.Inside inside = Calls.resultIn(EVENT, API::stopMrcp);
            RequestID again = new RequestID();
            API.setVolume(key, 45, again);  // the rendering control's event
            Check.equal(0, inside.await(15_000), "stopMrcp inside an event");
            Calls.runIn(EVENT, () -> { });
            TestHooks.drainStops();
            Check.equal(9002, API.getMute(key, new RequestID()),
                        "the renderer control point stopped after the event");
        } finally {
            API.stopMrcp();
            API.stopMSCP(servers);
            API.terminateQuendaliFrameworkCore();
            Peers.stopAll();
        }
        Check.equal(0, TestHooks.callbacksInFlight(), "no callback left in flight");
    }
}
