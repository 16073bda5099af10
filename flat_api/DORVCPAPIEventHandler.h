#ifndef QND_FLAT_API_DORVCPAPIEVENTHANDLER_H
#define QND_FLAT_API_DORVCPAPIEVENTHANDLER_H

#include "sync_cp/DORVCPListeners.h"

// Events of subscribed PC-sync devices turned into slot 1 of the caller's PC-sync table: the
// variables as an EventVar chain in event order (an empty value as "", so no variable is
// lost), which becomes the callee's. When a record cannot be allocated the chain ends with the
// records made so far; an event without any record calls nothing. No lock taken.
class DORVCPAPIEventHandler : public lontavo::dorvcp::DorvDeviceEventListener {
  public:
    /// Slot 1 with the chain.
    void OnEventReceived(
        std::list<boost::shared_ptr<lontavo::dorvcp::DorvDeviceEvent> > events) override;
};

#endif
