#include "content_server/ContentServerSettings.h"

#include <mutex>

namespace lontavo {
namespace mrcp {
namespace {

std::mutex& SettingsMutex() {
    static std::mutex* m = new std::mutex;  // never destroyed: late sessions may still read it
    return *m;
}

ContentServerSettings& Current() {  // guarded by SettingsMutex()
    static ContentServerSettings* settings = new ContentServerSettings;
    return *settings;
}

}  // namespace

ContentServerSettings GetContentServerSettings() {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    return Current();
}

void SetContentServerSettings(ContentServerSettings const& settings) {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    Current() = settings;
}

}  // namespace mrcp
}  // namespace lontavo
