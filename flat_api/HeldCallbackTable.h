#ifndef QND_FLAT_API_HELDCALLBACKTABLE_H
#define QND_FLAT_API_HELDCALLBACKTABLE_H

#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatCallbackScope.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

// A caller's callback table as the listener adapters of one control point read it: a malloc'd
// copy that the start installs and the stop (or a later start) replaces, so the caller may
// release its own table as soon as the start returns. Every adapter call takes its own
// reference to the copy in force, so a copy released by a stop or by a second start is freed
// only when the last call that read it has returned; a result arriving after the stop finds no
// table and is dropped. The calls in progress are counted, so that a stop can wait for them
// (ClearAndWait): once it returns, no adapter calls the caller any more, whether it delivers an
// answer, an event or a device notice. One instance of the statics per table type.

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
        /// The copy in force, marked and counted.
        InCall() : table_(Enter()) {}
        /// Gives the count back.
        ~InCall() {
            if (!table_) return;
            table_.reset();
            Leave();
        }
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
    /// Releases the copy in force: calls that start later find none.
    static void Clear() {
        std::lock_guard<std::mutex> lock(gate_mutex_);
        std::atomic_store(&held_, std::shared_ptr<const Table>());
    }
    /// Clear, then waits until no call that read the copy before is in progress (but those of
    /// the calling thread itself); "Waiting for %d deliveries in progress" is logged (as
    /// `function`, under `module`) when there are any.
    static void ClearAndWait(const char* function, int module) {
        std::unique_lock<std::mutex> lock(gate_mutex_);
        std::atomic_store(&held_, std::shared_ptr<const Table>());
        if (in_calls_ > own_calls_)
            qnd_utils::log::QNDPrintLog(function, __LINE__, module,
                                        qnd_utils::log::QND_LEVEL_STATUS,
                                        "Waiting for %d deliveries in progress",
                                        in_calls_ - own_calls_);
        gate_idle_.wait(lock, [] { return in_calls_ <= own_calls_; });
    }
    /// The copy in force; empty before the first start and after a stop.
    static std::shared_ptr<const Table> Current() { return std::atomic_load(&held_); }

    HeldCallbackTable() = delete;

  private:
    // The copy in force for a call, counted when there is one.
    static std::shared_ptr<const Table> Enter() {
        std::lock_guard<std::mutex> lock(gate_mutex_);
        std::shared_ptr<const Table> table = std::atomic_load(&held_);
        if (table) {
            ++in_calls_;
            ++own_calls_;
        }
        return table;
    }
    static void Leave() {
        {
            std::lock_guard<std::mutex> lock(gate_mutex_);
            --in_calls_;
            --own_calls_;
        }
        gate_idle_.notify_all();
    }

    // The copy in force, read and replaced with the atomic shared-pointer operations (and under
    // gate_mutex_ where a call is counted or the copy cleared).
    static inline std::shared_ptr<const Table> held_;
    static inline std::mutex gate_mutex_;               // guards in_calls_, with gate_idle_
    static inline std::condition_variable gate_idle_;   // signalled when a call ends
    static inline int in_calls_ = 0;                    // guarded by gate_mutex_
    static inline thread_local int own_calls_ = 0;      // calls of this thread
};

}  // namespace flatapi
}  // namespace lontavo

#endif
