// Device descriptions into record trees: one table of documents and the canonical dump (or the
// error) each gives, then the nesting and size bounds on generated documents.
#include "discovery/DeviceDescriptionParser.h"
#include "tests/discovery/DiscoveryTestTools.h"
#include "utils/ErrorCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qnd_upnp::cp_discovery::Device;
using qnd_upnp::cp_discovery::DeviceDescriptionParser;

// The root element is left open here. Doc() closes it, the row without a device element writes its
// own closing tag, and the row for an unclosed document leaves it out to get its error. The
// specVersion gives the major=1 and minor=0 lines of the dumps; the row with the `description`
// root is built without this head, so its dump has neither line.
const char kHead[] =
    "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
    "<specVersion><major>1</major><minor>0</minor></specVersion>\n";

// A description whose root device element holds `body`, with `after` behind that element.
std::string Doc(const std::string& body, const std::string& after = "") {
    // `after` lands between the closing device tag and the closing root tag, so it is still a
    // child of the root element. The rows use it for a URLBase at root level and for a second
    // device element.
    return std::string(kHead) + "<device>\n" + body + "\n</device>\n" + after + "</root>\n";
}

// `document` goes to the parser unchanged and `result` is the value MakeDeviceInfo must return.
// The dump is compared as one string, so a missing, extra or reordered line fails the row. Refused
// rows leave it empty.
struct Row {
    const char* name;
    std::string document;
    int result;
    std::string dump;  // compared when result is 0
};

// Element names match by case and prefix: FriendlyName and the bare X_DLNACAP become field lines,
// while dlna:X_DLNACAP fills dlnaCap. Unknown elements of the root device are kept as fields under
// their prefixed names; those of an embedded device leave no line. An icon without sizes dumps as
// "xx", the two separators with nothing around them. Entities are decoded in the root's
// friendlyName, but "&amp;" stays in modelURL and in an embedded friendlyName. Repeated elements
// overwrite: uuid:second replaces uuid:first, while friendlyName=One survives because the second
// device element has none.
const Row kRows[] = {
    {"root fields, icons, services and unknown elements",
     Doc("<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
         "<friendlyName>Kitchen &amp; Hall</friendlyName>"
         "<manufacturer>Quiet &lt;Works&gt;</manufacturer>"
         "<modelDescription>Corvane TV 2012</modelDescription>"
         "<modelName>Shelf</modelName><modelNumber>7</modelNumber>"
         "<modelURL>http://example.invalid/m?a=1&amp;b=2</modelURL>"
         "<UDN>uuid:fields-1</UDN>"
         "<dlna:X_DLNACAP xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">av-upload</dlna:X_DLNACAP>"
         "<X_DLNACAP>plain</X_DLNACAP><dlnaX:X_DLNACAP>six</dlnaX:X_DLNACAP>"
         "<qor:ProductCap>Tuner,Sync</qor:ProductCap><FriendlyName>Other Case</FriendlyName>"
         "<iconList><icon><mimetype>image/png</mimetype><width>48</width><height>48</height>"
         "<depth>24</depth><url>/i/48.png</url></icon><note>x</note>"
         "<icon><url>icon/120.png</url><mimetype>image/jpeg</mimetype></icon></iconList>"
         "<serviceList><service>"
         "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
         "<SCPDURL>/cds.xml</SCPDURL><controlURL>/cds/ctl</controlURL>"
         "<eventSubURL>/cds/evt</eventSubURL></service><extra/></serviceList>"),
     0,
     "device\n"
     "  udn=uuid:fields-1\n"
     "  major=1\n"
     "  minor=0\n"
     "  dlnaCap=av-upload\n"
     "  deviceType=urn:schemas-upnp-org:device:MediaServer:1\n"
     "  friendlyName=Kitchen & Hall\n"
     "  manufacturer=Quiet <Works>\n"
     "  modelDescription=Corvane TV 2012\n"
     "  modelName=Shelf\n"
     "  modelNumber=7\n"
     "  modelURL=http://example.invalid/m?a=1&amp;b=2\n"
     "  icon=image/png 48x48x24 /i/48.png\n"
     "  icon=image/jpeg xx icon/120.png\n"
     "  service=urn:schemas-upnp-org:service:ContentDirectory:1 "
     "urn:upnp-org:serviceId:ContentDirectory /cds.xml /cds/ctl /cds/evt\n"
     "  field=X_DLNACAP plain\n"
     "  field=dlnaX:X_DLNACAP six\n"
     "  field=qor:ProductCap Tuner,Sync\n"
     "  field=FriendlyName Other Case\n"},
    {"white space around the UDN is not part of it",
     Doc("<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\n"
         "<UDN>\n   uuid:ws-1 \t\r\n</UDN>"),
     0,
     "device\n  udn=uuid:ws-1\n  major=1\n  minor=0\n"
     "  deviceType=urn:schemas-upnp-org:device:MediaRenderer:1\n"},
    {"an empty UDN is refused", Doc("<deviceType>t:1</deviceType><UDN> \n </UDN>"),
     DISCOVERY_PARSE_FAILED, ""},
    {"a missing UDN is refused", Doc("<deviceType>t:1</deviceType>"), DISCOVERY_PARSE_FAILED, ""},
    {"a document without a device element is refused",
     std::string(kHead) + "<URLBase>http://10.0.0.1:80/</URLBase></root>", DISCOVERY_PARSE_FAILED,
     ""},
    {"three levels of embedded devices form the same tree",
     Doc("<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>\n"
         "<friendlyName>Hub</friendlyName>\n<UDN>uuid:hub</UDN>\n"
         "<deviceList>\n"
         " <device>\n"
         "  <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\n"
         "  <friendlyName>Left &amp; Right</friendlyName>\n  <UDN> uuid:e1 </UDN>\n"
         "  <URLBase>http://10.0.0.9:8080/</URLBase>\n"
         "  <qor:ProductCap>x</qor:ProductCap>\n  <dlna:X_DLNACAP>cap</dlna:X_DLNACAP>\n"
         "  <serviceList><service>\n"
         "   <serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>\n"
         "   <serviceId>urn:upnp-org:serviceId:AVTransport</serviceId>\n"
         "   <SCPDURL>avt.xml</SCPDURL><controlURL>avt/ctl</controlURL>\n"
         "   <eventSubURL>avt/evt</eventSubURL>\n"
         "  </service></serviceList>\n"
         "  <deviceList><device>\n"
         "   <deviceType>urn:x-test:device:Amp:1</deviceType><UDN>uuid:e1a</UDN>\n"
         "   <deviceList><device><deviceType>urn:x-test:device:Dial:1</deviceType>"
         "<UDN>uuid:e1a-i</UDN></device></deviceList>\n"
         "  </device></deviceList>\n"
         " </device>\n"
         " <other/>\n"
         " <device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
         "<UDN>uuid:e2</UDN><iconList><icon><mimetype>image/png</mimetype><url>/e2.png</url>"
         "</icon></iconList></device>\n"
         "</deviceList>"),
     0,
     "device\n"
     "  udn=uuid:hub\n"
     "  major=1\n"
     "  minor=0\n"
     "  deviceType=urn:schemas-upnp-org:device:Basic:1\n"
     "  friendlyName=Hub\n"
     "  device\n"
     "    udn=uuid:e1\n"
     "    deviceType=urn:schemas-upnp-org:device:MediaRenderer:1\n"
     "    friendlyName=Left &amp; Right\n"
     "    urlBase=http://10.0.0.9:8080/\n"
     "    service=urn:schemas-upnp-org:service:AVTransport:1 urn:upnp-org:serviceId:AVTransport"
     " avt.xml avt/ctl avt/evt\n"
     "    device\n"
     "      udn=uuid:e1a\n"
     "      deviceType=urn:x-test:device:Amp:1\n"
     "      device\n"
     "        udn=uuid:e1a-i\n"
     "        deviceType=urn:x-test:device:Dial:1\n"
     "  device\n"
     "    udn=uuid:e2\n"
     "    deviceType=urn:schemas-upnp-org:device:MediaServer:1\n"
     "    icon=image/png xx /e2.png\n"},
    {"an embedded device without a UDN fails the whole description",
     Doc("<UDN>uuid:r</UDN><deviceList><device><deviceType>t:1</deviceType><UDN/></device>"
         "</deviceList>"),
     DISCOVERY_PARSE_FAILED, ""},
    {"the later URLBase in document order wins",
     Doc("<UDN>uuid:b</UDN><URLBase>http://10.0.0.1:1/</URLBase>",
         "<URLBase>http://10.0.0.2:2/</URLBase>"),
     0, "device\n  udn=uuid:b\n  major=1\n  minor=0\n  urlBase=http://10.0.0.2:2/\n"},
    {"a second top-level device element fills the same record",
     Doc("<UDN>uuid:first</UDN><friendlyName>One</friendlyName>",
         "<device><UDN>uuid:second</UDN><modelName>Two</modelName></device>"),
     0, "device\n  udn=uuid:second\n  major=1\n  minor=0\n  friendlyName=One\n  modelName=Two\n"},
    {"the root element may have any name",
     "<description><device><UDN>uuid:any</UDN></device></description>", 0,
     "device\n  udn=uuid:any\n"},
    {"a root element without children is refused", "<root></root>", DISCOVERY_PARSE_FAILED, ""},
    {"text that is not XML is refused", "HTTP/1.1 404 Not Found", DISCOVERY_PARSE_FAILED, ""},
    {"an unclosed document is refused", std::string(kHead) + "<device><UDN>uuid:x</UDN>",
     DISCOVERY_PARSE_FAILED, ""},
    {"an empty text is refused", "", DISCOVERY_PARSE_FAILED, ""},
};

// Accepted documents are checked through the text of DumpDevice, so a change to that dump format
// has to be carried into the table as well.
TEST(DescriptionParserTest, DocumentsGiveTheirTreeOrTheirError) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The parser fills the record it is given, so a new one is needed per row; with a shared
        // record, values from an earlier document would show up in the next dump.
        boost::shared_ptr<Device> device(new Device());
        // A wrong result ends the whole test here, and the rows after it do not run. The trace
        // above names the row that failed.
        ASSERT_EQ(row.result, DeviceDescriptionParser::MakeDeviceInfo(row.document, device));
        // For a refused document only the error code is checked. What the parser may have written
        // into the record before failing is left open, so callers should not rely on it.
        if (row.result == 0) {
            EXPECT_EQ(row.dump, qnd_test::DumpDevice(*device));
        }
    }
}

// One key per device: from a description's UDN and from an announcement's alike.
TEST(DescriptionParserTest, DeviceKeysAreFormedFromTheTrimmedUdn) {
    // The key is the trimmed UDN, then "+" and the interface name: "\n  uuid:1234 \t\r\n" on wlan0
    // gives "uuid:1234+wlan0". Without an interface the "+" is left out too. A UDN of white space
    // only gives an empty key even though an interface is named, so no key consists of "+wlan0"
    // alone.
    struct {
        const char* udn;
        const char* interface_name;
        const char* key;
    } const rows[] = {
        {"uuid:1234", "wlan0", "uuid:1234+wlan0"},
        {"uuid:1234", "localhost", "uuid:1234+localhost"},
        {"uuid:1234", "", "uuid:1234"},
        {"\n  uuid:1234 \t\r\n", "wlan0", "uuid:1234+wlan0"},
        {" uuid:1234", "wlan0", "uuid:1234+wlan0"},
        {" \t ", "wlan0", ""},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the UDN is printed to tell them
    // apart.
    for (const auto& row : rows)
        EXPECT_EQ(row.key, qnd_upnp::cp_discovery::MakeDeviceKey(row.udn, row.interface_name))
            << row.udn;
    // The parser is the other source of UDNs. It has already trimmed the text in device->udn,
    // while an announcement's UDN may still carry blanks.
    boost::shared_ptr<Device> device(new Device());
    ASSERT_EQ(0, DeviceDescriptionParser::MakeDeviceInfo(Doc("<UDN>\n uuid:1234\n</UDN>"), device));
    // Both sides must come out as "uuid:1234+wlan0". If they differed, one device would be known
    // under two keys, depending on which source was read first.
    EXPECT_EQ(qnd_upnp::cp_discovery::MakeDeviceKey(" uuid:1234", "wlan0"),
              qnd_upnp::cp_discovery::MakeDeviceKey(device->udn, "wlan0"));
}

// A chain of `levels` embedded devices below the root, each the only child of the one above.
std::string Chain(int levels) {
    // The opening tags grow at the end and the closing tags at the front, so the two halves nest
    // correctly once joined. Chain(2) gives root, level-1 inside it and level-2 inside level-1.
    std::string open, close;
    // Counting starts at 1 because the root is not a level: the last UDN is uuid:level-N for a
    // chain of N.
    for (int i = 1; i <= levels; ++i) {
        open += "<deviceList><device><UDN>uuid:level-" + std::to_string(i) + "</UDN>";
        close = "</device></deviceList>" + close;
    }
    return Doc("<UDN>uuid:root</UDN>" + open + close);
}

// The root with `children` embedded devices side by side.
std::string Siblings(int children) {
    // The root counts as a device as well, so Siblings(63) describes 64 devices in all.
    std::string list = "<deviceList>";
    for (int i = 0; i < children; ++i)
        list += "<device><UDN>uuid:child-" + std::to_string(i) + "</UDN></device>";
    return Doc("<UDN>uuid:root</UDN>" + list + "</deviceList>");
}

// Counts the levels below `device`: 0 for a device without children, 8 for the tree of Chain(8).
// It recurses once per level, which is fine here because it only runs on trees the parser
// accepted, and those are bounded in depth.
int Depth(const Device& device) {
    int depth = 0;
    for (const auto& child : device.embeddedDevices) depth = std::max(depth, 1 + Depth(*child));
    return depth;
}

// Both limits are tried on their last accepted value and on the first refused one. The chain of
// 3000 also shows that a document far beyond the limit ends in an ordinary error return.
TEST(DescriptionParserTest, NestingAndSizeAreBounded) {
    // The documents are built from the parser's constants, but the expected depth 8 and the 63
    // children are written as numbers. Changing kMaxEmbeddedDepth or kMaxDevices therefore fails
    // this table until the numbers follow.
    struct Bound {
        const char* name;
        std::string document;
        int result;
        int depth;     // of the tree when accepted
        int children;  // of the root when accepted
    } const bounds[] = {
        {"eight levels", Chain(DeviceDescriptionParser::kMaxEmbeddedDepth), 0, 8, 1},
        {"nine levels", Chain(DeviceDescriptionParser::kMaxEmbeddedDepth + 1),
         DISCOVERY_PARSE_FAILED, 0, 0},
        {"a hostile depth", Chain(3000), DISCOVERY_PARSE_FAILED, 0, 0},
        {"64 devices", Siblings(DeviceDescriptionParser::kMaxDevices - 1), 0, 1, 63},
        {"65 devices", Siblings(DeviceDescriptionParser::kMaxDevices), DISCOVERY_PARSE_FAILED, 0,
         0},
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.name);
        boost::shared_ptr<Device> device(new Device());
        ASSERT_EQ(bound.result, DeviceDescriptionParser::MakeDeviceInfo(bound.document, device));
        // A refused document has no tree to measure; the zeros in its row are placeholders.
        if (bound.result != 0) continue;
        EXPECT_EQ(bound.depth, Depth(*device));
        // The cast keeps the comparison between unsigned values, since size() is unsigned and the
        // table holds int.
        EXPECT_EQ(static_cast<std::size_t>(bound.children), device->embeddedDevices.size());
    }
}

}  // namespace
