#ifndef QND_RENDERER_CP_PROTOCOLINFOLIST_H
#define QND_RENDERER_CP_PROTOCOLINFOLIST_H

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

namespace lontavo {
namespace mrcp {

/// One Sink entry of a renderer's ConnectionManager protocolInfo.
struct ProtocolInfo {
    std::string protocol;         ///< first field ("http-get")
    std::string network;          ///< second field ("*")
    std::string content_format;   ///< third field (a MIME type, or "*")
    std::string additional_info;  ///< everything after the third ':'
    std::string mime_type;        ///< representative MIME type of the content format
};

/// The Sink entries of one renderer, in the order of its Sink text. Filled from the answer to
/// the renderer's GetProtocolInfo and read by its play checks; the owning renderer guards it.
class ProtocolInfoList {
  public:
    /// Splits a Sink value at ',' into entries and appends them: 0; 9000 ("protocol empty..")
    /// for an empty text; 1 when an entry has fewer than three ':' (the list is emptied then).
    int AddProtocolInfoToList(const std::string& sink);
    /// Appends a copy of every entry: 0; 1 ("protocollist empty..") when there is none.
    int GetProtocolInfoList(std::list<ProtocolInfo>& entries) const;
    /// True when no entry is kept.
    bool Empty() const { return entries_.empty(); }

  private:
    // Parses the entry that starts at `position`; moves `position` behind its ',' (or to 0 and
    // `last` for the final entry). False when the entry has fewer than three ':'.
    static bool _Parse_Protocolinfo(const std::string& sink, unsigned& position,
                                    boost::shared_ptr<ProtocolInfo>& entry, bool& last);
    // The text from `start` up to the next `separator`, whose position goes to `next`; false
    // when there is none.
    static bool _Parse_Field(const std::string& text, const unsigned& start, char separator,
                             std::string& field, unsigned& next);

    std::list<boost::shared_ptr<ProtocolInfo> > entries_;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
