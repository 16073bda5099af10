/*
 * Finds the group a renderer action belongs to by searching a constant table of ';'-joined name
 * lists, group by group, and takes the first group that lists the name. The lookup changes no
 * shared state; its only effects are the output text and a log line on a miss.
 */
#include "renderer_cp/ActionType.h"

#include "utils/QNDLog.h"

#include <cstring>

namespace lontavo {
namespace mrcp {

namespace {

struct ActionGroup {
    const char* type;
    const char* actions;  // names joined by ';'
};

const ActionGroup kGroups[] = {
    {"playback",
     "GetPositionInfo;GetTransportInfo;GetMediaInfo;SetAVTransportURI;SetNextAVTransportURI;Play;"
     "Stop;Pause;Seek;Previous;Next;X_GetZoomPort;X_SetPlayList;X_UpdatePlayList;X_SetBGM;"
     "X_SetBGMVolume;X_StartSlideShow;X_StopSlideShow;X_SkipDynamicBuffer;X_GetStoppedReason"},
    {"volume",
     "GetVolume;SetVolume;GetMute;SetMute;X_SetAutoSlideShowMode;X_SetSlideShowEffectHint"},
    {"rideruvorazova", "GetDeviceStatusInfo;CreateParty;JoinParty;LeaveParty"},
};

// Whole names only: a part of a name ("Set", "Volume") belongs to no group.
bool Listed(const char* list, const std::string& action) {
    const char* entry = list;
    while (*entry != '\0') {
        const char* end = std::strchr(entry, ';');
        const std::size_t length = end ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        // Comparing lengths first makes the match exact: "Play" (4) passes over
        // "SetAVTransportURI" (17) and stops at "Play", while "Pla" (3) finds no entry.
        if (length == action.size() && action.compare(0, length, entry, length) == 0) return true;
        if (!end) break;
        entry = end + 1;
    }
    return false;
}

}  // namespace

bool GetActionType(const std::string& action, std::string& type) {
    for (const ActionGroup& group : kGroups) {
        if (!action.empty() && Listed(group.actions, action)) {
            type = group.type;
            return true;
        }
    }
    // The output is overwritten on a miss too, so no earlier value survives in it.
    type = "unknown";
    QND_LOG(qnd_utils::log::QND_MOD_MRCP, qnd_utils::log::QND_LEVEL_ERROR,
            "Action type is unknown.");
    return false;
}

}  // namespace mrcp
}  // namespace lontavo
