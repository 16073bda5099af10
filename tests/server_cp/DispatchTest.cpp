// The action dispatch table against a scripted server: every action goes out with its wire name,
// service type and argument part, and every answer form (each action's success, UPnP faults,
// empty or unparsable bodies, HTML and bare error pages, a time-out) reaches exactly one slot
// of the server's listener; the caller's texts and the answers' go each way escaped once.
#include "control/CPControl.h"
#include "platform/LogCapture.h"
#include "server_cp/MSCPManager.h"
#include "server_cp/MediaServerImpl.h"
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScriptedGenaDevice.h"
#include "tests/support/StrictXml.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using lontavo::mscp::MediaServer;
using lontavo::mscp::MSCPManager;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::MediaItem;

// The service type appears in the SOAPACTION header and as the namespace of the action element, so
// these constants serve both for listing a server and for checking or building its messages.
const char kCds[] = "urn:schemas-upnp-org:service:ContentDirectory:1";
const char kCms[] = "urn:schemas-upnp-org:service:ConnectionManager:1";

// The length counts the bytes of the body. With it and the close header the client can tell where
// the answer ends.
std::string Ok(std::string const& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The line holds the status code and its reason, such as "404 Not Found". The body may be empty,
// which still gives a complete answer with a length of 0.
std::string Status(std::string const& line, std::string const& body) {
    return "HTTP/1.1 " + line + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The arguments go in as they are, so the caller writes the elements and does any escaping. The
// action name is free, which lets a row answer with the name of a different action than the one
// that was sent.
std::string Answer(std::string const& action, std::string const& arguments,
                   std::string const& service = kCds) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
           "envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"" + service + "\">" + arguments + "</u:" + action +
           "Response></s:Body></s:Envelope>";
}

// The UPnP error code sits in the detail part and is separate from the HTTP status: the rows send
// 701 and 720 under a status of 500.
std::string Fault(std::string const& code, std::string const& description) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
           code + "</errorCode><errorDescription>" + description +
           "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

// A Result holding `objects` (already escaped once, as in an answer).
std::string Result(std::string const& objects) {
    // The DIDL-Lite document travels as character data inside Result, so its markup is escaped
    // here. The reader has to unescape it once before it can be parsed as XML of its own.
    return "<Result>&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot; "
           "xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot; xmlns:upnp=&quot;urn:schemas-"
           "upnp-org:metadata-1-0/upnp/&quot;&gt;" +
           objects + "&lt;/DIDL-Lite&gt;</Result>";
}

// The title is placed inside text that is already escaped, so a special character in it needs two
// layers. "Tom &amp;amp; Jerry" becomes "Tom &amp; Jerry" when the envelope is read and "Tom &
// Jerry" when the DIDL-Lite is parsed.
std::string EscapedItem(std::string const& id, std::string const& title) {
    return "&lt;item id=&quot;" + id + "&quot; parentID=&quot;4&quot;&gt;&lt;dc:title&gt;" + title +
           "&lt;/dc:title&gt;&lt;upnp:class&gt;object.item.audioItem&lt;/upnp:class&gt;"
           "&lt;res protocolInfo=&quot;http-get:*:audio/mpeg:*&quot;&gt;/m/" +
           id + ".mp3&lt;/res&gt;&lt;/item&gt;";
}

// The item has no resources. A test that needs one adds it, as the test of refused actions does.
MediaItem NewTrack(std::string const& title) {
    MediaItem item;
    item.item_type = Item::AUDIO;
    item.title = title;
    return item;
}

// A row is one exchange: send starts the action, reply is what the scripted server says to it, and
// slot, code and texts describe the single call the listener must get. The code is 0 in rows that
// expect success.
struct DispatchRow {
    const char* name;
    std::function<int(MediaServer&, int&)> send;
    std::string reply;                    // whole HTTP answer; empty: no answer at all
    std::vector<std::string> in_request;  // texts the request must hold
    // The name of the listener method as the recorder notes it. It can differ from the name on the
    // wire: StopTransfer goes out as StopTransferResource, and XSetBookMark as X_SetBookmark.
    std::string slot;
    int code;
    // What this is compared with depends on the slot: the titles of the objects for Browse and
    // Search, the title of the one object for CreateObject, and the recorded strings for the
    // others.
    std::vector<std::string> texts;
};

// GoogleTest finds this by argument type and prints the row's name in its messages instead of a
// dump of the struct's bytes.
void PrintTo(DispatchRow const& row, std::ostream* out) {
    *out << row.name;
}

// The fixture serves the table through TEST_P and the single tests further down through TEST_F.
// GetParam has a value only in the former, so the shared set-up must not use it.
class DispatchTest : public qnd_test::MscpNetworkTest,
                     public ::testing::WithParamInterface<DispatchRow> {
  protected:
    void SetUp() override {
        // An action gives up after 400 ms, far inside the five seconds the tests wait for a call.
        // The row without an answer therefore ends with its time-out call and not with a failed
        // wait.
        control_settings_.action_timeout_ms = 400;
        qnd_test::MscpNetworkTest::SetUp();
        qnd_upnp::cp_control::SetControlSettings(control_settings_);
    }
    // The server object of a scripted server listed at `device`, answering to `recorder`.
    boost::shared_ptr<MediaServer> ScriptedServer(qnd_test::ScriptedGenaDevice const& device,
                                                  qnd_test::MscpRecorder& recorder) {
        // Each service is given as its type, control path and event path. The two control paths
        // differ, so a request line shows which service an action was sent to.
        const std::string key = qnd_test::ListScriptedServer(
            "uuid:scripted", "127.0.0.1", device.Port(), "127.0.0.1",
            {{kCds, "/cd/control", "/cd/event"}, {kCms, "/cm/control", "/cm/event"}});
        MSCPManager* manager = MSCPManager::GetInstance();
        manager->SetActionResponseListener(&recorder);
        boost::shared_ptr<MediaServer> server;
        // An ASSERT would not compile in a function that returns a value. The callers check the
        // returned pointer themselves before they use it.
        EXPECT_EQ(0, manager->CreateMediaServer(key, server));
        return server;
    }
};

TEST_P(DispatchTest, EveryAnswerReachesExactlyOneSlot) {
    QND_REQUIRE_PRIVATE_NETWORK();
    DispatchRow const& row = GetParam();
    // Port 0 lets the system pick a free port, and the device's real port is then put into the
    // listed server.
    qnd_test::ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler([&](std::string const&, int) {
        qnd_test::ScriptedGenaDevice::Reply reply;
        reply.text = row.reply;
        // An empty reply text means that the server takes the request and stays silent, which is
        // how the time-out is provoked. An answer with an empty body is a different case and still
        // has its status line and headers.
        reply.silent = row.reply.empty();
        return reply;
    });
    qnd_test::MscpRecorder recorder;
    boost::shared_ptr<MediaServer> server = ScriptedServer(device, recorder);
    ASSERT_TRUE(server);

    // The id starts at a value that no accepted action may leave in place: after a successful send
    // it must be above 0, and the listener's call must carry the same number.
    int id = -1;
    ASSERT_EQ(0, row.send(*server, id));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(recorder.WaitFor(1, 5000));
    // A second call for the same id would come at once; give it a moment to show.
    qnd_test::WaitUntil([] { return false; }, 50);
    std::vector<qnd_test::MscpCall> calls = recorder.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(id, calls[0].id);
    EXPECT_EQ(row.slot, calls[0].slot);
    EXPECT_EQ(row.code, calls[0].code);
    // Objects come back as a list, so their titles are collected in order and compared as one
    // vector. A lost, added or swapped object fails as well as a wrong title.
    if (row.slot == "Browse" || row.slot == "Search") {
        std::vector<std::string> titles;
        for (auto const& object : calls[0].items.items)
            titles.push_back(static_cast<MediaItem const&>(*object).title);
        EXPECT_EQ(row.texts, titles);
    } else if (row.slot == "CreateObject") {
        // The object pointer is checked first because the next step dereferences it.
        ASSERT_TRUE(calls[0].item);
        EXPECT_EQ(row.texts,
                  std::vector<std::string>{static_cast<MediaItem const&>(*calls[0].item).title});
    } else {
        // For an error the text is the description. An output argument that is absent from the
        // answer is recorded as "<null>", as with the sink in the ProtocolInfo row.
        EXPECT_EQ(row.texts, calls[0].texts);
    }
    std::vector<std::string> requests = device.Requests();
    // One action must make one request, so a repeated send after an error or a time-out would show
    // here. This also holds for rows whose list of request texts is empty.
    ASSERT_EQ(1u, requests.size());
    for (std::string const& text : row.in_request)
        EXPECT_NE(std::string::npos, requests[0].find(text)) << text << "\n" << requests[0];
}

// Two objects are enough to check order, and for CreateObject to show which of several is handed
// on. The second title also carries an ampersand through both layers of escaping.
const std::string kTwoItems =
    Result(EscapedItem("1", "First") + EscapedItem("2", "Tom &amp;amp; Jerry"));

// The error rows show where the code comes from. A UPnP fault with a description gives its own
// code and text, such as 701. An HTTP error without a fault gives the HTTP status, 500 or 404. A
// 200 answer that cannot be used gives 501: empty, no envelope, broken DIDL-Lite or the name of
// another action. A fault whose description is empty also ends as 501 and not as its own 720. No
// answer at all gives 801.
INSTANTIATE_TEST_SUITE_P(
    Actions, DispatchTest,
    ::testing::Values(
        DispatchRow{"SearchCapabilities",
                    [](MediaServer& s, int& id) { return s.GetSearchCapabilities(id); },
                    Ok(Answer("GetSearchCapabilities", "<SearchCaps>dc:title</SearchCaps>")),
                    {"SOAPACTION: \"urn:schemas-upnp-org:service:ContentDirectory:1#GetSearch"
                     "Capabilities\"",
                     "<u:GetSearchCapabilities xmlns:u=\"urn:schemas-upnp-org:service:"
                     "ContentDirectory:1\"></u:GetSearchCapabilities></s:Body>"},
                    "SearchCapabilities",
                    0,
                    {"dc:title"}},
        DispatchRow{"SortCapabilities",
                    [](MediaServer& s, int& id) { return s.GetSortCapabilities(id); },
                    Ok(Answer("GetSortCapabilities", "<SortCaps>dc:date</SortCaps>")),
                    {},
                    "SortCapabilities",
                    0,
                    {"dc:date"}},
        DispatchRow{"SystemUpdateID",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    Ok(Answer("GetSystemUpdateID", "<Id>17</Id>")),
                    {},
                    "SystemUpdateID",
                    0,
                    {"17"}},
        DispatchRow{"SearchValuesAreCharacterData",
                    [](MediaServer& s, int& id) {
                        // The criteria hold three characters that need escaping in the body: the
                        // quotes become &quot;, the ampersand &amp; and the less-than sign &lt;.
                        // The empty filter and sort order must still be sent as empty elements.
                        return s.Search("0", "dc:title contains \"a&b<\"", "", 0, 10, "", id);
                    },
                    Ok(Answer("Search", kTwoItems + "<NumberReturned>2</NumberReturned>")),
                    {"<SearchCriteria>dc:title contains &quot;a&amp;b&lt;&quot;</SearchCriteria>"
                     "<Filter></Filter><StartingIndex>0</StartingIndex><RequestedCount>10"
                     "</RequestedCount><SortCriteria></SortCriteria></u:Search>"},
                    "Search",
                    0,
                    {"First", "Tom & Jerry"}},
        DispatchRow{"BrowseExChildren",
                    [](MediaServer& s, int& id) {
                        // The flag comes last in the call but second on the wire, ahead of the
                        // filter. The different values for start and count, 5 and 20, would reveal
                        // a swap of the two.
                        return s.BrowseEx("64$0", "dc:title,res", 5, 20, "+dc:title",
                                          lontavo::mscp::BROWSE_DIRECT_CHILDREN, id);
                    },
                    Ok(Answer("Browse", kTwoItems)),
                    {"#Browse\"",
                     "<ObjectID>64$0</ObjectID><BrowseFlag>BrowseDirectChildren"
                     "</BrowseFlag><Filter>dc:title,res</Filter><StartingIndex>5"
                     "</StartingIndex><RequestedCount>20</RequestedCount>"
                     "<SortCriteria>+dc:title</SortCriteria></u:Browse>"},
                    "Browse",
                    0,
                    {"First", "Tom & Jerry"}},
        DispatchRow{"BrowseMetadata",
                    [](MediaServer& s, int& id) {
                        // The short form takes no filter or sort order, and the request must then
                        // ask for every property with * and send an empty SortCriteria.
                        return s.Browse("7", 0, 1, lontavo::mscp::BROWSE_METADATA, id);
                    },
                    Ok(Answer("Browse", Result(EscapedItem("7", "Only")))),
                    {"<BrowseFlag>BrowseMetadata</BrowseFlag><Filter>*</Filter>",
                     "<SortCriteria></SortCriteria>"},
                    "Browse",
                    0,
                    {"Only"}},
        DispatchRow{"CreateObjectGivesTheLastObject",
                    [](MediaServer& s, int& id) {
                        // The title is escaped once for the DIDL-Lite and once more for the
                        // envelope: & becomes &amp; and then &amp;amp;, and < becomes &lt; and
                        // then &amp;lt;. The answer holds two objects, of which the listener gets
                        // the second.
                        return s.CreateObject("DLNA.ORG_AnyContainer", NewTrack("Rock & <Roll>"),
                                              id);
                    },
                    Ok(Answer("CreateObject", "<ObjectID>2</ObjectID>" + kTwoItems)),
                    {"&lt;dc:title&gt;Rock &amp;amp; &amp;lt;Roll&amp;gt;&lt;/dc:title&gt;",
                     "parentID =\"DLNA.ORG_AnyContainer\""},
                    "CreateObject",
                    0,
                    {"Tom & Jerry"}},
        DispatchRow{"CreateObjectWithoutObjectIsAnError",
                    [](MediaServer& s, int& id) { return s.CreateObject("1", NewTrack("x"), id); },
                    Ok(Answer("CreateObject", Result(""))),
                    {},
                    "Error",
                    501,
                    {"Action Failed"}},
        DispatchRow{"ImportResourceArgumentOrder",
                    [](MediaServer& s, int& id) {
                        // The destination comes first in the call but the source comes first on
                        // the wire. The two URIs differ so that a swap would be seen.
                        return s.ImportResource("http://dest/1", "http://src/1", id);
                    },
                    Ok(Answer("ImportResource", "<TransferID>5</TransferID>")),
                    {"<s:Envelope s:encodingStyle=",
                     "<SourceURI>http://src/1</SourceURI>"
                     "<DestinationURI>http://dest/1</DestinationURI>"},
                    "ImportResource",
                    0,
                    {"5"}},
        DispatchRow{"ExportResource",
                    [](MediaServer& s,
                       int& id) { return s.ExportResource("http://dest/2", "http://src/2", id); },
                    Ok(Answer("ExportResource", "<TransferID>6</TransferID>")),
                    {},
                    "ExportResource",
                    0,
                    {"6"}},
        DispatchRow{"DestroyObjectWithoutOutput",
                    [](MediaServer& s, int& id) { return s.DestroyObject("9", id); },
                    Ok(Answer("DestroyObject", "")),
                    {"<ObjectID>9</ObjectID></u:DestroyObject>"},
                    "DestroyObject",
                    0,
                    {}},
        DispatchRow{"DeleteResource",
                    [](MediaServer& s, int& id) { return s.DeleteResource("http://r/1", id); },
                    Ok(Answer("DeleteResource", "")),
                    {"<ResourceURI>http://r/1</ResourceURI>"},
                    "DeleteResource",
                    0,
                    {}},
        DispatchRow{"StopTransferWireName",
                    [](MediaServer& s, int& id) { return s.StopTransfer("5", id); },
                    Ok(Answer("StopTransferResource", "")),
                    {"#StopTransferResource\""},
                    "StopTransfer",
                    0,
                    {}},
        DispatchRow{"TransferProgress",
                    [](MediaServer& s, int& id) { return s.GetTransferProgress("5", id); },
                    Ok(Answer("GetTransferProgress",
                              "<TransferStatus>IN_PROGRESS</TransferStatus><TransferLength>10"
                              "</TransferLength><TransferTotal>40</TransferTotal>")),
                    {},
                    "TransferProgress",
                    0,
                    {"IN_PROGRESS", "10", "40"}},
        DispatchRow{
            "ProtocolInfoOnConnectionManager",
            [](MediaServer& s, int& id) { return s.GetProtocolInfo(nullptr, id); },
            Ok(Answer("GetProtocolInfo", "<Source>http-get:*:audio/mpeg:*</Source>", kCms)),
            {"POST /cm/control ", "#GetProtocolInfo\"",
             "<u:GetProtocolInfo xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager:1\" "
             "/></s:Body>"},
            "ProtocolInfo",
            0,
            {"http-get:*:audio/mpeg:*", "<null>"}},
        DispatchRow{"BookmarkWireName",
                    [](MediaServer& s, int& id) { return s.XSetBookMark(1, 2, "3", 40, id); },
                    Ok(Answer("X_SetBookmark", "")),
                    {"#X_SetBookmark\"",
                     "<CategoryType>1</CategoryType><RID>2</RID><ObjectID>3"
                     "</ObjectID><PosSecond>40</PosSecond>"},
                    "XSetBookMark",
                    0,
                    {}},
        DispatchRow{"UpnpFault",
                    [](MediaServer& s, int& id) { return s.DestroyObject("9", id); },
                    Status("500 Internal Server Error", Fault("701", "No such object")),
                    {},
                    "Error",
                    701,
                    {"No such object"}},
        DispatchRow{"FaultWithoutDescription",
                    [](MediaServer& s, int& id) { return s.DestroyObject("9", id); },
                    Status("500 Internal Server Error", Fault("720", "")),
                    {},
                    "Error",
                    501,
                    {"Action Failed"}},
        DispatchRow{"HtmlErrorPage",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    Status("500 Internal Server Error", "<html><body>oops</body></html>"),
                    {},
                    "Error",
                    500,
                    {"Action Failed"}},
        DispatchRow{"BareNotFound",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    Status("404 Not Found", ""),
                    {},
                    "Error",
                    404,
                    {"Action Failed"}},
        DispatchRow{"EmptyOkBody",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    Status("200 OK", ""),
                    {},
                    "Error",
                    501,
                    {"Action Failed"}},
        DispatchRow{"OkBodyThatIsNoEnvelope",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    Ok("<html>fine</html>"),
                    {},
                    "Error",
                    501,
                    {"Action Failed"}},
        DispatchRow{
            "UnparsableResult",
            [](MediaServer& s,
               int& id) { return s.Browse("0", 0, 5, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id); },
            Ok(Answer("Browse", "<Result>&lt;DIDL-Lite&gt;&lt;item</Result>")),
            {},
            "Error",
            501,
            {"Action Failed"}},
        DispatchRow{"AnswerOfAnUnknownAction",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    Ok(Answer("GetMystery", "<Id>1</Id>")),
                    {},
                    "Error",
                    501,
                    {"Action Failed"}},
        // The answer names its action: one of another action is not the answer to this one.
        DispatchRow{"AnswerOfAnotherStringAction",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    Ok(Answer("GetSearchCapabilities", "<SearchCaps>dc:title</SearchCaps>")),
                    {},
                    "Error",
                    501,
                    {"Action Failed"}},
        DispatchRow{
            "BrowseAnsweredAsSearch",
            [](MediaServer& s,
               int& id) { return s.Browse("0", 0, 5, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id); },
            Ok(Answer("Search", kTwoItems)),
            {},
            "Error",
            501,
            {"Action Failed"}},
        DispatchRow{"NoAnswerTimesOut",
                    [](MediaServer& s, int& id) { return s.GetSystemUpdateID(id); },
                    "",
                    {},
                    "Error",
                    801,
                    {"Action Timeout"}}));

// Servers that differ in their ContentDirectory version each send their own service type.
// What the caller sends is what the server reads (libxml2, as strict as a server's parser),
// and the text answers reach the caller as the server meant them: escaped or unescaped once.
// Control characters that XML does not allow are left out of the body.
TEST_F(DispatchTest, TextsGoAndComeBackAsGivenAndControlCharactersAreLeftOut) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Without the strict parser the bodies could not be read back as a server would read them, so
    // the test is skipped and does not pass on half of its checks.
    if (!qnd_test::StrictXmlAvailable()) GTEST_SKIP() << "libxml2 is not in this build";
    qnd_test::ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    // The handler holds this by reference and reads it for each answer. It is changed at the top
    // of a round, when both answers of the round before have already arrived.
    std::string answered;
    device.SetHandler([&](std::string const& request, int) {
        qnd_test::ScriptedGenaDevice::Reply reply;
        // The handler sees the whole request, so the action name in the SOAPACTION header decides
        // the answer. Whatever is not an import is answered as GetProtocolInfo, under the
        // ConnectionManager type.
        reply.text = request.find("#ImportResource") != std::string::npos
                         ? Ok(Answer("ImportResource", "<TransferID>" + answered + "</TransferID>"))
                         : Ok(Answer("GetProtocolInfo",
                                     "<Source>" + answered + "</Source><Sink>" + answered +
                                         "</Sink>",
                                     kCms));
        return reply;
    });
    qnd_test::MscpRecorder recorder;
    boost::shared_ptr<MediaServer> server = ScriptedServer(device, recorder);
    ASSERT_TRUE(server);
    for (qnd_test::TextRoundTrip const& row : qnd_test::TextRoundTrips()) {
        SCOPED_TRACE(row.what);
        answered = row.answered;
        // The recorder and the device go on collecting over all rows, so each round counts from
        // what was there before it.
        const std::size_t before = recorder.Calls().size();
        int import = 0, protocols = 0;
        // The text is sent alone as the source and behind a fixed URL as the destination, so it is
        // tried both as a whole value and as the tail of one.
        ASSERT_EQ(0, server->ImportResource("http://10.60.0.9/d?" + row.text, row.text, import));
        // The second action is not sent until the first is answered. That fixes the order of the
        // recorded calls and of the requests, and the checks below index both by position.
        ASSERT_TRUE(recorder.WaitFor(before + 1, 5000));
        ASSERT_EQ(0, server->GetProtocolInfo(nullptr, protocols));
        ASSERT_TRUE(recorder.WaitFor(before + 2, 5000));
        std::vector<qnd_test::MscpCall> calls = recorder.Calls();
        ASSERT_EQ(before + 2, calls.size());
        // The calls of earlier rows are cut off, which leaves the import at index 0 and the
        // protocol info at index 1.
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ("ImportResource", calls[0].slot);
        EXPECT_EQ(std::vector<std::string>{row.read}, calls[0].texts);
        EXPECT_EQ("ProtocolInfo", calls[1].slot);
        EXPECT_EQ((std::vector<std::string>{row.read, row.read}), calls[1].texts);
        std::vector<std::string> requests = device.Requests();
        ASSERT_GE(requests.size(), 2u);
        // The last request of this round is GetProtocolInfo, so the import is the one before it.
        const std::string& request = requests[requests.size() - 2];
        std::vector<std::string> source, destination;
        std::string error;
        // The body alone is parsed, without the HTTP headers. A body that is not well-formed fails
        // here, and the message shows both the parser's error and the request.
        ASSERT_TRUE(qnd_test::StrictXmlTexts(qnd_test::HttpBodyOf(request), "SourceURI", source,
                                             error))
            << error << "\n" << request;
        ASSERT_TRUE(qnd_test::StrictXmlTexts(qnd_test::HttpBodyOf(request), "DestinationURI",
                                             destination, error));
        // The comparison is with the text as it should be read, not as it was given, because the
        // two differ where characters are left out.
        EXPECT_EQ(std::vector<std::string>{row.read}, source);
        EXPECT_EQ(std::vector<std::string>{"http://10.60.0.9/d?" + row.read}, destination);
    }
}

TEST_F(DispatchTest, EachServerSendsItsOwnServiceType) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler([](std::string const&, int) {
        qnd_test::ScriptedGenaDevice::Reply reply;
        reply.text = Ok(Answer("GetSystemUpdateID", "<Id>1</Id>"));
        return reply;
    });
    const char kCds3[] = "urn:schemas-upnp-org:service:ContentDirectory:3";
    // Both servers are the same scripted device on one port. The control path is what tells their
    // requests apart, and the version in the service type is what differs between them.
    const std::string one = qnd_test::ListScriptedServer("uuid:one", "127.0.0.1", device.Port(),
                                                         "127.0.0.1", {{kCds, "/one", "/e1"}});
    const std::string three = qnd_test::ListScriptedServer("uuid:three", "127.0.0.1", device.Port(),
                                                           "127.0.0.1", {{kCds3, "/three", "/e3"}});
    qnd_test::MscpRecorder recorder;
    MSCPManager::GetInstance()->SetActionResponseListener(&recorder);
    boost::shared_ptr<MediaServer> first, second;
    ASSERT_EQ(0, MSCPManager::GetInstance()->CreateMediaServer(one, first));
    ASSERT_EQ(0, MSCPManager::GetInstance()->CreateMediaServer(three, second));
    int a = 0, b = 0;
    // Both actions are sent without waiting in between, so their requests may arrive in either
    // order. The loop below therefore goes by the path and not by the position.
    ASSERT_EQ(0, first->GetSystemUpdateID(a));
    ASSERT_EQ(0, second->GetSystemUpdateID(b));
    ASSERT_TRUE(recorder.WaitFor(2, 5000));
    std::vector<std::string> requests = device.Requests();
    ASSERT_EQ(2u, requests.size());
    int seen = 0;
    for (std::string const& request : requests) {
        // A result of 0 means that the request starts with this text. The space after the path
        // keeps a longer path with the same beginning from matching.
        if (request.find("POST /one ") == 0) {
            ++seen;
            EXPECT_NE(std::string::npos, request.find(std::string(kCds) + "#GetSystemUpdateID"));
        } else if (request.find("POST /three ") == 0) {
            ++seen;
            EXPECT_NE(std::string::npos, request.find(std::string(kCds3) + "#GetSystemUpdateID"));
            // The type has to be right in the body as well as in the header: the namespace of the
            // action element must carry version 3 too.
            EXPECT_NE(std::string::npos, request.find("xmlns:u=\"" + std::string(kCds3) + "\""));
        }
    }
    // A request to any other path would enter neither branch and leave the count short, so the
    // checks above cannot be skipped unnoticed.
    EXPECT_EQ(2, seen);
}

// An answer larger than what was asked: at most RequestedCount objects are taken (the setting's
// 5,000 when it was 0), the rest is dropped with a log line, and NumberReturned tells what was
// taken.
TEST_F(DispatchTest, BrowseAnswersAreCappedAtRequestedCount) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The rows cover a cap from the request (50 of 60,000 taken), a cap from the setting when 0 is
    // asked, and an answer of exactly the size asked, where nothing may be dropped.
    struct Row {
        int asked;
        int sent;
        std::size_t taken;
    } const rows[] = {{50, 60000, 50}, {0, 60000, 5000}, {50, 50, 50}};
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.asked) + " asked, " + std::to_string(row.sent) + " sent");
        std::string objects;
        // The objects are as small as they can be, an item with just its id. Even so, 60,000 of
        // them at about 34 escaped bytes each make an answer of some 2 MB.
        for (int i = 0; i < row.sent; ++i)
            objects += "&lt;item id=&quot;" + std::to_string(i) + "&quot;/&gt;";
        const std::string reply = Ok(Answer(
            "Browse", Result(objects) + "<NumberReturned>" + std::to_string(row.sent) +
                          "</NumberReturned><TotalMatches>" + std::to_string(row.sent) +
                          "</TotalMatches><UpdateID>1</UpdateID>"));
        // Every row gets a new device and a new recorder, so the first recorded call belongs to
        // this row.
        qnd_test::ScriptedGenaDevice device("127.0.0.1", 0);
        ASSERT_TRUE(device.Ok());
        device.SetHandler([&](std::string const&, int) {
            qnd_test::ScriptedGenaDevice::Reply answer;
            answer.text = reply;
            return answer;
        });
        const std::string key = qnd_test::ListScriptedServer("uuid:flood", "127.0.0.1",
                                                             device.Port(), "127.0.0.1",
                                                             {{kCds, "/cd/control", "/cd/event"}});
        qnd_test::MscpRecorder recorder;
        MSCPManager* manager = MSCPManager::GetInstance();
        manager->SetActionResponseListener(&recorder);
        boost::shared_ptr<MediaServer> server;
        ASSERT_EQ(0, manager->CreateMediaServer(key, server));
        // The capture starts before the action is sent, so a line logged while the answer is being
        // handled falls within it.
        qnd_platform::LogCaptureScope capture;
        int id = 0;
        ASSERT_EQ(0, server->Browse("0", 0, row.asked, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id));
        ASSERT_TRUE(recorder.WaitFor(1, 10000));
        std::vector<qnd_test::MscpCall> calls = recorder.Calls();
        ASSERT_EQ("Browse", calls[0].slot);
        EXPECT_EQ(row.taken, calls[0].items.items.size());
        EXPECT_EQ(static_cast<int>(row.taken), calls[0].items.NumberReturned);
        // The total stays what the server said even when objects were dropped, so a caller can
        // still see that there is more to fetch.
        EXPECT_EQ(row.sent, calls[0].items.TotalMatches);
        if (!calls[0].items.items.empty()) {
            // The ids count up from 0, so the last one shows that the first objects were kept:
            // with 50 taken the last id is 49.
            EXPECT_EQ(std::to_string(row.taken - 1),
                      static_cast<MediaItem const&>(*calls[0].items.items.back()).objectID);
        }
        bool logged = false;
        for (auto const& line : capture.Lines())
            logged = logged || line.text.find("objects beyond the") != std::string::npos;
        // The log line must appear exactly when something was dropped. For 50 asked and 50 sent
        // the left side is false, so a line would be an error there.
        EXPECT_EQ(row.taken < static_cast<std::size_t>(row.sent), logged);
        // The next row lists a server under the same UDN, so this one is removed both from the
        // manager's list and from the listed devices. Otherwise the next row could meet a server
        // object that still points to this device's port.
        manager->RemoveMediaServerFromList(key);
        qnd_test::UnlistDevice(key);
    }
}

// What fails before anything is sent leaves the request id alone and calls nothing.
TEST_F(DispatchTest, RefusedActionsSendNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    // The server is listed with a ContentDirectory and nothing else, which the GetProtocolInfo
    // check below depends on.
    const std::string key = qnd_test::ListScriptedServer(
        "uuid:scripted", "127.0.0.1", device.Port(), "127.0.0.1", {{kCds, "/cd", "/ev"}});
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, MSCPManager::GetInstance()->CreateMediaServer(key, server));
    // The value is one that no real request would get, so a write to the id by any of the three
    // refused calls shows in the check at the end.
    int id = -7;
    // The criteria, the second argument, are empty, and the search is refused with 1. Otherwise
    // the call is a normal one.
    EXPECT_EQ(1, server->Search("0", "", "*", 0, 10, "", id));
    MediaItem remote = NewTrack("t");
    lontavo::profile_utils::ItemRes res;
    // The item's only resource is a file on the local device, and CreateObject is refused with 1.
    // An item without resources is accepted in the table above, so it is this resource that makes
    // the difference.
    res.uri = "file:///sdcard/t.mp3";
    res.protocolInfo = "http-get:*:audio/mpeg:*";
    remote.resources.push_back(res);
    EXPECT_EQ(1, server->CreateObject("0", remote, id));
    // No ConnectionManager: the control URL cannot be found.
    EXPECT_EQ(MSCP_DEVICE_OR_URI_FAILED, server->GetProtocolInfo(nullptr, id));
    EXPECT_EQ(-7, id);
    // The return codes alone would not prove that nothing went out, so the device's own record is
    // checked as well.
    EXPECT_TRUE(device.Requests().empty());
}

// A row gives an item and the text that must be written for it. The server's address stands last
// because it has a default, so rows that do not care about subnets can leave it out.
struct ElementsRow {
    const char* name;
    Item::ItemType type;
    std::vector<std::pair<std::string, std::string> > resources;  // uri, protocolInfo
    std::string expected_res;                                     // res elements written
    std::string expected_class;
    std::string server_ip = "127.0.0.1";  // loopback shares a subnet with every address
};

// As for the dispatch rows, this makes a failure name its row.
void PrintTo(ElementsRow const& row, std::ostream* out) {
    *out << row.name;
}

class CreateObjectElementsTest : public ::testing::TestWithParam<ElementsRow> {};

// The element text is built directly on a server object, without discovery, a device or a request.
// This test therefore needs no private network and does not use the network fixture.
TEST_P(CreateObjectElementsTest, ResourcesAndClassFollowTheItem) {
    lontavo::mscp::MediaServerImpl server;
    // The address decides which resources are kept: those on another subnet are left out, so it
    // must be set before the elements are formed.
    server.SetIPAddress(GetParam().server_ip);
    MediaItem item;
    item.item_type = GetParam().type;
    item.title = "T";
    for (auto const& r : GetParam().resources) {
        lontavo::profile_utils::ItemRes res;
        res.uri = r.first;
        res.protocolInfo = r.second;
        item.resources.push_back(res);
    }
    std::string elements;
    // The parent id is passed separately from the item, and the text is returned through the last
    // argument.
    ASSERT_EQ(0, server.FormCreateObjectElements("5", item, elements));
    // The whole text is compared, so spacing counts, including the space in "parentID =". Angle
    // brackets are escaped for the envelope while the quotes stay plain, which XML allows in
    // character data. The id is empty because the server gives the new object its own.
    EXPECT_EQ(
        "&lt;DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"&gt;&lt;item id=\"\" "
        "parentID =\"5\" restricted=\"0\"&gt;&lt;dc:title&gt;T&lt;/dc:title&gt;"
        "&lt;upnp:class&gt;" +
            GetParam().expected_class + "&lt;/upnp:class&gt;" + GetParam().expected_res +
            "&lt;/item&gt;&lt;/DIDL-Lite&gt;",
        elements);
}

INSTANTIATE_TEST_SUITE_P(
    Items, CreateObjectElementsTest,
    ::testing::Values(
        ElementsRow{"NoResourceGivesTheDefault",
                    Item::VIDEO,
                    {},
                    "&lt;res protocolInfo=\"http-get:*:video/mp4:*\"&gt;&lt;/res&gt;",
                    "object.item.videoItem"},
        ElementsRow{"ContainerIsAnItemElement",
                    Item::CONTAINER,
                    {},
                    "&lt;res protocolInfo=\"http-get:*:*:*\"&gt;&lt;/res&gt;",
                    "object.container"},
        ElementsRow{"ThumbnailsInAnyCaseAreLeftOut",
                    Item::IMAGE,
                    {{"http://192.0.2.9:1/a.jpg", "http-get:*:image/jpeg:DLNA.ORG_PN=jpeg_tn"},
                     {"http://192.0.2.9:1/b.jpg", "http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG"}},
                    "&lt;res protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG\"&gt;"
                    "&lt;/res&gt;",
                    "object.item.imageItem"},
        ElementsRow{"OtherSubnetIsLeftOut",
                    Item::AUDIO,
                    {{"http://198.51.100.1:1/a.mp3", "http-get:*:audio/mpeg:*"}},
                    "",
                    "object.item.audioItem",
                    "192.0.2.5"}));

}  // namespace
