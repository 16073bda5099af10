#ifndef QND_CONTROL_MANAGERANSWERGATE_H
#define QND_CONTROL_MANAGERANSWERGATE_H

#include "control/ControlResponseListener.h"
#include "utils/CallbackSingleton.h"
#include "utils/QNDLog.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// The listener of process lifetime through which a manager of an upper layer (held by shared
/// pointer, with a CallbackUseCount) receives the answers and time-outs of its actions. Each
/// action's context is a heap `Context` whose `manager` member is a weak reference to the
/// manager that sent it: the answer is handed to that manager's OnResponseReceived under one
/// of its uses (a ThreadUse), and dropped with its context ("Received after CP termination")
/// once the manager is gone or ended. A late time-out thus never meets a freed manager.
template <class Manager, class Context>
class ManagerAnswerGate : public ControlResponseListener {
  public:
    /// A gate whose log lines carry `module`.
    explicit ManagerAnswerGate(int module) : module_(module) {}

    void OnResponseReceived(const int& actionId, const int& statusCode, const std::string& body,
                            void* context) override {
        Context* sent = static_cast<Context*>(context);
        boost::shared_ptr<Manager> manager =
            sent ? sent->manager.lock() : boost::shared_ptr<Manager>();
        if (!manager) {
            Drop(sent);
            return;
        }
        utils::CallbackUseCount::ThreadUse use(*manager);
        if (use.Refused()) {
            Drop(sent);
            return;
        }
        manager->OnResponseReceived(actionId, statusCode, body, context);
    }
    void DeleteContext(void* context) override { delete static_cast<Context*>(context); }

  private:
    void Drop(Context* sent) {
        QND_LOG(module_, qnd_utils::log::QND_LEVEL_ERROR, "Received after CP termination");
        delete sent;
    }

    const int module_;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
