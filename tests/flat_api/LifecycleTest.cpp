// The framework start and stop with the three control points, three times in one process: a
// stop before the start, two starts (the second leaves the running framework alone), the
// three control points started and stopped (PC-sync from inside one of its results, and in
// the last round the framework too), stops after the stop, and every thread of the library
// ended at the end of each round. A scripted sync server on a second host answers the
// results the stops are called from. The sanitizer builds check for leaks and races. Besides,
// a start whose server step fails, and uploads refused outside the framework.
#include "flat_api/DeferredStops.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "generic_cp/DeviceListInterface.h"
#include "platform/LogCapture.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScriptedSyncServer.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/TestTime.h"
#include "utils/QNDLog.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

// Listening TCP sockets on every address for the ports [first, first + count), closed by the
// destructor: a server of the framework finds none of them free.
class HeldPorts {
  public:
    HeldPorts(int first, int count) {
        for (int port = first; port < first + count; ++port) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0) continue;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(static_cast<uint16_t>(port));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                ::listen(fd, 1) == 0) {
                fds_.push_back(fd);
            } else {
                ::close(fd);
            }
        }
        all_ = static_cast<int>(fds_.size()) == count;
    }
    ~HeldPorts() { Release(); }
    HeldPorts(HeldPorts const&) = delete;
    HeldPorts& operator=(HeldPorts const&) = delete;
    /// True when every port is held.
    bool All() const { return all_; }
    /// Closes every socket.
    void Release() {
        for (int fd : fds_) ::close(fd);
        fds_.clear();
    }

  private:
    std::vector<int> fds_;
    bool all_ = false;
};

using qnd_test::FlatCall;
using qnd_test::FlatRecorder;
using qnd_test::ScriptedSyncServer;

// The names of the library's threads now running ("qnd-" and the rest of the name).
std::vector<std::string> LibraryThreads() {
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return names;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, 4, "qnd-") == 0) names.push_back(name);
    }
    closedir(tasks);
    return names;
}

std::string Joined(std::vector<std::string> const& names) {
    std::string text;
    for (std::string const& name : names) text += name + " ";
    return text;
}

class FrameworkLifecycle : public ::testing::Test {
  protected:
    void SetUp() override { FlatRecorder::Clear(); }
    void TearDown() override {
        FlatRecorder::OnCall(nullptr);
        lontavo::flatapi::DeferredStops::Drain();
        QuendaliTerminate();
        FlatRecorder::Clear();
    }

    // One round of the table; `terminateFromCallback` ends the framework from inside a result.
    void Round(int round, ScriptedSyncServer& server, std::string const& key,
               bool terminateFromCallback) {
        SCOPED_TRACE("round " + std::to_string(round));
        FlatRecorder::Clear();
        EXPECT_EQ(FRAMEWORK_NOT_INITIALIZED, QuendaliTerminate());

        {
            qnd_platform::LogCaptureScope capture;
            ASSERT_EQ(0, QuendaliInitialize());
            EXPECT_STREQ("Quendali(QND_DMC)", qnd_utils::log::GetLogTag());
            qnd_platform::ClearCapturedLog();
            // A second start leaves the running framework alone: the device list is not
            // started again (it would log its refusal).
            EXPECT_EQ(FRAMEWORK_ALREADY_INITIALIZED, QuendaliInitialize());
            EXPECT_FALSE(qnd_platform::CapturedLogContains("InitializeGenericCP failed."));
        }

        MrcpInitCallbacks renderers = FlatRecorder::RendererTable();
        MscpInitCallbacks servers = FlatRecorder::Table();
        DorvcpInitCallbacks syncs = FlatRecorder::SyncTable();
        int serverProfile = 0, syncProfile = 0;
        ASSERT_EQ(0, StartMrcp(&renderers));
        ASSERT_EQ(0, StartMscp(&servers, &serverProfile));
        ASSERT_EQ(0, StartDorvcp(&syncs, &syncProfile));
        // The sync server is found through the framework's own discovery.
        std::shared_ptr<FlatCall> found;
        for (int attempt = 0; attempt < 5 && !found; ++attempt) {
            server.Announce();
            found = FlatRecorder::WaitFor(
                [&](FlatCall const& c) { return c.slot == "dorv_device" && c.texts[0] == key; },
                2000);
        }
        ASSERT_TRUE(found) << "the sync server was not found";

        StopMscp(&serverProfile);
        if (!terminateFromCallback) StopMrcp();
        // From inside the result of an action: the stop (and in the last round the
        // framework's too) returns at once and completes on the stop thread.
        std::shared_ptr<std::promise<void> > returned = std::make_shared<std::promise<void> >();
        std::future<void> done = returned->get_future();
        int* profile = &syncProfile;
        FlatRecorder::OnCall([returned, profile, terminateFromCallback](FlatCall const& call) {
            if (call.slot != "dorv_optional") return;
            StopDorvcp(profile);
            if (terminateFromCallback) {
                StopMrcp();
                EXPECT_EQ(0, QuendaliTerminate());
            }
            returned->set_value();
        });
        int id = 0;
        ASSERT_EQ(0, DorvcpOptionalCommand(key.c_str(), "10.30.0.1", "Ping", "", "", &id));
        ASSERT_EQ(std::future_status::ready, done.wait_for(qnd_test::Scaled(10000)))
            << "a stop inside a result did not return";
        FlatRecorder::OnCall(nullptr);

        if (terminateFromCallback) {
            ASSERT_TRUE(qnd_test::WaitUntil(
                [] { return !lontavo::flatapi::DeferredStops::Pending(); }, 15000));
        } else {
            qnd_platform::LogCaptureScope capture;
            EXPECT_EQ(0, QuendaliTerminate());
            // Discovery, control and eventing are stopped once.
            EXPECT_EQ(1, qnd_platform::CapturedLogCount("cp_discovery Terminated"));
        }
        // Stops after the stop change nothing.
        StopMrcp();
        StopMscp(&serverProfile);
        StopDorvcp(&syncProfile);
        EXPECT_EQ(FRAMEWORK_NOT_INITIALIZED, QuendaliTerminate());
        EXPECT_TRUE(qnd_test::WaitUntil([] { return LibraryThreads().empty(); }, 5000))
            << Joined(LibraryThreads());
    }
};

TEST_F(FrameworkLifecycle, TheTableRunsThreeTimesAndEveryThreadEnds) {
    QND_REQUIRE_PRIVATE_NETWORK();
    EXPECT_TRUE(LibraryThreads().empty()) << Joined(LibraryThreads());
    qnd_test::ShortFlatTimes times;
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    ScriptedSyncServer::Options options;
    options.host = &host;
    ScriptedSyncServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string key = server.Udn() + "+" + host.NearName();
    for (int round = 1; round <= 3; ++round) {
        Round(round, server, key, round == 3);
        if (HasFatalFailure()) return;
    }
}

// A step that fails is the start's result, and the steps after it still run: with the HTTP
// port and every port the server would move on to taken, the start reports the server's
// failure, the device list is up all the same, and the stop ends everything. With the ports
// free again the framework starts cleanly.
TEST_F(FrameworkLifecycle, AFailedStepIsTheResultAndTheStepsAfterItRun) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;  // an interface besides loopback for the servers to start on
    ASSERT_TRUE(host.Ok()) << host.Error();
    HeldPorts ports(8187, 100);
    ASSERT_TRUE(ports.All());
    {
        qnd_platform::LogCaptureScope capture;
        EXPECT_EQ(NETWORK_SERVER_START_FAILED, QuendaliInitialize());
        EXPECT_FALSE(qnd_platform::CapturedLogContains("InitializeGenericCP failed."));
    }
    // The device list's generic control point runs: a second one is refused.
    EXPECT_NE(0, IntializeDeviceListMgr());
    MrcpInitCallbacks renderers = FlatRecorder::RendererTable();
    EXPECT_EQ(0, StartMrcp(&renderers));
    StopMrcp();
    EXPECT_EQ(0, QuendaliTerminate());
    EXPECT_EQ(FRAMEWORK_NOT_INITIALIZED, QuendaliTerminate());
    EXPECT_TRUE(qnd_test::WaitUntil([] { return LibraryThreads().empty(); }, 5000))
        << Joined(LibraryThreads());

    ports.Release();
    EXPECT_EQ(0, QuendaliInitialize());
    EXPECT_EQ(0, QuendaliTerminate());
}

// An upload before the framework starts and after it stopped is refused and starts nothing:
// no thread of the library runs afterwards. The destination listens, and /dev/zero never ends,
// so an upload that went ahead would start and keep going.
TEST_F(FrameworkLifecycle, UploadsOutsideTheFrameworkAreRefusedAndStartNoThread) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, ::listen(listener, 8));
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    const std::string destination =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upload";
    auto refused = [&](const char* when) {
        int transfer = -5;
        EXPECT_EQ(1, MscpPostObject(destination.c_str(), "/dev/zero", "audio/mpeg", &transfer))
            << when;
        EXPECT_EQ(0, transfer) << when;
        EXPECT_TRUE(LibraryThreads().empty()) << when << ": " << Joined(LibraryThreads());
    };
    ASSERT_TRUE(LibraryThreads().empty()) << Joined(LibraryThreads());
    refused("before the start");
    ASSERT_EQ(0, QuendaliInitialize());
    ASSERT_EQ(0, QuendaliTerminate());
    ASSERT_TRUE(qnd_test::WaitUntil([] { return LibraryThreads().empty(); }, 5000))
        << Joined(LibraryThreads());
    refused("after the stop");
    ::close(listener);
}

}  // namespace
