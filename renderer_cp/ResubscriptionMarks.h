#ifndef QND_RENDERER_CP_RESUBSCRIPTIONMARKS_H
#define QND_RENDERER_CP_RESUBSCRIPTIONMARKS_H

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace lontavo {
namespace mrcp {

/// The renderers that were subscribed when they left the list (a rescan, a goodbye), to be
/// subscribed again when they come back. Bounded: a mark is forgotten when its renderer has
/// not come back within `keep` (an announcement's usual max-age by default), and past `limit`
/// marks the oldest goes first, so renderers that come and go never pile up. Not locked: the
/// manager keeps it under its renderer-list mutex.
class ResubscriptionMarks {
  public:
    typedef std::chrono::steady_clock Clock;

    /// Marks the renderer (again: its mark starts afresh).
    void Mark(const std::string& udn, Clock::time_point now = Clock::now());
    /// True, and the mark gone, when the renderer is marked and its mark still stands.
    bool Take(const std::string& udn, Clock::time_point now = Clock::now());
    /// Forgets the renderer's mark, if any.
    void Forget(const std::string& udn);
    /// Forgets every mark.
    void Clear();
    /// Marks kept (expired ones included until the next Mark or Take prunes them).
    std::size_t Size() const { return index_.size(); }

  private:
    struct Entry {
        std::string udn;
        Clock::time_point at;
    };
    void __Prune(Clock::time_point now);

    std::list<Entry> order_;  // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
