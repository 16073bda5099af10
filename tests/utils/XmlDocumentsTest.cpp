// Documents in the shapes real devices send, read the way the upper layers read them.
#include "utils/ErrorCodes.h"
#include "utils/XmlEscape.h"
#include "utils/XmlParser.h"

#include "tests/support/XmlSamples.h"
#include "tests/utils/XmlTestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qnd_upnp::utils;
using qnd_xml_test::ReadXmlFixture;
using qnd_xml_test::ValuesAt;
using qnd_xml_test::WalkAll;
using qnd_xml_test::WalkEntry;

namespace {

using Strings = std::vector<std::string>;

// Parses device, service, event and Browse documents and checks the values at given element paths.
// Each text goes through ParseAndWalk, which flattens the tree into a list of entries; ValuesAt
// and Find then select from that list by path, and AttributeOf reads an entry's attributes. Values
// in the list are still escaped, so a document nested in another is reached by unescaping the
// value that holds it and parsing the result again.
std::string Unescaped(const std::string& text) {
    std::string out;
    EXPECT_EQ(QND_SUCCESS, XmlUnescapeValue(text, out));
    return out;
}

// The attribute lookup works on a node, so the entry's attributes are put into a temporary one. A
// missing attribute is recorded as a test failure, so call this only for entries that must have
// it.
std::string AttributeOf(const WalkEntry& entry, const std::string& name) {
    NodeXml node;
    node.m_attributes = entry.attributes;
    std::string value;
    EXPECT_TRUE(XmlGetAttributeChar(&node, name, value)) << entry.path << " " << name;
    return value;
}

// Returns the first entry with exactly this path, or null. The pointer refers into `entries`, so
// the vector must outlive it and must not be changed meanwhile.
const WalkEntry* Find(const std::vector<WalkEntry>& entries, const std::string& path) {
    for (const WalkEntry& e : entries) {
        if (e.path == path) return &e;
    }
    return nullptr;
}

// Parses `text`, checks the tree and walks it.
std::vector<WalkEntry> ParseAndWalk(const std::string& text) {
    XmlParser parser;
    // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that return
    // void. After a failed parse the steps below still run.
    EXPECT_EQ(1, XmlParserGetDomMA(text, parser));
    EXPECT_EQ("", qnd_xml_test::CheckTree(parser.m_document, &parser));
    std::vector<WalkEntry> entries = WalkAll(parser);
    // The check and the walk read the tree, so both come before this. Callers use the entries
    // after the parser is gone, so an entry must not depend on it.
    XmlParserDestroy(parser);
    return entries;
}

// Root device with a byte-order mark and CRLF lines, an icon list, three services and an
// embedded media server with its own icons and services.
TEST(XmlDocuments, DeviceDescription) {
    const std::string text = ReadXmlFixture("device.xml");
    // Makes sure the fixture still starts with the byte-order mark; without it the test would no
    // longer cover skipping one.
    ASSERT_EQ(0, text.compare(0, 3, "\xEF\xBB\xBF"));
    const std::vector<WalkEntry> e = ParseAndWalk(text);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ("root", e[0].path);
    NodeXml root;
    root.m_attributes = e[0].attributes;
    // The namespace declaration is looked up like an ordinary attribute, by its full name with the
    // colon. This goes through XmlGetAttribute, while AttributeOf uses XmlGetAttributeChar.
    std::string prefix = "xmlns:dl";
    std::string value;
    EXPECT_TRUE(XmlGetAttribute(&root, prefix, value));
    EXPECT_EQ("urn:schemas-dlna-org:device-1-0", value);

    EXPECT_EQ(Strings{"1"}, ValuesAt(e, "root/specVersion/major"));
    EXPECT_EQ(Strings{"http://192.168.1.20:9197/"}, ValuesAt(e, "root/URLBase"));
    EXPECT_EQ(Strings{"urn:schemas-upnp-org:device:MediaRenderer:1"},
              ValuesAt(e, "root/device/deviceType"));
    ASSERT_EQ(1u, ValuesAt(e, "root/device/friendlyName").size());
    EXPECT_EQ("Living Room TV & Kitchen", Unescaped(ValuesAt(e, "root/device/friendlyName")[0]));
    // One value only, although the embedded device has a UDN too: paths are matched in full, and
    // that one lies under root/device/deviceList/device/.
    EXPECT_EQ(Strings{"uuid:0a1b2c3d-0000-1000-8000-f47b5e123456"}, ValuesAt(e, "root/device/UDN"));
    EXPECT_EQ(Strings{"DMR-1.50"}, ValuesAt(e, "root/device/dlna:X_DLNADOC"));
    EXPECT_EQ(Strings{"Example DTV DMR"}, ValuesAt(e, "root/device/modelDescription"));
    EXPECT_EQ(Strings{"QND-R40"}, ValuesAt(e, "root/device/modelName"));
    EXPECT_EQ(Strings{"QND-1.0"}, ValuesAt(e, "root/device/modelNumber"));
    // One value: commas inside the text do not split it.
    EXPECT_EQ(Strings{"QX2026,PlayWebURI,SeekByTrack,PauseNavigation"},
              ValuesAt(e, "root/device/qx:ProductCap"));
    // Repeated elements come back in document order, so the lists for url, mimetype, height and
    // depth run in parallel: the second icon is /dmr/icon_120.png, image/png, 120, 24. The extra
    // parentheses keep the macro from taking the commas between the braces as argument separators.
    EXPECT_EQ(
        (Strings{"/dmr/icon_48.png", "/dmr/icon_120.png", "/dmr/icon_48.jpg", "/dmr/icon_120.jpg"}),
        ValuesAt(e, "root/device/iconList/icon/url"));
    EXPECT_EQ((Strings{"image/png", "image/png", "image/jpeg", "image/jpeg"}),
              ValuesAt(e, "root/device/iconList/icon/mimetype"));
    EXPECT_EQ((Strings{"48", "120", "48", "120"}), ValuesAt(e, "root/device/iconList/icon/height"));
    EXPECT_EQ((Strings{"24", "24", "24", "24"}), ValuesAt(e, "root/device/iconList/icon/depth"));
    EXPECT_EQ(
        (Strings{"urn:upnp-org:serviceId:RenderingControl",
                 "urn:upnp-org:serviceId:ConnectionManager", "urn:upnp-org:serviceId:AVTransport"}),
        ValuesAt(e, "root/device/serviceList/service/serviceId"));
    EXPECT_EQ((Strings{"/dmr/RenderingControl/event", "/dmr/ConnectionManager/event",
                       "/dmr/AVTransport/event"}),
              ValuesAt(e, "root/device/serviceList/service/eventSubURL"));
    EXPECT_EQ(Strings{"/dmr/index.html"}, ValuesAt(e, "root/device/presentationURL"));

    const std::string embedded = "root/device/deviceList/device/";
    EXPECT_EQ(Strings{"urn:schemas-upnp-org:device:MediaServer:1"},
              ValuesAt(e, embedded + "deviceType"));
    EXPECT_EQ(Strings{"uuid:0a1b2c3d-0000-1000-8000-f47b5e654321"}, ValuesAt(e, embedded + "UDN"));
    EXPECT_EQ((Strings{"/dms/icon_48.png", "/dms/icon_120.png"}),
              ValuesAt(e, embedded + "iconList/icon/url"));
    EXPECT_EQ((Strings{"/dms/ContentDirectory/control", "/dms/ConnectionManager/control"}),
              ValuesAt(e, embedded + "serviceList/service/controlURL"));
    EXPECT_EQ((Strings{"/dms/ContentDirectory.xml", "/dms/ConnectionManager.xml"}),
              ValuesAt(e, embedded + "serviceList/service/SCPDURL"));
}

TEST(XmlDocuments, ServiceDescription) {
    const std::vector<WalkEntry> e = ParseAndWalk(ReadXmlFixture("service.xml"));
    const Strings names = ValuesAt(e, "scpd/serviceStateTable/stateVariable/name");
    ASSERT_EQ(40u, names.size());
    EXPECT_EQ("TransportState", names.front());
    EXPECT_EQ("X_Mute", names.back());
    int evented = 0;
    for (const WalkEntry& entry : e) {
        // The path is tested first, since AttributeOf would record a failure for an element
        // without sendEvents.
        if (entry.path == "scpd/serviceStateTable/stateVariable" &&
            AttributeOf(entry, "sendEvents") == "yes")
            ++evented;
    }
    EXPECT_EQ(1, evented);
    const Strings allowed =
        ValuesAt(e, "scpd/serviceStateTable/stateVariable/allowedValueList/allowedValue");
    // The list joins the allowed values of all state variables, so only its start is compared. The
    // size check must stop the test first, or begin() + 5 could pass the end.
    ASSERT_GE(allowed.size(), 5u);
    EXPECT_EQ(
        (Strings{"STOPPED", "PLAYING", "TRANSITIONING", "PAUSED_PLAYBACK", "NO_MEDIA_PRESENT"}),
        Strings(allowed.begin(), allowed.begin() + 5));
    EXPECT_EQ((Strings{"65535", "65535", "10", "100"}),
              ValuesAt(e, "scpd/serviceStateTable/stateVariable/allowedValueRange/maximum"));
    // Argument names have a longer path and are not counted among the action names.
    const Strings actions = ValuesAt(e, "scpd/actionList/action/name");
    ASSERT_EQ(19u, actions.size());
    EXPECT_EQ("SetAVTransportURI", actions.front());
    EXPECT_EQ(61u, ValuesAt(e, "scpd/actionList/action/argumentList/argument/name").size());
    // Equal counts show that no argument's relatedStateVariable was lost or read twice.
    EXPECT_EQ(
        ValuesAt(e, "scpd/actionList/action/argumentList/argument/name").size(),
        ValuesAt(e, "scpd/actionList/action/argumentList/argument/relatedStateVariable").size());
}

// A GENA LastChange event: an escaped Event document whose CurrentTrackMetaData attribute holds
// a DIDL-Lite document escaped once more.
TEST(XmlDocuments, LastChangeEvent) {
    const std::vector<WalkEntry> outer = ParseAndWalk(ReadXmlFixture("lastchange.xml"));
    const Strings change = ValuesAt(outer, "e:propertyset/e:property/LastChange");
    ASSERT_EQ(1u, change.size());
    // One unescape removes one level only. The metadata inside is still escaped, so its markup
    // stays an attribute value when the event is parsed.
    const std::vector<WalkEntry> event = ParseAndWalk(Unescaped(change[0]));
    const WalkEntry* instance = Find(event, "Event/InstanceID");
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ("0", AttributeOf(*instance, "val"));
    EXPECT_EQ("PLAYING", AttributeOf(*Find(event, "Event/InstanceID/TransportState"), "val"));
    EXPECT_EQ("0:03:25", AttributeOf(*Find(event, "Event/InstanceID/CurrentTrackDuration"), "val"));
    EXPECT_EQ("Pause,Stop,Seek",
              AttributeOf(*Find(event, "Event/InstanceID/CurrentTransportActions"), "val"));
    const WalkEntry* metadata = Find(event, "Event/InstanceID/CurrentTrackMetaData");
    ASSERT_NE(nullptr, metadata);
    const std::vector<WalkEntry> didl = ParseAndWalk(Unescaped(AttributeOf(*metadata, "val")));
    // Still escaped: the two unescapes removed the layers of the outer documents, and this last
    // one belongs to the DIDL-Lite text itself.
    EXPECT_EQ(Strings{"Rock &amp; Roll"}, ValuesAt(didl, "DIDL-Lite/item/dc:title"));
    EXPECT_EQ(Strings{"http://192.168.1.5:3434/123456789"}, ValuesAt(didl, "DIDL-Lite/item/res"));
}

// A Browse response of 1,000 items: the envelope, the escaped Result, and the DIDL-Lite
// document inside it.
TEST(XmlDocuments, BrowseResponseWithThousandItems) {
    const std::string didlText = qnd_test::MakeDidl(1000);
    // The three numbers differ, so a value read from the wrong element shows up below.
    const std::vector<WalkEntry> envelope =
        ParseAndWalk(qnd_test::MakeBrowseResponse(didlText, 1000, 2345, 17));
    const std::string body = "s:Envelope/s:Body/u:BrowseResponse/";
    EXPECT_EQ(Strings{"1000"}, ValuesAt(envelope, body + "NumberReturned"));
    EXPECT_EQ(Strings{"2345"}, ValuesAt(envelope, body + "TotalMatches"));
    EXPECT_EQ(Strings{"17"}, ValuesAt(envelope, body + "UpdateID"));
    const Strings result = ValuesAt(envelope, body + "Result");
    ASSERT_EQ(1u, result.size());
    const std::string unescaped = Unescaped(result[0]);
    // The text must survive escaping, parsing and unescaping byte for byte; otherwise the checks
    // below would run on a different document.
    ASSERT_EQ(didlText, unescaped);

    const std::vector<WalkEntry> didl = ParseAndWalk(unescaped);
    // These pointers refer into `didl`, which must not change while they are used.
    std::vector<const WalkEntry*> items;
    for (const WalkEntry& entry : didl) {
        if (entry.path == "DIDL-Lite/item") items.push_back(&entry);
    }
    ASSERT_EQ(1000u, items.size());
    // Numbering starts at 0, so the last of the 1,000 items ends in 999.
    EXPECT_EQ("64$1$3$999", AttributeOf(*items[999], "id"));
    EXPECT_EQ("64$1$3", AttributeOf(*items[0], "parentID"));
    const Strings titles = ValuesAt(didl, "DIDL-Lite/item/dc:title");
    ASSERT_EQ(1000u, titles.size());
    // The walked title equals the generator's escaped form. Unescaping it then restores the
    // ampersand and the quotes, while the backslashes, which have no meaning in XML, stay single
    // ones.
    EXPECT_EQ(qnd_test::DidlItemTitle(123), titles[123]);
    EXPECT_EQ("Track 123 & \"Friends\" C:\\Music\\", Unescaped(titles[123]));
    const Strings resources = ValuesAt(didl, "DIDL-Lite/item/res");
    ASSERT_EQ(1000u, resources.size());
    EXPECT_EQ("http://192.168.1.10:8200/MediaItems/7.mp3", resources[7]);
    const WalkEntry* res = Find(didl, "DIDL-Lite/item/res");
    ASSERT_NE(nullptr, res);
    EXPECT_EQ("4000000", AttributeOf(*res, "size"));
    // Position 0 means the value starts with this text; what follows it is left open.
    EXPECT_EQ(0u, AttributeOf(*res, "protocolInfo").find("http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;"));
    EXPECT_EQ("Performer", AttributeOf(*Find(didl, "DIDL-Lite/item/upnp:artist"), "role"));
    EXPECT_EQ("JPEG_TN",
              AttributeOf(*Find(didl, "DIDL-Lite/item/upnp:albumArtURI"), "dlna:profileID"));
}

}  // namespace
