// The device-list records: QuendaliDevice and QuendaliIcon copy deeply (and compare on mask,
// name, address, type and UDN only), live in QuendaliLists, and the content records copy
// their texts and lists while never comparing equal.
#include "generic_cp/QuendaliContentRecords.h"
#include "generic_cp/QuendaliDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Returns a heap record that the caller owns and must release with freeQuendaliIcon. Only the URL
// and width vary, so two calls with the same arguments give icons that compare equal, which the
// icon test relies on.
QuendaliIcon* MakeIcon(const char* url, int width) {
    QuendaliIcon* icon = static_cast<QuendaliIcon*>(newQuendaliIcon());
    QuendaliCopyField(icon->mimeType, "image/png");
    icon->width = width;
    icon->height = 48;
    icon->depth = 24;
    icon->URL = QuendaliStrDup(url);
    return icon;
}

// A full record: every owned text, two icons, flags and TV fields set.
QuendaliDevice* MakeDevice() {
    // The caller owns the result and releases it with freeQuendaliDevice. Each call fills fresh
    // buffers with the same contents, so two results compare equal until a test changes one of
    // them.
    QuendaliDevice* device = static_cast<QuendaliDevice*>(newQuendaliDevice());
    // Pointer members get their own duplicate, while the fixed-size array members are filled
    // through QuendaliCopyField. A string literal stored directly in name would break the tests
    // that write into it or free it.
    device->name = QuendaliStrDup("Den Screen");
    QuendaliCopyField(device->deviceType, "urn:schemas-upnp-org:device:MediaRenderer:1");
    QuendaliCopyField(device->IPAddr, "10.60.0.2");
    QuendaliCopyField(device->localIPAddr, "10.60.0.1");
    QuendaliCopyField(device->UDN, "uuid:den+qndv0a");
    device->boundInterfaceName = QuendaliStrDup("qndv0a");
    device->modelName = QuendaliStrDup("Den One");
    device->deviceID = QuendaliStrDup("id-7");
    device->firmwareVer = QuendaliStrDup("1.2");
    device->portNumber = QuendaliStrDup("7676");
    device->productType = QuendaliStrDup("Screen");
    device->productCap = QuendaliStrDup("resolution=1920x1080,");
    device->searchCapability = QuendaliStrDup("dc:title");
    device->iconList = createQuendaliIconList();
    for (const char* url : {"/small.png", "/large.png"}) {
        QuendaliIcon* icon = MakeIcon(url, 48);
        QuendaliListInsertToTail(device->iconList, icon);
        // The icon is released straight after the insertion, so this works only because the list
        // keeps its own copy of the element.
        freeQuendaliIcon(icon);
    }
    device->domain = 2;
    device->corvaneTVYear = 2012;
    device->TVHeightResolution = 1080;
    device->TVWidthResolution = 1920;
    // Bits 1, 2 and 17 are set. The comparison test later uses 0x20002, which drops bit 2 alone.
    device->typeMask = 0x20006;
    device->isImageSinkSupported = 1;
    device->isAVSinkSupported = 1;
    device->isSeekOnPaused = 1;
    device->isRiderUvorAzova = 1;
    return device;
}

TEST(DeviceRecords, ACopyIsDeepAndEqualAndOutlivesItsSource) {
    QuendaliDevice* source = MakeDevice();
    QuendaliDevice* copy = static_cast<QuendaliDevice*>(newQuendaliDevice());
    ASSERT_EQ(1, copyQuendaliDevice(copy, source));
    EXPECT_EQ(1, compareQuendaliDevice(copy, source));
    // EXPECT_NE on char pointers compares addresses, not text, so this shows that the copy has its
    // own buffer. Equal contents are checked separately, by the compare call above and the
    // EXPECT_STREQ lines below.
    EXPECT_NE(source->name, copy->name);
    EXPECT_NE(source->searchCapability, copy->searchCapability);
    EXPECT_NE(source->iconList, copy->iconList);
    ASSERT_EQ(2, QuendaliListGetLength(copy->iconList));
    // Icons are paired by index, so the copied list must keep the order as well as the contents:
    // small.png first, then large.png.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(1, compareQuendaliIcon(QuendaliListGetElementByIndex(copy->iconList, i),
                                         QuendaliListGetElementByIndex(source->iconList, i)));
    EXPECT_EQ(1920, copy->TVWidthResolution);
    EXPECT_EQ(0x20006u, copy->typeMask);
    EXPECT_EQ(1, copy->isRiderUvorAzova);
    // The source goes before the copy's texts are read. Had the copy shared a buffer with it, the
    // reads below would touch freed memory.
    EXPECT_EQ(1, freeQuendaliDevice(source));
    EXPECT_STREQ("dc:title", copy->searchCapability);
    EXPECT_STREQ("resolution=1920x1080,", copy->productCap);
    EXPECT_STREQ("uuid:den+qndv0a", copy->UDN);

    // Without icons the copy has no list; a list of devices copies each element.
    QuendaliDevice* bare = static_cast<QuendaliDevice*>(newQuendaliDevice());
    QuendaliDevice* bare_copy = static_cast<QuendaliDevice*>(newQuendaliDevice());
    ASSERT_EQ(1, copyQuendaliDevice(bare_copy, bare));
    EXPECT_EQ(nullptr, bare_copy->iconList);
    EXPECT_EQ(1, compareQuendaliDevice(bare, bare_copy));  // two missing names are equal
    QuendaliList* list = createQuendaliDeviceList();
    ASSERT_EQ(1, QuendaliListInsertToTail(list, copy));
    ASSERT_EQ(1, QuendaliListInsertToTail(list, bare));
    QuendaliList* again = createQuendaliDeviceList();
    // The destination list starts empty, so a length of 2 afterwards means that both devices were
    // carried over.
    ASSERT_EQ(1, QuendaliListCopyList(again, list));
    EXPECT_EQ(2, QuendaliListGetLength(again));
    // Removing the head of the second list takes its length from 2 to 1.
    ASSERT_EQ(1, QuendaliListDeleteByPointer(again, QuendaliListGetHead(again)));
    EXPECT_EQ(1, QuendaliListGetLength(again));
    // The lists are destroyed first and the inserted devices are then freed separately. That is no
    // double free, because each list holds copies and never takes over the caller's record.
    for (QuendaliList* l : {list, again}) QuendaliListDestroy(l);
    for (QuendaliDevice* d : {copy, bare, bare_copy}) freeQuendaliDevice(d);
    EXPECT_EQ(0, freeQuendaliDevice(nullptr));
    EXPECT_EQ(0, copyQuendaliDevice(nullptr, bare));
    // Two null records do not count as equal, unlike two records whose names are both null, which
    // matched above.
    EXPECT_EQ(0, compareQuendaliDevice(nullptr, nullptr));
}

// Each row changes one thing in the second of two identical devices. The last column is the
// expected compare result: 1 where the change is ignored, 0 where it must be noticed.
TEST(DeviceRecords, DevicesCompareOnMaskNameAddressTypeAndUdnOnly) {
    const struct {
        const char* change;
        std::function<void(QuendaliDevice&)> apply;
        int equal;
    } rows[] = {
        {"local address", [](QuendaliDevice& d) { QuendaliCopyField(d.localIPAddr, "10.61.0.1"); }, 1},
        {"a flag", [](QuendaliDevice& d) { d.isSeekable = 1; }, 1},
        {"an icon", [](QuendaliDevice& d) { QuendaliListDeleteByPointer(d.iconList, QuendaliListGetHead(d.iconList)); }, 1},
        {"domain", [](QuendaliDevice& d) { d.domain = 3; }, 1},
        {"type mask", [](QuendaliDevice& d) { d.typeMask = 0x20002; }, 0},
        {"name", [](QuendaliDevice& d) { d.name[0] = 'X'; }, 0},
        {"no name", [](QuendaliDevice& d) { std::free(d.name); d.name = nullptr; }, 0},
        {"address", [](QuendaliDevice& d) { QuendaliCopyField(d.IPAddr, "10.60.0.3"); }, 0},
        {"type", [](QuendaliDevice& d) { QuendaliCopyField(d.deviceType, "urn:x:1"); }, 0},
        {"UDN", [](QuendaliDevice& d) { QuendaliCopyField(d.UDN, "uuid:other"); }, 0},
    };
    // A fresh pair is built for every row, so one row's change cannot affect the next.
    // SCOPED_TRACE puts the row's label into any failure message.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.change);
        QuendaliDevice* a = MakeDevice();
        QuendaliDevice* b = MakeDevice();
        // The "no name" row frees the text and also nulls the pointer, so the later
        // freeQuendaliDevice does not free it twice. It also makes compare handle a null name
        // against a real one.
        row.apply(*b);
        EXPECT_EQ(row.equal, compareQuendaliDevice(a, b));
        freeQuendaliDevice(a);
        freeQuendaliDevice(b);
    }
    // A text of 100 characters does not fit its field, which stays empty.
    char field[kQuendaliFieldLength] = "old";
    // The field holds "old" beforehand, so the empty result shows that an overlong text clears the
    // field, neither keeping the former value nor storing a shortened one.
    QuendaliCopyField(field, std::string(100, 'a').c_str());
    EXPECT_STREQ("", field);
    // The longest text that fits: 99 characters plus the terminator take 100 bytes.
    QuendaliCopyField(field, std::string(99, 'a').c_str());
    EXPECT_EQ(99u, std::strlen(field));
}

TEST(DeviceRecords, IconsCompareOnEveryFieldAndCopyAMissingUrl) {
    QuendaliIcon* a = MakeIcon("/i.png", 32);
    QuendaliIcon* b = MakeIcon("/i.png", 32);
    EXPECT_EQ(1, compareQuendaliIcon(a, b));
    // Depth goes from 24 to 8 while the other fields stay the same, so this difference alone must
    // make the icons unequal.
    b->depth = 8;
    EXPECT_EQ(0, compareQuendaliIcon(a, b));
    QuendaliIcon* nameless = static_cast<QuendaliIcon*>(newQuendaliIcon());
    nameless->width = 5;
    QuendaliIcon* copy = static_cast<QuendaliIcon*>(newQuendaliIcon());
    EXPECT_EQ(1, copyQuendaliIcon(copy, nameless));
    // A missing URL has to stay null in the copy and not become an empty string.
    EXPECT_EQ(nullptr, copy->URL);
    EXPECT_EQ(1, compareQuendaliIcon(copy, nameless));
    // These differ in several fields, among them width 5 against 32 and a null URL against
    // "/i.png".
    EXPECT_EQ(0, compareQuendaliIcon(copy, a));
    EXPECT_EQ(0, copyQuendaliIcon(copy, nullptr));
    for (QuendaliIcon* icon : {a, b, nameless, copy}) EXPECT_EQ(1, freeQuendaliIcon(icon));
    EXPECT_EQ(0, freeQuendaliIcon(nullptr));
    EXPECT_EQ(0, compareQuendaliIcon(nullptr, nullptr));
}

TEST(DeviceRecords, ContentRecordsCopyDeeplyAndNeverCompareEqual) {
    // An album-art copy into a destination that holds a URI replaces it (LeakSanitizer sees
    // the old one freed).
    AlbumArtUri* art = static_cast<AlbumArtUri*>(newAlbumArtUri());
    art->uri = QuendaliStrDup("http://10.60.0.2/a.jpg");
    AlbumArtUri* other = static_cast<AlbumArtUri*>(newAlbumArtUri());
    other->uri = QuendaliStrDup("http://10.60.0.2/old.jpg");
    ASSERT_EQ(1, copyAlbumArtUri(other, art));
    EXPECT_STREQ("http://10.60.0.2/a.jpg", other->uri);
    // Both records now hold the same URI text, yet the result is still 0.
    EXPECT_EQ(0, compareAlbumArtUri(other, art));

    QuendaliObject* object = static_cast<QuendaliObject*>(newQuendaliObject());
    object->objectId = QuendaliStrDup("64$1");
    object->title = QuendaliStrDup("Overture");
    object->childCount = 3;
    object->resourceList = createQuendaliResourceList();
    // The record lives on the stack and is zeroed by the braces; only its uri is heap memory. The
    // lists copy it on insertion, so it can be inserted several times and its uri released by hand
    // at the end.
    QuendaliResource resource{};
    resource.uri = QuendaliStrDup("http://10.60.0.2/1.mp3");
    resource.type = 1;
    QuendaliListInsertToTail(object->resourceList, &resource);
    object->albumArtList = createAlbumArtUriList();
    QuendaliListInsertToTail(object->albumArtList, art);

    // Into a destination already in use: its lists are emptied and refilled, its texts replaced.
    QuendaliObject* target = static_cast<QuendaliObject*>(newQuendaliObject());
    target->title = QuendaliStrDup("stale");
    target->resourceList = createQuendaliResourceList();
    // Two old entries make the length check below meaningful: appending without emptying would
    // give 2 + 1 = 3 resources, not 1.
    QuendaliListInsertToTail(target->resourceList, &resource);
    QuendaliListInsertToTail(target->resourceList, &resource);
    ASSERT_EQ(1, copyQuendaliObject(target, object));
    EXPECT_STREQ("Overture", target->title);
    // The source never had a parentId, and the copy must carry that over as null.
    EXPECT_EQ(nullptr, target->parentId);
    EXPECT_EQ(3, target->childCount);
    ASSERT_EQ(1, QuendaliListGetLength(target->resourceList));
    // This points at the element inside target's list, so the test must not free it, and it is
    // valid only while target exists.
    const QuendaliResource* copied =
        static_cast<QuendaliResource*>(QuendaliListGetElementByIndex(target->resourceList, 0));
    EXPECT_STREQ("http://10.60.0.2/1.mp3", copied->uri);
    EXPECT_NE(resource.uri, copied->uri);
    EXPECT_EQ(1, copied->type);
    EXPECT_EQ(1, QuendaliListGetLength(target->albumArtList));
    EXPECT_EQ(0, compareQuendaliObject(target, object));

    // Deleting by value finds nothing: no content element compares equal.
    QuendaliList* arguments = createQuendaliArgumentList();
    QuendaliArgument argument{QuendaliStrDup("Speed"), QuendaliStrDup("1")};
    QuendaliListInsertToTail(arguments, &argument);
    // The lookup value is the very record the element was copied from, and still nothing is
    // removed. Callers need deletion by pointer for such lists.
    EXPECT_EQ(0, arguments->handler->DeleteByValue(&argument));
    EXPECT_EQ(1, QuendaliListGetLength(arguments));

    QuendaliListDestroy(arguments);
    // The list held copies, so the argument's own two texts are still the test's to release.
    std::free(argument.name);
    std::free(argument.value);
    std::free(resource.uri);
    // The nested resource and album-art lists are not destroyed here; releasing them is left to
    // freeQuendaliObject.
    for (void* record : {static_cast<void*>(object), static_cast<void*>(target)})
        EXPECT_EQ(1, freeQuendaliObject(record));
    EXPECT_EQ(1, freeAlbumArtUri(art));
    EXPECT_EQ(1, freeAlbumArtUri(other));
    // For the content records, freeing null reports 1, whereas freeQuendaliDevice and
    // freeQuendaliIcon report 0 for it.
    EXPECT_EQ(1, freeQuendaliObject(nullptr));
    EXPECT_EQ(1, freeQuendaliResource(nullptr));
    EXPECT_EQ(1, freeQuendaliArgument(nullptr));
    EXPECT_EQ(0, copyQuendaliObject(nullptr, object));
}

}  // namespace
