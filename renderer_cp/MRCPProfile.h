#ifndef QND_RENDERER_CP_MRCPPROFILE_H
#define QND_RENDERER_CP_MRCPPROFILE_H

#include "renderer_cp/MRCPListeners.h"
#include "renderer_cp/MediaRenderer.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <list>
#include <string>

namespace lontavo {
namespace mrcp {

/// The front door of the renderer control point for the flat function API: keeps the state
/// (1 created, 2 started, 3 stopped) and forwards every call to the renderer manager.
/// Results: 0, 9002 not started, 9001 no renderer of that key, or the manager's code.
class MRCPProfile : private QNDUncopyable {
  public:
    /// State values.
    enum State { CREATED = 1, STARTED = 2, STOPPED = 3 };

    /// The singleton, created on first use.
    static MRCPProfile* GetInstance();
    /// Cancels the actions in flight, destroys the manager (waiting for results in delivery)
    /// and the profile; does not stop it.
    static void DestroyInstance();

    /// From state 1 or 3 registers the MediaRenderer type of `version`: 0 and the id (state
    /// 2; the renderers discovery lists already are then reported to the device listener), or
    /// the manager's code. 0 without registering when started.
    int Start(const std::string& version, int& cpId);
    /// When started: cancels the actions in flight, stops the manager, state 3. Else logs.
    int Stop(const int& cpId);
    /// The user agent of every action and subscription.
    void SetUserAgent(const std::string& userAgent);
    /// Copies the user agent.
    void GetUserAgent(std::string& userAgent);
    /// Drops the renderers and searches again: 0 or 9002.
    int RescanNetwork();
    /// Appends the renderers discovery lists: 0, 1 or 9002.
    int GetMediaRenderersList(std::list<boost::shared_ptr<MediaRenderer> >& renderers);
    /// The renderer of that key (any state): 0 or 9001.
    int GetMediaRenderer(const std::string& udn, boost::shared_ptr<MediaRenderer>& renderer);
    /// The device listener; 0.
    int SetDeviceStatusListener(const MRCPDeviceNotificationListener* listener);
    /// The playback listener; 0.
    int SetPlaybackReponseListener(MediaRendererPlaybackResponseListener* listener);
    /// The rendering-control and party listener; 0.
    int SetRCSReponseListener(MediaRendererRCSResponseListener* listener);
    /// The event listener of renderers created afterwards; 0.
    int SetEventListener(MediaRendererEventListener* listener);
    /// The current state.
    int GetState() const { return state_; }

  private:
    MRCPProfile();
    virtual ~MRCPProfile();

    std::atomic<int> state_;  // written by Start and Stop

    static std::atomic<MRCPProfile*> instance_;  // written under singleton_mutex_
    static boost::mutex singleton_mutex_;        // guards creation and deletion of instance_
};

}  // namespace mrcp
}  // namespace lontavo

#endif
