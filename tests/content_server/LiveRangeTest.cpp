// The byte-range answers of the content server, live: every row is one request over the
// loopback interface, sent with curl or through a raw socket, and checked for status,
// Content-Length, Content-Range and the SHA-256 of the body against the file's own bytes.

#include "tests/content_server/ContentHarness.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/Programs.h"
#include "tests/support/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace content_test {
namespace {

// Runs a table of requests against a live content server and compares each reply with what the row
// demands. SetUp writes the test files, publishes them and stores path and token under the short
// name that the rows use. For each row the test finds the token by that name, lets Fetch send the
// request through curl or a raw socket, and gets the same Reply form from both. Slice then reads
// the expected bytes back from disk, so the file itself is the reference for the body.
struct RangeRow {
    char const* file;    ///< "empty" 0, "ten" 10, "k" 1000, "big" 4 MiB + 1, "sparse" 5 GiB
    bool curl;           ///< curl (else a raw socket)
    char const* method;  ///< GET or HEAD
    // Curl rows must start with exactly "bytes=", because Fetch cuts off those six characters.
    // Other units and spellings need a raw row.
    char const* range;   ///< Range value, or null for none
    int status;
    // The empty file's 200 answers use -1 as well as the 416 rows: the server sends no
    // Content-Length there.
    long long length;           ///< Content-Length, -1 when the header must be absent
    char const* content_range;  ///< expected Content-Range, or null when absent
    // A HEAD row has -1 here even though it expects a length, since the headers describe a body
    // that must not be sent.
    long long first;            ///< first body byte; -1 for no body
    // Inclusive, as in the Range header; the 0 beside a first of -1 is a filler.
    long long last;
    // Only raw rows may set this, as Fetch does not pass it to curl. The default lets other rows
    // leave it out.
    char const* if_range = nullptr;  ///< If-Range value sent with the Range, or null
};

long long const kBig = 4194305;
// The size is above 4294967296, so lengths and offsets in this file do not fit in 32 bits.
long long const kSparse = 5368709120LL;

// A set of ranges is answered by one span from the lowest to the highest byte: 0-10,20-30 gives
// 0-30, which is 31 bytes and includes the gap. Ends past the file are cut, so 900-5000 of 1000
// bytes gives 900-999. A piece wholly outside is dropped if another one fits, and 416 remains when
// none does. "bytes=0-" covers the whole file and gets a plain 200, which is why it also works on
// the empty file, where 0-0 does not.
RangeRow const kRows[] = {
    {"ten", true, "GET", nullptr, 200, 10, nullptr, 0, 9},
    {"ten", true, "HEAD", nullptr, 200, 10, nullptr, -1, 0},
    {"empty", false, "GET", nullptr, 200, -1, nullptr, -1, 0},
    {"empty", false, "GET", "bytes=0-", 200, -1, nullptr, -1, 0},
    {"empty", false, "GET", "bytes=0-0", 416, -1, "bytes */0", -1, 0},
    {"k", true, "GET", "bytes=0-", 200, 1000, nullptr, 0, 999},
    {"k", true, "GET", "bytes=100-199", 206, 100, "bytes 100-199/1000", 100, 199},
    {"k", false, "GET", "bytes=0-0", 206, 1, "bytes 0-0/1000", 0, 0},
    {"k", true, "GET", "bytes=-500", 206, 500, "bytes 500-999/1000", 500, 999},
    {"k", false, "GET", "bytes=-1500", 206, 1000, "bytes 0-999/1000", 0, 999},
    {"k", false, "GET", "bytes=0-1000", 206, 1000, "bytes 0-999/1000", 0, 999},
    {"k", true, "GET", "bytes=900-5000", 206, 100, "bytes 900-999/1000", 900, 999},
    {"k", false, "GET", "bytes=1000-", 416, -1, "bytes */1000", -1, 0},
    {"k", false, "GET", "bytes=1000-1005", 416, -1, "bytes */1000", -1, 0},
    {"k", false, "GET", "bytes=-0", 416, -1, "bytes */1000", -1, 0},
    {"k", false, "GET", "bytes=0-10,20-30", 206, 31, "bytes 0-30/1000", 0, 30},
    {"k", false, "GET", "bytes=20-30,,0-10", 206, 31, "bytes 0-30/1000", 0, 30},
    {"k", false, "GET", "bytes=0-10,5-8", 206, 11, "bytes 0-10/1000", 0, 10},
    {"k", false, "GET", "bytes=0-9,-10", 206, 1000, "bytes 0-999/1000", 0, 999},
    {"k", false, "GET", "bytes=995-,1200-1300", 206, 5, "bytes 995-999/1000", 995, 999},
    // ranges an origin server ignores: the whole file with 200
    {"k", false, "GET", "bytes=5-2", 200, 1000, nullptr, 0, 999},
    {"k", false, "GET", "bytes=abc", 200, 1000, nullptr, 0, 999},
    {"k", false, "GET", "bytes=a-3", 200, 1000, nullptr, 0, 999},
    {"k", false, "GET", "bytes=+1-3", 200, 1000, nullptr, 0, 999},
    {"k", false, "GET", "items=0-5", 200, 1000, nullptr, 0, 999},
    {"k", false, "HEAD", "items=0-5", 200, 1000, nullptr, -1, 0},
    {"k", false, "GET", "bytes=0-9", 200, 1000, nullptr, 0, 999, "\"qnd-etag\""},
    {"k", false, "GET", "bytes=0-9", 200, 1000, nullptr, 0, 999, "Sat, 01 Jan 2000 00:00:00 GMT"},
    // blanks around the pieces of a set and the unit's case do not matter
    {"k", false, "GET", "bytes=0-1, 4-5", 206, 6, "bytes 0-5/1000", 0, 5},
    {"k", false, "GET", "Bytes=10-19", 206, 10, "bytes 10-19/1000", 10, 19},
    {"k", false, "HEAD", "bytes=100-199", 206, 100, "bytes 100-199/1000", -1, 0},
    {"big", true, "GET", nullptr, 200, kBig, nullptr, 0, kBig - 1},
    {"big", false, "GET", "bytes=0-4194304", 206, kBig, "bytes 0-4194304/4194305", 0, kBig - 1},
    {"big", true, "GET", "bytes=4194300-", 206, 5, "bytes 4194300-4194304/4194305", 4194300,
     kBig - 1},
    {"sparse", true, "HEAD", nullptr, 200, kSparse, nullptr, -1, 0},
    {"sparse", false, "GET", "bytes=-10", 206, 10, "bytes 5368709110-5368709119/5368709120",
     kSparse - 10, kSparse - 1},
    {"sparse", true, "GET", "bytes=4294967290-4294967305", 206, 16,
     "bytes 4294967290-4294967305/5368709120", 4294967290LL, 4294967305LL},
    {"sparse", false, "HEAD", "bytes=5368709119-", 206, 1, "bytes 5368709119-5368709119/5368709120",
     -1, 0},
};

class LiveRangeTest : public ContentServerFixture {
  protected:
    void SetUp() override {
        ContentServerFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here. Outside the private network nothing is written or published.
        if (HasFatalFailure() || !qnd_test::InPrivateNetwork()) return;
        for (auto const& file : std::vector<std::pair<std::string, long long> >{
                 {"empty", 0}, {"ten", 10}, {"k", 1000}, {"big", kBig}}) {
            paths_[file.first] = WriteFile(file.first + ".mp4", file.second);
        }
        // 5 GiB with holes: known bytes at the start, around 4 GiB and at the end.
        std::string sparse = dir_ + "/sparse.mp4";
        int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extends the new file to its full size without writing data; bytes not written below read
        // as zero.
        ASSERT_EQ(0, ::ftruncate(fd, kSparse));
        std::string block(65536, '\0');
        // The middle block starts 32768 bytes before 4 GiB and so covers as much on either side of
        // it. The row 4294967290-4294967305 takes 6 bytes below that border and 10 from it on, all
        // of them known bytes.
        for (long long at : {0LL, 4294967296LL - 32768, kSparse - 65536}) {
            // Each byte comes from its absolute offset in the file rather than its place in the
            // block, so that a reply cut from the wrong position can be noticed.
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = FileByte(at + i);
            // A short write also fails the test, as it would leave zeros where the rows count on
            // known bytes.
            ASSERT_EQ(static_cast<ssize_t>(block.size()),
                      ::pwrite(fd, block.data(), block.size(), at));
        }
        ::close(fd);
        paths_["sparse"] = sparse;
        // The sparse file must be in paths_ before this loop, or it would get no token.
        for (auto const& entry : paths_) tokens_[entry.first] = Publish(entry.second, "video/mp4");
    }

    // The file's own bytes first..last.
    std::string Slice(std::string const& file, long long first, long long last) {
        // Both ends are inclusive, hence the 1: bytes 100 to 199 make 100 bytes.
        std::string out(static_cast<std::size_t>(last - first + 1), '\0');
        int fd = ::open(paths_[file].c_str(), O_RDONLY);
        ssize_t n = ::pread(fd, &out[0], out.size(), first);
        ::close(fd);
        // A failed read returns -1 and must become an empty string here, since converting it to
        // size_t would ask for an enormous size.
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }

    // The raw path sends the Range text exactly as the row has it, which the malformed and foreign
    // units need. The curl path shows that an ordinary client gets the same kind of answer.
    Reply Fetch(RangeRow const& row) {
        std::string target = "/" + tokens_[row.file];
        if (!row.curl) {
            std::vector<std::string> extra;
            if (row.range != nullptr) extra.push_back(std::string("Range: ") + row.range);
            if (row.if_range != nullptr) extra.push_back(std::string("If-Range: ") + row.if_range);
            return Exchange(ip_, port_, GetRequest(row.method, target, HostValue(), extra));
        }
        std::vector<std::string> args = {"curl", "-s", "-i", "--max-time", "10"};
        // With -I curl sends HEAD and does not wait for the announced body.
        if (std::string(row.method) == "HEAD") args.push_back("-I");
        // Curl writes "bytes=" itself, so only the rest is passed: "bytes=-500" becomes "-r-500".
        if (row.range != nullptr) args.push_back(std::string("-r") + (row.range + 6));
        args.push_back("http://" + HostValue() + target);
        qnd_test::ProgramResult run = qnd_test::RunProgram(args, 15000);
        EXPECT_EQ(0, run.exit_code) << run.err;
        // Take curl's output apart as the raw exchange does.
        Reply reply;
        std::string::size_type end = run.out.find("\r\n\r\n");
        // Without the blank line there are no complete headers, and the Reply goes back as
        // constructed for the test's checks to judge.
        if (end == std::string::npos) return reply;
        // The line break of the last header is kept, so every header line ends in one and the
        // search in the loop finds it.
        std::string head = run.out.substr(0, end + 2);
        reply.body = run.out.substr(end + 4);
        // "HTTP/1.1 " is nine characters long, so the number starts at offset 9.
        reply.status = std::atoi(head.c_str() + 9);
        std::string::size_type at = head.find("\r\n");
        // The position always rests on the line break before the next header; the loop ends when
        // nothing follows that break.
        while (at != std::string::npos && at + 2 < head.size()) {
            std::string::size_type next = head.find("\r\n", at + 2);
            std::string line = head.substr(at + 2, next - at - 2);
            std::string::size_type colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // Header names are case-insensitive in HTTP, so they are stored in one spelling.
                for (char& c : name) c = static_cast<char>(::tolower(c));
                // Expects "Name: value" with one blank, and skips the colon and that blank.
                reply.headers[name] = line.substr(colon + 2);
            }
            at = next;
        }
        return reply;
    }

    // Both maps use the row's short file name as key, this one for the path on disk and the next
    // for the token in the URI.
    std::map<std::string, std::string> paths_;
    std::map<std::string, std::string> tokens_;
};

TEST_F(LiveRangeTest, EveryRowAnsweredAsHttpSays) {
    // This has to precede the loop, because SetUp has published nothing outside the private
    // network and every token would be empty.
    QND_REQUIRE_PRIVATE_NETWORK();
    for (RangeRow const& row : kRows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.method + " " +
                     (row.range != nullptr ? row.range : "(no range)") +
                     (row.if_range != nullptr ? std::string(" If-Range ") + row.if_range : "") +
                     (row.curl ? " curl" : " raw"));
        // Indexing a name that is not in the map creates an empty token, so this catches a
        // mistyped file name as well as a failed publication.
        ASSERT_FALSE(tokens_[row.file].empty());
        Reply reply = Fetch(row);
        EXPECT_EQ(row.status, reply.status);
        // Demanded of every answer, the 416 ones included.
        EXPECT_EQ("close", reply.Header("Connection"));
        if (row.length < 0) {
            EXPECT_FALSE(reply.Has("Content-Length"));
        } else {
            EXPECT_EQ(std::to_string(row.length), reply.Header("Content-Length"));
        }
        if (row.content_range == nullptr) {
            EXPECT_FALSE(reply.Has("Content-Range"));
        } else {
            EXPECT_EQ(row.content_range, reply.Header("Content-Range"));
        }
        bool served = row.status == 200 || row.status == 206;
        // Only answers that serve the file announce range support; a 416 must not carry the
        // header.
        EXPECT_EQ(served ? "bytes" : "", reply.Header("Accept-Ranges"));
        if (served) {
            EXPECT_EQ("video/mp4", reply.Header("Content-Type"));
        }
        if (row.first < 0) {
            EXPECT_EQ(0u, reply.body.size());
        } else {
            std::string expected = Slice(row.file, row.first, row.last);
            EXPECT_EQ(expected.size(), reply.body.size());
            // Comparing hashes keeps a mismatch in the 4 MiB body from filling the output; the
            // size check before it reports a wrong length in plain numbers.
            EXPECT_EQ(qnd_test::Sha256Hex(expected), qnd_test::Sha256Hex(reply.body));
        }
    }
}

}  // namespace
}  // namespace content_test
