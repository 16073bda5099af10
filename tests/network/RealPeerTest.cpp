// A real SSDP peer from Debian (minidlnad), started inside a child namespace, is heard by the
// layer, answers its M-SEARCH and serves its description through it.
#include "tests/network/LayerFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace qnd_upnp::network_layer;
using qnd_test::DatagramCollector;
using qnd_test::PeerHost;
using qnd_test::ResponseCollector;
using qnd_test::WaitUntil;

namespace {

const char kMiniDlna[] = "/usr/sbin/minidlnad";

// minidlnad with its own config, media, db and log folders under a temporary folder, run in
// the peer's namespace on its veth only; killed and removed by the destructor.
class MiniDlna {
public:
    // When mkdtemp fails the constructor returns with dir_ empty and pid_ at -1, so Started() is
    // false and the destructor has nothing to do.
    explicit MiniDlna(PeerHost const& peer) {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/qnd-minidlna-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        qnd_test::RunCommand("mkdir -p " + dir_ + "/media " + dir_ + "/db " + dir_ + "/log");
        std::ofstream(dir_ + "/media/song.mp3") << "not really audio";
        std::ofstream conf(dir_ + "/minidlna.conf");
        conf << "media_dir=" << dir_ << "/media\n"
             << "db_dir=" << dir_ << "/db\nlog_dir=" << dir_ << "/log\n"
             << "network_interface=" << peer.FarName() << "\nport=8200\n"
             << "friendly_name=qnd-test-peer\ninotify=no\nnotify_interval=5\n";
        // Closing flushes the settings to disk before the child process can read them.
        conf.close();
        std::vector<std::string> args = peer.ExecPrefix();
        // The destructor signals and reaps pid_, so the command has to remain the forked process
        // and must not detach.
        args.insert(args.end(), {kMiniDlna, "-f", dir_ + "/minidlna.conf", "-S", "-P",
                                 dir_ + "/minidlna.pid"});
        pid_ = ::fork();
        if (pid_ == 0) {
            // The daemon's output goes to a file in the temporary folder; if the open fails it
            // stays on the test's own output.
            int null = ::open((dir_ + "/log/stdout").c_str(), O_WRONLY | O_CREAT, 0644);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            // execvp wants mutable, null-terminated pointers. They point into args, which must
            // stay unchanged until the exec.
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(&arg[0]);
            // If the exec fails, _exit ends the child at once, without running the test program's
            // exit handlers a second time.
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // The process is reaped before the folder is removed, so it cannot write there during the
    // removal.
    ~MiniDlna() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // With WNOHANG, waitpid gives 0 while the daemon runs and its pid once it has ended.
            // After 3 seconds SIGKILL and a blocking wait take over.
            bool ended = WaitUntil([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3000);
            if (!ended) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (!dir_.empty()) qnd_test::RunCommand("rm -rf " + dir_);
    }
    // True means that the fork worked, not that the exec did; a failed exec shows up later as a
    // missing NOTIFY.
    bool Started() const { return pid_ > 0; }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

// The lookup's result is ignored: value starts empty, so a header that is not found reads as an
// empty string.
std::string Header(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> const& message, const char* name) {
    std::string value;
    message->GetHeaderValue(name, value);
    return value;
}

class RealPeerTest : public qnd_test::LayerFixture {};

TEST_F(RealPeerTest, MiniDlnaIsHeardAnswersSearchAndServesItsDescription) {
    QND_REQUIRE_PRIVATE_NETWORK();
    if (::access(kMiniDlna, X_OK) != 0)
        GTEST_SKIP() << kMiniDlna << " is not installed (scripts/install-deps.sh installs it)";
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    ConfigureServers();
    boost::shared_ptr<DatagramCollector> datagrams(new DatagramCollector());
    int id = -1;
    // One collector takes both kinds of datagram: the first pattern is for announcements, the
    // second for search answers. It is registered before the daemon starts, so the first NOTIFY is
    // not missed.
    ASSERT_EQ(0, RegisterUDPRequestListener({"NOTIFY,HOST,NTS,NT,USN,1900",
                                             "HTTP/1.1,200,OK,LOCATION,SERVER,USN,ST"},
                                            datagrams, id));
    // Declared after peer and so destroyed before it, while the namespace is still there.
    MiniDlna server(peer);
    ASSERT_TRUE(server.Started());
    // Gives the first datagram sent from the peer's address, a request for true and a response for
    // false, or a null pointer if there is none yet.
    auto from_peer = [&](bool notify) {
        for (auto const& d : datagrams->Datagrams()) {
            if (d->GetClientIpAddress() == peer.FarIp() && d->IsRequest() == notify) return d;
        }
        return boost::shared_ptr<qnd_upnp::utils::HTTPInfo>();
    };
    // The daemon announces every 5 seconds, so 15 seconds cover about three rounds.
    ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(from_peer(true)); }, 15000))
        << "no NOTIFY from minidlnad";
    EXPECT_EQ(peer.NearIp(), from_peer(true)->GetMyIpAddress());
    std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                         "MAN: \"ssdp:discover\"\r\nMX: 1\r\nST: upnp:rootdevice\r\n\r\n";
    // UDP may lose a packet, so each try sends the search again. MX 1 lets the peer delay its
    // answer by up to a second, which the inner 1500 ms cover.
    ASSERT_TRUE(WaitUntil([&] {
        SendMulticastPacket("239.255.255.250", "0.0.0.0", search, 0);
        return WaitUntil([&] { return static_cast<bool>(from_peer(false)); }, 1500);
    }, 8000)) << "no search response from minidlnad";
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> answer = from_peer(false);
    EXPECT_EQ(200u, answer->GetStatusCode());
    std::string location = Header(answer, "LOCATION");
    std::string prefix = "http://" + peer.FarIp() + ":";
    // This has to hold before the prefix is cut off. For a rest of "8200/a.xml", atoi stops at the
    // slash and gives 8200, and the path becomes "/a.xml".
    ASSERT_EQ(0u, location.find(prefix)) << location;
    std::string rest = location.substr(prefix.size());
    int port = std::atoi(rest.c_str());
    std::string path = rest.substr(rest.find('/'));
    std::string request = "GET " + path + " HTTP/1.1\r\nHOST: " + peer.FarIp() + ":" +
                          std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    boost::shared_ptr<ResponseCollector> responses(new ResponseCollector());
    int handler = 0;
    ASSERT_EQ(0, SendTCPHTTPPacket(peer.FarIp(), port, request, 0, responses, handler));
    ASSERT_TRUE(WaitUntil([&] { return responses->Count() == 1; }, 5000));
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> description = responses->Responses()[0];
    EXPECT_EQ(200u, description->GetStatusCode());
    std::string length = Header(description, "Content-Length");
    std::string body = qnd_test::BodyOf(description);
    // A response may come without a Content-Length, so the size is compared only when the header
    // is there.
    if (!length.empty()) {
        EXPECT_EQ(std::strtoul(length.c_str(), nullptr, 10), body.size());
    }
    // The friendly name set in the config shows that this daemon answered; the closing root tag
    // shows that the body was not cut short.
    EXPECT_NE(std::string::npos, body.find("qnd-test-peer"));
    EXPECT_NE(std::string::npos, body.find("</root>"));
}

}  // namespace
