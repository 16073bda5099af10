// The classification tables and the description checks as tables: device types to type codes
// (equal types without their versions; a part of a type names no class), codes back to their
// URNs, the capability rows, and the textual rules over descriptions and SCPDs, traps included.
#include "generic_cp/DeviceAbilityTable.h"
#include "generic_cp/DeviceListSettings.h"
#include "generic_cp/QuendaliDeviceListMgr.h"
#include "generic_cp/UPNPDeviceParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lontavo::devicelistmanager::AbilityClassify;
using lontavo::devicelistmanager::DeviceAbilityTable;
using lontavo::devicelistmanager::QuendaliDeviceListMgr;
using lontavo::devicelistmanager::UPNPDeviceParser;

// Forms a device type in the maker's own namespace, such as "urn:<namespace>:device:Printer:1" for
// "Printer". Taking the namespace from the constant keeps the expected values in step with the
// tables.
std::string Maker(const std::string& word, const std::string& version = "1") {
    return std::string("urn:") + lontavo::devicelistmanager::kMakerNamespace + ":device:" + word +
           ":" + version;
}

TEST(ClassificationRules, DeviceTypesGiveTheCodeOfTheirRowWhateverTheVersion) {
    const std::string upnp = "urn:schemas-upnp-org:device:";
    // A code of 0 means that no row matches. Several types may share one code, as the two
    // ZaziRAZedive types do. The 2 at the end of the second belongs to the word, since only digits
    // after the last colon are a version.
    const struct {
        std::string type;
        unsigned short code;
    } rows[] = {
        {Maker("ZaziRAZedive"), 4},
        {Maker("ZaziRAZedive2"), 4},
        {Maker("ZaziRAZedive2", "7"), 4},
        {upnp + "CE:1", 8},
        {Maker("Printer"), 8},
        {upnp + "MediaServer:1", 1},
        {upnp + "MediaServer:2", 1},
        {upnp + "MediaRenderer:1", 2},
        {upnp + "MediaRenderer:3", 2},
        {upnp + "MediaRenderer", 2},  // no version at all
        {Maker("RemoteControlReceiver"), 16},
        {Maker("FileTransferServer"), 32},
        {std::string("urn:") + lontavo::devicelistmanager::kMakerDomainNamespace +
             ":device:SyncServer:1",
         64},
        {Maker("MediaPrinter"), 128},
        {Maker("Personal"), 256},
        {"u", 0x8000},
        // A version 0 stays part of the type, which then equals no row.
        {upnp + "MediaRenderer:0", 0},
        {upnp + "Basic:1", 0},
        {"upnp:rootdevice", 0},
        // Parts of a type are no type: not the TV that a "contains" search would give.
        {"", 0},
        {":1", 0},
        {"urn", 0},
        {"urn:schemas-upnp-org:device:Media", 0},
        {upnp + "MediaRendererX:1", 0},
        {Maker("Zazi"), 0},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the type is printed with it, so one run
    // shows every wrong row.
    for (auto const& row : rows)
        EXPECT_EQ(row.code, QuendaliDeviceListMgr::transDeviceTypeToFlag(row.type.c_str()))
            << row.type;
    EXPECT_EQ(0, QuendaliDeviceListMgr::transDeviceTypeToFlag(nullptr));
}

// The second argument counts the rows that share a code, from 0. Code 4 has two, so index 2 gives
// null, which lets a caller walk all URNs of a code until null comes.
TEST(ClassificationRules, CodesGiveTheUrnsOfAllTheirRowsInOrder) {
    EXPECT_EQ(Maker("ZaziRAZedive"), QuendaliDeviceListMgr::transDeviceFlagToType(4, 0));
    EXPECT_EQ(Maker("ZaziRAZedive2"), QuendaliDeviceListMgr::transDeviceFlagToType(4, 1));
    EXPECT_EQ(nullptr, QuendaliDeviceListMgr::transDeviceFlagToType(4, 2));
    EXPECT_STREQ("urn:schemas-upnp-org:device:CE:1",
                 QuendaliDeviceListMgr::transDeviceFlagToType(8, 0));
    EXPECT_EQ(Maker("Printer"), QuendaliDeviceListMgr::transDeviceFlagToType(8, 1));
    EXPECT_STREQ("u", QuendaliDeviceListMgr::transDeviceFlagToType(0x8000, 0));
    // 3 is 1 and 2 together and equals no single row, so it gives null: the code is compared as a
    // whole, not bit by bit.
    EXPECT_EQ(nullptr, QuendaliDeviceListMgr::transDeviceFlagToType(3, 0));
    // A mask holds the type in its upper 16 bits and the subtype in its lower 16. 0x20006 splits
    // into 2 and 6.
    EXPECT_EQ(2, QuendaliDeviceListMgr::parseDeviceUPNPType(0x20006));
    EXPECT_EQ(6, QuendaliDeviceListMgr::parseDeviceSubtype(0x20006));
}

TEST(ClassificationRules, CapabilityRowsAreFoundByFlagAndIndex) {
    // The index counts only among the rows of the same flag. Flag 20 has the rows 0 and 1, so
    // index 2 is not found; flag 21 has no row even at index 0. In the rows not found, the
    // remaining columns only fill the space and are not compared.
    const struct {
        int index;
        unsigned flag;
        int found;
        AbilityClassify classify;
        const char* tag;
        const char* value;
    } rows[] = {
        {0, 20, 1, lontavo::devicelistmanager::CLASSIFY_DESCRIPTION_FIELD, "manufacturer", "tv"},
        {1, 20, 1, lontavo::devicelistmanager::CLASSIFY_DESCRIPTION_FIELD, "modelDescription", "tv"},
        {2, 20, 0, lontavo::devicelistmanager::CLASSIFY_DESCRIPTION_FIELD, "", ""},
        {0, 21, 0, lontavo::devicelistmanager::CLASSIFY_DESCRIPTION_FIELD, "", ""},
        {0, 0, 1, lontavo::devicelistmanager::CLASSIFY_SERVICE_ACTION, "ContentDirectory",
         "CreateObject"},
        {1, 2, 1, lontavo::devicelistmanager::CLASSIFY_SINK_PROTOCOL, "ConnectionManager",
         "SourceProtocolInfo:JPEG_SM"},
        {2, 7, 1, lontavo::devicelistmanager::CLASSIFY_SINK_PROTOCOL, "ConnectionManager",
         "SourceProtocolInfo:corvane.com_DIDLS_VIDEO=1"},
        {0, 23, 1, lontavo::devicelistmanager::CLASSIFY_SERVICE_ACTION, "X_RiderUvorAzova:1",
         "CreateParty"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::to_string(row.flag) + "/" + std::to_string(row.index));
        AbilityClassify classify{};
        char* tag = nullptr;
        char* value = nullptr;
        // This must be an ASSERT: if a row were missing, tag and value would still be null and the
        // comparisons below would say nothing useful.
        ASSERT_EQ(row.found, DeviceAbilityTable::getAbilityStrByFlag(
                                 row.index, static_cast<lontavo::devicelistmanager::AbilityTypeFlag>(row.flag),
                                 &classify, &tag, &value));
        if (!row.found) continue;
        EXPECT_EQ(row.classify, classify);
        EXPECT_STREQ(row.tag, tag);
        EXPECT_STREQ(row.value, value);
    }
    // The total is fixed here, so adding or removing a table row makes this test fail until the
    // number is changed with it.
    EXPECT_EQ(33, DeviceAbilityTable::Size());
    char* tag = nullptr;
    // Without a place for the classification the call gives 0, although the other two pointers are
    // given.
    EXPECT_EQ(0, DeviceAbilityTable::getAbilityStrByFlag(
                     0, lontavo::devicelistmanager::ABILITY_SEARCH, nullptr, &tag, &tag));
}

TEST(ClassificationRules, DescriptionFieldsAreReadByTheirTextualRule) {
    // The text runs from one character after the first occurrence of the name to two characters
    // before the second, which normally skips ">" and "</". In the manufacturerURL row the first
    // "manufacturer" is followed by "URL>", so only the "U" is skipped and the result begins with
    // "RL>".
    const struct {
        const char* name;
        const char* description;
        const char* element;
        const char* text;  // null: not found
    } rows[] = {
        {"plain element", "<r><modelName>Den One</modelName></r>", "modelName", "Den One"},
        {"empty element", "<r><modelName></modelName></r>", "modelName", ""},
        {"absent", "<r><modelNumber>1</modelNumber></r>", "modelName", nullptr},
        {"only once", "<r>modelName</r>", "modelName", nullptr},
        // The first occurrence counts, also inside a longer name: the search is textual.
        {"manufacturerURL first",
         "<r><manufacturerURL>http://x/</manufacturerURL><manufacturer>Corvane</manufacturer></r>",
         "manufacturer", "RL>http://x/"},
        {"namespaced", "<r><qor:ProductCap>ImageZoom,Slideshow</qor:ProductCap></r>",
         "qor:ProductCap", "ImageZoom,Slideshow"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        UPNPDeviceParser parser(-1, 0, "uuid:x", row.description);
        char* text = nullptr;
        // An empty element counts as found and gives an empty text; a missing one gives 0 and
        // leaves the pointer null. The comparison below keeps the two cases apart.
        EXPECT_EQ(row.text ? 1 : 0, parser.getDeviceDescInfo(row.element, &text));
        EXPECT_EQ(row.text ? std::string(row.text) : "<none>", text ? std::string(text) : "<none>");
        // The text is a new array that belongs to the caller. For rows without a text the pointer
        // is null, and delete[] on null does nothing.
        delete[] text;
    }
    // Lower-cased before the search: the maker's name in capitals with another word counts.
    UPNPDeviceParser maker(-1, 4, "uuid:tv",
                           "<r><manufacturer>CORVANE Electronics</manufacturer>"
                           "<modelDescription>LED TV</modelDescription></r>");
    EXPECT_EQ(1, maker.checkDeviceDesc("manufacturer", "corvane"));
    EXPECT_EQ(1, maker.getDeviceAbilityInfo(lontavo::devicelistmanager::ABILITY_MAKER));
    EXPECT_EQ(1, maker.getDeviceAbilityInfo(lontavo::devicelistmanager::ABILITY_MAKER_TV));
    // Only the description is lower-cased, not the word that is looked for. Callers must pass
    // lower-case words, since a word with capitals can never match.
    EXPECT_EQ(0, maker.checkDeviceDesc("manufacturer", "CORVANE"));
    // An empty word matches any element that is present, which makes this a test for presence.
    // modelName is missing from the description, so even the empty word gives 0 there.
    EXPECT_EQ(1, maker.checkDeviceDesc("modelDescription", ""));
    EXPECT_EQ(0, maker.checkDeviceDesc("modelName", ""));
    UPNPDeviceParser nameless(-1, 4, nullptr, "<r/>");
    // A null UDN and a description without any elements are accepted, and the ability is simply
    // not there.
    EXPECT_EQ(0, nameless.getDeviceAbilityInfo(lontavo::devicelistmanager::ABILITY_MAKER));
}

TEST(ClassificationRules, ActionsAndStateVariablesCountInsideTheirListsOnly) {
    // The SCPD sets traps for a plain text search: a name in a comment ahead of the action list,
    // and names in the state table that contain an action's name.
    const std::string list =
        "<scpd><!-- >ImportResource< is planned --><actionList><action><name>Browse</name></action>"
        "<action><name>CreateObject</name></action></actionList><serviceStateTable>"
        "<stateVariable><name>A_ARG_TYPE_BrowseFlag</name><allowedValueList>"
        "<allowedValue>BrowseMetadata</allowedValue></allowedValueList></stateVariable>"
        "</serviceStateTable></scpd>";
    // Names must match whole, so "Create" is not found in CreateObject. The last two rows show
    // that both ends of the list matter: an action ahead of it does not count, and a list that is
    // never closed holds nothing.
    const struct {
        const char* scpd;
        const char* action;
        int holds;
    } actions[] = {
        {list.c_str(), "CreateObject", 1},
        {list.c_str(), "Browse", 1},
        {list.c_str(), "Search", 0},
        {list.c_str(), "Create", 0},
        {list.c_str(), "ImportResource", 0},  // named in a comment before the list
        {"<scpd><action><name>Search</name></action><actionList></actionList></scpd>", "Search", 0},
        {"<scpd><actionList><action><name>Search</name></action></scpd>", "Search", 0},
    };
    for (auto const& row : actions)
        EXPECT_EQ(row.holds, UPNPDeviceParser::checkActionInScpd(row.scpd, row.action))
            << row.action << " in " << row.scpd;
    // A null SCPD gives 0, the same as an action that is not there.
    EXPECT_EQ(0, UPNPDeviceParser::checkActionInScpd(nullptr, "Search"));

    // A state variable's values lie between its name's first and second occurrence.
    const std::string table =
        "<scpd><serviceStateTable><stateVariable><name>TransportPlaySpeed 1 2</name>"
        "<dataType>string</dataType></stateVariable></serviceStateTable></scpd>";
    // A spec is a name, optionally followed by a colon and values separated by "|", all of which
    // must occur. For "name:1|2" the text between the two occurrences of "name" contains both 1
    // and 2; "name:1|3" fails on the 3. A spec without values only asks that the name occurs
    // twice.
    const struct {
        const char* spec;
        int holds;
    } variables[] = {
        {"TransportPlaySpeed", 0},  // named once only
        {"name:1|2", 1},
        {"name:1|3", 0},
        {"name", 1},
        {"dataType:string", 1},
        {"Missing:1", 0},
    };
    for (auto const& row : variables)
        EXPECT_EQ(row.holds, UPNPDeviceParser::checkStateVarInScpd(table.c_str(), row.spec))
            << row.spec;
    // Values count from 0 after the colon, so index 1 of "Speed:1|2|" is "2". The closing "|"
    // starts no further value: index 2 gives null, as does a spec without a colon. The caller
    // releases the result with delete[].
    char* value = UPNPDeviceParser::getValueFromStateVarHope("Speed:1|2|", 1);
    EXPECT_STREQ("2", value);
    delete[] value;
    EXPECT_EQ(nullptr, UPNPDeviceParser::getValueFromStateVarHope("Speed:1|2|", 2));
    EXPECT_EQ(nullptr, UPNPDeviceParser::getValueFromStateVarHope("Speed", 0));
    char* name = UPNPDeviceParser::getNameFromStateVarHope("Speed:1");
    EXPECT_STREQ("Speed", name);
    delete[] name;
    EXPECT_EQ(nullptr, UPNPDeviceParser::getNameFromStateVarHope(nullptr));
}

TEST(ClassificationRules, TheTvSizeIsReadFromItsResolutionEntry) {
    // The width stands before the "x" and the height between the "x" and the next comma.
    // "Resolution=1920x1080," gives 1920 and 1080; without the closing comma the entry does not
    // count.
    const struct {
        const char* cap;
        int parsed, width, height;
        const char* lowered;
    } rows[] = {
        {"Resolution=1920x1080,ImageZoom", 1, 1920, 1080, "resolution=1920x1080,imagezoom"},
        {"imagezoom,resolution:1280X720,", 1, 1280, 720, "imagezoom,resolution:1280x720,"},
        {"Resolution=1920x1080", 0, -1, -1, "resolution=1920x1080"},   // no ',' after it
        {"resolution=1920,1080x", 0, -1, -1, "resolution=1920,1080x"},  // ',' before the 'x'
        {"Slideshow", 0, -1, -1, "slideshow"},
        {"resolution", 0, -1, -1, "resolution"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.cap);
        // The parser lower-cases the text in place, so it needs a writable copy and not the
        // literal. The change also happens when parsing fails, as "Slideshow" shows, and it is why
        // "1280X720" can be read.
        std::string cap = row.cap;
        // The start value -1 shows that a failed parse leaves both outputs untouched. The call
        // takes the height before the width, which is easy to swap as both are int pointers.
        int height = -1, width = -1;
        EXPECT_EQ(row.parsed,
                  QuendaliDeviceListMgr::parseCorvaneTVHeightWidth(&cap[0], &height, &width));
        EXPECT_EQ(row.width, width);
        EXPECT_EQ(row.height, height);
        EXPECT_EQ(row.lowered, cap);
        // None of these texts names a year, and the answer is 2012 for each of them.
        EXPECT_EQ(2012, QuendaliDeviceListMgr::parseCorvaneTVYear(&cap[0]));
    }
    std::string cap = "resolution=640x480,";
    // A caller may pass null for both outputs and just learn whether a resolution can be read.
    EXPECT_EQ(1, QuendaliDeviceListMgr::parseCorvaneTVHeightWidth(&cap[0], nullptr, nullptr));
}

}  // namespace
