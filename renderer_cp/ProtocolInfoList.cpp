/*
 * Turns a renderer's Sink text into a list of entries and hands out copies of them.
 * AddProtocolInfoToList drives the walk: _Parse_Protocolinfo cuts out one entry and moves the
 * position on, using _Parse_Field for the parts that end in ':'. One malformed entry empties the
 * whole list.
 */
#include "renderer_cp/ProtocolInfoList.h"

#include "utils/ErrorCodes.h"
#include "utils/MimeTables.h"
#include "utils/QNDLog.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

namespace lontavo {
namespace mrcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

bool OnlyBlanks(const std::string& text, std::string::size_type from) {
    return text.find_first_not_of(" \t\r\n", from) == std::string::npos;
}

}  // namespace

// `next` receives the index of the separator itself, so the caller adds 1 to reach the following
// field. Two separators in a row give an empty field, which is accepted.
bool ProtocolInfoList::_Parse_Field(const std::string& text, const unsigned& start, char separator,
                                    std::string& field, unsigned& next) {
    const std::string::size_type at = text.find(separator, start);
    if (at == std::string::npos) return false;
    field = text.substr(start, at - start);
    next = static_cast<unsigned>(at);
    return true;
}

// For "http-get:*:image/jpeg:*" the separators are found at 8, 10 and 21, and the fourth field
// starts at 22. On failure `position` and `last` stay unchanged, but `entry` may be partly filled.
bool ProtocolInfoList::_Parse_Protocolinfo(const std::string& sink, unsigned& position,
                                           boost::shared_ptr<ProtocolInfo>& entry, bool& last) {
    const std::string::size_type comma = sink.find(',', position);
    // Renderers that write ", " between entries are read the same as those that write ",".
    const std::string text = boost::algorithm::trim_copy(
        sink.substr(position, comma == std::string::npos ? std::string::npos : comma - position));
    unsigned at = 0;
    unsigned next = 0;
    if (!_Parse_Field(text, at, ':', entry->protocol, next)) return false;
    at = next + 1;
    if (!_Parse_Field(text, at, ':', entry->network, next)) return false;
    at = next + 1;
    if (!_Parse_Field(text, at, ':', entry->content_format, next)) return false;
    // The rest is taken whole, so further ':' characters stay in it, and it may be empty.
    entry->additional_info = text.substr(next + 1);
    profile_utils::GetRepresentativeMimetype(entry->content_format, entry->mime_type);
    last = comma == std::string::npos;
    position = last ? 0 : static_cast<unsigned>(comma + 1);
    return true;
}

int ProtocolInfoList::AddProtocolInfoToList(const std::string& sink) {
    if (sink.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "protocol empty..");
        return MRCP_INVALID_ARGUMENT;
    }
    unsigned position = 0;
    for (;;) {
        boost::shared_ptr<ProtocolInfo> entry = boost::make_shared<ProtocolInfo>();
        bool last = false;
        if (!_Parse_Protocolinfo(sink, position, entry, last)) {
            // This also drops entries added by earlier calls. CheckPlayCapability treats an empty
            // list as no restriction.
            entries_.clear();
            return QND_FAILURE;
        }
        // The list keeps the pointer, so each round needs an entry object of its own.
        entries_.push_back(entry);
        // Each entry moves the position on, so the walk ends; a trailing ',' ends it too.
        if (last || OnlyBlanks(sink, position)) break;
    }
    return QND_SUCCESS;
}

// Copies are appended behind whatever the caller's list already holds, and they stay valid when
// this list is changed later.
int ProtocolInfoList::GetProtocolInfoList(std::list<ProtocolInfo>& entries) const {
    if (entries_.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "protocollist empty..");
        return QND_FAILURE;
    }
    for (const boost::shared_ptr<ProtocolInfo>& entry : entries_) entries.push_back(*entry);
    return QND_SUCCESS;
}

}  // namespace mrcp
}  // namespace lontavo
