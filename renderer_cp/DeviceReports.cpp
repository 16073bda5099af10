/*
 * Decides, renderer by renderer, whether an arrival or departure is to be told, from a map of what
 * was told and a set of renderers that left during a walk. A walk calls BeginWalk, then WalkFound
 * and WalkReported around each report, then EndWalk; Added and Removed may come between any of
 * these.
 */
#include "renderer_cp/DeviceReports.h"

#include <boost/thread/locks.hpp>

namespace lontavo {
namespace mrcp {

typedef boost::lock_guard<boost::mutex> Lock;

void DeviceReports::Reset() {
    Lock lock(mutex_);
    told_.clear();
    gone_in_walk_.clear();
}

bool DeviceReports::Added(const std::string& udn) {
    Lock lock(mutex_);
    gone_in_walk_.erase(udn);
    auto it = told_.find(udn);
    if (it == told_.end()) {
        told_[udn] = Entry();
        return true;
    }
    Entry& entry = it->second;
    switch (entry.state) {
        case kWalkReporting:
            // Gone and back while the walk reports it: the walk's report stands.
            entry.removed_pending = false;
            entry.confirmed = true;
            return false;
        // Only the first notice after the walk's report is swallowed; the state moves on, so a
        // second one returns true.
        case kWalkReported:
            entry.state = kNoticed;
            return false;
        case kNoticed:
            break;
    }
    return true;
}

bool DeviceReports::Removed(const std::string& udn) {
    Lock lock(mutex_);
    // Noted even for a renderer never told of, since the walk may hold a list read before it left.
    if (walks_ > 0) gone_in_walk_.insert(udn);
    auto it = told_.find(udn);
    if (it == told_.end()) return false;
    if (it->second.state == kWalkReporting) {
        it->second.removed_pending = true;
        it->second.confirmed = false;
        return false;
    }
    told_.erase(it);
    return true;
}

void DeviceReports::BeginWalk() {
    Lock lock(mutex_);
    ++walks_;
}

void DeviceReports::EndWalk() {
    Lock lock(mutex_);
    // Walks may overlap, so the set is kept until the last one ends; with two running, the first
    // EndWalk only lowers the count to 1.
    if (walks_ > 0 && --walks_ == 0) gone_in_walk_.clear();
}

bool DeviceReports::WalkFound(const std::string& udn) {
    Lock lock(mutex_);
    if (gone_in_walk_.count(udn) != 0 || told_.count(udn) != 0) return false;
    Entry entry;
    entry.state = kWalkReporting;
    told_[udn] = entry;
    return true;
}

bool DeviceReports::WalkReported(const std::string& udn) {
    Lock lock(mutex_);
    auto it = told_.find(udn);
    if (it == told_.end() || it->second.state != kWalkReporting) return false;
    // Removed returned false for this departure, so it is handed to the caller here and the entry
    // goes.
    if (it->second.removed_pending) {
        told_.erase(it);
        return true;
    }
    it->second.state = it->second.confirmed ? kNoticed : kWalkReported;
    return false;
}

std::size_t DeviceReports::Told() {
    Lock lock(mutex_);
    return told_.size();
}

}  // namespace mrcp
}  // namespace lontavo
