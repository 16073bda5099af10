// play_media: the flat function interface end to end. It starts the framework, prints the
// network's devices as the device list reports them, starts the server and renderer control
// points, browses the root container of the first media server, and plays on the first
// renderer either a local file (served by the library's content server) or, with
// --server-item, the first audio item of that server, printing the renderer's transport events
// until the track ends. It stops cleanly at the end of the track, on Ctrl-C, or after the
// given time.
//
//   play_media [--seconds N] [--server-item] [FILE]     (default 60 s)
//
// Without FILE and --server-item it only lists and browses. Exit status: 0 when everything
// asked for was done (the track was played to its end), 1 when something was not found or
// failed, 2 for a usage error.
#include "flat_api/QuendaliFlatAPI.h"
#include "generic_cp/DeviceListInterface.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_interrupted(false);

void OnSignal(int) {
    g_interrupted = true;
}

// What the callbacks learn, read by the main thread. Guarded by g_mutex.
struct Known {
    std::vector<std::pair<std::string, std::string> > servers;    // UDN, name
    std::vector<std::pair<std::string, std::string> > renderers;  // UDN, name
    std::map<unsigned, browselist*> lists;                        // browse results by id
    std::map<unsigned, int> results;                              // result codes by id
    std::string renderer;                                         // the one we play on
    bool played = false;                                          // PLAYING seen
    bool ended = false;                                           // stopped after playing
};

std::mutex g_mutex;
std::condition_variable g_changed;
Known g_known;

// Prints one line at once (callbacks print from the library's threads).
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    static std::mutex print_mutex;
    std::lock_guard<std::mutex> lock(print_mutex);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// Waits until `ready` holds (under g_mutex), the time is up or Ctrl-C; true when it holds.
bool WaitFor(Clock::time_point deadline, std::function<bool()> const& ready) {
    std::unique_lock<std::mutex> lock(g_mutex);
    while (!ready()) {
        if (g_interrupted || Clock::now() >= deadline) return false;
        g_changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
}

void Note(std::function<void()> const& change) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        change();
    }
    g_changed.notify_all();
}

// ---- the device list -------------------------------------------------------------------------

void OnListedDevice(QuendaliDevice* device, DeviceChangeType change) {
    if (!device) return;
    Say("device %s %s | %s | %s | %s", change == DEVICE_CHANGE_ADDED ? "added  " : "removed",
        Text(device->name).c_str(), device->deviceType, device->UDN, device->IPAddr);
}

// ---- the server table ------------------------------------------------------------------------

void OnServer(DEVICE_STATE state, const char* udn, const char* name) {
    if (state != QND_DEVICE_ADDED) return;
    Say("media server: %s (%s)", Text(name).c_str(), Text(udn).c_str());
    Note([&] { g_known.servers.emplace_back(Text(udn), Text(name)); });
}

void OnObjectList(unsigned id, const char*, errorcodes code, browselist* list) {
    Note([&] {
        g_known.results[id] = code;
        g_known.lists[id] = list;
    });
}

void OnServerError(unsigned id, unsigned error, const char* description) {
    Say("server error %u for request %u: %s", error, id, Text(description).c_str());
    Note([&] { g_known.results[id] = static_cast<int>(error); });
}

// ---- the renderer table ----------------------------------------------------------------------

void OnRenderer(DEVICE_STATE state, const char* udn, const char* name) {
    if (state != QND_DEVICE_ADDED) return;
    Say("renderer: %s (%s)", Text(name).c_str(), Text(udn).c_str());
    Note([&] { g_known.renderers.emplace_back(Text(udn), Text(name)); });
}

void OnPlayback(unsigned id, const char* action, errorcodes code, QuendaliAVSResponse*) {
    Say("%s answered: %d", Text(action).c_str(), static_cast<int>(code));
    Note([&] { g_known.results[id] = code; });
}

void OnRendererError(unsigned id, const char* action, unsigned error, const char* description) {
    Say("%s failed: %u %s", Text(action).c_str(), error, Text(description).c_str());
    Note([&] { g_known.results[id] = static_cast<int>(error); });
}

void OnRendererEvent(const char* udn, EventVar* list) {
    const std::string from = Text(udn);
    for (EventVar const* variable = list; variable; variable = variable->next) {
        std::string value = Text(variable->value);
        if (value.size() > 100) value = value.substr(0, 100) + "...";
        Say("event %s=%s", Text(variable->name).c_str(), value.c_str());
        const std::string name = Text(variable->name);
        if (name != "TransportState") continue;
        Note([&] {
            if (from != g_known.renderer) return;
            if (value == "PLAYING") g_known.played = true;
            if (g_known.played && (value == "STOPPED" || value == "NO_MEDIA_PRESENT"))
                g_known.ended = true;
        });
    }
    FreeEventList(list);
}

// ---- steps -----------------------------------------------------------------------------------

// The result of request `id`: its code, or -1 when it did not come in time.
int ResultOf(int id, Clock::time_point deadline) {
    const unsigned key = static_cast<unsigned>(id);
    if (!WaitFor(deadline, [&] { return g_known.results.count(key) != 0; })) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_known.results[key];
}

// Browses the children of a container; the list (the caller frees it), or null.
browselist* Browse(const std::string& server, const char* container, Clock::time_point deadline) {
    int id = 0;
    if (MscpBrowse(server.c_str(), container, 0, 50, 1, &id) != 0) return nullptr;
    if (ResultOf(id, deadline) != 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    browselist* list = g_known.lists[static_cast<unsigned>(id)];
    g_known.lists.erase(static_cast<unsigned>(id));
    return list;
}

void PrintObjects(browselist const* list) {
    for (iteminfo const* object = list->items; object; object = object->next) {
        if (object->type == 3)
            Say("  container %s: %s (%d)", Text(object->object_id).c_str(),
                Text(object->object_name).c_str(), object->child_count);
        else
            Say("  item %s: %s | %s", Text(object->object_id).c_str(),
                Text(object->object_name).c_str(), Text(object->upnp_class).c_str());
    }
}

// Plays the first audio item of the server, searching its containers breadth first (a bounded
// number of browses); the request id of the play, or 0.
int PlayFirstAudioItem(const std::string& server, const std::string& renderer,
                       Clock::time_point deadline) {
    std::vector<std::string> containers = {"0"};
    for (std::size_t next = 0; next < containers.size() && next < 40; ++next) {
        browselist* list = Browse(server, containers[next].c_str(), deadline);
        if (!list) continue;
        int id = 0;
        for (iteminfo* object = list->items; object && id == 0; object = object->next) {
            if (object->type == 3 && object->object_id) containers.push_back(object->object_id);
            if (object->type != 1 || !object->resources) continue;
            Say("playing item %s: %s", Text(object->object_id).c_str(),
                Text(object->object_name).c_str());
            iteminfo* after = object->next;
            object->next = nullptr;  // the play list holds this one object
            iteminfo* items = object;
            playitemslist play{};
            play.server_name = list->server_name;
            play.server_icons = list->icons;
            play.items = &items;
            if (MrcpPlay(renderer.c_str(), &play, &id) != 0) id = -1;
            object->next = after;
        }
        FreeBrowseItemsList(list);
        if (id != 0) return id > 0 ? id : 0;
    }
    Say("no audio item found");
    return 0;
}

// The file's name without folder and extension, as its title.
std::string TitleOf(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string::size_type dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int PlayLocalFile(const std::string& path, const std::string& renderer) {
    std::string title = TitleOf(path);
    Metadata metadata{};
    metadata.title = &title[0];
    int id = 0;
    char* served = nullptr;
    const int rc = MrcpPlayLocalContent(renderer.c_str(), path.c_str(), &metadata, 0, &id, &served);
    if (rc != 0) {
        Say("playing %s failed: %d", path.c_str(), rc);
        return 0;
    }
    Say("playing %s as %s", path.c_str(), Text(served).c_str());
    std::free(served);
    return id;
}

struct Options {
    int seconds = 60;
    bool server_item = false;
    std::string file;
};

bool ReadOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--server-item") {
            options.server_item = true;
        } else if (argument == "--seconds" && i + 1 < argc) {
            options.seconds = std::atoi(argv[++i]);
            if (options.seconds < 1) return false;
        } else if (!argument.empty() && argument[0] != '-' && options.file.empty()) {
            options.file = argument;
        } else {
            return false;
        }
    }
    return !(options.server_item && !options.file.empty());
}

// Runs the steps once the framework and the control points are up; the exit status.
int Run(Options const& options, Clock::time_point deadline) {
    const bool play = options.server_item || !options.file.empty();
    // The first media server (and a renderer when there is something to play).
    if (!WaitFor(deadline, [&] {
            return !g_known.servers.empty() && (!play || !g_known.renderers.empty());
        })) {
        Say(g_interrupted ? "interrupted" : "no media server or renderer found in time");
        return 1;
    }
    std::string server, renderer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        server = g_known.servers.front().first;
        if (play) renderer = g_known.renderers.front().first;
        g_known.renderer = renderer;
    }
    browselist* root = Browse(server, "0", deadline);
    if (!root) {
        Say("browsing the root of %s failed", server.c_str());
        return 1;
    }
    Say("root of %s:", Text(root->server_name).c_str());
    PrintObjects(root);
    FreeBrowseItemsList(root);
    if (!play) return 0;

    if (MrcpSubscribe(renderer.c_str()) != 0) Say("subscribing to the renderer failed");
    const int id = options.server_item ? PlayFirstAudioItem(server, renderer, deadline)
                                       : PlayLocalFile(options.file, renderer);
    if (id == 0) return 1;
    const int answer = ResultOf(id, deadline);
    if (answer != 0) {
        Say(answer < 0 ? "no answer to the play" : "the play failed");
        return 1;
    }
    if (WaitFor(deadline, [] { return g_known.ended; })) {
        Say("end of track");
        MrcpUnSubscribe(renderer.c_str());
        return 0;
    }
    Say(g_interrupted ? "interrupted" : "time is up");
    int stop = 0;
    if (MrcpStop(renderer.c_str(), &stop) == 0)
        ResultOf(stop, Clock::now() + std::chrono::seconds(3));
    MrcpUnSubscribe(renderer.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ReadOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--server-item] [FILE]\n", argv[0]);
        return 2;
    }
    ::signal(SIGINT, OnSignal);
    ::signal(SIGTERM, OnSignal);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options.seconds);

    const int started = QuendaliInitialize();
    if (started != 0) {
        Say("the framework did not start: %d", started);
        QuendaliTerminate();
        return 1;
    }
    RegisterListener(0, OnListedDevice);
    MscpInitCallbacks servers{};
    servers.object_list = OnObjectList;
    servers.error = OnServerError;
    servers.device = OnServer;
    int serverProfile = 0;
    MrcpInitCallbacks renderers{};
    renderers.avs_response = OnPlayback;
    renderers.event = OnRendererEvent;
    renderers.device = OnRenderer;
    renderers.error = OnRendererError;
    int status = 1;
    if (StartMscp(&servers, &serverProfile) != 0 || StartMrcp(&renderers) != 0) {
        Say("a control point did not start");
    } else {
        Say("searching for %d s ...", options.seconds);
        status = Run(options, deadline);
    }
    StopMrcp();
    StopMscp(&serverProfile);
    RemoveListener(0, OnListedDevice);
    QuendaliTerminate();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& entry : g_known.lists) FreeBrowseItemsList(entry.second);
        g_known.lists.clear();
    }
    Say("stopped");
    return status;
}
