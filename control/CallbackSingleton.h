#ifndef QND_CONTROL_CALLBACKSINGLETON_H
#define QND_CONTROL_CALLBACKSINGLETON_H

#include "control/ControlSettings.h"
#include "control/PlainSingleton.h"
#include "utils/CallbackSingleton.h"
#include "utils/QNDLog.h"

namespace qnd_upnp {
namespace cp_control {

/// The pattern of the network-layer callbacks of control and eventing: a plain singleton (the
/// network layer keeps further copies of its shared pointer, so the object can outlive its
/// termination) with a count of the callbacks in progress. TerminateInstance waits until no
/// callback runs and then marks the object terminated: later callbacks are refused.
template <class T>
class CallbackSingleton : public PlainSingleton<T>, public utils::CallbackUseCount {
  public:
    /// Waits in steps until no callback of the instance is in progress, marks it terminated
    /// and drops the static reference. Nothing when there is no instance. Must not be called
    /// from inside one of the instance's callbacks. The waits are not logged.
    static void TerminateInstance() {
        utils::TerminateSharedInstance(
            PlainSingleton<T>::instance_, PlainSingleton<T>::singleton_mutex_, nullptr,
            qnd_utils::log::QND_MOD_CP_CONTROL, GetControlSettings().terminate_poll_ms);
    }

  protected:
    CallbackSingleton() = default;
    ~CallbackSingleton() override = default;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
