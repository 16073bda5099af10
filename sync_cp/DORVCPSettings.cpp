/*
 * Keeps one process-wide set of time-outs behind a mutex; readers get a copy, so a later change
 * does not alter values they already took.
 */
#include "sync_cp/DORVCPSettings.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace lontavo {
namespace dorvcp {

namespace {

boost::mutex& SettingsMutex() {
    static boost::mutex* mutex = new boost::mutex();  // never destroyed: read until exit
    return *mutex;
}

DORVCPSettings& Current() {
    static DORVCPSettings* settings = new DORVCPSettings();  // guarded by SettingsMutex()
    return *settings;
}

}  // namespace

DORVCPSettings GetDORVCPSettings() {
    boost::lock_guard<boost::mutex> lock(SettingsMutex());
    // The copy is made before the lock is released, so it cannot mix old and new values.
    return Current();
}

void SetDORVCPSettings(DORVCPSettings const& settings) {
    boost::lock_guard<boost::mutex> lock(SettingsMutex());
    Current() = settings;
}

void ResetDORVCPSettings() {
    SetDORVCPSettings(DORVCPSettings());
}

}  // namespace dorvcp
}  // namespace lontavo
