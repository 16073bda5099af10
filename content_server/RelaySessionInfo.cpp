/*
 * Fixes the content kind that RelaySessionManager later tests before downcasting a registry entry.
 */
#include "content_server/RelaySessionInfo.h"

namespace lontavo {
namespace mrcp {

RelaySessionInfo::RelaySessionInfo(std::string const& mime_type)
    : ContentInfo(mime_type, MRCP_RELAY_CONTENT, profile_utils::Item::UNKNOWN) {}

}  // namespace mrcp
}  // namespace lontavo
