// The generic control point's plain records: discovery's records and argument lists become C
// chains field by field, every free function releases exactly what it names, and a conversion
// that runs out of memory at any of its allocations answers 15008 and leaves nothing behind
// (every block given is released again; the ASan build's LeakSanitizer checks the rest at
// exit).
#include "generic_cp/GenericCPRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace {

using qnd_upnp::cp_discovery::DetailedDeviceInfo;
using qnd_upnp::cp_discovery::DeviceIconInfo;
using qnd_upnp::cp_discovery::DeviceInfo;
using qnd_upnp::cp_discovery::DeviceServiceInfo;
using qnd_upnp::cp_utils::CPUtilsArgumentList;

// Quotes a present text and leaves a null pointer as the bare word null, so the expected strings
// can tell an empty field ('') from an unset one (null).
std::string Text(const char* text) {
    return text ? "'" + std::string(text) + "'" : std::string("null");
}

// Walks the chain by next and prints nothing for a null head. Each icon brings its own leading
// space, so the result can be appended straight to a device's line. The fields come in the
// record's order, which puts url last.
std::string Dump(const CPDeviceIcon* icon) {
    std::ostringstream out;
    for (; icon; icon = icon->next)
        out << " icon{" << Text(icon->mimetype) << " " << Text(icon->width) << "x"
            << Text(icon->height) << "x" << Text(icon->depth) << " " << Text(icon->url) << "}";
    return out.str();
}

// Prints one record only. A set next pointer shows up as a trailing " next" and is not followed,
// so a converter that left a stray link would break the comparison with an expected text that
// lacks it. The record must not be null.
std::string Dump(const CPDeviceInfo* device) {
    std::ostringstream out;
    out << Text(device->friendlyName) << " " << Text(device->UDN) << " "
        << Text(device->displayName) << " " << Text(device->deviceType) << " "
        << Text(device->interfaceName) << Dump(device->icons)
        << (device->next ? " next" : "");
    return out.str();
}

// Labels the fields that follow the device type, so that two swapped addresses or URLs show up in
// a failing comparison. Icons and then services are appended in chain order, and the record itself
// must not be null.
std::string Dump(const CPDetailedDeviceInfo* d) {
    std::ostringstream out;
    out << Text(d->friendlyName) << " " << Text(d->UDN) << " " << Text(d->displayName) << " "
        << Text(d->deviceType) << " ip=" << Text(d->deviceIP) << " local=" << Text(d->localIP)
        << " if=" << Text(d->interfaceName) << " base=" << Text(d->URLBase) << " port=" << d->port
        << " loc=" << Text(d->location) << " sn=" << Text(d->serialNumber)
        << " maker=" << Text(d->manufacturer) << " model=" << Text(d->modelName) << "/"
        << Text(d->modelNumber) << " locbase=" << Text(d->locationBaseURL)
        << " desc=" << Text(d->description) << " domain=" << d->domain << Dump(d->icons);
    for (const CPDeviceServiceInfo* s = d->services; s; s = s->next)
        out << " service{" << Text(s->reserved1) << " " << Text(s->reserved2) << " "
            << Text(s->serviceType) << " " << Text(s->serviceId) << " " << Text(s->SCPDURL) << " "
            << Text(s->controlURL) << " " << Text(s->eventSubURL) << "}";
    return out.str();
}

// Ends each pair with a semicolon, so a null chain gives an empty string and a missing or
// reordered argument changes the text.
std::string Dump(const CPArgument* argument) {
    std::string out;
    for (; argument; argument = argument->next)
        out += Text(argument->name) + "=" + Text(argument->value) + ";";
    return out;
}

// Builds a source whose display name is left unset, which is why the expected texts hold '' in
// that position. The icons differ only in their url: with two icons these are /icon0.png and
// /icon1.png, so the url is what reveals their order.
DeviceInfo Brief(int icons) {
    DeviceInfo device;
    device.friendlyName = "Hall Speaker";
    device.udn = "uuid:0a1b2c3d+qndv0a";
    device.deviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
    device.interfaceName = "qndv0a";
    for (int i = 0; i < icons; ++i)
        device.iconList.push_back(
            {"image/png", "/icon" + std::to_string(i) + ".png", "48", "32", "24"});
    return device;
}

// Filled in place: a record holding a domain outside the enumeration is never copied.
void Detailed(DetailedDeviceInfo& device, int icons, int services, int domain) {
    device.friendlyName = "Shelf";
    device.udn = "uuid:77+qndv0a";
    device.deviceIp = "10.60.0.2";
    device.localIp = "10.60.0.1";
    device.interfaceName = "qndv0a";
    device.urlBase = "http://10.60.0.2:5000/";
    device.port = 5000;
    device.location = "http://10.60.0.2:5000/d.xml";
    device.serialNumber = "SN-1";
    device.manufacturer = "Orrin Works";
    device.modelName = "Shelf One";
    device.modelNumber = "S1";
    device.deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
    device.locationBase = "http://10.60.0.2:5000";
    device.description = "<root/>";
    device.displayName = "Shelf (10.60.0.2)";
    // Dump has no column for this text, so it would be noticed only if it turned up in one of the
    // other fields.
    device.modelDescription = "not carried";
    // Also values outside the enumeration, as a peer's record could carry them.
    std::memcpy(&device.domain, &domain, sizeof domain);
    for (int i = 0; i < icons; ++i)
        device.iconList.push_back({"image/jpeg", "http://10.60.0.2:5000/i.jpg", "120", "120", "8"});
    // The services are alike except for the event URL, /evt0, /evt1 and so on, which makes their
    // order visible in the dump.
    for (int i = 0; i < services; ++i)
        device.serviceList.push_back({"", "", "urn:schemas-upnp-org:service:ContentDirectory:1",
                                      "urn:upnp-org:serviceId:CDS", "/cds.xml", "/ctl",
                                      "/evt" + std::to_string(i)});
}

TEST(GenericRecords, BriefDevicesKeepTheirTextsAndIconsInOrder) {
    const std::string head =
        "'Hall Speaker' 'uuid:0a1b2c3d+qndv0a' '' 'urn:schemas-upnp-org:device:MediaRenderer:1' "
        "'qndv0a'";
    // The source order {mimetype, url, width, height, depth} becomes the record's order
    // {mimetype, width, height, depth, url}.
    const struct {
        int icons;
        std::string expected;
    } rows[] = {
        {0, head},
        {2, head + " icon{'image/png' '48'x'32'x'24' '/icon0.png'}"
                   " icon{'image/png' '48'x'32'x'24' '/icon1.png'}"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.icons);
        DeviceInfo source = Brief(row.icons);
        CPDeviceInfo* device = nullptr;
        // An assertion rather than an expectation, because the lines after it dereference the
        // record.
        ASSERT_EQ(0, GetCPDeviceInfoFromDeviceInfo(&device, source));
        EXPECT_EQ(row.expected, Dump(device));
        // Compares two truth values: the head of the icon chain must be null exactly when the
        // source had no icons.
        EXPECT_EQ(row.icons == 0, device->icons == nullptr);
        FreeCPDeviceInfo(device);
    }
}

TEST(GenericRecords, DetailedDevicesCarryEveryFieldAndADomainOfOneToThree) {
    // Domains 1 to 3 pass through unchanged and everything else becomes 0, whether just above the
    // range (4), negative (-1) or far outside it (77).
    const struct {
        int domain;
        int expected;
    } domains[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {77, 0}};
    for (auto const& row : domains) {
        SCOPED_TRACE(row.domain);
        // Built anew for each row, so neither the lists nor the domain of the previous row carry
        // over.
        DetailedDeviceInfo source;
        Detailed(source, 1, 2, row.domain);
        CPDetailedDeviceInfo* device = nullptr;
        ASSERT_EQ(0, GetCPDetailedDeviceInfoFromDetailedDeviceInfo(&device, source));
        EXPECT_EQ("'Shelf' 'uuid:77+qndv0a' 'Shelf (10.60.0.2)' "
                  "'urn:schemas-upnp-org:device:MediaServer:1' ip='10.60.0.2' local='10.60.0.1' "
                  "if='qndv0a' base='http://10.60.0.2:5000/' port=5000 "
                  "loc='http://10.60.0.2:5000/d.xml' sn='SN-1' maker='Orrin Works' "
                  "model='Shelf One'/'S1' locbase='http://10.60.0.2:5000' desc='<root/>' domain=" +
                      std::to_string(row.expected) +
                      " icon{'image/jpeg' '120'x'120'x'8' 'http://10.60.0.2:5000/i.jpg'}"
                      " service{'' '' 'urn:schemas-upnp-org:service:ContentDirectory:1' "
                      "'urn:upnp-org:serviceId:CDS' '/cds.xml' '/ctl' '/evt0'}"
                      " service{'' '' 'urn:schemas-upnp-org:service:ContentDirectory:1' "
                      "'urn:upnp-org:serviceId:CDS' '/cds.xml' '/ctl' '/evt1'}",
                  Dump(device));
        FreeCPDetailedDeviceInfo(device);
    }
    // Empty source lists must give null chain heads, not a chain holding one blank node.
    DetailedDeviceInfo bare;
    Detailed(bare, 0, 0, 2);
    CPDetailedDeviceInfo* device = nullptr;
    ASSERT_EQ(0, GetCPDetailedDeviceInfoFromDetailedDeviceInfo(&device, bare));
    EXPECT_EQ(nullptr, device->icons);
    EXPECT_EQ(nullptr, device->services);
    FreeCPDetailedDeviceInfo(device);
}

TEST(GenericRecords, TextsEndAtTheirFirstZeroByteAndArgumentsKeepTheirOrder) {
    DeviceInfo source = Brief(0);
    // The explicit length of 10 (three letters, the zero byte, six letters) is needed, since
    // building the string from the literal alone would already stop at the zero and the converter
    // would never see the hidden part.
    source.friendlyName = std::string("Den\0hidden", 10);
    CPDeviceInfo* device = nullptr;
    ASSERT_EQ(0, GetCPDeviceInfoFromDeviceInfo(&device, source));
    EXPECT_STREQ("Den", device->friendlyName);
    FreeCPDeviceInfo(device);

    CPUtilsArgumentList none;
    CPArgument sentinel{};
    CPArgument* chain = &sentinel;  // must be overwritten
    // An empty list counts as success and yields a null chain, which the argument free on the line
    // below accepts with 0. The device list free, in contrast, answers null with
    // GCP_INVALID_PARAMS.
    EXPECT_EQ(0, GetCPArgumentListFromArgumentList(&chain, none));
    EXPECT_EQ(nullptr, chain);
    EXPECT_EQ(0, FreeCPArgumentList(nullptr));
    // Three cases in one chain: an ordinary value, an empty one that must arrive as '' and not as
    // null, and a three-byte value with a zero in the middle that must arrive as 'a'.
    CPUtilsArgumentList three{{"Sink", "http-get:*:audio/mpeg:*"}, {"Empty", ""},
                              {"u:Result", std::string("a\0b", 3)}};
    ASSERT_EQ(0, GetCPArgumentListFromArgumentList(&chain, three));
    EXPECT_EQ("'Sink'='http-get:*:audio/mpeg:*';'Empty'='';'u:Result'='a';", Dump(chain));
    EXPECT_EQ(0, FreeCPArgumentList(chain));
}

TEST(GenericRecords, FreeFunctionsReleaseWhatTheyNameAndAcceptNull) {
    DeviceInfo a = Brief(1), b = Brief(2);
    CPDeviceInfo* first = nullptr;
    CPDeviceInfo* second = nullptr;
    ASSERT_EQ(0, GetCPDeviceInfoFromDeviceInfo(&first, a));
    ASSERT_EQ(0, GetCPDeviceInfoFromDeviceInfo(&second, b));
    // Links the two records by hand, as each conversion makes a single record. With the link in
    // place, a free that followed next would release the second record too, and the read of its
    // name below would touch released memory.
    first->next = second;
    // One record only: the second stays valid and is released by the list free below.
    FreeCPDeviceInfo(first);
    EXPECT_STREQ("Hall Speaker", second->friendlyName);
    CPDeviceInfo* third = nullptr;
    ASSERT_EQ(0, GetCPDeviceInfoFromDeviceInfo(&third, a));
    // The list free has to release both records of this chain. Nothing else releases the second
    // one, so neither pointer may be used afterwards.
    third->next = second;
    EXPECT_EQ(0, FreeCPDeviceInfoList(third));
    EXPECT_EQ(GCP_INVALID_PARAMS, FreeCPDeviceInfoList(nullptr));
    // These calls have no result to check; getting past them without a crash is the test.
    FreeCPDeviceInfo(nullptr);
    FreeCPDeviceIcon(nullptr);
    FreeCPDeviceServiceInfo(nullptr);
    FreeCPDetailedDeviceInfo(nullptr);

    DeviceIconInfo icon{"image/png", "/i.png", "1", "2", "3"};
    DeviceServiceInfo service{"", "", "t", "i", "s", "c", "e"};
    // Without a place to store the result, each converter must refuse with GCP_INVALID_PARAMS even
    // though its source is valid.
    EXPECT_EQ(GCP_INVALID_PARAMS, GetCPDeviceIconFromDeviceIcon(nullptr, icon));
    EXPECT_EQ(GCP_INVALID_PARAMS, GetCPDeviceServiceFromDeviceService(nullptr, service));
    EXPECT_EQ(GCP_INVALID_PARAMS, GetCPDeviceInfoFromDeviceInfo(nullptr, a));
    DetailedDeviceInfo details;
    Detailed(details, 0, 0, 1);
    EXPECT_EQ(GCP_INVALID_PARAMS, GetCPDetailedDeviceInfoFromDetailedDeviceInfo(nullptr, details));
    CPDeviceIcon* made_icon = nullptr;
    ASSERT_EQ(0, GetCPDeviceIconFromDeviceIcon(&made_icon, icon));
    made_icon->next = made_icon;  // a node free never follows next
    FreeCPDeviceIcon(made_icon);
    CPDeviceServiceInfo* made_service = nullptr;
    ASSERT_EQ(0, GetCPDeviceServiceFromDeviceService(&made_service, service));
    // The event URL is the last of the seven source texts, so finding "e" here shows that the
    // final field was filled from the right place.
    EXPECT_STREQ("e", made_service->eventSubURL);
    // Linked to itself for the same reason as the icon above: a free that followed next would
    // release this node twice.
    made_service->next = made_service;
    FreeCPDeviceServiceInfo(made_service);
}

// Fails the allocation with the index `fail_at` (counting from 0) and every later one, and
// counts the blocks given and not yet released.
std::atomic<int> g_allocations(0);
// A negative value switches the failing off, and then allocations are not numbered either.
std::atomic<int> g_fail_at(-1);
// Must be back at 0 after each conversion, whether it succeeded and was freed or failed part way.
std::atomic<int> g_live(0);
void* FailingCalloc(std::size_t count, std::size_t size) {
    // The post-increment compares the index of the current call. With g_fail_at at 2, calls 0 and
    // 1 get memory and call 2 gets null; the counter keeps growing, so later calls fail as well.
    if (g_fail_at >= 0 && g_allocations++ >= g_fail_at) return nullptr;
    void* block = std::calloc(count, size);
    // A block that calloc itself refused is not counted, because no release will follow to balance
    // it.
    if (block) ++g_live;
    return block;
}
// Counts down on every call, null included, so the balance holds only if the record code passes
// just the blocks it was given. A release of null would push the count to -1 and fail the test.
void CountingFree(void* block) {
    --g_live;
    std::free(block);
}

TEST(GenericRecords, RunningOutOfMemoryAtAnyAllocationLeavesNothingAllocated) {
    // The lists hold two or three entries, so that allocations also fail in the middle of a chain,
    // after earlier nodes have been finished and linked.
    DeviceInfo brief = Brief(3);
    DetailedDeviceInfo detailed;
    Detailed(detailed, 2, 3, 2);
    DeviceIconInfo icon{"image/png", "/i.png", "1", "2", "3"};
    DeviceServiceInfo service{"r1", "r2", "t", "i", "s", "c", "e"};
    CPUtilsArgumentList arguments{{"A", "1"}, {"B", "2"}, {"C", "3"}};
    const struct {
        const char* name;
        // On failure the lambdas release nothing, so whatever a failed converter leaves allocated
        // stays in g_live and is caught there.
        std::function<int()> convert;  // converts and frees what it got on success
    } converters[] = {
        {"arguments",
         [&] {
             CPArgument* out = nullptr;
             int rc = GetCPArgumentListFromArgumentList(&out, arguments);
             if (rc == 0) FreeCPArgumentList(out);
             return rc;
         }},
        {"icon",
         [&] {
             CPDeviceIcon* out = nullptr;
             int rc = GetCPDeviceIconFromDeviceIcon(&out, icon);
             if (rc == 0) FreeCPDeviceIcon(out);
             return rc;
         }},
        {"service",
         [&] {
             CPDeviceServiceInfo* out = nullptr;
             int rc = GetCPDeviceServiceFromDeviceService(&out, service);
             if (rc == 0) FreeCPDeviceServiceInfo(out);
             return rc;
         }},
        {"brief",
         [&] {
             CPDeviceInfo* out = nullptr;
             int rc = GetCPDeviceInfoFromDeviceInfo(&out, brief);
             if (rc == 0) FreeCPDeviceInfo(out);
             return rc;
         }},
        {"detailed",
         [&] {
             CPDetailedDeviceInfo* out = nullptr;
             int rc = GetCPDetailedDeviceInfoFromDetailedDeviceInfo(&out, detailed);
             if (rc == 0) FreeCPDetailedDeviceInfo(out);
             return rc;
         }},
    };
    // Both functions are installed together and before the first conversion, so each counted block
    // is also released through the counting free.
    lontavo::genericcp::SetCPRecordAllocator(&FailingCalloc, &CountingFree);
    for (auto const& converter : converters) {
        int failures = 0;
        // Moves the point of failure on by one each round until a conversion gets through. One
        // that needs N allocations fails for 0 to N-1 and succeeds at N, leaving failures equal to
        // N. The bound of 200 ends the loop for a converter that never succeeds.
        for (int fail_at = 0; fail_at < 200; ++fail_at) {
            // The allocation index starts over each round, while g_live is deliberately left
            // alone: it must already be 0, and resetting it would hide a leak.
            g_allocations = 0;
            g_fail_at = fail_at;
            const int rc = converter.convert();
            // Checked before the result is looked at, so the successful last round has to balance
            // too.
            ASSERT_EQ(0, g_live) << converter.name << " failing at " << fail_at;
            if (rc == 0) break;
            ++failures;
            ASSERT_EQ(GCP_ALLOC_FAILED, rc) << converter.name << " failing at " << fail_at;
        }
        // Zero failures would mean that the converter succeeded although its first allocation was
        // refused, so it either bypassed the installed allocator or ignored the null.
        EXPECT_GT(failures, 0) << converter.name;
        EXPECT_LT(failures, 200) << converter.name;
    }
    g_fail_at = -1;
    lontavo::genericcp::SetCPRecordAllocator(nullptr, nullptr);
}

}  // namespace
