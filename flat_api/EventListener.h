#ifndef QND_FLAT_API_EVENTLISTENER_H
#define QND_FLAT_API_EVENTLISTENER_H

#include "renderer_cp/MRCPListeners.h"

// A subscribed renderer's GENA events turned into slot 3 of the caller's renderer table: the
// variables as an EventVar chain in event order (an empty value as ""), which becomes the
// callee's; an event without variables gives a NULL chain. A chain that cannot be built whole
// is freed and the event dropped. No lock taken, nothing kept.
class EventListener : public lontavo::mrcp::MediaRendererEventListener {
  public:
    /// Slot 3 with the renderer's UDN and the chain.
    void OnEventReceived(
        const std::string& udn,
        std::list<boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> > events) override;
};

#endif
