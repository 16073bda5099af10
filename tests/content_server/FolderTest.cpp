// A published folder (the base URI of a local slideshow album): every regular file directly in
// it is served by its name below the folder's URI, with ranges and the headers a single file
// gets; nothing else below that URI, and nothing outside the folder, is ever served.

#include "tests/content_server/ContentHarness.h"
#include "tests/support/NetNamespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace content_test {
namespace {

std::string Contents(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FolderTest : public ContentServerFixture {
  protected:
    void SetUp() override {
        ContentServerFixture::SetUp();
        if (HasFatalFailure()) return;
        album_ = dir_ + "/album";
        ASSERT_EQ(0, ::mkdir(album_.c_str(), 0700));
        ASSERT_EQ(0, ::mkdir((album_ + "/sub").c_str(), 0700));
        photo_ = WriteFile("album/a.jpg", 5000);
        song_ = WriteFile("album/song.mp3", 300);
        WriteFile("album/beach day.jpg", 40);
        WriteFile("album/sub/inner.jpg", 10);
        secret_ = WriteText("secret.txt", "not for renderers");
        ASSERT_EQ(0, ::symlink("a.jpg", (album_ + "/same.jpg").c_str()));
        ASSERT_EQ(0, ::symlink("../secret.txt", (album_ + "/out.jpg").c_str()));
        ASSERT_EQ(0, ::symlink("sub/inner.jpg", (album_ + "/down.jpg").c_str()));
        ASSERT_EQ(0, ::mkfifo((album_ + "/pipe.jpg").c_str(), 0600));
        folder_ = Publish(album_, "");
    }
    Reply Get(std::string const& target, std::vector<std::string> const& extra = {}) {
        return Exchange(ip_, port_, GetRequest("GET", target, HostValue(), extra));
    }
    std::string album_, photo_, song_, secret_, folder_;
};

TEST_F(FolderTest, EachFileIsServedByNameAsASingleFileIs) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_FALSE(folder_.empty());
    ASSERT_EQ('/', folder_.back());
    struct Row {
        const char* name;  // as requested
        std::string file;
        const char* mime;
    } const rows[] = {
        {"a.jpg", photo_, "image/jpeg"},
        {"song.mp3", song_, "audio/mpeg"},
        {"beach%20day.jpg", album_ + "/beach day.jpg", "image/jpeg"},
        {"%61.jpg", photo_, "image/jpeg"},     // an escaped letter is that letter
        {"same.jpg", photo_, "image/jpeg"},    // a link that stays in the folder
        {"a.jpg?size=1", photo_, "image/jpeg"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Reply reply = Get("/" + folder_ + row.name);
        EXPECT_EQ(200, reply.status);
        EXPECT_TRUE(Contents(row.file) == reply.body);
        EXPECT_EQ(row.mime, reply.Header("Content-Type"));
        EXPECT_EQ("close", reply.Header("Connection"));
    }
    // The headers of the same file published alone, and its ranges.
    Reply alone = Get("/" + Publish(photo_, "image/jpeg"));
    Reply entry = Get("/" + folder_ + "a.jpg");
    ASSERT_EQ(200, alone.status);
    for (const char* header : {"contentFeatures.dlna.org", "Accept-Ranges", "Content-Length"})
        EXPECT_EQ(alone.Header(header), entry.Header(header)) << header;
    Reply range = Get("/" + folder_ + "a.jpg", {"Range: bytes=100-199"});
    EXPECT_EQ(206, range.status);
    EXPECT_EQ("bytes 100-199/5000", range.Header("Content-Range"));
    EXPECT_TRUE(Contents(photo_).substr(100, 100) == range.body);
}

TEST_F(FolderTest, NothingButItsOwnFilesIsServed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_FALSE(folder_.empty());
    const std::string base = "/" + folder_;
    const std::string bare = base.substr(0, base.size() - 1);
    const std::string rows[] = {
        base,                                 // the folder itself
        bare,
        base + "..",
        base + "%2e%2e",
        base + "%2E%2E/secret.txt",
        base + ".",
        base + "../secret.txt",
        base + "%2e%2e%2fsecret.txt",         // an escaped '/'
        base + "..%5csecret.txt",             // an escaped '\'
        bare + "%2Fa.jpg",                    // the folder and a name, joined by an escaped '/'
        base + "sub/inner.jpg",               // a second segment
        base + "sub%2Finner.jpg",
        base + "sub",                         // not a regular file
        base + "pipe.jpg",
        base + "missing.jpg",
        base + "out.jpg",                     // a link that leads out of the folder
        base + "down.jpg",                    // or below it
        base + "a.jpg%00.txt",                // an escaped NUL
        base + "a%zz.jpg",                    // a broken escape
        "http://" + HostValue() + base + "../secret.txt",
    };
    for (std::string const& target : rows) {
        SCOPED_TRACE(target);
        Reply reply = Get(target);
        EXPECT_EQ(404, reply.status);
        EXPECT_TRUE(reply.body.empty());
        EXPECT_EQ("close", reply.Header("Connection"));
    }
    // A token that is no folder is still refused as before.
    EXPECT_EQ(400, Get("/4242424242/a.jpg").status);
}

}  // namespace
}  // namespace content_test
