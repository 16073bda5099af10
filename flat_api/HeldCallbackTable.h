#ifndef QND_FLAT_API_HELDCALLBACKTABLE_H
#define QND_FLAT_API_HELDCALLBACKTABLE_H

#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatCallbackScope.h"
#include "utils/ErrorCodes.h"

#include <cstdlib>
#include <memory>
#include <new>

// A caller's callback table as the listener adapters of one control point read it: a malloc'd
// copy that the start installs and the stop (or a later start) replaces, so the caller may
// release its own table as soon as the start returns. Every adapter call takes its own
// reference to the copy in force, so a copy released by a stop or by a second start is freed
// only when the last call that read it has returned; a result arriving after the stop finds no
// table and is dropped. One instance of the statics per table type.

namespace lontavo {
namespace flatapi {

/// The callback table of type `Table` in force; `kAllocFailed` is the code of a copy that
/// cannot be allocated.
template <typename Table, int kAllocFailed>
class HeldCallbackTable {
  public:
    /// The table in force for one adapter call, with the mark that the thread is inside one
    /// (FlatCallbackScope) for as long as it lives.
    class InCall {
      public:
        /// The copy in force, marked.
        InCall() : table_(Current()) {}
        InCall(InCall const&) = delete;
        InCall& operator=(InCall const&) = delete;
        /// False when no table is installed.
        explicit operator bool() const { return table_ != nullptr; }
        /// The table (only when installed).
        const Table* operator->() const { return table_.get(); }
        /// The table (only when installed).
        const Table& operator*() const { return *table_; }

      private:
        FlatCallbackScope scope_;
        std::shared_ptr<const Table> table_;
    };

    /// Installs a copy of `callbacks` in place of the one in force; 0, or kAllocFailed when the
    /// copy cannot be allocated (the one in force then stays).
    static int Install(const Table& callbacks) {
        Table* copy = NewRecord<Table>();
        if (!copy) return kAllocFailed;
        *copy = callbacks;
        std::shared_ptr<const Table> held;
        try {
            held.reset(copy, [](const Table* table) { std::free(const_cast<Table*>(table)); });
        } catch (std::bad_alloc const&) {
            // reset has already released the copy through the deleter
            return kAllocFailed;
        }
        std::atomic_store(&held_, held);
        return QND_SUCCESS;
    }
    /// Releases the copy in force.
    static void Clear() { std::atomic_store(&held_, std::shared_ptr<const Table>()); }
    /// The copy in force; empty before the first start and after a stop.
    static std::shared_ptr<const Table> Current() { return std::atomic_load(&held_); }

    HeldCallbackTable() = delete;

  private:
    // The copy in force, read and replaced with the atomic shared-pointer operations.
    static inline std::shared_ptr<const Table> held_;
};

}  // namespace flatapi
}  // namespace lontavo

#endif
