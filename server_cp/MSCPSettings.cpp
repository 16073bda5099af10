/*
 * Keeps one process-wide settings object behind a mutex and hands it out by copy, so a caller's
 * values stay consistent while another thread replaces them.
 */
#include "server_cp/MSCPSettings.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace lontavo {
namespace mscp {

namespace {

boost::mutex& SettingsMutex() {
    static boost::mutex* mutex = new boost::mutex();  // never destroyed: read until exit
    return *mutex;
}

MSCPSettings& Current() {
    static MSCPSettings* settings = new MSCPSettings();  // guarded by SettingsMutex()
    return *settings;
}

}  // namespace

MSCPSettings GetMSCPSettings() {
    boost::lock_guard<boost::mutex> lock(SettingsMutex());
    return Current();
}

void SetMSCPSettings(MSCPSettings const& settings) {
    boost::lock_guard<boost::mutex> lock(SettingsMutex());
    Current() = settings;
}

// Takes no lock itself: SetMSCPSettings locks the mutex, which is not recursive.
void ResetMSCPSettings() {
    SetMSCPSettings(MSCPSettings());
}

}  // namespace mscp
}  // namespace lontavo
