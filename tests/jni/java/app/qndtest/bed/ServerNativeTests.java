package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliObject;

/** The server natives without a network: argument checks, holders, codes passed through. */
public final class ServerNativeTests {
    private ServerNativeTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();

    interface RequestNative {
        int call(String udn, RequestID holder);
    }

    /** Every server native that answers under a request id, with the udn given. */
    static final Object[][] REQUEST_NATIVES = {
        {"getSearchCapabilities", (RequestNative) API::getSearchCapabilities},
        {"getSortCapabilities", (RequestNative) API::getSortCapabilities},
        {"getSystemUpdateID", (RequestNative) API::getSystemUpdateID},
        {"browse", (RequestNative) (u, h) -> API.browse(u, "0", 0, 10, 1, h)},
        {"search", (RequestNative) (u, h) -> API.search(u, "0", "*", 0, 10, h)},
        {"creatObject", (RequestNative) (u, h) -> API.creatObject(u, "0", new QuendaliObject(), h)},
        {"destroyObject", (RequestNative) (u, h) -> API.destroyObject(u, "64$1", h)},
        {"importResource", (RequestNative) (u, h) -> API.importResource(u, "http://a/1", "http://b/2", h)},
        {"exportResource", (RequestNative) (u, h) -> API.exportResource(u, "http://a/1", "http://b/2", h)},
        {"deleteResource", (RequestNative) (u, h) -> API.deleteResource(u, "http://a/1", h)},
        {"stopTransResource", (RequestNative) (u, h) -> API.stopTransResource(u, "3", h)},
        {"getTransferProgress", (RequestNative) (u, h) -> API.getTransferProgress(u, "3", h)},
        {"getProtocolInfo", (RequestNative) API::getProtocolInfo},
        {"postObject", (RequestNative) (u, h) -> API.postObject(u, "/sdcard/a.mp3", "audio/mpeg", h)},
    };

    /** A null RequestID: the call is made all the same (a null holder and a null udn give the
     *  codes a held holder and "" give); startMSCP needs its ProfileID. */
    public static void testANullHolderStillMakesTheCall() {
        for (Object[] row : REQUEST_NATIVES) {
            RequestNative n = (RequestNative) row[1];
            Check.equal(n.call("", new RequestID()), n.call(null, null), row[0] + " without holder");
        }
        Check.equal(1003, API.startMSCP(null), "startMSCP without holder");
    }

    /** A null String is an empty text to the flat function, as "" is; no id is written for a
     *  request that did not go out. */
    public static void testANullStringIsAnEmptyText() {
        for (Object[] row : REQUEST_NATIVES) {
            RequestID holder = new RequestID();
            holder.requestID = 99;
            int rc = ((RequestNative) row[1]).call(null, holder);
            Check.isTrue(rc != 0 && rc != 8000, row[0] + " with a null udn: " + rc);
            Check.equal(((RequestNative) row[1]).call("", new RequestID()), rc, row[0] + " as \"\"");
            Check.equal(99, holder.requestID, row[0] + " left the id");
        }
        Check.equal(API.subscribeDMS(""), API.subscribeDMS(null), "subscribeDMS");
        Check.equal(API.unSubscribeDMS(""), API.unSubscribeDMS(null), "unSubscribeDMS");
    }

    public static void testAnUnknownServerGivesTheFlatFunctionsCode() {
        RequestID holder = new RequestID();
        holder.requestID = 99;
        int rc = API.browse("uuid:nobody", "0", 0, 10, 1, holder);
        Check.isTrue(rc == 8006 || rc == 8008, "not started or no such server: " + rc);
        Check.equal(99, holder.requestID, "no request went out: the id is left");
        Check.logs("MscpBrowse failed! error code: " + rc, "logged");
    }

    public static void testCreateObjectWithoutAnObject() {
        RequestID holder = new RequestID();
        holder.requestID = 99;
        Check.equal(-1, API.creatObject("uuid:attic", "0", null, holder), "null object");
        Check.equal(99, holder.requestID, "nothing went out: the id is left");
    }

    public static void testStopWithoutAReadableProfileId() {
        Check.equal(-1, API.stopMSCP(null), "null holder");
        Check.logs("Get profile id failed!", "logged");
    }

    public static void testUploadsAndUserAgent() {
        Check.equal(1, API.postObjectStopTransfer(12345), "no such upload");
        Check.logs("MscpPostObjectStopTransfer failed! error code: 1", "logged");
        Check.equal(null, API.mscpGetUserAgent(), "no user agent before one is set");
        API.mscpSetUserAgent("Fenwick-Shelf/2.1 UPnP/1.0");
        Check.equal("Fenwick-Shelf/2.1 UPnP/1.0", API.mscpGetUserAgent(), "the one set");
        API.mscpSetUserAgent(null);
        Check.equal(null, API.mscpGetUserAgent(), "a null one is an empty one");
    }
}
