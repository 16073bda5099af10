#ifndef QND_UTILS_DELIVERYGATE_H
#define QND_UTILS_DELIVERYGATE_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <map>

// The gate through which a manager of the control-point layers hands anything to its
// caller's listeners (results, events, device notices): each delivery passes it for as long as
// it runs; a stop closes it, so that later deliveries are dropped, and waits until the ones in
// progress have returned, after which nothing calls the caller until the gate opens again.
// Deliveries of the stopping thread itself (a stop asked for from inside a listener) are not
// waited for. Nothing else is locked while a delivery runs: a listener may call back into its
// manager, stop it included.

namespace qnd_upnp {
namespace utils {

/// Counts the deliveries in progress per thread; closed, it refuses new ones.
class DeliveryGate {
  public:
    /// An open gate with no delivery in progress.
    DeliveryGate() = default;
    DeliveryGate(DeliveryGate const&) = delete;
    DeliveryGate& operator=(DeliveryGate const&) = delete;

    /// One delivery, for the life of the object; a refused one must deliver nothing.
    class Pass {
      public:
        explicit Pass(DeliveryGate& gate) : gate_(gate), admitted_(gate.Enter()) {}
        ~Pass() {
            if (admitted_) gate_.Leave();
        }
        Pass(Pass const&) = delete;
        Pass& operator=(Pass const&) = delete;
        /// False when the gate was closed: drop the delivery.
        bool Admitted() const { return admitted_; }

      private:
        DeliveryGate& gate_;
        const bool admitted_;
    };

    /// Takes a delivery; false (nothing taken) while closed.
    bool Enter();
    /// Gives a delivery back.
    void Leave();
    /// Refuses later deliveries.
    void Close();
    /// Admits deliveries again.
    void Open();
    /// Waits until no delivery of another thread is in progress.
    void WaitIdle();
    /// True while the calling thread is inside a delivery.
    bool InsideDelivery();

  private:
    boost::mutex mutex_;
    boost::condition_variable idle_;                  // with mutex_
    bool open_ = true;                                // guarded by mutex_
    std::map<boost::thread::id, int> in_progress_;    // guarded by mutex_: deliveries per thread
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
