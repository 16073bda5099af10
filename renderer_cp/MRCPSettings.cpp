/*
 * Keeps one process-wide settings record behind a mutex and passes it in and out whole, by copy.
 */
#include "renderer_cp/MRCPSettings.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace lontavo {
namespace mrcp {

namespace {

boost::mutex& SettingsMutex() {
    static boost::mutex* mutex = new boost::mutex();  // never destroyed: read until exit
    return *mutex;
}

MRCPSettings& Current() {
    static MRCPSettings* settings = new MRCPSettings();  // guarded by SettingsMutex()
    return *settings;
}

}  // namespace

// The copy is made before the lock is released, so a later Set does not alter it.
MRCPSettings GetMRCPSettings() {
    boost::lock_guard<boost::mutex> lock(SettingsMutex());
    return Current();
}

void SetMRCPSettings(MRCPSettings const& settings) {
    boost::lock_guard<boost::mutex> lock(SettingsMutex());
    Current() = settings;
}

void ResetMRCPSettings() {
    // Takes no lock here: SetMRCPSettings does, and the mutex is not recursive.
    SetMRCPSettings(MRCPSettings());
}

}  // namespace mrcp
}  // namespace lontavo
