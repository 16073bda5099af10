/*
 * Times libupnp's control point in a child process. The parent's constructor forks, executes the
 * same program with --libupnp over two pipes and waits for a first line. Actions and Events each
 * become one tab-separated command that _Command writes, then it reads one line back, so commands
 * and answers pair up by order alone. In the child, RunLibupnpClient loops over standard input,
 * and ClientCallback fills the mutex-guarded EventLog that the event command waits on. Both ends
 * rely on the same field order, so a change to it must be made on both sides.
 */
#include "bench/LibupnpClient.h"

#include "tests/support/Programs.h"

#include <upnp.h>
#include <upnptools.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

namespace qnd_bench {
namespace {

using Clock = std::chrono::steady_clock;

// ---- the --libupnp process ------------------------------------------------------------------

// The text of the events' LastChange variables, as the client callback gets them.
struct EventLog {
    std::mutex mutex;
    // Signalled after each stored event. Waiters test count and last_text again, since a wake-up
    // does not say which event came.
    std::condition_variable changed;
    long count = 0;         // guarded by mutex
    std::string last_text;  // guarded by mutex
};

// Allocated once and not destroyed, so a library thread still in ClientCallback while the process
// exits finds a live mutex.
EventLog& Events() {
    static EventLog* log = new EventLog;
    return *log;
}

// Runs on a library thread and meets the command loop only through the log. The text is copied out
// of the event before the lock is taken, which keeps the lock short. An event without LastChange
// still counts, with an empty text.
int ClientCallback(Upnp_EventType type, void const* event, void*) {
    if (type != UPNP_EVENT_RECEIVED) return 0;
    IXML_Document* variables = UpnpEvent_get_ChangedVariables(static_cast<UpnpEvent const*>(event));
    std::string text;
    IXML_NodeList* nodes = ixmlDocument_getElementsByTagName(variables, "LastChange");
    if (nodes != nullptr) {
        IXML_Node* value = ixmlNode_getFirstChild(ixmlNodeList_item(nodes, 0));
        if (value != nullptr && ixmlNode_getNodeValue(value) != nullptr) {
            text = ixmlNode_getNodeValue(value);
        }
        ixmlNodeList_free(nodes);
    }
    EventLog& log = Events();
    std::lock_guard<std::mutex> lock(log.mutex);
    ++log.count;
    log.last_text = text;
    log.changed.notify_all();
    return 0;
}

// Keeps empty fields so that positions stay fixed. An empty line gives one empty field, which is
// why the command loop can read f[0] without a size check.
std::vector<std::string> SplitTabs(std::string const& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// An action document from (name, value) pairs, as UpnpMakeAction and UpnpAddToAction make it.
IXML_Document* MakeAction(std::string const& action, std::string const& type,
                          std::vector<std::pair<std::string, std::string> > const& args) {
    IXML_Document* document = UpnpMakeAction(action.c_str(), type.c_str(), 0, nullptr);
    for (auto const& arg : args) {
        UpnpAddToAction(&document, action.c_str(), type.c_str(), arg.first.c_str(),
                        arg.second.c_str());
    }
    return document;
}

double Microseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

// An error replaces the latencies, so a batch that fails midway reports its code alone. The
// stream's default six digits apply: 12345.678 goes out as 12345.7. The newline ends the parent's
// wait, and the flush is needed because stdout is a pipe here and would otherwise hold the line
// back.
void Answer(std::vector<double> const& values, int error) {
    std::ostringstream out;
    if (error != 0) {
        out << "error " << error;
    } else {
        out << "ok";
        for (double v : values) out << ' ' << v;
    }
    out << '\n';
    std::string text = out.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int RunLibupnpClient(std::string const& interface_name) {
    int rc = UpnpInit2(interface_name.c_str(), 0);
    UpnpClient_Handle handle = -1;
    if (rc == UPNP_E_SUCCESS) rc = UpnpRegisterClient(&ClientCallback, nullptr, &handle);
    if (rc != UPNP_E_SUCCESS) {
        std::printf("error %d\n", rc);
        std::fflush(stdout);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Each action's document is made once, as a control point that calls it again would.
    std::map<std::string, IXML_Document*> documents;
    bool subscribed = false;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> f = SplitTabs(line);
        if (f[0] == "quit") break;
        if (f[0] == "action" && f.size() >= 5) {
            int count = std::atoi(f[1].c_str());
            std::vector<std::pair<std::string, std::string> > args;
            // Name and value pairs start at field 5. With "InstanceID", "0", "Channel", "Master"
            // the line has 9 fields and i takes 5 and 7; a last name without a value is left out.
            for (std::size_t i = 5; i + 1 < f.size(); i += 2) args.emplace_back(f[i], f[i + 1]);
            // The key holds the control URL and the action but not the arguments, so the arguments
            // of the first such command stay in the document for later ones.
            std::string key = f[2] + "#" + f[4];
            IXML_Document*& document = documents[key];
            if (document == nullptr) document = MakeAction(f[4], f[3], args);
            std::vector<double> values;
            int error = 0;
            for (int i = 0; i < count && error == 0; ++i) {
                Clock::time_point start = Clock::now();
                IXML_Document* response = nullptr;
                // The measured time runs from before the call until the answer document is freed;
                // building the action document is outside it.
                int result = UpnpSendAction(handle, f[2].c_str(), f[3].c_str(), nullptr, document,
                                            &response);
                if (response != nullptr) ixmlDocument_free(response);
                if (result != UPNP_E_SUCCESS) {
                    error = result;
                    break;
                }
                values.push_back(Microseconds(start));
            }
            Answer(values, error);
            continue;
        }
        if (f[0] == "event" && f.size() >= 6) {
            int count = std::atoi(f[1].c_str());
            int first = std::atoi(f[2].c_str());
            int error = 0;
            // One subscription serves the whole process, so the event URL of later commands is not
            // used once this has succeeded.
            if (!subscribed) {
                int timeout = 1800;
                Upnp_SID sid;
                error = UpnpSubscribe(handle, f[5].c_str(), &timeout, sid);
                subscribed = error == UPNP_E_SUCCESS;
                // The first event (every variable) comes now; it is not timed.
                std::unique_lock<std::mutex> lock(Events().mutex);
                Events().changed.wait_for(lock, std::chrono::seconds(2),
                                          [] { return Events().count > 0; });
            }
            std::vector<double> values;
            for (int i = 0; i < count && error == 0; ++i) {
                // Successive calls ask for different volumes, so each has a change to report. With
                // first 10, i = 24 gives 34 and i = 25 starts again at 10.
                std::string volume = std::to_string(first + i % 25);
                IXML_Document* document = MakeAction(
                    "SetVolume", f[4],
                    {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", volume}});
                long seen = 0;
                {
                    // Noted before the action is sent, because the event can arrive before
                    // UpnpSendAction returns and would otherwise be taken for an old one.
                    std::lock_guard<std::mutex> lock(Events().mutex);
                    seen = Events().count;
                }
                // The closing quote is part of the search text, so volume 2 does not match an
                // event that carries 25.
                std::string want = "Volume val=\"" + volume + "\"";
                Clock::time_point start = Clock::now();
                IXML_Document* response = nullptr;
                error = UpnpSendAction(handle, f[3].c_str(), f[4].c_str(), nullptr, document,
                                       &response);
                if (response != nullptr) ixmlDocument_free(response);
                ixmlDocument_free(document);
                if (error != UPNP_E_SUCCESS) break;
                std::unique_lock<std::mutex> lock(Events().mutex);
                // Both conditions are needed: the count rules out an event from before this call,
                // the text rules out a new event about something else.
                bool came = Events().changed.wait_for(lock, std::chrono::seconds(5), [&] {
                    return Events().count > seen &&
                           Events().last_text.find(want) != std::string::npos;
                });
                if (!came) {
                    // Reports that no matching event came within 5 seconds; -2 further down
                    // answers an unknown command or one with too few fields.
                    error = -1;
                    break;
                }
                values.push_back(Microseconds(start));
            }
            Answer(values, error);
            continue;
        }
        Answer({}, -2);
    }
    for (auto& entry : documents) ixmlDocument_free(entry.second);
    UpnpFinish();
    return 0;
}

LibupnpClient::LibupnpClient(std::string const& interface_name) {
    int in[2], out[2];
    // Leaves pid_ at 0 and both descriptors at -1, so Ready() is false, _Command returns at once
    // and the destructor has nothing to end.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    pid_ = ::fork();
    // The duplicates on 0 and 1 do not inherit O_CLOEXEC, so they survive the exec while the four
    // original pipe ends close.
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        char const* args[] = {"soap_bench", "--libupnp", interface_name.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char**>(args));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    // No fields means nothing is written: this waits up to 10 seconds for the line the child
    // prints on its own after starting.
    std::vector<double> none = _Command({}, 10000);
    ready_ = pending_.empty() && none.empty() && pid_ > 0 && from_child_ >= 0 && to_child_ >= 0;
}

LibupnpClient::~LibupnpClient() {
    if (to_child_ >= 0) {
        static char const kQuit[] = "quit\n";
        ssize_t written = ::write(to_child_, kQuit, sizeof kQuit - 1);
        (void)written;
        ::close(to_child_);
    }
    if (pid_ > 0) {
        int status = 0;
        // Up to 100 looks, 50 ms apart, give the child about 5 seconds to leave its loop and run
        // UpnpFinish before SIGKILL.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            ::usleep(50000);
        }
        qnd_test::StopProcess(pid_, SIGKILL);
    }
    if (from_child_ >= 0) ::close(from_child_);
}

std::vector<double> LibupnpClient::_Command(std::vector<std::string> const& fields,
                                            int timeout_ms) {
    std::vector<double> values;
    if (to_child_ < 0 || from_child_ < 0) return values;
    if (!fields.empty()) {
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) line += '\t';
            line += fields[i];
        }
        line += '\n';
        if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return values;
        }
    }
    // One answer line (the first one: "ready" or "error <code>").
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string::size_type end;
    // Looks in pending_ before reading, so a line that came with an earlier read is used first. A
    // poll that times out or is interrupted goes round again, and the time left is worked out anew
    // from the fixed deadline.
    while ((end = pending_.find('\n')) == std::string::npos) {
        long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return values;
        pollfd p{from_child_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        ssize_t n = ::read(from_child_, buffer, sizeof buffer);
        // End of file here means the child has closed its output, normally by ending.
        if (n <= 0) return values;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    std::istringstream words(line);
    std::string status;
    words >> status;
    if (status == "ok") {
        double v = 0;
        while (words >> v) values.push_back(v);
    } else if (status != "ready") {
        std::fprintf(stderr, "libupnp client: %s\n", line.c_str());
        pending_ = line;  // not ready
    }
    return values;
}

std::vector<double> LibupnpClient::Actions(SoapTarget const& target, int count) {
    std::vector<std::string> fields = {"action", std::to_string(count), target.control_url,
                                       target.service_type, target.action};
    for (auto const& arg : target.args) {
        fields.push_back(arg.first);
        fields.push_back(arg.second);
    }
    // The 60 seconds cover the whole batch, not one call.
    return _Command(fields, 60000);
}

std::vector<double> LibupnpClient::Events(SoapTarget const& set_volume,
                                          std::string const& event_url, int count,
                                          int first_volume) {
    // The action name and arguments of set_volume are not sent, as the child builds the SetVolume
    // document itself.
    return _Command({"event", std::to_string(count), std::to_string(first_volume),
                     set_volume.control_url, set_volume.service_type, event_url},
                    60000);
}

}  // namespace qnd_bench
