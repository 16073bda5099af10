/*
 * Remembers renderers by udn for a limited time, in a list ordered by age and a map from udn to
 * list position. Both hold the same marks, so each change must touch both. Mark and Take prune
 * expired marks first.
 */
#include "renderer_cp/ResubscriptionMarks.h"

#include "renderer_cp/MRCPSettings.h"

#include <iterator>

namespace lontavo {
namespace mrcp {

void ResubscriptionMarks::Mark(const std::string& udn, Clock::time_point now) {
    Forget(udn);
    __Prune(now);
    const std::size_t limit = GetMRCPSettings().resubscribe_limit;
    // A limit of 0 turns marking off; without this return the loop below would go on to read the
    // front of an empty list.
    if (limit == 0) return;
    while (index_.size() >= limit) {
        // The map entry goes first because its key is read from the list's front.
        index_.erase(order_.front().udn);
        order_.pop_front();
    }
    order_.push_back(Entry{udn, now});
    index_[udn] = std::prev(order_.end());
}

bool ResubscriptionMarks::Take(const std::string& udn, Clock::time_point now) {
    __Prune(now);
    auto it = index_.find(udn);
    if (it == index_.end()) return false;
    order_.erase(it->second);
    index_.erase(it);
    return true;
}

void ResubscriptionMarks::Forget(const std::string& udn) {
    auto it = index_.find(udn);
    if (it == index_.end()) return;
    order_.erase(it->second);
    index_.erase(it);
}

void ResubscriptionMarks::Clear() {
    order_.clear();
    index_.clear();
}

void ResubscriptionMarks::__Prune(Clock::time_point now) {
    const std::chrono::milliseconds keep(GetMRCPSettings().resubscribe_keep_ms);
    // Marks are made in time order, so the expired ones are at the front.
    while (!order_.empty() && now - order_.front().at >= keep) {
        index_.erase(order_.front().udn);
        order_.pop_front();
    }
}

}  // namespace mrcp
}  // namespace lontavo
