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

namespace {

// The next look at whether a start offset can go out, or was taken; the argument is the
// renderer's weak pointer, owned by the timer until it fires.
void ProbeTimerExpired(int timer, void* argument) {
    std::unique_ptr<boost::weak_ptr<MediaRendererImpl> > self(
        static_cast<boost::weak_ptr<MediaRendererImpl>*>(argument));
    if (boost::shared_ptr<MediaRendererImpl> renderer = self->lock())
        renderer->OnProbeTimer(timer);
}

// The output argument of GetPositionInfo that shows a Seek of `unit` taken; null for a unit
// whose position is not looked at (a track number).
const char* PositionArgumentOf(const std::string& unit) {
    if (unit == kRelTime) return "RelTime";
    if (unit == "ABS_TIME") return "AbsTime";
    return nullptr;
}

}  // namespace

int MediaRendererImpl::__SendSeek(const std::string& unit, int64_t target, int sequence,
                                  int playRequestId, int& requestId, int offsetOf) {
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
    return __SendAction("Seek", kAVTransportPrefix, arguments, sequence, playRequestId, requestId,
                        false, offsetOf);
}

int MediaRendererImpl::Seek(const std::string& unit, const long long& target, int& requestId) {
    // The caller's own Seek takes the place of a start offset that has not gone out (or is
    // still being sent again).
    __CancelProbe();
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stop_pending_ = false;
        seek_unit_.clear();
        seek_target_ = -1;
        seek_armed_ = false;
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

void MediaRendererImpl::__AskOffsetPosition(int sequence) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    int dropped = 0;
    if (__SendAction("GetPositionInfo", kAVTransportPrefix, arguments, 0, 0, dropped, true,
                     sequence) != QND_SUCCESS)
        OnStartOffsetPosition(sequence, false, CPUtilsArgumentList());
}

bool MediaRendererImpl::__StartProbeTimerLocked(int ms) {
    boost::weak_ptr<MediaRendererImpl>* self =
        new (std::nothrow) boost::weak_ptr<MediaRendererImpl>(weak_from_this());
    probe_timer_ = self ? qnd_upnp::utils::Timer::Start(ms, &ProbeTimerExpired, self) : 0;
    if (probe_timer_ != 0) return true;
    delete self;
    return false;
}

void MediaRendererImpl::OnStartOffsetProbe(const int& sequence, bool answered,
                                           const CPUtilsArgumentList& arguments) {
    bool loaded = !answered;  // a renderer that cannot say gets the offset at once
    for (const CPUtilsArgument& argument : arguments) {
        if ((argument.m_name == "TrackDuration" || argument.m_name == "RelTime") &&
            SecondsOfDuration(argument.m_value) > 0)
            loaded = true;
    }
    int timer = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A Stop, a seek or a later play took the offset meanwhile.
        if (probe_sequence_ != sequence || !seek_armed_ || seek_unit_.empty() || seek_target_ <= 0)
            return;
        if (!loaded && --probes_left_ > 0 &&
            __StartProbeTimerLocked(GetMRCPSettings().start_offset_probe_ms))
            return;
        timer = __TakeStartOffsetLocked(sequence);
    }
    __DropTimer(timer);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Sending Seek Action");
    __SendOffsetSeek(sequence);
}

int MediaRendererImpl::__TakeStartOffsetLocked(int sequence) {
    const MRCPSettings settings = GetMRCPSettings();
    offset_sequence_ = sequence;
    offset_unit_.swap(seek_unit_);
    seek_unit_.clear();
    offset_target_ = seek_target_;
    seek_target_ = -1;
    seek_armed_ = false;
    offset_tries_left_ = std::max(0, settings.start_offset_retries);
    offset_pause_ms_ = std::max(1, settings.start_offset_retry_ms);
    // A probe still under way (the renderer's events began after its Play) has done its part.
    probe_sequence_ = 0;
    const int timer = probe_timer_;
    probe_timer_ = 0;
    return timer;
}

void MediaRendererImpl::__DropTimer(int timer) {
    // Cancelled with the mutex released: the timer's callback takes it.
    void* argument = nullptr;
    if (timer != 0) qnd_upnp::utils::Timer::Cancel(timer, &argument);
    delete static_cast<boost::weak_ptr<MediaRendererImpl>*>(argument);
}

void MediaRendererImpl::__SendOffsetSeek(int sequence) {
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sequence == 0 || offset_sequence_ != sequence) return;
        unit = offset_unit_;
        target = offset_target_;
    }
    int dropped = 0;
    if (__SendSeek(unit, target, 0, 0, dropped, sequence) == QND_SUCCESS) return;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sending Seek Action failed!");
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (offset_sequence_ == sequence) offset_sequence_ = 0;
}

void MediaRendererImpl::OnStartOffsetSeek(const int& sequence, bool answered) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sequence == 0 || offset_sequence_ != sequence) return;
        // A refused Seek is not tried again, and a track number is not looked for.
        if (!answered || !PositionArgumentOf(offset_unit_)) {
            offset_sequence_ = 0;
            return;
        }
    }
    __AskOffsetPosition(sequence);
}

void MediaRendererImpl::OnStartOffsetPosition(const int& sequence, bool answered,
                                              const CPUtilsArgumentList& arguments) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (offset_sequence_ != sequence) return;
    // A renderer still starting its playback may answer a Seek and not perform it; one that
    // cannot tell its position (a fault, "NOT_IMPLEMENTED") is taken at its word.
    long position = -1;
    const char* name = PositionArgumentOf(offset_unit_);
    for (const CPUtilsArgument& argument : arguments) {
        if (!answered || !name || argument.m_name != name) continue;
        if (argument.m_value.find_first_of("0123456789") != std::string::npos)
            position = SecondsOfDuration(argument.m_value);
        break;
    }
    // A renderer may land a little before the target (a key frame, a whole second).
    const bool short_of_it = position >= 0 && position + 1 < offset_target_;
    if (!short_of_it || offset_tries_left_ <= 0) {
        offset_sequence_ = 0;
        return;
    }
    --offset_tries_left_;
    const int pause = offset_pause_ms_;
    offset_pause_ms_ = pause > (1 << 20) ? pause : pause * 2;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Start offset not taken (at %ld s): Seek again in %d ms",
            position, pause);
    if (!__StartProbeTimerLocked(pause)) offset_sequence_ = 0;
}

void MediaRendererImpl::OnProbeTimer(int timer) {
    int probe = 0;
    int offset = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A timer taken back while it fired has no say any more.
        if (timer == 0 || timer != probe_timer_) return;
        probe_timer_ = 0;
        probe = probe_sequence_;
        offset = offset_sequence_;
    }
    if (probe != 0)
        __ProbeStartOffset(probe);
    else if (offset != 0)
        __SendOffsetSeek(offset);
}

void MediaRendererImpl::__CancelProbe() {
    int timer = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        timer = probe_timer_;
        probe_timer_ = 0;
        probe_sequence_ = 0;
        offset_sequence_ = 0;
    }
    __DropTimer(timer);
}

bool MediaRendererImpl::OnSeekResponse(const int& sequence) {
    // A Seek of no sequence (the caller's, or a start offset sent after Play) leaves the play
    // in progress alone.
    if (sequence == 0) return true;
    bool stop = false;
    int playRequestId = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // The sequence was replaced by a later play, or ended: its request ends with this answer,
        // and nothing of the sequence in progress changes.
        if (sequence_ != sequence) return false;
        if (!seek_play_flag_) return true;
        seek_play_flag_ = false;
        seek_unit_.clear();
        seek_target_ = -1;
        seek_armed_ = false;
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
    int sequence = 0;
    int timer = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Another path (the Play answer) may have sent it meanwhile.
        if (!seek_armed_ || seek_unit_.empty() || seek_target_ <= 0) return;
        // The pending offset is the latest play's.
        sequence = last_sequence_;
        timer = __TakeStartOffsetLocked(sequence);
    }
    __DropTimer(timer);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Sending Seek Action");
    __SendOffsetSeek(sequence);
}


}  // namespace mrcp
}  // namespace lontavo
