package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.AVSResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.AlbumDetails;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.Metadata;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.RCSResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.WHAResponse;

/** The renderer-side records: flat records to Java objects and back. */
public final class RendererRecordTests {
    private RendererRecordTests() {}

    public static void testResponsesToJava() {
        AVSResponse empty = (AVSResponse) TestHooks.recordToJava("avs-null");
        Check.equal("", empty.dmrUDN, "null texts arrive as \"\"");
        Check.equal("", empty.currentUri, "currentUri");
        Check.equal("", empty.duration, "duration");
        Check.equal("", empty.port, "port");
        Check.equal("", empty.additionalInfo, "additionalInfo");
        Check.equal(73, empty.position, "position");
        Check.equal(2, empty.state, "state");
        Check.equal(3, empty.stoppedReason, "stoppedReason");
        AVSResponse full = (AVSResponse) TestHooks.recordToJava("avs-full");
        Check.equal("uuid:5f1c-renderer", full.dmrUDN, "udn");
        Check.equal("http://10.0.0.5:3434/81723", full.currentUri, "uri");
        Check.equal("9090", full.port, "port");

        // One word carries a mute flag (low byte) or a volume (the whole word).
        Object[][] rcs = {{"rcs-mute-1", true, 1}, {"rcs-volume-256", false, 256}};
        for (Object[] c : rcs) {
            RCSResponse r = (RCSResponse) TestHooks.recordToJava((String) c[0]);
            Check.equal(c[1], r.isMute, c[0] + " isMute");
            Check.equal(c[2], r.volume, c[0] + " volume");
            Check.equal("uuid:5f1c-renderer", r.dmrUDN, c[0] + " udn");
        }

        WHAResponse party = (WHAResponse) TestHooks.recordToJava("wha-full");
        Check.equal("Kitchen \uD83C\uDFB5 Speaker", party.friendlyName, "UTF-8 name");
        Check.equal("P-0042", party.partyID, "party id");
        Check.equal(1, party.actionStatus, "actionStatus");
        Check.equal(2, party.deviceStatus, "deviceStatus");
        Check.equal(3, party.partyStatus, "partyStatus");
        Check.equal(28, party.volume, "volume");
        WHAResponse bare = (WHAResponse) TestHooks.recordToJava("wha-null");
        Check.equal("", bare.dmrUDN, "udn");
        Check.equal("", bare.friendlyName, "name");
        Check.equal("", bare.partyID, "party");
    }

    public static void testContentDescriptionsToJava() {
        Metadata m = (Metadata) TestHooks.recordToJava("metadata-full");
        Check.equal("Evening \u2014 Fjord", m.title, "title");
        Check.equal("video/mp4", m.mimeType, "mime");
        Check.equal("/sdcard/Movies/fjord.srt", m.subtitlePath, "subtitle");
        Check.equal("/sdcard/Movies/fjord.jpg", m.album_art_path, "art");
        Metadata none = (Metadata) TestHooks.recordToJava("metadata-null");
        Check.isTrue("".equals(none.title) && "".equals(none.mimeType) && "".equals(none.subtitlePath)
                     && "".equals(none.album_art_path), "empty metadata");
        AlbumDetails album = (AlbumDetails) TestHooks.recordToJava("album-full");
        Check.equal("Tamsin Reyl", album.artist, "artist");
        Check.equal("Folk", album.genre, "genre");
        Check.equal("2011", album.date, "date");
        Check.equal("0:41:09", album.duration, "duration");
        Check.equal("Hollow Reed", album.album_title, "album title");
        AlbumDetails bare = (AlbumDetails) TestHooks.recordToJava("album-null");
        Check.isTrue("".equals(bare.artist) && "".equals(bare.genre) && "".equals(bare.date)
                     && "".equals(bare.duration) && "".equals(bare.album_title),
                     "null texts arrive as \"\"");
    }

    static Metadata metadata(String title, String mime, String subtitle, String art) {
        Metadata m = new Metadata();
        m.title = title;
        m.mimeType = mime;
        m.subtitlePath = subtitle;
        m.album_art_path = art;
        return m;
    }

    static AlbumDetails album(String artist, String genre, String date, String duration,
                              String title) {
        AlbumDetails a = new AlbumDetails();
        a.artist = artist;
        a.genre = genre;
        a.date = date;
        a.duration = duration;
        a.album_title = title;
        return a;
    }

    static AVSResponse avs(String udn, String uri) {
        AVSResponse r = new AVSResponse();
        r.dmrUDN = udn;
        r.currentUri = uri;
        r.duration = "0:01:00";
        r.port = "";
        r.additionalInfo = "x";
        r.position = 9;
        r.state = 3;
        r.stoppedReason = 1;
        return r;
    }

    public static void testJavaToRecords() {
        Object[][] cases = {
            {"Metadata", metadata(null, "audio/mpeg", null, null), "null"},
            {"Metadata", metadata("Song", null, null, null), "null"},
            {"Metadata", metadata("", "", "", null),
             "{title=\"\" mime=\"\" subtitle=null art=null}"},
            {"Metadata", metadata("Fjord \uD83C\uDF0A", "video/mp4", "/sdcard/a.srt", "/sdcard/a.jpg"),
             "{title=\"Fjord \uD83C\uDF0A\" mime=\"video/mp4\" subtitle=\"/sdcard/a.srt\" art=\"/sdcard/a.jpg\"}"},
            {"AlbumDetails", album(null, null, null, null, null),
             "{artist=null genre=null date=null duration=null title=null}"},
            {"AlbumDetails", album("A", "", "2001", null, "T"),
             "{artist=\"A\" genre=null date=\"2001\" duration=null title=\"T\"}"},
            {"AVSResponse", avs("uuid:r", null), "null"},
            {"AVSResponse", avs("uuid:r", "http://h/x"),
             "{udn=\"uuid:r\" uri=\"http://h/x\" duration=\"0:01:00\" port=\"\" info=\"x\" position=9 state=3 reason=1}"},
            {"RCSResponse", rcs("uuid:r", true, 0), "{udn=\"uuid:r\" word=1}"},
            {"RCSResponse", rcs("uuid:r", false, 31), "{udn=\"uuid:r\" word=31}"},
            {"RCSResponse", rcs(null, false, 31), "null"},
            {"WHAResponse", wha("uuid:p", "Den", "P-1"),
             "{udn=\"uuid:p\" action=4 name=\"Den\" device=5 party=\"P-1\" partyStatus=6 volume=7}"},
            {"WHAResponse", wha("uuid:p", null, "P-1"), "null"},
        };
        for (Object[] c : cases) {
            Check.equal(c[2], TestHooks.javaToRecord((String) c[0], c[1]), c[0] + " to record");
        }
    }

    static RCSResponse rcs(String udn, boolean mute, int volume) {
        RCSResponse r = new RCSResponse();
        r.dmrUDN = udn;
        r.isMute = mute;
        r.volume = volume;
        return r;
    }

    static WHAResponse wha(String udn, String name, String party) {
        WHAResponse r = new WHAResponse();
        r.dmrUDN = udn;
        r.friendlyName = name;
        r.partyID = party;
        r.actionStatus = 4;
        r.deviceStatus = 5;
        r.partyStatus = 6;
        r.volume = 7;
        return r;
    }

    public static void testPlaybackResultRoundTrip() {
        Check.equal("{udn=\"\" uri=\"\" duration=\"\" port=\"\" info=\"\" position=73 state=2 reason=3}",
                    TestHooks.roundTrip("avs-null"), "null texts come back empty");
        Check.equal(TestHooks.describeFixture("avs-full"), TestHooks.roundTrip("avs-full"),
                    "every member comes back");
    }
}
