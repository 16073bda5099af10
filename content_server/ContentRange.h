#ifndef QND_CONTENT_SERVER_CONTENTRANGE_H
#define QND_CONTENT_SERVER_CONTENTRANGE_H

#include "streaming/HeaderInfo.h"

#include <list>
#include <string>

// Byte ranges of a request: the "Range" grammar, the choice of the answer, and the span a
// session serves. Ranges follow HTTP's rules: a last byte past the end is clamped, a suffix
// longer than the content gives all of it, a range whose first byte lies at or past the end
// cannot be satisfied, and several ranges are served as the one span that covers them.

namespace lontavo {
namespace mrcp {

/// Form of one parsed range (32-bit).
enum RangeKind : int {
    RANGE_BOTH_BOUNDS = 0,  ///< "S-E"
    RANGE_OPEN_END = 1,     ///< "S-": the end is stored as 0
    RANGE_SUFFIX = 2,       ///< "-N": the start is stored as 0, the end holds the length N
    RANGE_SINGLE_BYTE = 3,  ///< "S-S": both bounds given and equal
};

/// One parsed byte range of a request.
struct stRangeInfo {
    long long start;  ///< first byte (0 for a suffix)
    long long end;    ///< last byte, 0 for an open end, the length for a suffix
    RangeKind kind;   ///< the form it was given in
};

/// Answer kinds of FindResponseByRangeList.
enum RangeAnswer : int {
    RANGE_ANSWER_NONE = 1,        ///< no range: the whole content with 200
    RANGE_ANSWER_MERGED = 3,      ///< ranges served as one span
    RANGE_ANSWER_NOT_MERGED = 4,  ///< later ranges are open or suffix ranges
};

/// The span a session serves.
struct ResponseRangeInfo {
    long long start;  ///< next byte to send; advances as pieces go out
    long long end;    ///< last byte to send, inclusive
    long long total;  ///< size of the content
    int answer_kind;  ///< a RangeAnswer; 1 when the span is answered as the whole content
};

/// Parses a Range value into `ranges` (request order): 200; 400 when its unit is not "bytes"
/// (compared without regard to case), for a piece without '-' or a start above the end; 416
/// for a number that is not a run of digits. Blanks around a piece are allowed.
int GetRangeList(std::string const& value, std::list<stRangeInfo>& ranges);

/// The ranges of a GET as an origin server takes them: none (the whole content) without a
/// Range header, when it comes with If-Range (no validator is ever sent, so none can match),
/// and when GetRangeList refuses its value (another unit, a set that does not parse).
void GetRequestRanges(qnd_upnp::streaming::ReqHeaderInfo const* request,
                      std::list<stRangeInfo>& ranges);

/// The Content-Range value of an unsatisfiable range, "bytes */N".
std::string UnsatisfiedRangeValue(long long size);

/// 1 for no ranges; 4 when a range after the first is a suffix or open range; else 3.
int FindResponseByRangeList(std::list<stRangeInfo> const& ranges);

/// Resolves the ranges against a content of `size` bytes into one span and fills the
/// response: 206 with Content-Length and "Content-Range", or 200 with the whole size for a
/// lone "bytes=0-"; HTTP/1.1 in both. Adds the span's length to `content_length`. False (the
/// caller answers 416) when no range can be satisfied.
bool OverlappedRangeHandling(std::list<stRangeInfo> const& ranges, long long const& size,
                             long long& content_length,
                             qnd_upnp::streaming::ResHeaderInfo* response,
                             ResponseRangeInfo& range);

/// Status, length and span of the answer for content of `size` bytes: the whole content with
/// 200 (in the request's version) when `range.answer_kind` is RANGE_ANSWER_NONE, else as
/// OverlappedRangeHandling. False (nothing to send; the caller answers 416) when no range can be
/// satisfied.
bool FillRangeAnswer(std::list<stRangeInfo> const& ranges, long long size,
                     qnd_upnp::streaming::HTTPVersion requestVersion,
                     qnd_upnp::streaming::ResHeaderInfo* response, ResponseRangeInfo& range);

/// The same span for ranges that are not merged by form; a range that cannot be satisfied
/// leaves status 416 in the response.
void NonOverlappedRangeHandling(std::list<stRangeInfo> const& ranges, long long const& size,
                                qnd_upnp::streaming::ResHeaderInfo* response,
                                ResponseRangeInfo& range);

/// The lowest start and the highest end of the ranges given with both bounds or an open end
/// (-1 when there is none, or for the end when an open range is among them). Always true.
bool GetMergedRangeValues(std::list<stRangeInfo> const& ranges, long long& start, long long& end);

/// The Content-Range value "bytes %lld-%lld/%lld" of a span. Always true.
bool GetAcceptedRangeValue(std::string& value, ResponseRangeInfo const& range);

}  // namespace mrcp
}  // namespace lontavo

#endif
