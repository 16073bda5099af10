#ifndef QND_TESTS_CONTENT_SERVER_CONTENTHARNESS_H
#define QND_TESTS_CONTENT_SERVER_CONTENTHARNESS_H

// Test harness of the content server: an owner that records the servers' interface reports,
// a fixture that gives the engine the loopback interface and starts one content server on
// 127.0.0.1, files of known bytes in a temporary directory, and raw HTTP exchanges with the
// answers taken apart.

#include "content_server/ContentServerOwner.h"
#include "content_server/MRCPServer.h"
#include "streaming/StreamingSettings.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace content_test {

/// The owner of the tests: records every report and, like the renderer control point,
/// updates the server it was given.
class RecordingOwner : public lontavo::mrcp::ContentServerOwner {
  public:
    struct Report {
        bool start;  ///< ServerStartNotification (else ServerShutdownNotification)
        std::string interface_name, address;
        int port;
        int listener_id;
    };
    /// The server to update on a start report (may be null).
    lontavo::mrcp::MRCPServer* server = nullptr;
    /// Runs inside each report, before it is recorded (for lock-order tests).
    std::function<void()> inside;

    void ServerShutdownNotification(int listener_id) override;
    void ServerStartNotification(std::string interface_name, std::string address, int port,
                                 int listener_id) override;
    std::vector<Report> Reports();
    /// Waits until `count` reports were made; false after `ms`.
    bool WaitFor(std::size_t count, int ms);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;  // guarded by mutex_
};

/// One HTTP answer taken apart.
struct Reply {
    int status = 0;
    std::string status_line;
    std::map<std::string, std::string> headers;  ///< names in lower case
    std::string body;
    bool closed = false;  ///< the server closed the connection
    /// The header's value, or "" when absent.
    std::string Header(std::string const& name) const;
    bool Has(std::string const& name) const;
};

/// Sends `request` to `ip`:`port` (from `source_ip` when given), reads until the server closes
/// or `timeout_ms` passes, and takes the answer apart.
Reply Exchange(std::string const& ip, int port, std::string const& request,
               std::string const& source_ip = std::string(), int timeout_ms = 5000);

/// "GET /<token> HTTP/1.1" with Host ip:port, the extra header lines, and Connection: close.
std::string GetRequest(std::string const& method, std::string const& target,
                       std::string const& host, std::vector<std::string> const& extra = {});

/// Byte `index` of the files the harness writes.
char FileByte(unsigned long long index);

/// The engine with only the loopback interface, a content server on 127.0.0.1:3434, the
/// recording owner and a temporary directory.
class ContentServerFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes a file of `size` bytes of FileByte() under the directory; its path.
    std::string WriteFile(std::string const& name, unsigned long long size);
    /// Writes `text` as a file under the directory; its path.
    std::string WriteText(std::string const& name, std::string const& text);
    /// Publishes a local file with the server; its token ("" on failure). Subtitles found or
    /// given go to `captions`.
    std::string Publish(std::string const& path, std::string const& mime,
                        std::string const& protocol_info = std::string(),
                        std::string const& subtitle = std::string(),
                        lontavo::mrcp::MRCPServer::CaptionMap* captions = nullptr);
    /// "127.0.0.1:3434" (the server's Host value).
    std::string HostValue() const;
    /// Sessions in the server's session map (all listeners).
    static std::size_t SessionCount();

    std::string dir_;
    std::string ip_ = "127.0.0.1";
    int port_ = 0;
    RecordingOwner owner_;
    std::unique_ptr<lontavo::mrcp::MRCPServer> server_;
    qnd_upnp::streaming::StreamingSettings engine_settings_;
    bool engine_ = false;
};

}  // namespace content_test

#endif
