/*
 * Finds the rules by which a device's capabilities are recognised. Small helpers build each row
 * with its classify number, and Rows() keeps them all in one list made on first use.
 * getAbilityStrByFlag walks that list and hands out pointers into the rows' own strings, so a
 * caller can ask for index 0, 1, 2 and so on until it gets 0. The code here never changes the list
 * once built, which keeps those pointers valid.
 */
#include "generic_cp/DeviceAbilityTable.h"

#include "generic_cp/DeviceListSettings.h"
#include "utils/QNDLog.h"

#include <string>
#include <vector>

namespace lontavo {
namespace devicelistmanager {

namespace {

// The texts are std::string members because the lookup returns them as non-const char*, which
// string literals do not convert to.
struct AbilityRow {
    AbilityTypeFlag flag;
    AbilityClassify classify;
    std::string tag;
    std::string value;
};

// The prefix supplies the first ':' after which the text to look for begins: "MP3" becomes
// "SourceProtocolInfo:MP3".
AbilityRow Sink(AbilityTypeFlag flag, const std::string& token) {
    return {flag, CLASSIFY_SINK_PROTOCOL, "ConnectionManager", "SourceProtocolInfo:" + token};
}

AbilityRow Field(AbilityTypeFlag flag, const char* element, const char* value) {
    return {flag, CLASSIFY_DESCRIPTION_FIELD, element, value};
}

AbilityRow Action(AbilityTypeFlag flag, const char* service, const char* action) {
    return {flag, CLASSIFY_SERVICE_ACTION, service, action};
}

// The rows in table order; the strings live as long as the process.
std::vector<AbilityRow>& Rows() {
    // Built by the first call; C++ makes other threads that arrive meanwhile wait for it. Rows
    // with the same flag are numbered by their order: for ABILITY_SINK_AUDIO, index 0 is "audio"
    // and index 1 is "MP3". Adding rows at run time could move the strings and break pointers
    // already handed out.
    static std::vector<AbilityRow> rows = {
        Sink(ABILITY_SINK_IMAGE, "image"),
        Sink(ABILITY_SINK_IMAGE, "JPEG_SM"),
        Sink(ABILITY_SINK_AUDIO, "audio"),
        Sink(ABILITY_SINK_AUDIO, "MP3"),
        Sink(ABILITY_SINK_VIDEO, "video"),
        Sink(ABILITY_SINK_VIDEO, "AVC_MP4_BL_CIF15_AAC_520"),
        Sink(ABILITY_SINK_VENDOR_IMAGE, kVendorImageProfile),
        Sink(ABILITY_SINK_VENDOR_IMAGE, kVendorImageFlag),
        Sink(ABILITY_SINK_VENDOR_IMAGE, kVendorImageShortFlag),
        Sink(ABILITY_SINK_VENDOR_AUDIO, kVendorAudioProfile),
        Sink(ABILITY_SINK_VENDOR_AUDIO, kVendorAudioFlag),
        Sink(ABILITY_SINK_VENDOR_AUDIO, kVendorAudioShortFlag),
        Sink(ABILITY_SINK_VENDOR_VIDEO, kVendorVideoProfile),
        Sink(ABILITY_SINK_VENDOR_VIDEO, kVendorVideoFlag),
        Sink(ABILITY_SINK_VENDOR_VIDEO, kVendorVideoShortFlag),
        Field(ABILITY_PRODUCT_TYPE, "qnd:X_productType", ""),
        Field(ABILITY_PRODUCT_TYPE_2, "qnd:X_productType", ""),
        Action(ABILITY_CREATE_OBJECT, "ContentDirectory", "CreateObject"),
        Action(ABILITY_SEARCH, "ContentDirectory", "Search"),
        Field(ABILITY_NAVIGATE_IN_PAUSE, "qor:ProductCap", "navigateinpause"),
        Action(ABILITY_SLIDESHOW_EFFECT, "AVTransport:1", "X_SetSlideShowEffectHint"),
        Field(ABILITY_IMAGE_ZOOM, "qor:ProductCap", "imagezoom"),
        Field(ABILITY_IMAGE_ROTATE, "qor:ProductCap", "imagerotate"),
        Field(ABILITY_IMAGE_MOVE, "qor:ProductCap", "imagemove"),
        Field(ABILITY_SEEK_TRACK, "qor:ProductCap", "seektrack_nr"),
        Field(ABILITY_WEB_URI_PLAYABLE, "qor:ProductCap", "weburiplayable"),
        Field(ABILITY_IMAGE_VIEW_CONTROL, "qor:ProductCap", "imageviewcontrol"),
        Field(ABILITY_SLIDESHOW, "qor:ProductCap", "slideshow"),
        Field(ABILITY_MAKER, "manufacturer", "corvane"),
        Field(ABILITY_MAKER_TV, "manufacturer", "tv"),
        Field(ABILITY_MAKER_TV, "modelDescription", "tv"),
        Field(ABILITY_SEEK_ON_PAUSED, "kvtl:ProductCap", "seekonpaused"),
        Action(ABILITY_PARTY, "X_RiderUvorAzova:1", "CreateParty"),
    };
    return rows;
}

}  // namespace

int DeviceAbilityTable::Size() {
    return static_cast<int>(Rows().size());
}

int DeviceAbilityTable::getAbilityStrByFlag(int index, AbilityTypeFlag flag,
                                            AbilityClassify* classify, char** tag,
                                            char** value) {
    if (!classify || !tag || !value) {
        QND_LOG(qnd_utils::log::QND_MOD_JNI, qnd_utils::log::QND_LEVEL_DEBUG,
                "unexpected pTagType == NULL || pTagName == NULL || pTagValue == NULL");
        return 0;
    }
    for (AbilityRow& row : Rows()) {
        // index-- runs only on rows of the wanted flag, as || stops early at the others. For
        // ABILITY_MAKER_TV with index 1, the "manufacturer" row lowers it to 0 and the
        // "modelDescription" row is returned. An index that is negative or too large matches no
        // row and leaves the outputs untouched.
        if (row.flag != flag || index-- != 0) continue;
        *classify = row.classify;
        *tag = &row.tag[0];
        *value = &row.value[0];
        return 1;
    }
    return 0;
}

}  // namespace devicelistmanager
}  // namespace lontavo
