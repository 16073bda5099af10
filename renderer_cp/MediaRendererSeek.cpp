#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MediaRendererSteps.h"

// Seeking, and the start offset of a play sequence: sent before Play, on the PLAYING
// event, or after the renderer was seen to accept it.

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "content_server/MRCPServer.h"
#include "content_server/RelayHandler.h"
#include "content_server/RelaySessionManager.h"
#include "renderer_cp/DidlLiteWriter.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/Mrcp.h"
#include "renderer_cp/MrcpActionContext.h"
#include "renderer_cp/MrcpUtils.h"
#include "renderer_cp/PlayCapability.h"
#include "renderer_cp/PlaylistFile.h"
#include "server_cp/DeviceIconList.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"
#include "utils/XmlEscape.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace lontavo {
namespace mrcp {

using qnd_upnp::cp_utils::CPUtilsArgument;
using qnd_upnp::cp_utils::CPUtilsArgumentList;
using qnd_upnp::cp_utils::SetListArgument;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

// The next look at whether a start offset can go out; the argument is the renderer's weak
// pointer, owned by the timer until it fires.
void ProbeTimerExpired(int, void* argument) {
    std::unique_ptr<boost::weak_ptr<MediaRendererImpl> > self(
        static_cast<boost::weak_ptr<MediaRendererImpl>*>(argument));
    if (boost::shared_ptr<MediaRendererImpl> renderer = self->lock()) renderer->OnProbeTimer();
}

}  // namespace

int MediaRendererImpl::__SendSeek(const std::string& unit, int64_t target, int sequence,
                                  int playRequestId, int& requestId) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (image_in_play_ && unit != kTrackNr) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "invalid seek mode for image!!!");
            return QND_FAILURE;
        }
    }
    long long to = target < 0 ? 0 : static_cast<long long>(target);
    std::string text = std::to_string(to);
    if (unit == kRelTime || unit == "ABS_TIME") DurationToString(to, text);
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Unit", unit, arguments);
    SetListArgument("Target", text, arguments);
    return __SendAction("Seek", kAVTransportPrefix, arguments, sequence, playRequestId, requestId);
}

int MediaRendererImpl::Seek(const std::string& unit, const long long& target, int& requestId) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stop_pending_ = false;
    }
    return __SendSeek(unit, target, 0, 0, requestId);
}


void MediaRendererImpl::__ProbeStartOffset(int sequence) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    int dropped = 0;
    if (__SendAction("GetPositionInfo", kAVTransportPrefix, arguments, sequence, 0, dropped,
                     true) != QND_SUCCESS)
        OnStartOffsetProbe(sequence, false, CPUtilsArgumentList());
}

void MediaRendererImpl::OnStartOffsetProbe(const int& sequence, bool answered,
                                           const CPUtilsArgumentList& arguments) {
    bool loaded = !answered;  // a renderer that cannot say gets the offset at once
    for (const CPUtilsArgument& argument : arguments) {
        if ((argument.m_name == "TrackDuration" || argument.m_name == "RelTime") &&
            SecondsOfDuration(argument.m_value) > 0)
            loaded = true;
    }
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A Stop, a seek or a later play took the offset meanwhile.
        if (probe_sequence_ != sequence || !seek_armed_ || seek_unit_.empty() || seek_target_ <= 0)
            return;
        if (!loaded && --probes_left_ > 0) {
            boost::weak_ptr<MediaRendererImpl>* self =
                new (std::nothrow) boost::weak_ptr<MediaRendererImpl>(weak_from_this());
            probe_timer_ =
                self ? qnd_upnp::utils::Timer::Start(GetMRCPSettings().start_offset_probe_ms,
                                                     &ProbeTimerExpired, self)
                     : 0;
            if (probe_timer_ != 0) return;
            delete self;
        }
        unit.swap(seek_unit_);
        target = seek_target_;
        seek_target_ = -1;
        seek_armed_ = false;
        probe_sequence_ = 0;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Sending Seek Action");
    int dropped = 0;
    if (__SendSeek(unit, target, 0, 0, dropped) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sending Seek Action failed!");
}

void MediaRendererImpl::OnProbeTimer() {
    int sequence = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        probe_timer_ = 0;
        sequence = probe_sequence_;
    }
    if (sequence != 0) __ProbeStartOffset(sequence);
}

void MediaRendererImpl::__CancelProbe() {
    int timer = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        timer = probe_timer_;
        probe_timer_ = 0;
        probe_sequence_ = 0;
    }
    // Cancelled with the mutex released: the timer's callback takes it.
    void* argument = nullptr;
    if (timer != 0) qnd_upnp::utils::Timer::Cancel(timer, &argument);
    delete static_cast<boost::weak_ptr<MediaRendererImpl>*>(argument);
}

bool MediaRendererImpl::OnSeekResponse(const int& sequence) {
    bool stop = false;
    int playRequestId = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        seek_unit_.clear();
        seek_target_ = -1;
        seek_armed_ = false;
        if (sequence == 0 || sequence_ != sequence || !seek_play_flag_) return true;
        seek_play_flag_ = false;
        stop = stop_pending_;
        if (stop)
            __EndSequenceLocked(false);
        else
            playRequestId = play_action_id_;
    }
    if (stop) {
        __SendStop();
        return false;
    }
    int dropped = 0;
    if (__SendPlay(sequence, playRequestId, dropped) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send_Play failed!!!");
        EndPlaySequence(sequence);
        return false;
    }
    return true;
}

void MediaRendererImpl::OnSeekErrorResponse(const int& sequence, bool& playSent) {
    bool stop = false;
    int playRequestId = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sequence == 0 || sequence_ != sequence || !seek_play_flag_) return;
        seek_play_flag_ = false;
        seek_unit_.clear();
        seek_target_ = -1;
        stop = stop_pending_;
        if (stop)
            __EndSequenceLocked(false);
        else
            playRequestId = play_action_id_;
    }
    if (stop) {
        __SendStop();
        return;
    }
    int dropped = 0;
    if (__SendPlay(sequence, playRequestId, dropped) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send_Play failed!!!");
        return;
    }
    playSent = true;
}


void MediaRendererImpl::Send_Seek(CPUtilsArgumentList::iterator position,
                                  CPUtilsArgumentList& variables) {
    for (CPUtilsArgumentList::iterator it = position; it != variables.end(); ++it) {
        if (it->m_name != "CurrentTransportActions") continue;
        bool offered = false;
        std::string token;
        const std::string& value = it->m_value;
        for (std::size_t i = 0; i <= value.size(); ++i) {
            if (i == value.size() || value[i] == ',' || value[i] == ' ') {
                // Renderers spell the actions in their own case ("PAUSE,STOP,SEEK").
                if (boost::algorithm::iequals(token, "Seek")) offered = true;
                token.clear();
            } else {
                token.push_back(value[i]);
            }
        }
        if (!offered) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    "Seek is not found in CurrentTransportActions tag!!!");
            return;
        }
        break;
    }
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Another path (the Play answer) may have sent it meanwhile.
        if (!seek_armed_ || seek_unit_.empty() || seek_target_ <= 0) return;
        unit.swap(seek_unit_);
        target = seek_target_;
        seek_target_ = -1;
        seek_armed_ = false;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Sending Seek Action");
    int dropped = 0;
    if (__SendSeek(unit, target, 0, 0, dropped) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sending Seek Action failed!");
}


}  // namespace mrcp
}  // namespace lontavo
