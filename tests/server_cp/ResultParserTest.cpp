// The parsing of media server answers: a golden table of Browse answers recorded from minidlna,
// gerbera and rygel (parsed against their recorded descriptions), then the rules one case at a
// time on small DIDL-Lite documents, and the other output arguments.
#include "discovery/DeviceList.h"
#include "platform/LogCapture.h"
#include "server_cp/MSCPManagerUtil.h"
#include "tests/server_cp/ServerCpTestTools.h"
#include "utils/ErrorCodes.h"
#include "utils/XmlEscape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using lontavo::mscp::MSCPManagerUtil;
using lontavo::mscp::OutputResponse;
using lontavo::profile_utils::BrowseItems;

// The device list is one instance shared by the whole process, so a server listed by one test
// would still be there for the next. Terminating it here gives each test, and each row of the
// parameterized suites that derive from this fixture, a list without leftovers. The tests
// themselves therefore never unlist what they add.
class ResultParserTest : public ::testing::Test {
  protected:
    void TearDown() override { qnd_upnp::cp_discovery::DeviceList::Terminate(); }
};

// Parses a whole answer as the manager does; the result of ParsedResponse (-1: envelope failed).
int Parse(std::string const& udn, std::string const& body, BrowseItems& items,
          std::vector<std::string>* texts = nullptr) {
    // The action and service names are filled by the envelope parser but not handed back, as the
    // tests here look at the output arguments only.
    std::string action, service;
    std::list<OutputResponse> outputs;
    // The envelope is checked first. On failure neither items nor texts is touched, and -1 lets a
    // caller tell this case from the codes 0, 1 and MSCP_XML_PARSE_FAILED that the tests expect
    // from ParsedResponse.
    if (MSCPManagerUtil::ParseSoapBody(body, action, service, outputs) != 0) return -1;
    // The slots start as null pointers, so a slot that no output argument fills stays null. That
    // is kept apart from an argument that was sent empty, which gives a pointer to an empty
    // string.
    boost::shared_ptr<std::string> first, second, third;
    const int rc = MSCPManagerUtil::ParsedResponse(udn, outputs, items, first, second, third);
    // Texts are appended whatever the result code is, and three entries are added per call. A
    // caller that compares the whole vector must pass an empty one.
    if (texts) {
        for (auto const* text : {&first, &second, &third})
            texts->push_back(*text ? **text : std::string("<null>"));
    }
    return rc;
}

// One recorded answer of one server. The two names build the data file names: "minidlna" and
// "root" lead to minidlna-description.xml, minidlna-browse-root.xml and
// minidlna-browse-root.golden.
struct GoldenRow {
    const char* server;
    const char* answer;
    // Becomes part of the description location, against which relative addresses are resolved, so
    // it can show up in the golden text.
    int port;
};

// Googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. A failing row is then reported as "minidlna-root" instead of as the raw bytes
// of the struct.
void PrintTo(GoldenRow const& row, std::ostream* out) {
    *out << row.server << "-" << row.answer;
}

// Deriving from ResultParserTest brings its TearDown along, so the recorded server of one row is
// gone before the next row lists its own.
class GoldenTest : public ResultParserTest, public ::testing::WithParamInterface<GoldenRow> {};

// Lists the recorded server first, because an answer is parsed against the server it came from:
// the key returned by the listing is what ParsedResponse uses to find the name, the icons and the
// base address. The dump of the result is then compared as one text, so a change in any printed
// field or in the order of objects fails the row.
TEST_P(GoldenTest, RecordedAnswerParsesIntoItsGoldenRecords) {
    GoldenRow const& row = GetParam();
    const std::string server = row.server;
    const std::string description = qnd_test::ReadData(server + "-description.xml");
    // ReadData gives an empty string for a file it cannot open, so this stops the row at a missing
    // description rather than at a puzzling difference later on.
    ASSERT_FALSE(description.empty());
    // The host and port must stay as they were when the golden files were written, since relative
    // addresses in the answer or in the icon list come out with them in the dump.
    const std::string location = "http://10.60.0.2:" + std::to_string(row.port) + "/desc.xml";
    const std::string key = qnd_test::ListDescription(description, location, "10.60.0.2", row.port,
                                                      "10.60.0.1", "qndv0a");
    // An empty key means the description could not be listed, and the parse below would have no
    // server to work with.
    ASSERT_FALSE(key.empty());
    BrowseItems items;
    const std::string name = server + "-browse-" + row.answer;
    ASSERT_EQ(0, Parse(key, qnd_test::ReadData(name + ".xml"), items));
    const std::string dump = qnd_test::DumpBrowseItems(items);
    // QND_RECORD_GOLDEN=<dir> writes the dumps, to make the golden files anew.
    if (const char* dir = std::getenv("QND_RECORD_GOLDEN"))
        std::ofstream(std::string(dir) + "/" + name + ".golden", std::ios::binary) << dump;
    // The comparison also runs while recording. It reads from the test data directory, so a run
    // that writes to some other directory still compares with the old golden files and can fail
    // although the new ones were written. A missing golden file fails too, because a dump always
    // holds at least its counter line.
    EXPECT_EQ(qnd_test::ReadData(name + ".golden"), dump);
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, GoldenTest,
    ::testing::Values(GoldenRow{"minidlna", "root", 8200}, GoldenRow{"minidlna", "audio", 8200},
                      GoldenRow{"minidlna", "photo", 8200}, GoldenRow{"gerbera", "root", 49500},
                      GoldenRow{"gerbera", "audio", 49500}, GoldenRow{"gerbera", "photo", 49500},
                      GoldenRow{"rygel", "root", 49510}, GoldenRow{"rygel", "audio", 49510},
                      GoldenRow{"rygel", "photo", 49510}));

// A Browse answer whose Result is `didl` escaped once, as servers send it.
std::string BrowseAnswer(std::string const& didl,
                         std::string const& counters = "<NumberReturned>1</NumberReturned>") {
    // The counters go in as they are, while the document is escaped, so a row writes its DIDL-Lite
    // as plain XML. The default counter says 1 however many objects a row holds; that does no
    // harm, as ObjectsOf drops the counter line and the parser counts the objects itself.
    std::string escaped;
    qnd_upnp::utils::XmlEscapeValue(didl, escaped);
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
           "envelope/\"><s:Body><u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:"
           "ContentDirectory:1\"><Result>" +
           escaped + "</Result>" + counters + "</u:BrowseResponse></s:Body></s:Envelope>";
}

std::string Didl(std::string const& objects) {
    // Binds the default, dc and upnp prefixes, so rows can write bare item, container and res
    // elements. With an empty argument the result is still a well-formed document, one without
    // objects.
    return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">" +
           objects + "</DIDL-Lite>";
}

// The object lines of a dump (no counters, no icons).
std::string ObjectsOf(BrowseItems const& items) {
    // The prefix lengths 9 and 5 must match the texts "UpdateID=" and "icon ". A value that holds
    // a line break is split by getline and put together again with the same break, so the dumped
    // value "two\nlines" comes through unchanged.
    std::istringstream in(qnd_test::DumpBrowseItems(items));
    std::string line, out;
    while (std::getline(in, line))
        if (line.compare(0, 9, "UpdateID=") != 0 && line.compare(0, 5, "icon ") != 0)
            out += line + "\n";
    return out;
}

std::string EdgeServer() {
    return qnd_test::ListScriptedServer(
        "uuid:edge", "10.9.9.9", 8080, "10.9.9.1",
        {{"urn:schemas-upnp-org:service:ContentDirectory:1", "/cd/control", "/cd/event"}});
}

// A resource without size, duration or other optional attributes; the dump shows it with size=0
// and empty fields.
const char kRes[] =
    "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://10.9.9.9:8080/a.mp3</res>";

// One rule per row. Since the objects are wrapped by Didl and then by BrowseAnswer, a row writes
// only what stands between the DIDL-Lite tags, escaped as in any XML document.
struct DidlRow {
    const char* name;
    // An ampersand is written here as an entity, and BrowseAnswer escapes it a second time. The
    // parser has to undo both layers and no more: the title "Fish &amp;amp; Chips" must come out
    // as "Fish &amp; Chips", still with one entity in it.
    std::string objects;   // inside DIDL-Lite
    // Compared as exact text, including field order, trailing blanks and the final line break. The
    // lengths in the long-value row follow from the limits: the class limit is 256 and
    // "object.item.audioItem" takes 21 characters, so 235 of the 300 letters after it remain. In
    // the same row a channel number of 15 digits keeps its first 11.
    std::string expected;  // object lines of the dump
};

// Only the name is printed, since the documents are long and the failing comparison shows the
// expected text anyway.
void PrintTo(DidlRow const& row, std::ostream* out) {
    *out << row.name;
}

// Separate from DidlDocumentTest, whose rows bring the whole document and can expect a failure;
// rows here must parse with result 0.
class DidlRuleTest : public ResultParserTest, public ::testing::WithParamInterface<DidlRow> {};

// The result code is asserted before the objects are compared, so a document that fails to parse
// stops the row instead of being reported as missing objects.
TEST_P(DidlRuleTest, ObjectsAreReadByTheRules) {
    const std::string key = EdgeServer();
    BrowseItems items;
    ASSERT_EQ(0, Parse(key, BrowseAnswer(Didl(GetParam().objects)), items));
    EXPECT_EQ(GetParam().expected, ObjectsOf(items));
}

// Opens an item and leaves it open, so a row that uses it must add the closing tag itself. On
// items the restricted flag comes out as an attribute line, whereas the dump of a container has a
// fixed field for it.
const std::string kItemHead = "<item id=\"7\" parentID=\"4\" restricted=\"1\">";

// The kind numbers follow the class: 0 for an image, 1 for audio, 2 for video and for other item
// classes such as textItem or plain object.item, and 4 for an item with no class or a container
// class. Containers lacking an id, a title or a class are dropped, while items lacking a title or
// a class are kept. A resource without protocolInfo is dropped, a size that is no number becomes
// 0, and one with the JPEG_TN profile is listed as a thumbnail.
INSTANTIATE_TEST_SUITE_P(
    Rules, DidlRuleTest,
    ::testing::Values(
        DidlRow{"ContainerAttributes",
                "<container id=\"5\" parentID=\"0\" childCount=\"3\" searchable=\"true\">"
                "<dc:title>Box</dc:title><upnp:class>object.container</upnp:class></container>",
                "container id=5 parentID=0 childCount=3 searchable=1 restricted=0 title=Box "
                "class=object.container\n"},
        DidlRow{"MalformedContainersAreLeftOutAlone",
                kItemHead + "<dc:title>A</dc:title><upnp:class>object.item.audioItem</upnp:class>" +
                    kRes +
                    "</item><container id=\"9\"><upnp:class>object.container</upnp:class>"
                    "</container><container><dc:title>no id</dc:title><upnp:class>"
                    "object.container</upnp:class></container><container id=\"10\"><dc:title>"
                    "no class</dc:title></container>" +
                    kItemHead + "<dc:title>B</dc:title></item>",
                "item type=1 id=7 parentID=4 title=A date= class=object.item.audioItem\n"
                "  attribute restricted=1\n"
                "  res size=0 protocolInfo=http-get:*:audio/mpeg:* uri=http://10.9.9.9:8080/a.mp3 "
                "importUri= duration= bitrate= resolution= mime=audio/mpeg suffix=mp3\n"
                "item type=4 id=7 parentID=4 title=B date= class=\n"
                "  attribute restricted=1\n"},
        DidlRow{"ClassesGiveKinds",
                "<item id=\"1\"><dc:title>m</dc:title><upnp:class>object.item.audioItem.musicTrack"
                "</upnp:class></item><item id=\"2\"><dc:title>t</dc:title><upnp:class>"
                "object.item.textItem</upnp:class></item><item id=\"3\"><dc:title>c</dc:title>"
                "<upnp:class>object.container.album</upnp:class></item>",
                "item type=1 id=1 parentID= title=m date= class=object.item.audioItem.musicTrack\n"
                "item type=2 id=2 parentID= title=t date= class=object.item.textItem\n"
                "item type=4 id=3 parentID= title=c date= class=object.container.album\n"},
        DidlRow{"ThumbnailProfileAndRelativeUriAndBadSize",
                "<item id=\"1\"><dc:title>p</dc:title><upnp:class>object.item.imageItem"
                "</upnp:class><res size=\"big\" protocolInfo=\"http-get:*:image/jpeg:"
                "DLNA.ORG_PN=JPEG_LRG\">/media/p.jpg</res><res size=\"10\" protocolInfo="
                "\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN\">/media/p_tn.jpg</res>"
                "<res>http://10.9.9.9:8080/no-protocol-info</res></item>",
                "item type=0 id=1 parentID= title=p date= class=object.item.imageItem\n"
                "  res size=0 protocolInfo=http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG "
                "uri=http://10.9.9.9:8080/media/p.jpg importUri= duration= bitrate= resolution= "
                "mime=image/jpeg suffix=jpg\n"
                "  thumbnail size=10 protocolInfo=http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN "
                "uri=http://10.9.9.9:8080/media/p_tn.jpg importUri= duration= bitrate= "
                "resolution= mime=image/jpeg suffix=jpg\n"},
        DidlRow{"EmptyTitleIsUnknownAndAlbumArtIsAThumbnail",
                "<item id=\"1\"><dc:title></dc:title><upnp:class>object.item.audioItem</upnp:class>"
                "<upnp:albumArtURI>http://10.9.9.9:8080/art?a=1&amp;b=2</upnp:albumArtURI></item>",
                "item type=1 id=1 parentID= title=Unknown date= class=object.item.audioItem\n"
                "  property upnp:albumArtURI=http://10.9.9.9:8080/art?a=1&b=2\n"
                "  thumbnail size=0 protocolInfo= uri=http://10.9.9.9:8080/art?a=1&b=2 importUri= "
                "duration= bitrate= resolution= mime=image/jpeg suffix=\n"},
        // Every value once: "&amp;amp;" in the answer ("&amp;" in the DIDL-Lite) is "&".
        DidlRow{"EveryValueUnescapedExactlyOnce",
                "<container id=\"a&amp;b\" parentID=\"0\"><dc:title>Tom &amp; Jerry</dc:title>"
                "<upnp:class>object.container</upnp:class></container>"
                "<item id=\"x&amp;1\" parentID=\"a&amp;b\" note=\"&lt;hi&gt;\"><dc:title>"
                "Fish &amp;amp; Chips</dc:title><dc:creator>Ann &amp; Bo</dc:creator>"
                "<dc:date>2020&amp;</dc:date><upnp:class>object.item.audioItem</upnp:class>"
                "<upnp:album>&lt;Live&gt;</upnp:album><res protocolInfo=\"http-get:*:audio/mpeg:"
                "DLNA.ORG_OP=01\" importUri=\"http://10.9.9.9:8080/up?id=1&amp;k=2\">"
                "http://10.9.9.9:8080/get?id=1&amp;k=2</res></item>",
                "container id=a&b parentID=0 childCount= searchable=0 restricted=0 "
                "title=Tom & Jerry class=object.container\n"
                "item type=1 id=x&1 parentID=a&b title=Fish &amp; Chips date=2020& "
                "class=object.item.audioItem\n"
                "  attribute note=<hi>\n"
                "  property dc:creator=Ann & Bo\n"
                "  property upnp:album=<Live>\n"
                "  res size=0 protocolInfo=http-get:*:audio/mpeg:DLNA.ORG_OP=01 "
                "uri=http://10.9.9.9:8080/get?id=1&k=2 importUri=http://10.9.9.9:8080/up?id=1&k=2 "
                "duration= bitrate= resolution= mime=audio/mpeg suffix=mp3\n"},
        DidlRow{"ImportTargetWithoutUriIsKept",
                "<item id=\"1\"><dc:title>u</dc:title><upnp:class>object.item</upnp:class>"
                "<res protocolInfo=\"http-get:*:audio/mpeg:*\" importUri=\"http://10.9.9.9:8080/"
                "import/1\"></res></item>",
                "item type=2 id=1 parentID= title=u date= class=object.item\n"
                "  res size=0 protocolInfo=http-get:*:audio/mpeg:* uri= "
                "importUri=http://10.9.9.9:8080/import/1 duration= bitrate= resolution= "
                "mime=audio/mpeg suffix=mp3\n"},
        DidlRow{"PrettyPrintedDocument",
                "\n  <item id=\"1\">\n    <dc:title>p</dc:title>\n    <upnp:class>object.item."
                "videoItem</upnp:class>\n  </item>\n  <item id=\"2\">\n    <dc:title>q</dc:title>"
                "\n  </item>\n",
                "item type=2 id=1 parentID= title=p date= class=object.item.videoItem\n"
                "item type=4 id=2 parentID= title=q date= class=\n"},
        // What a server sends around a value is kept, except blanks around a number.
        DidlRow{"BlankTextKeptAndBlanksAroundANumberDropped",
                "<container id=\"5\"><dc:title> </dc:title><upnp:class>object.container"
                "</upnp:class></container><item id=\"1\"><dc:title>\t  </dc:title>"
                "<upnp:artist>  </upnp:artist><upnp:class>object.item.audioItem</upnp:class>"
                "<res size=\" 42 \" protocolInfo=\"http-get:*:audio/mpeg:*\">"
                "http://10.9.9.9:8080/a.mp3</res><res size=\"\t7\n\" protocolInfo=\""
                "http-get:*:audio/mpeg:*\">http://10.9.9.9:8080/b.mp3</res></item>",
                "container id=5 parentID= childCount= searchable=0 restricted=0 title=  "
                "class=object.container\n"
                "item type=1 id=1 parentID= title=\t   date= class=object.item.audioItem\n"
                "  property upnp:artist=  \n"
                "  res size=42 protocolInfo=http-get:*:audio/mpeg:* uri=http://10.9.9.9:8080/a.mp3 "
                "importUri= duration= bitrate= resolution= mime=audio/mpeg suffix=mp3\n"
                "  res size=7 protocolInfo=http-get:*:audio/mpeg:* uri=http://10.9.9.9:8080/b.mp3 "
                "importUri= duration= bitrate= resolution= mime=audio/mpeg suffix=mp3\n"},
        // Values beyond the property table's length for their name are cut; names the table
        // does not know, and addresses, keep their whole value.
        DidlRow{
            "LongValuesAreCutByTheTable",
            "<item id=\"1\"><upnp:class>object.item.audioItem" + std::string(300, 'c') +
                "</upnp:class><upnp:genre>" + std::string(300, 'g') + "</upnp:genre><upnp:artist>" +
                std::string(1100, 'a') +
                "</upnp:artist><upnp:channelNr>123456789012345</upnp:channelNr><upnp:mood>" +
                std::string(300, 'm') + "</upnp:mood><upnp:albumArtURI>http://10.9.9.9/" +
                std::string(300, 'u') + "</upnp:albumArtURI></item>",
            "item type=1 id=1 parentID= title= date= class=object.item.audioItem" +
                std::string(256 - 21, 'c') + "\n  property upnp:genre=" + std::string(256, 'g') +
                "\n  property upnp:artist=" + std::string(1024, 'a') +
                "\n  property upnp:channelNr=12345678901\n  property upnp:mood=" +
                std::string(300, 'm') + "\n  property upnp:albumArtURI=http://10.9.9.9/" +
                std::string(300, 'u') + "\n  thumbnail size=0 protocolInfo= uri=http://10.9.9.9/" +
                std::string(300, 'u') +
                " importUri= duration= bitrate= resolution= mime=image/jpeg suffix=\n"},
        DidlRow{"EmptyDocument", "", ""}));

// Documents read by namespace and local name, whatever prefixes they bind; resources resolved
// against the server's description location; all character data of a value; attribute values
// as sent. The server's description lies at http://10.9.9.9:8080/desc/root.xml.
struct NamespaceRow {
    const char* name;
    // Written with its own root element and, where the row needs it, its own XML declaration,
    // because prefixes and encodings are what these rows vary. It is still escaped by
    // BrowseAnswer. Some rows hold bytes that are not UTF-8 on purpose, so an editor must not
    // convert the escapes.
    std::string didl;      // the whole DIDL-Lite document
    // In the row with broken bytes, a lone E9 gives one replacement character, ED A0 80 gives
    // three, and the cut-off sequence F0 9F gives one. The valid pair C3 A9 between them must
    // survive.
    std::string expected;  // object lines of the dump
    // Zero unless a row says otherwise. The refused encoding expects MSCP_XML_PARSE_FAILED
    // together with no object lines at all.
    int result = 0;        // of the whole answer
    // Rows that name no line skip the log check.
    const char* log = "";  // a line the parse writes
};

void PrintTo(NamespaceRow const& row, std::ostream* out) {
    *out << row.name;
}

// Attribute rows rely on XML normalization: a raw tab or line break inside an attribute value
// arrives as a blank, while one written as a character reference such as &#10; stays a line break.
// Blanks around an id are kept, so " 7 " remains three characters.
class DidlDocumentTest : public ResultParserTest,
                         public ::testing::WithParamInterface<NamespaceRow> {};

// Checks up to three things per row: the result code, the objects and a log line. The result is
// asserted, not just expected, because the other two make sense only for the outcome the row
// describes.
TEST_P(DidlDocumentTest, ObjectsAreReadAsTheDocumentMeansThem) {
    const std::string key = EdgeServer();
    BrowseItems items;
    // Opened after the server is listed and before the parse, so that the lines written by the
    // parse fall inside the capture.
    qnd_platform::LogCaptureScope capture;
    ASSERT_EQ(GetParam().result, Parse(key, BrowseAnswer(GetParam().didl), items));
    EXPECT_EQ(GetParam().expected, ObjectsOf(items));
    if (*GetParam().log) {
        EXPECT_TRUE(capture.Contains(GetParam().log)) << GetParam().log;
    }
}

// Binds d, x and k to the three namespaces that documents usually reach through the default, dc
// and upnp prefixes. The dump must still say dc:creator and upnp:artist, which shows that names
// are built from the namespace and not from the prefix in the document.
const char kNs[] =
    "xmlns:d=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:x=\"http://purl.org/dc/elements/1.1/\" xmlns:k=\"urn:schemas-upnp-org:metadata-1-0/"
    "upnp/\"";

// The address is put in unescaped, so a caller has to write an ampersand as an entity to keep the
// document well-formed.
std::string Res(std::string const& uri) {
    return "<res protocolInfo=\"http-get:*:audio/mpeg:*\">" + uri + "</res>";
}

std::string ResLine(std::string const& uri) {
    return "  res size=0 protocolInfo=http-get:*:audio/mpeg:* uri=" + uri +
           " importUri= duration= bitrate= resolution= mime=audio/mpeg suffix=mp3\n";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DidlDocumentTest,
    ::testing::Values(
        NamespaceRow{"OtherPrefixes",
                     std::string("<d:DIDL-Lite ") + kNs +
                         "><d:container id=\"5\" parentID=\"0\"><x:title>Box</x:title>"
                         "<k:class>object.container</k:class></d:container><d:item id=\"6\">"
                         "<x:title>Song</x:title><x:creator>Ann</x:creator><k:artist>Bo</k:artist>"
                         "<k:class>object.item.audioItem</k:class>" +
                         "<d:res protocolInfo=\"http-get:*:audio/mpeg:*\">http://10.9.9.9:8080/"
                         "s.mp3</d:res>"
                         "</d:item></d:DIDL-Lite>",
                     "container id=5 parentID=0 childCount= searchable=0 restricted=0 title=Box "
                     "class=object.container\n"
                     "item type=1 id=6 parentID= title=Song date= class=object.item.audioItem\n"
                     "  property dc:creator=Ann\n"
                     "  property upnp:artist=Bo\n" +
                         ResLine("http://10.9.9.9:8080/s.mp3")},
        NamespaceRow{"PrefixDeclaredOnTheElementItself",
                     Didl("<item id=\"1\"><t:title xmlns:t=\"http://purl.org/dc/elements/1.1/\">"
                          "Own</t:title><dc:title xmlns:dc=\"urn:elsewhere\">Not a title</dc:title>"
                          "</item>"),
                     "item type=4 id=1 parentID= title=Own date= class=\n"
                     "  property dc:title=Not a title\n"},
        NamespaceRow{"ObjectsOfAnotherNamespaceAreNoObjects",
                     Didl("<o:item xmlns:o=\"urn:other\" id=\"1\"><dc:title>o</dc:title></o:item>"
                          "<item xmlns=\"urn:other\" id=\"2\"/><item id=\"3\"><dc:title>kept"
                          "</dc:title></item>"),
                     "item type=4 id=3 parentID= title=kept date= class=\n"},
        NamespaceRow{"UndeclaredDcAndUpnpPrefixesAreStillRead",
                     "<DIDL-Lite><item id=\"1\"><dc:title>Bare</dc:title><upnp:class>"
                     "object.item.videoItem</upnp:class></item></DIDL-Lite>",
                     "item type=2 id=1 parentID= title=Bare date= class=object.item.videoItem\n"},
        NamespaceRow{"ResourceReferencesResolved",
                     Didl("<item id=\"1\"><dc:title>r</dc:title>" +
                          Res("https://cdn.example/a.mp3?x=1&amp;y=2") +
                          Res("rtsp://10.9.9.9:554/live") + Res("media/x.mp3") +
                          Res("/media/y.mp3") + Res("../z.mp3") + Res("//10.9.9.8/w.mp3") +
                          "</item>"),
                     "item type=4 id=1 parentID= title=r date= class=\n" +
                         ResLine("https://cdn.example/a.mp3?x=1&y=2") +
                         ResLine("rtsp://10.9.9.9:554/live") +
                         ResLine("http://10.9.9.9:8080/desc/media/x.mp3") +
                         ResLine("http://10.9.9.9:8080/media/y.mp3") +
                         ResLine("http://10.9.9.9:8080/z.mp3") + ResLine("http://10.9.9.8/w.mp3")},
        NamespaceRow{"AllCharacterDataOfAValue",
                     Didl("<item id=\"1\"><dc:title><![CDATA[Rock & <Roll>]]></dc:title>"
                          "<dc:creator>A<!--c-->B</dc:creator><upnp:album>x &amp; "
                          "<![CDATA[&amp;]]> y</upnp:album></item>"),
                     "item type=4 id=1 parentID= title=Rock & <Roll> date= class=\n"
                     "  property dc:creator=AB\n"
                     "  property upnp:album=x & &amp; y\n"},
        NamespaceRow{"AttributeValuesAsSent",
                     Didl("<container id=\" 7 \" parentID=\"a\tb\"><dc:title>c</dc:title>"
                          "<upnp:class>object.container</upnp:class></container><item id=\" 8 \""
                          " note=\"two&#10;lines\" tab=\"x\ny\"><dc:title>i</dc:title></item>"),
                     "container id= 7  parentID=a b childCount= searchable=0 restricted=0 title=c "
                     "class=object.container\n"
                     "item type=4 id= 8  parentID= title=i date= class=\n"
                     "  attribute note=two\nlines\n"
                     "  attribute tab=x y\n"},
        // Every text handed up is UTF-8, whatever the document's bytes.
        NamespaceRow{"Latin1DocumentIsDecoded",
                     "<?xml version='1.0' encoding=\"iso-8859-1\"?>" +
                         Didl("<item id=\"\xE9\"><dc:title>Caf\xE9 &#233;</dc:title>"
                              "<dc:creator>M\xFCller</dc:creator></item>"),
                     "item type=4 id=\xC3\xA9 parentID= title=Caf\xC3\xA9 \xC3\xA9 date= class=\n"
                     "  property dc:creator=M\xC3\xBCller\n"},
        NamespaceRow{"BytesThatAreNoUtf8BecomeReplacementCharacters",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                         Didl("<item id=\"1\"><dc:title>Caf\xE9 \xC3\xA9 \xED\xA0\x80 \xF0\x9F"
                              "</dc:title></item>"),
                     "item type=4 id=1 parentID= title=Caf\xEF\xBF\xBD \xC3\xA9 "
                     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD date= class=\n",
                     0, "broken sequences"},
        NamespaceRow{"OtherEncodingIsRefused",
                     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" +
                         Didl("<item id=\"1\"><dc:title>\x83\x65</dc:title></item>"),
                     "", MSCP_XML_PARSE_FAILED, "encoding Shift_JIS refused"}));

// Compares the whole dump, since the counter and icon lines that ObjectsOf removes are the point
// here. The items have no title or class and are still counted.
TEST_F(ResultParserTest, CountersServerNameAndIconsComeOnceWithTheResult) {
    const std::string key = EdgeServer();
    BrowseItems items;
    // NumberReturned tells the objects taken, not what the server counted.
    ASSERT_EQ(0, Parse(key,
                       BrowseAnswer(Didl("<item id=\"1\"/><item id=\"2\"/>"),
                                    "<NumberReturned>3</NumberReturned><TotalMatches>"
                                    "40</TotalMatches><UpdateID>12</UpdateID>"),
                       items));
    // The server claimed 3 objects but sent two, so NumberReturned is 2, while TotalMatches and
    // UpdateID are taken over as sent. The icon is listed as /icons/small.png and comes out with
    // the server's host and port in front.
    EXPECT_EQ(
        "UpdateID=12 TotalMatches=40 NumberReturned=2 server=Scripted Shelf\n"
        "icon image/png 48x48x24 http://10.9.9.9:8080/icons/small.png\n"
        "item type=4 id=1 parentID= title= date= class=\n"
        "item type=4 id=2 parentID= title= date= class=\n",
        qnd_test::DumpBrowseItems(items));
}

// Two failures with different codes: a document that breaks off inside an open item, and a valid
// document for a server that is not in the list.
TEST_F(ResultParserTest, AResultThatIsNoDocumentFailsTheAnswer) {
    const std::string key = EdgeServer();
    BrowseItems items;
    EXPECT_EQ(MSCP_XML_PARSE_FAILED, Parse(key, BrowseAnswer("<DIDL-Lite><item id=\"1\">"), items));
    // A fresh object, so nothing from the failed parse above can play a part. The document is
    // empty but well-formed, which leaves the unknown key as the cause of the result 1.
    BrowseItems unknown;
    EXPECT_EQ(1, Parse("uuid:nobody+qndtest", BrowseAnswer(Didl("")), unknown));
}

// An answer whose arguments are plain texts instead of a Browse result.
struct TextRow {
    const char* name;
    std::string body;
    // Must have exactly three entries, as Parse adds one per slot and writes the null marker for a
    // slot that was not filled.
    std::vector<std::string> texts;
};

void PrintTo(TextRow const& row, std::ostream* out) {
    *out << row.name;
}

// Keeps the text answers apart from the document suites, because these rows check the slots and
// never look at the items.
class TextAnswerTest : public ResultParserTest, public ::testing::WithParamInterface<TextRow> {};

// Puts the action name into both the opening and the closing tag, which have to agree. The
// arguments go in as raw XML, unlike the document given to BrowseAnswer.
std::string Answer(std::string const& action, std::string const& arguments) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">" +
           arguments + "</u:" + action + "Response></s:Body></s:Envelope>";
}

// The vector starts empty because Parse appends to it. The server is listed here too, since
// ParsedResponse is given a key for every kind of answer.
TEST_P(TextAnswerTest, OutputTextsLandInTheirSlots) {
    const std::string key = EdgeServer();
    BrowseItems items;
    std::vector<std::string> texts;
    ASSERT_EQ(0, Parse(key, GetParam().body, items, &texts));
    EXPECT_EQ(GetParam().texts, texts);
}

// Transfer progress fills the slots in the order status, length, total. Search and sort
// capabilities share the first slot, so when one answer carries both, the later argument wins and
// the second slot stays null. An answer without arguments succeeds with three null slots.
INSTANTIATE_TEST_SUITE_P(
    Actions, TextAnswerTest,
    ::testing::Values(
        TextRow{"SystemUpdateID",
                Answer("GetSystemUpdateID", "<Id>42</Id>"),
                {"42", "<null>", "<null>"}},
        TextRow{"TransferProgress",
                Answer("GetTransferProgress",
                       "<TransferStatus>IN_PROGRESS</TransferStatus>"
                       "<TransferLength>10</TransferLength>"
                       "<TransferTotal>99</TransferTotal>"),
                {"IN_PROGRESS", "10", "99"}},
        TextRow{"NoOutputArguments", Answer("DestroyObject", ""), {"<null>", "<null>", "<null>"}},
        TextRow{"LaterCapsReplaceEarlier",
                Answer("GetSearchCapabilities",
                       "<SearchCaps>dc:title</SearchCaps><SortCaps>"
                       "upnp:class</SortCaps>"),
                {"upnp:class", "<null>", "<null>"}}));

// The bodies fail for different reasons: well-formed XML that is no envelope, an envelope whose
// response stands outside a Body element, and text that is no XML although it contains a response
// tag. The last one shows that finding such a tag in the text is not enough.
TEST_F(ResultParserTest, EnvelopesWithoutActionBodyOrResponseFail) {
    std::string action, service;
    std::list<OutputResponse> outputs;
    for (std::string const& body :
         {std::string("<html><body>500</body></html>"),
          std::string("<s:Envelope xmlns:s=\"x\"><u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:"
                      "service:ContentDirectory:1\"/></s:Envelope>"),
          std::string(
              "not xml <u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:CD:1\">")}) {
        // Empties the list so that each body is parsed into a fresh one; the body is added to the
        // message to tell which of the three was accepted.
        outputs.clear();
        EXPECT_NE(0, MSCPManagerUtil::ParseSoapBody(body, action, service, outputs)) << body;
    }
}

}  // namespace
