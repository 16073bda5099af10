// Peers of the bridge's Java tests (qndtest.bed.Peers), part of the test-only hook library: the
// harness's peer hosts (child network namespaces joined by veth pairs) and real UPnP peers on
// them (minidlna, gmediarender, the scripted PC-sync server), started from inside the JVM so
// that the framework the Java side starts finds them. Every peer and host is removed by
// stopAll. Nothing runs unless the JVM is in a network namespace of its own.

#include "control/ControlSettings.h"
#include "discovery/DiscoverySettings.h"
#include "server_cp/MSCPSettings.h"
#include "tests/jni/hooks/HookTexts.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/ScriptedSyncServer.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"

#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using qnd_hooks::NewText;
using qnd_hooks::Text;

namespace {

// The hooks that start a peer hold this from the host lookup to the insertion in the map, so
// stopAll cannot remove a host while something is being started on it.
std::mutex g_peers_mutex;  // guards everything below
std::map<int, std::unique_ptr<qnd_test::PeerHost> > g_hosts;
// Declared after g_hosts because statics are destroyed in reverse order: at unload the peers go
// before the hosts they were started on, the same order stopAll keeps.
std::map<std::string, std::unique_ptr<qnd_test::UpnpPeer> > g_upnp_peers;  // by UDN
std::unique_ptr<qnd_test::ScriptedSyncServer> g_sync_server;
std::unique_ptr<qnd_test::ShortTimes> g_short_times;

// Folders of the tones written for the renderer groups: removed by stopAll, and at the latest when
// the library is unloaded at the JVM's exit, whatever the group's outcome.
struct WrittenFolders {
    std::vector<std::string> folders;
    // The list is emptied as well, so stopAll and the destructor can both run this and the second
    // run finds nothing to do.
    void RemoveAll() {
        // -f keeps a missing folder from being an error; writeTone lists its folder before it
        // creates it.
        for (const std::string& folder : folders) qnd_test::RunCommand("rm -rf '" + folder + "'");
        folders.clear();
    }
    ~WrittenFolders() { RemoveAll(); }
};
WrittenFolders g_written;

// readlink adds no closing zero byte, so the returned length decides the string. A failed call
// gives "", which PrivateNetwork treats as unknown.
std::string Link(const char* path) {
    char buffer[128] = {};
    const ssize_t n = ::readlink(path, buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// True when the process's network namespace is not the one the test runner was started in
// (run_java_suite.sh names it in QND_JNI_OUTER_NETNS before it makes the JVM's own), nor that
// of pid 1 where that can be read.
bool PrivateNetwork() {
    // The link's text identifies the namespace, so two processes are in the same one when their
    // texts are equal.
    const std::string mine = Link("/proc/self/ns/net");
    const char* outer = std::getenv("QND_JNI_OUTER_NETNS");
    // Without the runner's namespace to compare with, nothing shows that the JVM has its own, so
    // an unset or empty variable refuses.
    if (mine.empty() || outer == nullptr || *outer == '\0' || mine == outer) return false;
    const std::string machine = Link("/proc/1/ns/net");
    return machine.empty() || machine != mine;
}

// Call with g_peers_mutex held and use the pointer only while holding it, since stopAll destroys
// the hosts under that lock. Null for an index that addHost did not store.
qnd_test::PeerHost const* HostAt(int index) {
    auto host = g_hosts.find(index);
    return host != g_hosts.end() ? host->second.get() : nullptr;
}

}  // namespace

// Builds the name by which the VM finds a static native of qndtest.bed.Peers: addHost becomes
// Java_qndtest_bed_Peers_addHost. A hook and its Java declaration must be renamed together.
#define PEER_HOOK(ret, name) extern "C" JNIEXPORT ret JNICALL Java_qndtest_bed_Peers_##name

PEER_HOOK(jboolean, privateNetwork)(JNIEnv*, jclass) {
    return PrivateNetwork() ? JNI_TRUE : JNI_FALSE;
}

// Answers with the near end's name, address and netmask, or with a text that begins "error: ". The
// start hooks below report failure in the same form and answer with the UDN on success.
PEER_HOOK(jstring, addHost)(JNIEnv* env, jclass, jint index) {
    // Checked before a PeerHost is built. The start hooks need a stored host, so refusing here
    // holds them back too.
    if (!PrivateNetwork()) return NewText(env, "error: not in a network namespace of its own");
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    std::unique_ptr<qnd_test::PeerHost> host(new qnd_test::PeerHost(index));
    if (!host->Ok()) return NewText(env, "error: " + host->Error());
    const std::string near = host->NearName() + " " + host->NearIp() + " " + host->Netmask();
    g_hosts[index] = std::move(host);
    return NewText(env, near);
}

// The tracks are written before Start, so they are already in the media folder when the server
// comes up.
PEER_HOOK(jstring, startMinidlna)
(JNIEnv* env, jclass, jint hostIndex, jstring jname, jint tracks, jstring jfolder) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    qnd_test::PeerHost const* host = HostAt(hostIndex);
    if (host == nullptr) return NewText(env, "error: no host " + std::to_string(hostIndex));
    qnd_test::MinidlnaPeer::Options options;
    options.host = host;
    options.friendly_name = Text(env, jname);
    // The last group of a UUID has twelve digits: ten zeros here and two from the index, so host 3
    // ends in 13. That form needs an index from 0 to 89.
    options.uuid = "4d696e69-444c-164e-9d41-0000000000" + std::to_string(10 + hostIndex);
    std::unique_ptr<qnd_test::MinidlnaPeer> peer(new qnd_test::MinidlnaPeer(options));
    const std::string folder = peer->MediaDir() + "/" + Text(env, jfolder);
    qnd_test::RunCommand("mkdir -p '" + folder + "'");
    for (int n = 1; n <= tracks; ++n) {
        const std::string title = "Track " + std::to_string(n);
        char file[32];
        // Four digits make the order of names the order of tracks: 0002 sorts before 0010, where
        // 10 would sort before 2.
        std::snprintf(file, sizeof(file), "/%04d Track.mp3", n);
        qnd_test::WriteFile(folder + file,
                            qnd_test::MakeMp3(title, "Odile Varnay", "Saltmarsh Hours", n));
    }
    // On failure the unique_ptr destroys the peer at the return, so the map receives only peers
    // that started.
    if (!peer->Start()) return NewText(env, "error: " + peer->Error());
    const std::string udn = peer->Udn();
    g_upnp_peers[udn] = std::move(peer);
    return NewText(env, udn);
}

PEER_HOOK(jstring, startGmediarender)(JNIEnv* env, jclass, jint hostIndex, jstring jname) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    qnd_test::PeerHost const* host = HostAt(hostIndex);
    if (host == nullptr) return NewText(env, "error: no host " + std::to_string(hostIndex));
    qnd_test::GmediarenderPeer::Options options;
    options.host = host;
    options.friendly_name = Text(env, jname);
    // GStreamer's fakesink discards what it is given, so the renderer needs no sound device.
    options.sink = "fakesink";
    options.uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1" + std::to_string(10 + hostIndex);
    std::unique_ptr<qnd_test::GmediarenderPeer> peer(new qnd_test::GmediarenderPeer(options));
    if (!peer->Start()) return NewText(env, "error: " + peer->Error());
    const std::string udn = peer->Udn();
    g_upnp_peers[udn] = std::move(peer);
    return NewText(env, udn);
}

// Takes the peer out of the map under the lock but stops it after the lock is released, so other
// hooks need not wait for it to end. An unknown UDN, or one already stopped, gives JNI_FALSE.
PEER_HOOK(jboolean, stopPeer)(JNIEnv* env, jclass, jstring judn) {
    std::unique_ptr<qnd_test::UpnpPeer> peer;
    {
        std::lock_guard<std::mutex> lock(g_peers_mutex);
        auto found = g_upnp_peers.find(Text(env, judn));
        if (found == g_upnp_peers.end()) return JNI_FALSE;
        // Moved out before the erase, which would otherwise destroy the peer while the lock is
        // held.
        peer = std::move(found->second);
        g_upnp_peers.erase(found);
    }
    peer->Stop();  // sends its ssdp:byebye
    return JNI_TRUE;
}

PEER_HOOK(jstring, startSyncServer)(JNIEnv* env, jclass, jint hostIndex) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    qnd_test::PeerHost const* host = HostAt(hostIndex);
    if (host == nullptr) return NewText(env, "error: no host " + std::to_string(hostIndex));
    qnd_test::ScriptedSyncServer::Options options;
    options.host = host;
    std::unique_ptr<qnd_test::ScriptedSyncServer> server(new qnd_test::ScriptedSyncServer(options));
    if (!server->Start()) return NewText(env, "error: " + server->Error());
    const std::string udn = server->Udn();
    // Replaces an earlier server only now that the new one has started; a failed start leaves the
    // earlier one in place.
    g_sync_server = std::move(server);
    return NewText(env, udn);
}

// A fault of 0 sets a success whose Result argument is the text; any other number sets a fault
// with that code and text. Does nothing without a server.
PEER_HOOK(void, syncReply)(JNIEnv* env, jclass, jstring jaction, jint fault, jstring jtext) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    if (!g_sync_server) return;
    const std::string action = Text(env, jaction);
    const std::string text = Text(env, jtext);
    g_sync_server->SetReply(
        action, fault == 0 ? qnd_test::ScriptedSyncServer::Success(action, {{"Result", text}})
                           : qnd_test::ScriptedSyncServer::Fault(fault, text));
}

// Gives one line per request, the action and then its arguments, such as "Act A=1 B=2". The lines
// are copied under the lock and turned into Java strings after it is released.
PEER_HOOK(jobjectArray, syncActions)(JNIEnv* env, jclass) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(g_peers_mutex);
        if (g_sync_server) {
            for (qnd_test::SyncRequest const& request : g_sync_server->Actions()) {
                std::string line = request.action;
                for (std::string const& name : request.ArgumentNames())
                    line += " " + name + "=" + request.Argument(name);
                lines.push_back(line);
            }
        }
    }
    return qnd_hooks::Texts(env, lines);
}

PEER_HOOK(jstring, syncSendEvent)(JNIEnv* env, jclass, jstring jname, jstring jvalue) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    if (!g_sync_server) return NewText(env, "");
    const std::string path = qnd_test::ScriptedSyncServer::kEventPath;
    // Waits with the lock held, so the other hooks that need it, stopAll included, block until a
    // subscriber comes or the wait gives up.
    if (!g_sync_server->WaitSubscribed(path, 10000)) return NewText(env, "");
    return NewText(env,
                   g_sync_server->SendEvent(path, qnd_test::ScriptedSyncServer::PropertySet(
                                                      {{Text(env, jname), Text(env, jvalue)}})));
}

PEER_HOOK(jboolean, syncByeBye)(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    return g_sync_server && g_sync_server->SayByeBye() ? JNI_TRUE : JNI_FALSE;
}

PEER_HOOK(jstring, writeTone)(JNIEnv* env, jclass, jint seconds) {
    // The process id keeps two JVMs running at once apart. Calls within one JVM share the folder
    // and overwrite the same file, so the folder is listed only once.
    const std::string dir = "/tmp/qnd-jni-tone-" + std::to_string(::getpid());
    {
        std::lock_guard<std::mutex> lock(g_peers_mutex);
        if (std::find(g_written.folders.begin(), g_written.folders.end(), dir) ==
            g_written.folders.end())
            g_written.folders.push_back(dir);
    }
    qnd_test::RunCommand("mkdir -p '" + dir + "'");
    const std::string path = dir + "/Harbour Tone.wav";
    if (!qnd_test::WriteFile(path, qnd_test::MakeWav(seconds, 8000))) return NewText(env, "");
    return NewText(env, path);
}

PEER_HOOK(void, shortTimes)(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    // A second call keeps the object from the first and only applies the settings below again.
    if (!g_short_times) g_short_times.reset(new qnd_test::ShortTimes());
    qnd_upnp::cp_control::ControlSettings control;
    control.action_timeout_ms = 5000;
    control.subscribe_answer_timeout_ms = 5000;
    control.terminate_poll_ms = 5;
    qnd_upnp::cp_control::SetControlSettings(control);
    lontavo::mscp::MSCPSettings server;
    server.terminate_poll_ms = 5;
    server.post_destroy_delay_ms = 200;
    server.get_destroy_delay_ms = 200;
    lontavo::mscp::SetMSCPSettings(server);
    // The live groups give a description request 3 s.
    qnd_upnp::cp_discovery::DiscoverySettings discovery = qnd_test::ShortDiscoverySettings();
    discovery.request_timeout_ms = 3000;
    qnd_upnp::cp_discovery::SetDiscoverySettings(discovery);
}

PEER_HOOK(jdouble, timeScale)(JNIEnv*, jclass) {
    return qnd_test::TimeScale();
}

// Peers and the sync server go before the hosts they run on. The settings are reset last, after
// the ShortTimes object is gone, so the defaults stand whatever its end does. Calling it with
// nothing started is fine.
PEER_HOOK(void, stopAll)(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(g_peers_mutex);
    g_upnp_peers.clear();  // each stops its process
    if (g_sync_server) g_sync_server->Stop();
    g_sync_server.reset();
    g_hosts.clear();
    g_short_times.reset();
    g_written.RemoveAll();
    qnd_upnp::cp_control::ResetControlSettings();
    lontavo::mscp::ResetMSCPSettings();
    qnd_upnp::cp_discovery::ResetDiscoverySettings();
}
