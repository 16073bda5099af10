#include "streaming/StreamingSettings.h"

#include <mutex>

namespace qnd_upnp {
namespace streaming {
namespace {

std::mutex& SettingsMutex() {
    static std::mutex* m = new std::mutex;  // never destroyed: sessions read it to the end
    return *m;
}

StreamingSettings& Current() {  // guarded by SettingsMutex()
    static StreamingSettings* settings = new StreamingSettings;
    return *settings;
}

}  // namespace

StreamingSettings GetStreamingSettings() {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    return Current();
}

void SetStreamingSettings(StreamingSettings const& settings) {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    Current() = settings;
}

}  // namespace streaming
}  // namespace qnd_upnp
