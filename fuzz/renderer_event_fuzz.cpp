// Reads any input as a renderer's NOTIFY body, as the renderer control point does: the property
// set, the LastChange value unescaped and parsed as an event document, the player state that its
// TransportState moves, and the variables of every instance handed to the renderer's event
// listener, which reads each of them to the end.
#include "renderer_cp/EventHandler.h"
#include "renderer_cp/MRCPListeners.h"
#include "renderer_cp/MediaRendererImpl.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace {

using lontavo::mrcp::MediaRendererEvent;

volatile unsigned long g_sum = 0;  // what the listener read, kept from the optimiser

// Reads every byte of every variable it is given.
class ReadingListener : public lontavo::mrcp::MediaRendererEventListener {
  public:
    void OnEventReceived(const std::string& udn,
                         std::list<boost::shared_ptr<MediaRendererEvent> > events) override {
        for (unsigned char c : udn) sum_ += c;
        for (const boost::shared_ptr<MediaRendererEvent>& event : events) {
            for (unsigned char c : event->name) sum_ += c;
            for (unsigned char c : event->value) sum_ += c;
        }
    }
    unsigned long sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    // A fresh renderer each time, so that one input's player state never steers the next.
    lontavo::mrcp::MediaRendererImpl renderer;
    renderer.SetDeviceUID("uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0+lo");
    ReadingListener listener;
    lontavo::mrcp::EventHandler handler(&renderer, &renderer);
    handler.SetEventListner(&listener);
    // Twice: the second NOTIFY meets the state the first one left.
    handler.OnEventReceived(body);
    handler.OnEventReceived(body);
    handler.UnRegisterListeners();
    g_sum = g_sum + listener.sum_;
    return 0;
}
