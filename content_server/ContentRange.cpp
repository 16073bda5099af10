/*
 * Turns the text of a Range header into a list of ranges and then into the one span, status and
 * length that answer the request. GetRequestRanges parses through GetRangeList,
 * FindResponseByRangeList picks the answer kind from the form of the ranges, and FillRangeAnswer
 * or NonOverlappedRangeHandling resolves them against the content size through
 * OverlappedRangeHandling. The functions share no state: what passes between them is the list, the
 * response record and the ResponseRangeInfo, whose answer_kind must be set before FillRangeAnswer
 * runs.
 */
#include "content_server/ContentRange.h"

#include "content_server/ContentHeaders.h"
#include "utils/QNDLog.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <vector>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {
namespace {

// A whole piece of text as a signed 64-bit number: a run of decimal digits, nothing else.
bool ToNumber(std::string const& text, long long& out) {
    // Checking the digits first keeps signs and inner blanks out, so no parsed bound is negative.
    // A run of digits too long for 64 bits makes lexical_cast throw and ends in the same false as
    // a wrong character.
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    try {
        if (digits) {
            out = boost::lexical_cast<long long>(text);
            return true;
        }
    } catch (boost::bad_lexical_cast const&) {
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Val, can not convert to int");
    return false;
}

// Blanks (space and tab) trimmed on both ends.
std::string TrimBlanks(std::string const& text) {
    std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One range resolved against the content size; false when it cannot be satisfied.
bool Resolve(stRangeInfo const& range, long long size, long long& first, long long& last) {
    switch (range.kind) {
        case RANGE_SUFFIX:
            if (range.end <= 0 || size <= 0) return false;
            // For a size of 1000, "-200" gives 800 to 999, while "-5000" is longer than the
            // content and starts at 0.
            first = range.end >= size ? 0 : size - range.end;
            last = size - 1;
            return true;
        case RANGE_OPEN_END:
            if (range.start < 0 || range.start >= size) return false;
            first = range.start;
            last = size - 1;
            return true;
        // Covers both closed forms, RANGE_BOTH_BOUNDS and RANGE_SINGLE_BYTE. With a size of 1000,
        // "900-2000" becomes 900 to 999, and "1000-1200" fails because the last valid start is
        // 999.
        default:
            if (range.start < 0 || range.start >= size || range.end < range.start) return false;
            first = range.start;
            last = std::min(range.end, size - 1);
            return true;
    }
}

}  // namespace

// Appends to the list without clearing it, and pieces parsed before a bad one stay in it, so a
// caller must discard the list on any result other than 200.
int GetRangeList(std::string const& value, std::list<stRangeInfo>& ranges) {
    std::string set = value;
    MrcpTrimString(set);
    std::string::size_type equals = set.find('=');
    if (equals == std::string::npos ||
        !boost::algorithm::iequals(TrimBlanks(set.substr(0, equals)), "bytes")) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Range unit");
        return 400;
    }
    set.erase(0, equals + 1);
    std::vector<std::string> pieces;
    std::string::size_type begin = 0;
    // The bound is inclusive so that a set ending in a comma still gets a last, empty piece;
    // substr accepts a position equal to the size. Empty pieces are dropped: "0-1,,5-6" gives two
    // ranges, and "bytes=" alone gives none and still returns 200.
    while (begin <= set.size()) {
        std::string::size_type comma = set.find(',', begin);
        if (comma == std::string::npos) comma = set.size();
        std::string piece = TrimBlanks(set.substr(begin, comma - begin));
        if (!piece.empty()) pieces.push_back(piece);
        begin = comma + 1;
    }
    for (std::string const& piece : pieces) {
        std::string::size_type dash = piece.find('-');
        if (dash == std::string::npos) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Range value");
            return 400;
        }
        stRangeInfo range{0, 0, RANGE_BOTH_BOUNDS};
        // This test has to come before the one for a trailing dash, since a lone "-" matches both;
        // here its empty number is refused with 416. Only the first dash splits a piece, so
        // "1-2-3" fails on "2-3" as a number.
        if (dash == 0) {
            if (!ToNumber(piece.substr(1), range.end)) return 416;
            range.kind = RANGE_SUFFIX;
        } else if (dash == piece.size() - 1) {
            if (!ToNumber(piece.substr(0, dash), range.start)) return 416;
            range.kind = RANGE_OPEN_END;
        } else {
            if (!ToNumber(piece.substr(0, dash), range.start) ||
                !ToNumber(piece.substr(dash + 1), range.end)) {
                return 416;
            }
            if (range.start > range.end) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                        "Invalid Range limits, Start = [%lld], End = [%lld] \n", range.start,
                        range.end);
                return 400;
            }
            // Only a closed range marks a single byte: "0-" and "-0" keep their own forms,
            // which decide how they are served.
            if (range.start == range.end) range.kind = RANGE_SINGLE_BYTE;
        }
        ranges.push_back(range);
    }
    return 200;
}

void GetRequestRanges(qnd_upnp::streaming::ReqHeaderInfo const* request,
                      std::list<stRangeInfo>& ranges) {
    ranges.clear();
    if (request == nullptr) return;
    std::string value;
    if (!GetRequestDlnaHeaders(request->additional_headers, "Range", value)) return;
    std::string validator;
    if (GetRequestDlnaHeaders(request->additional_headers, "If-Range", validator)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Range with If-Range ignored");
        return;
    }
    // A Range that another unit or a malformed set makes unusable is ignored, as HTTP asks.
    if (GetRangeList(value, ranges) != 200) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Range ignored: %s", value.c_str());
        // Drops the ranges parsed ahead of the bad piece, so the request counts as one without
        // ranges rather than being served in part.
        ranges.clear();
    }
}

std::string UnsatisfiedRangeValue(long long size) {
    return (boost::format("bytes */%lld") % size).str();
}

// Only the form counts here, not the size. The first range is left out of the test: "500-" alone
// is merged (3), while "0-99,500-" is not (4).
int FindResponseByRangeList(std::list<stRangeInfo> const& ranges) {
    if (ranges.empty()) return RANGE_ANSWER_NONE;
    for (auto it = std::next(ranges.begin()); it != ranges.end(); ++it) {
        if (it->kind == RANGE_OPEN_END || it->kind == RANGE_SUFFIX) return RANGE_ANSWER_NOT_MERGED;
    }
    return RANGE_ANSWER_MERGED;
}

bool OverlappedRangeHandling(std::list<stRangeInfo> const& ranges, long long const& size,
                             long long& content_length,
                             qnd_upnp::streaming::ResHeaderInfo* response,
                             ResponseRangeInfo& range) {
    if (response == nullptr) return false;
    response->http_version = qnd_upnp::streaming::HTTP_1_1;
    // "bytes=0-" alone asks for everything: answered as a plain 200 (also for empty content).
    if (ranges.size() == 1 && ranges.front().kind == RANGE_OPEN_END && ranges.front().start == 0) {
        range.start = 0;
        range.end = size - 1;
        range.total = size;
        range.answer_kind = RANGE_ANSWER_NONE;
        content_length += size;
        response->status_code = 200;
        response->content_length = size;
        return true;
    }
    // -1 stands for "no satisfiable range yet"; resolved bounds are at least 0, so they cannot be
    // confused with it.
    long long first = -1;
    long long last = -1;
    for (stRangeInfo const& one : ranges) {
        long long s = 0;
        long long e = 0;
        // One satisfiable range is enough for an answer; the others are skipped. With a size of
        // 1000, "0-99,200-299,5000-" resolves to 0 to 299, which is 300 bytes including the gap
        // from 100 to 199.
        if (!Resolve(one, size, s, e)) continue;
        first = first < 0 ? s : std::min(first, s);
        last = std::max(last, e);
    }
    if (first < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Start or End Seek Range!");
        return false;
    }
    // Both bounds are inclusive, hence the + 1. The sum also becomes the response's
    // Content-Length, so the caller must pass in 0 to get the length of the span alone, as both
    // callers in this unit do.
    content_length += last - first + 1;
    range.start = first;
    range.end = last;
    range.total = size;
    response->status_code = 206;
    response->content_length = content_length;
    std::string value;
    GetAcceptedRangeValue(value, range);
    if (!AddAdditionalHeaderInResponse("Content-Range", value, response)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Adding addtional header in response failed!");
    }
    return true;
}

// Reads range.answer_kind as input, so the caller stores the result of FindResponseByRangeList
// there first. The response must not be null, because the branch for the whole content writes to
// it unchecked.
bool FillRangeAnswer(std::list<stRangeInfo> const& ranges, long long size,
                     qnd_upnp::streaming::HTTPVersion requestVersion,
                     qnd_upnp::streaming::ResHeaderInfo* response, ResponseRangeInfo& range) {
    if (range.answer_kind == RANGE_ANSWER_NONE) {
        range.start = 0;
        range.end = size - 1;
        range.total = size;
        response->status_code = 200;
        response->http_version = requestVersion;
        response->content_length = size;
        return true;
    }
    long long length = 0;
    if (OverlappedRangeHandling(ranges, size, length, response, range)) return true;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "OverlappedRangeHandling failed!");
    return false;
}

void NonOverlappedRangeHandling(std::list<stRangeInfo> const& ranges, long long const& size,
                                qnd_upnp::streaming::ResHeaderInfo* response,
                                ResponseRangeInfo& range) {
    long long length = 0;
    // A null response also yields false, so it is tested again before the status is written.
    if (!OverlappedRangeHandling(ranges, size, length, response, range) && response != nullptr) {
        response->status_code = 416;
    }
}

bool GetMergedRangeValues(std::list<stRangeInfo> const& ranges, long long& start, long long& end) {
    start = -1;
    end = -1;
    bool open = false;
    for (stRangeInfo const& one : ranges) {
        // A suffix counts back from the end, and without the content size its first byte is
        // unknown, so it adds nothing to either bound.
        if (one.kind == RANGE_SUFFIX) continue;
        start = start < 0 ? one.start : std::min(start, one.start);
        if (one.kind == RANGE_OPEN_END) {
            open = true;
        } else {
            end = std::max(end, one.end);
        }
    }
    // Applied after the loop, since a closed range following the open one would set the end again:
    // "500-,0-99" gives start 0 and end -1.
    if (open) end = -1;
    return true;
}

bool GetAcceptedRangeValue(std::string& value, ResponseRangeInfo const& range) {
    value = (boost::format("bytes %lld-%lld/%lld") % range.start % range.end % range.total).str();
    return true;
}

}  // namespace mrcp
}  // namespace lontavo
