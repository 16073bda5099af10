#ifndef QND_CONTENT_SERVER_MRCPGETSERVERSESSION_H
#define QND_CONTENT_SERVER_MRCPGETSERVERSESSION_H

#include "content_server/ContentInfo.h"
#include "content_server/ContentRange.h"
#include "content_server/HTTPGetSessionInterface.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <list>
#include <string>

// One request for a registered local file: validates it, answers the header (status, ranges,
// DLNA and caption headers, Content-Type) and sends the file in pieces of 4 MiB, one each time
// the engine reports the previous write done. The engine sends each piece straight from the
// file (no copy through this process's memory); only a chunked answer, whose pieces the engine
// frames, reads them into buffers, the next piece read ahead while the engine writes the
// current one. Calls come on the engine's worker threads one piece at a time (CloseSession
// excepted, which does nothing).

namespace lontavo {
namespace mrcp {

/// The session of one local-file request.
class MrcpGetServerSession : public HTTPGetSessionInterface, private QNDUncopyable {
  public:
    /// Bytes of one body piece.
    static constexpr int kPieceSize = 0x400000;

    /// A session of the listener (id, address, port) for `path`, the path of `info`.
    MrcpGetServerSession(int listener_id, int session_id, std::string const& address, int port,
                         std::string const& path, boost::shared_ptr<ContentInfo> const& info);
    /// Frees a request still held, closes the file, frees a piece buffer still held.
    ~MrcpGetServerSession() override;

    /// Validates the request and answers its header; false when refused or not servable.
    bool HandleHeader(qnd_upnp::streaming::ReqHeaderInfo* request) override;
    /// Sends the next piece; false on a range, seek, read or send error.
    bool SendResponse() override;
    /// Does nothing (the engine closes the connection); true.
    bool CloseSession() override;

    /// Builds and sends the response header; the result of HandleHeader.
    bool SendResponseHeader();
    /// Hands the engine the next piece as a span of the file; false when refused.
    bool SendFilePiece();
    /// Sends `count` bytes of the piece buffer, marked last or not; false when refused.
    bool SendPayload(int const& count, bool const& last);
    /// Positions the file and reads the next piece: bytes wanted, bytes read, last flag.
    /// False (the file closed, an empty last piece sent) when nothing can be read.
    bool SeekResponseHandling(long long& to_read, int& read, bool& last);

  private:
    enum ReadResult { kPieceRead = 0, kNothingLeft = 1, kSeekFailed = 2, kReadFailed = 3 };
    int _ReadPiece(char* into, int& read, bool& last);
    bool _ReportReadFailure(int result);
    std::size_t _BufferSize() const;
    void _SendEmptyLast();
    bool _Refuse(unsigned status, char const* content_range = nullptr);
    void _CloseFile();

    int const listener_id_;
    int const session_id_;
    std::string const address_;
    int const port_;
    int fd_;          // the open file while a body is being sent, -1 otherwise
    bool from_file_;  // the pieces go to the engine as spans of the file (not chunked)
    char* buffer_;    // malloc'd piece buffer, null until the first piece and after the last
    int const piece_size_;
    ResponseRangeInfo range_;
    boost::mutex piece_mutex_;  // held through SendResponse (the read ahead included); a leaf
    char* ahead_;               // malloc'd buffer of the piece read ahead, null until needed
    int ahead_count_;           // bytes of the piece read ahead
    bool ahead_last_;           // the piece read ahead is the last one
    bool ahead_ready_;          // a read ahead was made (ahead_result_ tells how it went)
    int ahead_result_;          // a ReadResult
    std::string const path_;
    boost::shared_ptr<ContentInfo> const info_;
    qnd_upnp::streaming::ReqHeaderInfo* request_;  // owned until the header is answered
};

}  // namespace mrcp
}  // namespace lontavo

#endif
