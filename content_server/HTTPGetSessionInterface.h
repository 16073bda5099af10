#ifndef QND_CONTENT_SERVER_HTTPGETSESSIONINTERFACE_H
#define QND_CONTENT_SERVER_HTTPGETSESSIONINTERFACE_H

#include "streaming/HeaderInfo.h"

// The interface through which the content server drives the session that answers one request
// (a local file or relayed web content). Sessions are held by shared pointer in the server's
// session map and by the copy each call takes; the engine drives one body piece at a time per
// session, so HandleHeader and SendResponse never run at once for one session.

namespace lontavo {
namespace mrcp {

/// One request being answered.
class HTTPGetSessionInterface {
  public:
    virtual ~HTTPGetSessionInterface() = default;
    /// Takes over the request record and answers its header; false when the request was
    /// refused (an error answer went out) or could not be served.
    virtual bool HandleHeader(qnd_upnp::streaming::ReqHeaderInfo* request) = 0;
    /// Sends the next body piece (the engine wrote the previous one); false on an error.
    virtual bool SendResponse() = 0;
    /// The connection is being dropped (any worker thread, no content-server lock held); must
    /// not block.
    virtual bool CloseSession() = 0;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
