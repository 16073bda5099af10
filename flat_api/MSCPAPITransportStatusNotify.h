#ifndef QND_FLAT_API_MSCPAPITRANSPORTSTATUSNOTIFY_H
#define QND_FLAT_API_MSCPAPITRANSPORTSTATUSNOTIFY_H

#include "server_cp/MSCPListeners.h"

// Upload reports turned into slot 10 of the caller's server table, on the streaming thread
// that reports: a transportitemstatus with 64-bit counts, freed as soon as the call returns.
// No lock taken, nothing kept.
class MSCPAPITransportStatusNotify : public lontavo::mscp::MSCPTransportStatusListener {
  public:
    /// Slot 10 with the transfer id and a new record (none is built while the slot is NULL).
    void OnTransportStatusChanged(
        boost::shared_ptr<lontavo::mscp::_TransportItemStatus> status) const override;
};

#endif
