#ifndef QND_UTILS_DOMNODEPOOL_H
#define QND_UTILS_DOMNODEPOOL_H

#include "utils/DomNode.h"

#include <cstddef>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QND_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QND_POOL_ASAN 1
#endif
#endif
#ifdef QND_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define QND_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QND_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QND_POISON(address, size) ((void)(address), (void)(size))
#define QND_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qnd_upnp {
namespace utils {

/// The records of one parse, carved from a few large blocks instead of one heap allocation
/// each. Every record can still be released on its own, in any order; the blocks are given
/// back when the last record is released and the parse has finished with the pool (a few of
/// them are kept for the next parses).
class DomNodePool {
public:
    /// A new pool with its first block; NULL without memory.
    static DomNodePool* Create();

    /// A new unlinked record of this pool, or NULL without memory; `length` is the value's
    /// (0: not known).
    DomNode* Allocate(int32_t type, const char* name, const char* value, DomNode* owner,
                      DomParser* parser, int32_t length = 0) {
        if (finished_) return nullptr;
        DomNode* place = nullptr;
        if (!given_back_.empty()) {
            place = given_back_.back();
            given_back_.pop_back();
            QND_UNPOISON(place, sizeof(DomNode));
        } else {
            if (used_ == capacity_ && !_AddBlock()) return nullptr;
            place = next_ + used_++;
        }
        ++live_;
        return new (place)
            DomNode{name,    value, type,   0,       nullptr, nullptr, nullptr, nullptr,
                    nullptr, 0,     length, nullptr, owner,   parser,  this};
    }

    /// Takes back a record of this pool, unlinked, while the parse still makes records: the
    /// next ones reuse it.
    void GiveBack(DomNode* node) {
        QND_POISON(node, sizeof(DomNode));
        given_back_.push_back(node);
        --live_;
    }

    /// Ends the parse's use of the pool: no more records are carved from it.
    void Finish();

    /// Notes that records of the pool were relinked, freed or joined by records from
    /// elsewhere: its records may no longer be exactly the one tree of its document.
    void MarkChanged() { changed_ = true; }

    /// True while the records of the pool are exactly the tree of its document.
    bool Unchanged() const { return !changed_; }

    /// Releases every record at once (the pool's document is being freed whole).
    void ReleaseAll();

    /// Releases one record of a pool.
    static void Release(DomNode* node) {
        DomNodePool* pool = node->m_pool;
        _MarkReleased(node);
        if (--pool->live_ == 0 && pool->finished_) delete pool;
    }

    DomNodePool(const DomNodePool&) = delete;
    DomNodePool& operator=(const DomNodePool&) = delete;

    struct Block;

private:
    explicit DomNodePool(Block* first);
    ~DomNodePool();
    bool _AddBlock();
    static void _MarkReleased(DomNode* node);

    Block* blocks_;        // newest first
    DomNode* next_;        // records of the newest block
    size_t capacity_;      // records the newest block holds
    size_t used_;          // records carved from the newest block
    size_t live_ = 0;      // records carved and not yet released
    std::vector<DomNode*> given_back_;  // records taken back during the parse, for reuse
    bool finished_ = false;
    bool changed_ = false;
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
