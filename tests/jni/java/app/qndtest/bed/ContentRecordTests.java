package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.api.mediasharing.MSCPWrapper;
import com.qor.android.quendali.framework.core.lontavo.data.common.DeviceActionArgument;
import com.qor.android.quendali.framework.core.lontavo.data.common.ServerDeviceIcon;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.GetObjectsResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliAttributes;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliObject;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliResource;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliThumbnailInfo;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** The content-object records: media objects, resources, thumbnails, browse results. */
public final class ContentRecordTests {
    private ContentRecordTests() {}

    public static void testObjectsToJava() {
        QuendaliObject bare = (QuendaliObject) TestHooks.recordToJava("item-bare");
        Check.equal("Lanterns over Ossory 3", bare.objectName, "name");
        Check.equal("64$1$3", bare.objectID, "id");
        Check.equal("64$1", bare.parentID, "parent");
        Check.equal("", bare.date, "a null date arrives as \"\"");
        Check.equal("object.item.audioItem.musicTrack", bare.upnpClass, "class");
        Check.equal(-1, bare.childCount, "childCount");
        Check.equal(1, bare.type, "type");
        Check.isTrue(bare.thumbnail != null, "a thumbnail even when the record has none");
        Check.isTrue("".equals(bare.thumbnail.uri) && "".equals(bare.thumbnail.size)
                     && "".equals(bare.thumbnail.resolution) && "".equals(bare.thumbnail.protocolinfo),
                     "with four empty texts");
        Check.equal(0, bare.attributes.size(), "no attributes");
        Check.equal(0, bare.resources.size(), "no resources");

        QuendaliObject full = (QuendaliObject) TestHooks.recordToJava("item-full");
        Check.equal(2, full.attributes.size(), "the two properties, not the three XML attributes");
        QuendaliAttributes artist = full.attributes.get(0);
        Check.equal("upnp:artist", artist.name, "first property");
        Check.equal("Tamsin Reyl", artist.value, "its value");
        Check.equal("upnp:album", full.attributes.get(1).name, "second property, in order");
        Check.equal("4096", full.thumbnail.size, "thumbnail size text");
        Check.equal("http://10.0.0.2:9000/thumb/7.jpg", full.thumbnail.uri, "thumbnail uri");
        Check.equal(2, full.resources.size(), "resources");
        QuendaliResource mp3 = full.resources.get(0);
        Check.equal("http://10.0.0.2:9000/a/7.mp3", mp3.URI, "uri");
        Check.equal(3279451L, mp3.size, "size");
        Check.equal("", mp3.transport, "a null transport arrives as \"\"");
        Check.equal("audio/mpeg", mp3.mimeType, "mime");
        Check.equal("mp3", mp3.extension, "extension");
        Check.equal("0:03:25.000", mp3.duration, "duration");
        Check.equal(21033011L, full.resources.get(1).size, "second resource, in order");

        QuendaliResource nothing = (QuendaliResource) TestHooks.recordToJava("resource-null");
        Check.isTrue("".equals(nothing.URI) && "".equals(nothing.protocolInfo)
                     && "".equals(nothing.extension) && nothing.size == 5, "empty resource");
    }

    public static void testBrowseResultToJava() {
        GetObjectsResponse r = (GetObjectsResponse) TestHooks.recordToJava("browse-icons");
        Check.equal(2, r.returnedCount, "returned");
        Check.equal(12, r.matchedCount, "matched");
        Check.equal(77, r.updateID, "update id");
        Check.equal(2, r.objects.size(), "objects");
        Check.equal("Lanterns over Ossory 1", r.objects.get(1).objectName, "in order");
        Check.equal(2, r.icons.size(), "icons");
        ServerDeviceIcon small = r.icons.get(0);
        Check.equal("http://10.0.0.2:9000/icons/sm.png", small.URL, "first icon");
        Check.equal("48", small.width, "width");
        Check.equal("48", small.height, "height");
        Check.equal("24", small.depth, "depth");
        Check.equal("image/png", small.mimeType, "mime");
        Check.equal("120", r.icons.get(1).width, "second icon, in order");
    }

    public static void testEventVariablesToJava() {
        @SuppressWarnings("unchecked")
        ArrayList<DeviceActionArgument> vars =
                (ArrayList<DeviceActionArgument>) TestHooks.recordToJava("event");
        Check.equal(2, vars.size(), "one argument per variable");
        Check.equal("TransportState", vars.get(0).actionName, "name");
        Check.equal("PLAYING", vars.get(0).actionValue, "value");
        Check.equal("", vars.get(1).actionValue, "a null value arrives as \"\"");
    }

    static QuendaliObject object(String name) {
        QuendaliObject o = new QuendaliObject();
        o.objectID = "9$2";
        o.parentID = "9";
        o.objectName = name;
        o.date = "";
        o.upnpClass = "object.item.imageItem.photo";
        o.childCount = -1;
        o.type = 0;
        o.attributes = new ArrayList<>();
        o.resources = new ArrayList<>();
        o.thumbnail = new QuendaliThumbnailInfo();
        return o;
    }

    static QuendaliResource resource(String mime, String transport) {
        QuendaliResource r = new QuendaliResource();
        r.URI = "http://10.0.0.9/p.jpg";
        r.transport = transport;
        r.mimeType = mime;
        r.bitrate = null;
        r.size = 1234;
        r.resolution = "640x480";
        r.protocolInfo = "http-get:*:image/jpeg:*";
        r.duration = null;
        r.extension = "jpg";
        return r;
    }

    static QuendaliAttributes pair(String name, String value) {
        QuendaliAttributes a = new QuendaliAttributes();
        a.name = name;
        a.value = value;
        return a;
    }

    public static void testJavaObjectsToRecords() {
        QuendaliObject o = object("");
        o.attributes.add(pair("qor:localFilePath", "/sdcard/DCIM/\uD83C\uDF89.jpg"));
        o.attributes.add(pair("upnp:album", null));           // no value: left out
        o.resources.add(resource("image/jpeg", null));        // no transport: "http-get"
        o.resources.add(resource(null, "http-get"));          // no MIME type: left out
        o.thumbnail.uri = "";                                 // no URI: no thumbnail
        o.thumbnail.size = "4096";
        Check.equal("{type=0 id=\"9$2\" parent=\"9\" name=null count=-1 date=null "
                    + "class=\"object.item.imageItem.photo\" thumb=null "
                    + "props=[\"qor:localFilePath\"=\"/sdcard/DCIM/\uD83C\uDF89.jpg\"] attrs=[] "
                    + "res=[{uri=\"http://10.0.0.9/p.jpg\" transport=\"http-get\" mime=\"image/jpeg\" "
                    + "size=1234 res=\"640x480\" dur=\"\" br=\"\" pi=\"http-get:*:image/jpeg:*\" "
                    + "ext=\"jpg\"}]}",
                    TestHooks.javaToRecord("QuendaliObject", o), "object to record");

        QuendaliObject withThumb = object("Harbour");
        withThumb.thumbnail.uri = "http://10.0.0.9/t.jpg";
        withThumb.thumbnail.size = "4096";
        withThumb.thumbnail.resolution = "";
        Check.equal("thumb={res=null uri=\"http://10.0.0.9/t.jpg\" pi=null size=\"4096\"}",
                    section(TestHooks.javaToRecord("QuendaliObject", withThumb), "thumb=", " props="),
                    "thumbnail texts only when not empty");

        QuendaliObject lists = object("No lists");
        lists.attributes = null;
        lists.resources = null;
        lists.thumbnail = null;
        Check.equal("thumb=null props=[] attrs=[] res=[]}",
                    TestHooks.javaToRecord("QuendaliObject", lists).replaceAll(".* thumb=", "thumb="),
                    "null lists and thumbnail");

        Object[][] parts = {
            {"QuendaliResource", resource("audio/mpeg", "http-get"), "[{uri=\"http://10.0.0.9/p.jpg\""},
            {"QuendaliResource", resource(null, "http-get"), "[]"},
            {"QuendaliAttributes", pair("dc:creator", "Reyl"), "[\"dc:creator\"=\"Reyl\"]"},
            {"QuendaliAttributes", pair(null, "Reyl"), "[]"},
            {"QuendaliThumbnailInfo", new QuendaliThumbnailInfo(), "null"},
        };
        for (Object[] c : parts) {
            String got = TestHooks.javaToRecord((String) c[0], c[1]);
            Check.isTrue(got.startsWith((String) c[2]), c[0] + ": " + got);
        }
    }

    static String section(String text, String from, String to) {
        int a = text.indexOf(from);
        int b = text.indexOf(to, a);
        return a < 0 || b < 0 ? text : text.substring(a, b);
    }

    public static void testBrowseResultToRecord() {
        GetObjectsResponse r = new GetObjectsResponse();
        r.returnedCount = 2;
        r.matchedCount = 9;
        r.updateID = 4;
        r.objects = new ArrayList<>();
        r.objects.add(object("One"));
        r.objects.add(object("Two"));
        String record = TestHooks.javaToRecord("GetObjectsResponse", r);
        Check.isTrue(record.startsWith("{returned=2 matched=9 update=4 server=null icons=none items="),
                     record);
        Check.isTrue(record.indexOf("name=\"One\"") < record.indexOf("name=\"Two\""), "in order");
        r.objects = null;
        Check.equal("null", TestHooks.javaToRecord("GetObjectsResponse", r), "no objects list");
    }

    public static void testObjectRoundTrip() {
        String fixture = TestHooks.describeFixture("item-full");
        // The XML attributes of the element do not travel; the transport comes back as "".
        String expected = fixture.replaceAll(" attrs=\\[[^\\]]*\\]", " attrs=[]")
                                 .replace("transport=null", "transport=\"\"");
        Check.equal(expected, TestHooks.roundTrip("item-full"), "record to Java and back");
    }

    static byte[] u(String s) {
        return s != null ? s.getBytes(StandardCharsets.UTF_8) : null;
    }

    static String text(byte[] bytes) {
        return bytes != null ? new String(bytes, StandardCharsets.UTF_8) : "";
    }

    /** Objects after one another whose texts repeat, change by a little, go missing and come
     *  back, in every field and attribute position: each arrives with its own texts. */
    public static void testTextsOfObjectsInARowArriveEachAsItsOwn() {
        byte[] invalid = WrapperTests.bytes(0xFF, 'x');
        String track = "object.item.audioItem.musicTrack";
        String mp3 = "http-get:*:audio/mpeg:*";
        byte[][][] rows = {
            {u("64$1$1"), u("64$1"), u("Lanterns over Ossory 1"), u("2011-04-02"), u(track), null,
             u("http://10.0.0.2:9000/a/1.mp3"), u(mp3),
             u("upnp:artist"), u("Tamsin Reyl"), u("upnp:album"), u("Hollow Reed")},
            {u("64$1$2"), u("64$1"), u("Lanterns over Ossory 12"), u(""), u(track),
             u("http://10.0.0.2:9000/t/2.jpg"), u("http://10.0.0.2:9000/a/12.mp3"), u(mp3),
             u("upnp:album"), u("Hollow Reed"), u("upnp:artist"), u("Tamsin Reyl")},
            {u("64$1$3"), null, u("Lanterns over Ossory 1"), null, u(track), null, null, null,
             u("dc:creator"), u("Tamsin Reyl"), u("upnp:genre"), u("Folk"), u("upnp:album"),
             u("Hollow Reed"), u("upnp:artist"), u("Tamsin Reyl"), u("dc:date"), u("2011"),
             u("upnp:genre"), u("Folk"), u("upnp:album"), u("Hollow"), u("dc:creator"),
             u("Tamsin Reyl"), u("upnp:originalTrackNumber"), u("3"), u("upnp:genre"), u("Folk")},
            {u("64$1$4"), u("64$1"), u("Grüße \uD83C\uDFB5 Ærø"), u("2011"), u("object.item.audioItem"),
             null, u("http://10.0.0.2:9000/a/4.mp3"), null,
             u("upnp:artist"), u(""), u("upnp:album"), null},
            {u("64$1$5"), u("64$1"), invalid, u("2011"), u(track), null, null, u(mp3),
             u("upnp:artist"), u("Tamsin Reyl")},
            {u("64$1$6"), u("64$1"), invalid, u("2011"), u(track), null, null, u(mp3),
             u("upnp:artist"), u("Tamsin Reyl"), u("upnp:album"), u("Hollow Reed!")},
            {u("64$1$7"), u("64$1"), u("Lanterns over Ossory 1"), u("2011-04-02"), u(track), null,
             u("http://10.0.0.2:9000/a/1.mp3"), u(mp3),
             u("upnp:artist"), u("Tamsin Reyl"), u("upnp:album"), u("Hollow Reed")},
        };
        GetObjectsResponse r = TestHooks.browseOfTexts(rows);
        Check.equal(rows.length, r.objects.size(), "one object per row");
        for (int i = 0; i < rows.length; i++) {
            byte[][] row = rows[i];
            QuendaliObject o = r.objects.get(i);
            String at = "object " + i + " ";
            Check.equal(text(row[0]), o.objectID, at + "objectID");
            Check.equal(text(row[1]), o.parentID, at + "parentID");
            Check.equal(text(row[2]), o.objectName, at + "objectName");
            Check.equal(text(row[3]), o.date, at + "date");
            Check.equal(text(row[4]), o.upnpClass, at + "upnpClass");
            Check.equal(text(row[5]), o.thumbnail.uri, at + "thumbnail uri");
            Check.equal("", o.thumbnail.size, at + "thumbnail size");
            boolean none = row[6] == null && row[7] == null;
            Check.equal(none ? 0 : 2, o.resources.size(), at + "resources");
            for (int k = 0; k < o.resources.size(); k++) {
                QuendaliResource res = o.resources.get(k);
                Check.equal(text(row[6 + k]), res.URI, at + "resource " + k + " URI");
                Check.equal(text(row[7 - k]), res.protocolInfo, at + "resource " + k + " protocolInfo");
                Check.equal("", res.mimeType, at + "resource " + k + " mimeType");
            }
            Check.equal((row.length - 8) / 2, o.attributes.size(), at + "attributes");
            for (int k = 0; k < o.attributes.size(); k++) {
                QuendaliAttributes a = o.attributes.get(k);
                Check.equal(text(row[8 + 2 * k]), a.name, at + "attribute " + k + " name");
                Check.equal(text(row[9 + 2 * k]), a.value, at + "attribute " + k + " value");
            }
        }
    }

    /** A large browse result on a thread of the library's: local references are released as
     *  the lists are built (-Xcheck:jni reports a thread that exceeds its capacity). */
    public static void testLargeBrowseResultOnANativeThread() throws Exception {
        TestHooks.deliverBrowse(10_000);
        List<Calls.Call> calls = Calls.of("MSCPWrapper.onGetObjectListResponse");
        Check.equal(1, calls.size(), "one call");
        GetObjectsResponse r = (GetObjectsResponse) calls.get(0).args[3];
        Check.equal(10_000, r.objects.size(), "every object");
        Check.equal("Lanterns over Ossory 9999", r.objects.get(9_999).objectName, "the last");
        Check.equal(2, r.objects.get(5_000).resources.size(), "with its resources");
        Check.isTrue(MSCPWrapper.getInstance() != null, "delivered to the singleton");
    }
}
