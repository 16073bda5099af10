/*
 * Records what the streaming engine reports through its server and client callback tables, and
 * gives tests the means to wait on those records, answer requests and exchange raw bytes with a
 * listener. Static thunks fill the tables, copy what they receive into one process-wide recorder
 * per side under its mutex, and run the test's hook only once that mutex is released. Tests read
 * the copies back through locked accessors or poll them with Wait. The fixture resets both
 * recorders before it starts the engine and again after it has stopped it, so that callbacks do
 * not meet a recorder being cleared. The content responder is itself a pair of server hooks that
 * drive a response from one sent report to the next.
 */
#include "tests/streaming/StreamingHarness.h"

#include "network/NetworkLayer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace streaming_test {

namespace {

// Building a std::string from a null pointer is undefined, so an absent text becomes an empty one.
// In the records an absent header and an empty one therefore look the same.
std::string Text(char const* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// ---- server recorder -------------------------------------------------------------------

// Marks one callback of a session as running for as long as it lives.
struct Running {
    // Enter does its checks here and Leave follows in the destructor, on whatever path the
    // callback ends. The thunks declare the guard first, so it is destroyed last and the test's
    // hook counts as part of the callback.
    explicit Running(int session) : session_(session) { ServerRecorder::Get().Enter(session_); }
    ~Running() { ServerRecorder::Get().Leave(session_); }
    int session_;
};

// Every thunk except Exception holds a Running guard. An exception report is thus not counted in
// running_, and SOCKET_CLOSED can demand that the count be zero.
struct ServerThunks {
    static void Connect(int listener, int session, errorcodes result) {
        Running running(session);
        ServerRecorder::Get().Add({ServerRecorder::kConnect, listener, session, result, false});
    }
    static void Exception(int listener, int session, HTTPException event) {
        ServerRecorder& r = ServerRecorder::Get();
        if (event == SOCKET_CLOSED) {
            // Checking and marking under one lock leaves no gap: a callback starting at the same
            // moment is either already counted in running_ or finds ended_ set in Enter. A second
            // SOCKET_CLOSED for the same session is a fault too, because ended_ is already true by
            // then.
            std::lock_guard<std::mutex> lock(r.mutex_);
            if (r.running_[session] > 0 || r.ended_[session]) ++r.order_faults_;
            r.ended_[session] = true;
        }
        r.Add({ServerRecorder::kException, listener, session, event, false});
        std::function<void(int, int, HTTPException)> hook;
        {
            // The hook is copied under the lock and called without it. A hook may call Count,
            // Payload or other accessors, which take the same non-recursive mutex and would
            // deadlock.
            std::lock_guard<std::mutex> lock(r.mutex_);
            hook = r.on_exception;
        }
        if (hook) hook(listener, session, event);
    }
    static void Request(int listener, int session, ReqHeaderInfo* request, void* body,
                        unsigned length, bool complete) {
        Running running(session);
        ServerRecorder& r = ServerRecorder::Get();
        // The record takes copies of all texts, since the request is freed before this callback
        // returns. Only the hook gets to see the live request.
        SeenRequest seen;
        seen.listener = listener;
        seen.session = session;
        seen.method = request->request_type;
        seen.uri = Text(request->uri);
        seen.version = request->http_version;
        seen.host = Text(request->host);
        seen.expect = Text(request->expect);
        seen.transfer_encoding = Text(request->transfer_encoding);
        seen.connection = Text(request->connection);
        seen.content_length = request->content_length;
        // A vector of pairs keeps repeated header names and their order, unlike the map on the
        // client side.
        for (stArgument* a = request->additional_headers; a != nullptr; a = a->next) {
            seen.extra.emplace_back(Text(a->name), Text(a->value));
        }
        if (body != nullptr) seen.body.assign(static_cast<char*>(body), length);
        seen.complete = complete;
        // The body is released before the hook runs, so a hook that needs it must read the copy
        // through Requests().
        Free(body);
        std::function<void(int, int, ReqHeaderInfo*)> hook;
        {
            std::lock_guard<std::mutex> lock(r.mutex_);
            // Stored ahead of the hook, so that the hook already finds its own request in
            // Requests().
            r.requests_.push_back(seen);
            hook = r.on_request;
        }
        if (hook) hook(listener, session, request);
        FreeRequestHeader(request);
        // The event comes after the hook and the free, so a test that waits for a kRequest event
        // knows that the hook has returned. In exchange, events caused by the hook's own sends can
        // stand before this one in Events().
        r.Add({ServerRecorder::kRequest, listener, session, static_cast<long long>(length),
               complete});
    }
    static void Payload(int listener, int session, void* data, unsigned length, bool complete) {
        Running running(session);
        ServerRecorder& r = ServerRecorder::Get();
        std::function<void(int, int, bool)> hook;
        {
            std::lock_guard<std::mutex> lock(r.mutex_);
            // Bytes are appended before the hook and before the event, so both a hook and a
            // waiting test find this piece in Payload().
            if (data != nullptr) r.payloads_[session].append(static_cast<char*>(data), length);
            hook = r.on_payload;
        }
        Free(data);
        if (hook) hook(listener, session, complete);
        r.Add({ServerRecorder::kPayload, listener, session, length, complete});
    }
    static void Sent(int listener, int session, unsigned bytes) {
        Running running(session);
        ServerRecorder& r = ServerRecorder::Get();
        std::function<void(int, int, unsigned)> hook;
        {
            std::lock_guard<std::mutex> lock(r.mutex_);
            hook = r.on_sent;
        }
        // Unlike Request and Payload, the event is added before the hook. The hook may send the
        // next piece, and this report then stands ahead of whatever that send brings.
        r.Add({ServerRecorder::kSent, listener, session, bytes, false});
        if (hook) hook(listener, session, bytes);
    }
};

ServerRecorder& ServerRecorder::Get() {
    // The object is deliberately never deleted, so a callback that arrives while the process is
    // exiting still finds a live mutex and live containers.
    static ServerRecorder* recorder = new ServerRecorder;
    return *recorder;
}

ServerAppCallbacks ServerRecorder::Callbacks() {
    ServerAppCallbacks table;
    table.ConnectNotificationCallback = &ServerThunks::Connect;
    table.ExceptionNotification = &ServerThunks::Exception;
    table.HTTPRequestReceived = &ServerThunks::Request;
    table.PayloadReceived = &ServerThunks::Payload;
    table.PayloadSent = &ServerThunks::Sent;
    return table;
}

// Call this only while no callback is running. Clearing running_ under a live Running guard would
// let its Leave take the count to -1, and the next overlap of that session would go unnoticed.
void ServerRecorder::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    requests_.clear();
    payloads_.clear();
    running_.clear();
    ended_.clear();
    order_faults_ = 0;
    overlaps_ = 0;
    foreign_threads_ = 0;
    on_request = nullptr;
    on_payload = nullptr;
    on_sent = nullptr;
    on_exception = nullptr;
}

void ServerRecorder::Add(Event const& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
}

std::vector<ServerRecorder::Event> ServerRecorder::Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<SeenRequest> ServerRecorder::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int ServerRecorder::Count(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (Event const& e : events_) n += e.kind == kind;
    return n;
}

int ServerRecorder::Count(Kind kind, int session) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (Event const& e : events_) n += e.kind == kind && e.session == session;
    return n;
}

std::string ServerRecorder::Payload(int session) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown session gets an empty entry here and yields an empty string.
    return payloads_[session];
}

int ServerRecorder::Ends(int session) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (Event const& e : events_) {
        // Other exception codes are also stored as kException, so the value has to be compared as
        // well.
        n += e.kind == kException && e.session == session && e.value == SOCKET_CLOSED;
    }
    return n;
}

int ServerRecorder::OrderFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_faults_;
}

void ServerRecorder::Enter(int session) {
    // Linux limits a thread name to 16 bytes including the terminator, so this buffer holds any
    // name whole.
    char name[16] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // The prefix is 11 characters long: "qnd-stream-07" counts as a worker, whatever digits
    // follow.
    bool worker = std::string(name).compare(0, 11, "qnd-stream-") == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // The checks look at the state before this callback is counted. A callback made inline from
    // another of the same session finds the count at 1, adds one overlap and raises the count to
    // 2.
    if (ended_[session]) ++order_faults_;
    if (running_[session] > 0) ++overlaps_;
    if (!worker) ++foreign_threads_;
    ++running_[session];
}

int ServerRecorder::Overlaps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return overlaps_;
}

int ServerRecorder::ForeignThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return foreign_threads_;
}

void ServerRecorder::Leave(int session) {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_[session];
}

bool ServerRecorder::Wait(std::function<bool()> const& condition, int ms) {
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(ms);
    for (;;) {
        // The condition runs without the mutex because it usually calls accessors that lock it. An
        // event may therefore slip in between this check and the wait below, and its notification
        // is lost.
        if (condition()) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        // Each sleep is capped at 20 ms, which bounds the delay from a lost notification. With a
        // scaled limit of 50 ms and no events, the condition is looked at again after about 20, 40
        // and 50 ms.
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // Unlocked first, since the last look at the condition may take the mutex itself.
            lock.unlock();
            return condition();
        }
    }
}

// ---- client recorder -------------------------------------------------------------------

struct ClientThunks {
    // There is no client hook for exceptions; tests see them only through the recorded events.
    static void Exception(int handler, int client, HTTPException event) {
        ClientRecorder::Get().Add({ClientRecorder::kException, handler, client, event, false},
                                  client, nullptr, 0);
    }
    static void Response(int handler, int client, ResHeaderInfo* response, void* body,
                         unsigned length, bool complete) {
        ClientRecorder& r = ClientRecorder::Get();
        // Read now, because the event and the hook use the status after the header has been freed.
        unsigned status = response->status_code;
        std::function<void(int, int, unsigned, bool)> hook;
        {
            std::lock_guard<std::mutex> lock(r.mutex_);
            r.status_[client] = status;
            std::map<std::string, std::string>& headers = r.headers_[client];
            // Each response header replaces the one before, so after an interim 100 and a final
            // 200 only the headers of the 200 remain. The status is overwritten likewise, while
            // body bytes accumulate.
            headers.clear();
            for (stArgument* a = response->additional_headers; a != nullptr; a = a->next) {
                // A repeated header name keeps only its last value.
                headers[Text(a->name)] = Text(a->value);
            }
            if (response->transfer_encoding != nullptr) {
                // The engine delivers these two as fields of their own, so they are put in the map
                // for Header() to find by name.
                headers["Transfer-Encoding"] = response->transfer_encoding;
            }
            // A length of 0 adds no entry, so Header() does not tell an explicit zero from a
            // missing Content-Length.
            if (response->content_length != 0) {
                headers["Content-Length"] = std::to_string(response->content_length);
            }
            hook = r.on_response;
        }
        FreeResponseHeader(response);
        // Add copies the body, which is why it can be freed right after.
        r.Add({ClientRecorder::kResponse, handler, client, status, complete}, client,
              static_cast<char*>(body), length);
        Free(body);
        if (hook) hook(handler, client, status, complete);
    }
    static void Payload(int handler, int client, void* data, unsigned length, bool complete) {
        ClientRecorder& r = ClientRecorder::Get();
        std::function<void(int, int, bool)> hook;
        {
            std::lock_guard<std::mutex> lock(r.mutex_);
            hook = r.on_payload;
        }
        r.Add({ClientRecorder::kPayload, handler, client, length, complete}, client,
              static_cast<char*>(data), length);
        Free(data);
        if (hook) hook(handler, client, complete);
    }
    static void Sent(int handler, int client, unsigned bytes) {
        ClientRecorder& r = ClientRecorder::Get();
        std::function<void(int, int, unsigned)> hook;
        {
            std::lock_guard<std::mutex> lock(r.mutex_);
            hook = r.on_sent;
        }
        r.Add({ClientRecorder::kSent, handler, client, bytes, false}, client, nullptr, 0);
        if (hook) hook(handler, client, bytes);
    }
};

ClientRecorder& ClientRecorder::Get() {
    static ClientRecorder* recorder = new ClientRecorder;
    return *recorder;
}

ClientAppCallbacks ClientRecorder::Callbacks() {
    ClientAppCallbacks table;
    table.ExceptionNotificationClient = &ClientThunks::Exception;
    table.HTTPResponseReceived = &ClientThunks::Response;
    table.ClientPayloadReceived = &ClientThunks::Payload;
    table.POSTClientPayloadSent = &ClientThunks::Sent;
    return table;
}

void ClientRecorder::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    bodies_.clear();
    status_.clear();
    headers_.clear();
    on_sent = nullptr;
    on_response = nullptr;
    on_payload = nullptr;
}

void ClientRecorder::Add(Event const& event, int client, char const* data, unsigned length) {
    // The event and its bytes go in under one lock, so a test that sees the completing event also
    // sees the whole body.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    if (data != nullptr && length > 0) bodies_[client].append(data, length);
    changed_.notify_all();
}

std::vector<ClientRecorder::Event> ClientRecorder::Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::string ClientRecorder::Body(int client) {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_[client];
}

int ClientRecorder::Completes(int client) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (Event const& e : events_) {
        // An interim 1xx response is reported complete without ending the exchange. For a 100 with
        // complete true, a 200 with complete false and a last payload with complete true, the
        // count is 1.
        bool interim = e.kind == kResponse && e.value >= 100 && e.value < 200;
        n += e.client == client && e.complete && !interim &&
             (e.kind == kResponse || e.kind == kPayload);
    }
    return n;
}

int ClientRecorder::Exceptions(int client) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (Event const& e : events_) n += e.client == client && e.kind == kException;
    return n;
}

int ClientRecorder::Ends(int client) {
    // Each call takes the mutex by itself; holding it here would deadlock. An event that arrives
    // between the two calls may be included in the second count.
    return Completes(client) + Exceptions(client);
}

unsigned ClientRecorder::Status(int client) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = status_.find(client);
    return it == status_.end() ? 0 : it->second;
}

std::string ClientRecorder::Header(int client, std::string const& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The name must match exactly, including case. An unknown name yields an empty string.
    return headers_[client][name];
}

bool ClientRecorder::Wait(std::function<bool()> const& condition, int ms) {
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(ms);
    for (;;) {
        // As on the server side, the condition is evaluated unlocked and the 20 ms sleep covers a
        // notification missed in between. The deadline is checked after each sleep, so a failed
        // wait can run over by up to one sleep.
        if (condition()) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
        if (std::chrono::steady_clock::now() >= deadline) return condition();
    }
}

// ---- responder and fixture -------------------------------------------------------------

void* MallocCopy(std::string const& bytes) {
    // malloc(0) may return null, so an empty text still gets one byte and the result stays a real
    // buffer that can be freed.
    void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

ResHeaderInfo Response(unsigned status, long long length) {
    ResHeaderInfo r;
    // Must come first: the fields not set below keep the values this call gives them.
    InitializeResponseInfo(&r);
    r.http_version = HTTP_1_1;
    r.status_code = status;
    r.content_length = length;
    return r;
}

void ContentResponder::Install() {
    // The hooks capture a copy, so the responder itself may be a temporary. The thunks copy the
    // hook for every callback; content, mutex and offsets sit behind shared pointers so that all
    // those copies work on the same offsets and none duplicates the content.
    ContentResponder self = *this;
    std::shared_ptr<std::string const> content = std::make_shared<std::string const>(self.content);
    self.content.clear();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<int, std::size_t> > offsets =
        std::make_shared<std::map<int, std::size_t> >();
    ServerRecorder& r = ServerRecorder::Get();
    std::lock_guard<std::mutex> lock(r.mutex_);
    r.on_request = [self, content, mutex, offsets](int listener, int session, ReqHeaderInfo*) {
        {
            // Starting again at 0 lets a session carry several requests. It must happen before the
            // header is sent, because the sent report that reads this offset can come before
            // SendHTTPResponse returns.
            std::lock_guard<std::mutex> guard(*mutex);
            (*offsets)[session] = 0;
        }
        ResHeaderInfo response;
        InitializeResponseInfo(&response);
        response.http_version = self.version;
        response.status_code = self.status;
        char chunked[] = "chunked";
        if (self.chunked) {
            response.transfer_encoding = chunked;
        } else {
            response.content_length = static_cast<long long>(content->size());
        }
        // No payload is sent from here. The sent report that follows the header triggers the first
        // piece in on_sent.
        SendHTTPResponse(listener, session, &response, self.close);
    };
    r.on_sent = [self, content, mutex, offsets](int listener, int session, unsigned) {
        std::size_t offset = 0;
        {
            std::lock_guard<std::mutex> guard(*mutex);
            offset = (*offsets)[session];
        }
        // With 10000 bytes and pieces of 4096, the calls send 4096, 4096 and 1808; at offset 8192
        // the 1808 left equal n, which makes that piece the last. With 8192 bytes the second piece
        // is already the last, and empty content gives one empty last piece.
        std::size_t left = content->size() - offset;
        std::size_t n = left < self.piece ? left : self.piece;
        bool last = n == left;
        {
            // The offset moves on before the piece is sent, since its report may arrive during the
            // send and must find the new position. The mutex is released for the same reason: an
            // inline report would lock it again.
            std::lock_guard<std::mutex> guard(*mutex);
            (*offsets)[session] = offset + n;
        }
        if (last) {
            // A piece the session refuses (it was closed meanwhile, by a stop for instance)
            // stays the caller's.
            void* piece = MallocCopy(content->substr(offset, n));
            if (SendHTTPPayload(listener, session, piece, static_cast<unsigned>(n), true) != 0)
                std::free(piece);
        } else {
            // This piece is lent from the shared content, not copied, so there is nothing to free
            // if the session refuses it.
            SendHTTPPayload(listener, session, const_cast<char*>(content->data() + offset),
                            static_cast<unsigned>(n), false);
        }
    };
}

void EngineFixture::ApplySettings() {
    SetStreamingSettings(settings_);
}

std::string& EngineFixture::Keep(std::string text) {
    // A deque does not move its elements on push_back, so references and buffers handed out
    // earlier stay valid. Being a member of the fixture, it outlives the engine stop in TearDown.
    kept_.push_back(std::move(text));
    return kept_.back();
}

void EngineFixture::SetUp() {
    ServerRecorder::Get().Reset();
    ClientRecorder::Get().Reset();
    // Starts from the defaults, so that nothing a previous test changed carries over; only the
    // synchronous timeouts are shortened, to 3 seconds.
    settings_ = StreamingSettings();
    settings_.sync_connect_timeout_ms = 3000;
    settings_.sync_io_timeout_ms = 3000;
    ApplySettings();
    // The interface list is changed only inside a private network; elsewhere the engine keeps the
    // interfaces it knows.
    if (qnd_test::InPrivateNetwork()) {
        // Only loopback is known, whatever an earlier test in this process left behind.
        std::vector<qnd_upnp::network_layer::NetInfo> known;
        qnd_upnp::network_layer::GetNetworkInterfaces(&known);
        for (auto const& info : known) {
            if (info.name != "lo") qnd_upnp::network_layer::NotifyNICRemoved(info.name);
        }
        qnd_upnp::network_layer::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0");
    }
    // A failed start does not fail the test here. It is remembered, so that TearDown stops only an
    // engine that was started.
    initialised_ = InitializeStreamingManager() == 0;
}

void EngineFixture::TearDown() {
    if (initialised_) {
        // The engine stops before the recorders are reset, since its callbacks use the hooks and
        // counters that Reset clears.
        EXPECT_EQ(0, TerminateStreamingManager());
    }
    ServerRecorder::Get().Reset();
    ClientRecorder::Get().Reset();
    // The settings are global to the process, so the defaults are put back for whatever test runs
    // next.
    SetStreamingSettings(StreamingSettings());
}

bool EngineFixture::StartLoopbackServer(int port) {
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int rc = StartServers(&callbacks, "127.0.0.1", port, &servers, &config_);
    // Success with an empty list counts as failure too, because there would be no listener to read
    // below.
    if (rc != 0 || servers == nullptr) {
        FreeServerInfoList(servers);
        return false;
    }
    listener_ = servers->serverId;
    // The port is taken from the server's own record, not from the argument, and has to be read
    // before the list is freed.
    port_ = servers->port;
    FreeServerInfoList(servers);
    return true;
}

// ---- programs and sockets --------------------------------------------------------------

std::string RawExchange(int port, std::vector<std::string> const& pieces, int gap_ms,
                        int timeout_ms, bool* closed) {
    // If the connection cannot be made, the result is empty and `closed` stays false, the same as
    // for a peer that sends nothing until the timeout.
    std::string received;
    if (closed) *closed = false;
    int fd = ConnectTo(port);
    if (fd < 0) return received;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The pause comes only between pieces, so that the peer can receive one request spread
        // over several reads.
        if (i > 0 && gap_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        // MSG_NOSIGNAL keeps a peer that has closed early from killing the test process with
        // SIGPIPE. The result is ignored because an answer sent before the close may still be
        // there to read.
        ssize_t n = ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
        (void)n;
    }
    // The time limit starts after the last piece, so the gaps do not use it up.
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(timeout_ms);
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error ends the read with `closed` still false; what has arrived so
        // far is returned.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // An orderly close (0) and a reset (-1) both count as closed by the peer.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received;
}

int ListenOn(std::string const& ip, int port, bool share_port) {
    // Close-on-exec keeps programs started by a test from inheriting the socket and holding the
    // port after it is closed here.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Has to be set before bind, and on each socket that is to share the port.
    if (share_port) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 1024) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The caller owns the returned descriptor. The connect blocks, so a refused connection shows up
// here and not at the first send.
int ConnectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    // The first two fields are total and resident size, counted in pages: 2500 resident pages of
    // 4096 bytes give 10240000. If the file cannot be read, the result is 0.
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace streaming_test
