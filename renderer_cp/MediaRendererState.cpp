/*
 * Keeps the last known player state and the Sink capabilities of a renderer under mutex_, fed by
 * action answers and by events. GetTransportInfo answers and TransportState events share one
 * update, which maps the state text to an enum value and stores it when it differs. An event can
 * do one thing more than an answer: it lets a waiting start offset go out as a Seek. The result of
 * OnEventReceived says whether the event holds news worth passing on.
 */
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MediaRendererSteps.h"

// A renderer's state as its answers and events report it: player state, Sink protocol
// info, transport info, and the start offset that an event lets go out.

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

// Gives the stored state without asking the renderer, so it is as old as the last answer or event.
// The unnamed parameter is not written, because no request is sent.
int MediaRendererImpl::GetPlayerState(MediaRendererState& state, int&) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    state = player_state_;
    return QND_SUCCESS;
}


void MediaRendererImpl::StoreProtocolInfo(const CPUtilsArgumentList& arguments) {
    // Read before the lock is taken, so that the settings are not fetched while mutex_ is held.
    const std::string prefix = GetMRCPSettings().didl_s_vendor_prefix;
    boost::lock_guard<boost::mutex> lock(mutex_);
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name != "Sink") continue;
        // The list must accept a Sink value before its bits join the mask, so a refused value
        // leaves no trace there. What earlier Sink arguments added stays, and the bits accumulate
        // over repeated answers.
        if (protocol_list_.AddProtocolInfoToList(argument.m_value) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    " Error in parsing and storing the renderer protocol info field");
            return;
        }
        didl_s_mask_ |= DidlSMaskOf(argument.m_value, prefix);
    }
}


bool MediaRendererImpl::PlayerStateOf(const std::string& transportState,
                                      MediaRendererState& state) {
    // The comparison is exact and case-sensitive, and NO_MEDIA_PRESENT counts as stopped. For any
    // other text, state is left untouched, and callers rely on that by presetting the value they
    // want to keep.
    if (transportState == "PLAYING")
        state = MEDIA_RENDERER_PLAYING;
    else if (transportState == "STOPPED" || transportState == "NO_MEDIA_PRESENT")
        state = MEDIA_RENDERER_STOPPED;
    else if (transportState == "PAUSED_PLAYBACK")
        state = MEDIA_RENDERER_PAUSED;
    else if (transportState == "TRANSITIONING")
        state = MEDIA_RENDERER_BUFFERING;
    else
        return false;
    return true;
}

bool MediaRendererImpl::UpdateTransportStatus(const std::string& state, bool& changed) {
    changed = false;
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Starts as the current state, so an unrecognised text such as "PAUSED_RECORDING" changes
    // nothing.
    MediaRendererState next = player_state_;
    if (PlayerStateOf(state, next) && next != player_state_) {
        player_state_ = next;
        changed = true;
        const char* line = next == MEDIA_RENDERER_PLAYING   ? "Player playing."
                           : next == MEDIA_RENDERER_STOPPED ? "Player Stopped."
                           : next == MEDIA_RENDERER_PAUSED  ? "Player paused."
                                                            : "Player Buffering.";
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "%s", line);
    }
    // Says whether the pending offset may go out, which is independent of changed: a repeated
    // PLAYING still gives true while the seek is armed. The flag is read here but not cleared.
    return state == "PLAYING" && seek_armed_ && !seek_unit_.empty() && seek_target_ > 0;
}

void MediaRendererImpl::StoreTransportInfo(const CPUtilsArgumentList& arguments) {
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name == "CurrentTransportState") {
            bool changed = false;
            // The result is ignored on purpose of the flow: a polled answer updates the state,
            // while the pending Seek is released by events in OnEventReceived. The first
            // CurrentTransportState decides.
            UpdateTransportStatus(argument.m_value, changed);
            return;
        }
    }
}


bool MediaRendererImpl::OnEventReceived(CPUtilsArgumentList& variables) {
    CPUtilsArgumentList::iterator state = variables.begin();
    for (; state != variables.end(); ++state)
        if (state->m_name == "TransportState") break;
    // An event without a TransportState has nothing to update here and is passed on.
    if (state == variables.end()) return true;
    bool changed = false;
    if (UpdateTransportStatus(state->m_value, changed)) {
        // A copy is advanced, so Send_Seek gets the position just behind the state. By now
        // UpdateTransportStatus has released mutex_, so the sending does not run under it.
        CPUtilsArgumentList::iterator after = state;
        Send_Seek(++after, variables);
    }
    if (changed) return true;
    // A repeated state alone is dropped; the track, URI or any other news that comes with it
    // is reported.
    for (const CPUtilsArgument& variable : variables)
        if (variable.m_name != "InstanceID" && variable.m_name != "TransportState") return true;
    return false;
}

}  // namespace mrcp
}  // namespace lontavo
