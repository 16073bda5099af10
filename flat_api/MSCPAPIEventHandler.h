#ifndef QND_FLAT_API_MSCPAPIEVENTHANDLER_H
#define QND_FLAT_API_MSCPAPIEVENTHANDLER_H

#include "server_cp/MSCPListeners.h"

// Events of subscribed media servers turned into slot 1 of the caller's server table: the
// evented variables as an EventVar chain in document order, which becomes the callee's. No
// call for an event without variables; no lock taken, nothing kept.
class MSCPAPIEventHandler : public lontavo::mscp::MediaServerEventListener {
  public:
    /// Slot 1 with the server's UDN and the variables built so far (allocation failures end
    /// the chain).
    void OnEventReceived(
        const std::string& udn,
        std::list<boost::shared_ptr<lontavo::mscp::MediaServerEvent> > events) override;
};

#endif
