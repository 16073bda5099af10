// Parse throughput of HTTPParser::Parse building a full HTTPInfo, side by side with the Debian
// libhttp-parser running the same messages with callbacks that copy the same parts (start-line
// parts, every field name and value, and the body in one stored piece per packet, as ours keeps
// it). Before anything is timed both parsers' results are compared: the same fields and the
// same body bytes. The ratios come from paired rounds in which the two take turns on one case
// (the order alternating), given as min / median / max of the rounds' ratios. The last line
// prints the medians.

#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"

#include <benchmark/benchmark.h>
#include <http_parser.h>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using qnd_upnp::utils::HTTPInfo;
using qnd_upnp::utils::HTTPParser;

namespace {

// ---------------------------------------------------------------------------------------------
// Messages

std::string Lines(const std::vector<std::string>& lines) {
    // Ends each line with CRLF and adds the empty line that closes an HTTP header. Callers append
    // a body, if there is one, to the result.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text + "\r\n";
}

const std::string& SsdpNotify() {
    // A request without a Content-Length has no body, so the message is complete at the empty
    // line. The two adjacent USN literals have no comma between them and form one header line.
    static const std::string text = Lines({
        "NOTIFY * HTTP/1.1",
        "HOST: 239.255.255.250:1900",
        "CACHE-CONTROL: max-age=1800",
        "LOCATION: http://192.168.1.20:49152/description.xml",
        "NT: urn:schemas-upnp-org:device:MediaServer:1",
        "NTS: ssdp:alive",
        "SERVER: Linux/4.9 UPnP/1.0 MediaServer/3.0",
        "USN: uuid:4d696e69-444c-164e-9d41-b827eb54e5a1::urn:schemas-upnp-org:device:"
        "MediaServer:1",
        "BOOTID.UPNP.ORG: 1",
        "CONFIGID.UPNP.ORG: 1337",
    });
    return text;
}

const std::string& SearchResponse() {
    // Content-Length: 0 matters here: a response without it lasts until the connection closes, and
    // the peer would not report it complete. EXT has an empty value, which both parsers must keep
    // as a field.
    static const std::string text = Lines({
        "HTTP/1.1 200 OK",
        "CACHE-CONTROL: max-age=1800",
        "DATE: Sat, 27 Dec 2025 12:00:00 GMT",
        "EXT:",
        "LOCATION: http://192.168.1.20:49152/description.xml",
        "SERVER: Linux/4.9 UPnP/1.0 MediaServer/3.0",
        "ST: urn:schemas-upnp-org:device:MediaServer:1",
        "USN: uuid:4d696e69-444c-164e-9d41-b827eb54e5a1::urn:schemas-upnp-org:device:"
        "MediaServer:1",
        "Content-Length: 0",
    });
    return text;
}

const std::string& SoapPost() {
    static const std::string text = [] {
        std::string body =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas."
            "xmlsoap.org/soap/envelope/\"><s:Body><u:SetAVTransportURI xmlns:u=\"urn:schemas-"
            "upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID><CurrentURI>http://"
            "192.168.1.5:3434/1930</CurrentURI><CurrentURIMetaData>";
        while (body.size() < 4096 - 80) body += "&lt;dc:title&gt;Track&lt;/dc:title&gt;";
        body += "</CurrentURIMetaData></u:SetAVTransportURI></s:Body></s:Envelope>";
        // Brings the body to exactly 4096 bytes, the number written in the CONTENT-LENGTH line
        // below. The two must change together: with a shorter body the message would not become
        // complete.
        body.resize(4096, ' ');
        return Lines({
                   "POST /upnp/control/AVTransport1 HTTP/1.1",
                   "HOST: 192.168.1.20:49152",
                   "CONTENT-LENGTH: 4096",
                   "CONTENT-TYPE: text/xml; charset=\"utf-8\"",
                   "SOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"",
                   "USER-AGENT: Android/13 UPnP/1.0 Quendali/1.0",
                   "Connection: close",
               }) +
               body;
    }();
    return text;
}

const std::string& ChunkedMiB() {
    static const std::string text = [] {
        std::string out = Lines({
            "HTTP/1.1 200 OK",
            "Content-Type: audio/mpeg",
            "Transfer-Encoding: chunked",
            "Server: Linux/4.9 UPnP/1.0 MediaServer/3.0",
            "transferMode.dlna.org: Streaming",
        });
        const std::size_t chunk = 8192;
        std::string data(chunk, 'x');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
        // Makes 1048576 / 8192 = 128 chunks. Each takes 8200 bytes with its size line and line
        // ends, while the packets have 8192, so chunk borders move by 8 bytes from packet to
        // packet and fall at changing places.
        for (std::size_t sent = 0; sent < (1u << 20); sent += chunk) {
            char line[32];
            // Chunk sizes are hexadecimal in HTTP, so 8192 is written as 2000.
            std::snprintf(line, sizeof line, "%zx\r\n", chunk);
            out += line;
            out += data;
            out += "\r\n";
        }
        // A chunk of size 0 and an empty line end the message.
        return out + "0\r\n\r\n";
    }();
    return text;
}

// A request whose header is just under `total` bytes, in fields of about 50 bytes.
std::string HeaderOf(std::size_t total) {
    std::string out = "GET /content/1930 HTTP/1.1\r\n";
    // A field line has 50 bytes, and the margin of 64 leaves room for it and the closing empty
    // line. For 65000 the loop stops after 1299 fields at 64978 bytes, and the result has 64980.
    for (int i = 0; out.size() + 64 < total; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "X-Field-%05d: value %05d of a long header line\r\n", i,
                      i);
        out += line;
    }
    return out + "\r\n";
}

const std::string& Header64KiB() {
    // About four times the size of the smaller header below. Run with the same packet size, the
    // two show whether the cost per byte grows with the length of the header.
    static const std::string text = HeaderOf(65000);
    return text;
}

const std::string& Header16KiB() {
    static const std::string text = HeaderOf(16250);
    return text;
}

// ---------------------------------------------------------------------------------------------
// The two parsers, each taking a whole message in packets of `packet` bytes.

bool ParseOurs(const std::string& text, std::size_t packet) {
    // Makes a new HTTPInfo for each message, so creating and releasing the result belongs to the
    // measured work, as it does for PeerMessage in ParsePeer.
    boost::shared_ptr<HTTPInfo> info(new HTTPInfo);
    for (std::size_t at = 0; at < text.size(); at += packet) {
        // The last packet takes what is left: 1000 bytes in packets of 300 are passed as 300, 300,
        // 300 and 100.
        unsigned n = static_cast<unsigned>(std::min(packet, text.size() - at));
        if (HTTPParser::Parse(text.data() + at, n, info) != 0) return false;
        // Set after each packet, so that the next call carries on with the same message.
        info->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
        // State 1 is taken as a complete message; what follows it in the text is not parsed. A
        // text that ends before this state counts as a failure.
        if (info->GetState() == 1) break;
    }
    benchmark::DoNotOptimize(info.get());
    return info->GetState() == 1;
}

struct PeerMessage {
    std::string url;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> body;  // one piece per packet, as HTTPInfo stores it
    // Tells OnField whether the last callback was a value, which is how it knows that a new field
    // begins.
    bool in_value = false;
    bool complete = false;
};

// Appends instead of assigning, since the parser reports a part in several pieces when packets cut
// through it. Returning 0 from a callback lets parsing go on.
int OnUrl(http_parser* p, const char* at, std::size_t n) {
    static_cast<PeerMessage*>(p->data)->url.append(at, n);
    return 0;
}
int OnStatus(http_parser* p, const char* at, std::size_t n) {
    static_cast<PeerMessage*>(p->data)->reason.append(at, n);
    return 0;
}
int OnField(http_parser* p, const char* at, std::size_t n) {
    PeerMessage* m = static_cast<PeerMessage*>(p->data);
    // With one-byte packets the name "NT" arrives as "N" and "T": the first call opens a pair and
    // the second extends it. Once a value has been seen, the next name opens a new pair.
    if (m->fields.empty() || m->in_value) m->fields.emplace_back();
    m->in_value = false;
    m->fields.back().first.append(at, n);
    return 0;
}
int OnValue(http_parser* p, const char* at, std::size_t n) {
    PeerMessage* m = static_cast<PeerMessage*>(p->data);
    // Set even when n is 0, so an empty value such as that of EXT still closes its pair. The pair
    // exists already, because the parser reports a name before its value.
    m->in_value = true;
    m->fields.back().second.append(at, n);
    return 0;
}
int OnBody(http_parser* p, const char* at, std::size_t n) {
    // Each call adds a piece of its own instead of growing one string.
    static_cast<PeerMessage*>(p->data)->body.emplace_back(at, n);
    return 0;
}
int OnComplete(http_parser* p) {
    static_cast<PeerMessage*>(p->data)->complete = true;
    return 0;
}

http_parser_settings PeerSettings() {
    http_parser_settings s;
    // Clears all callbacks first; those not set below stay null and the parser skips them.
    http_parser_settings_init(&s);
    s.on_url = OnUrl;
    s.on_status = OnStatus;
    s.on_header_field = OnField;
    s.on_header_value = OnValue;
    s.on_body = OnBody;
    s.on_message_complete = OnComplete;
    return s;
}

// The fields and body bytes each parser made of a message (for the equal-work check).
struct Parsed {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
};

// Follows the same steps as ParseOurs but also collects what was parsed. Keep the two loops alike,
// otherwise the check no longer speaks for the code that is timed.
Parsed OursParsed(const std::string& text, std::size_t packet) {
    Parsed out;
    boost::shared_ptr<HTTPInfo> info(new HTTPInfo);
    for (std::size_t at = 0; at < text.size(); at += packet) {
        unsigned n = static_cast<unsigned>(std::min(packet, text.size() - at));
        // Returns the body gathered so far and no fields.
        if (HTTPParser::Parse(text.data() + at, n, info) != 0) return out;
        info->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
        unsigned size = 0;
        // Asked for after each packet, with the piece appended to the earlier ones. The piece is
        // allocated with malloc and belongs to the caller; free accepts the null that stands for
        // no piece.
        char* piece = info->GetBody(size);
        if (piece != nullptr) out.body.append(piece, size);
        std::free(piece);
        if (info->GetState() == 1) break;
    }
    std::vector<qnd_upnp::utils::NameValue*> fields;
    info->GetHeader(fields);
    for (const qnd_upnp::utils::NameValue* f : fields) {
        // Copied into strings, because the result outlives info.
        if (f != nullptr) out.fields.emplace_back(f->name, f->value);
    }
    return out;
}

PeerMessage PeerRun(const std::string& text, std::size_t packet);

Parsed PeerParsed(const std::string& text, std::size_t packet) {
    PeerMessage message = PeerRun(text, packet);
    Parsed out;
    out.fields = message.fields;
    // Joins the pieces, so the comparison does not depend on where packets cut the body.
    for (const std::string& piece : message.body) out.body += piece;
    return out;
}

PeerMessage PeerRun(const std::string& text, std::size_t packet) {
    static const http_parser_settings settings = PeerSettings();
    PeerMessage message;
    http_parser parser;
    // HTTP_BOTH lets the parser tell a request from a response by the first line, so one setup
    // serves all cases.
    http_parser_init(&parser, HTTP_BOTH);
    parser.data = &message;
    for (std::size_t at = 0; at < text.size() && !message.complete; at += packet) {
        std::size_t n = std::min(packet, text.size() - at);
        // Fewer bytes consumed than given means the parser stopped at an error. The loop ends and
        // complete stays false.
        if (http_parser_execute(&parser, &settings, text.data() + at, n) != n) break;
    }
    return message;
}

// The loop of PeerRun again, returning just whether the message was completed, so no PeerMessage
// is handed out while timing.
bool ParsePeer(const std::string& text, std::size_t packet) {
    static const http_parser_settings settings = PeerSettings();
    PeerMessage message;
    http_parser parser;
    http_parser_init(&parser, HTTP_BOTH);
    parser.data = &message;
    for (std::size_t at = 0; at < text.size() && !message.complete; at += packet) {
        std::size_t n = std::min(packet, text.size() - at);
        if (http_parser_execute(&parser, &settings, text.data() + at, n) != n) break;
    }
    benchmark::DoNotOptimize(&message);
    return message.complete;
}

// ---------------------------------------------------------------------------------------------
// Cases

struct Case {
    const char* name;
    // A function and not a string, so the text is built when it is first asked for and then
    // shared.
    const std::string& (*text)();
    std::size_t packet;  // 0: the whole message in one packet
};

// The names end up in the benchmark names, and main looks up the three header cases by them for
// its last line. Renaming one there but not here would turn its quotient into 0.
const Case kCases[] = {
    {"ssdp_notify", SsdpNotify, 0},      {"search_response", SearchResponse, 0},
    {"soap_post_4KiB", SoapPost, 0},     {"chunked_1MiB", ChunkedMiB, 8192},
    {"header_64KiB_1B", Header64KiB, 1}, {"header_64KiB_1KiB", Header64KiB, 1024},
    {"header_16KiB_1B", Header16KiB, 1},
};

template <bool kOurs>
void Run(benchmark::State& state, const Case* c) {
    const std::string& text = c->text();
    std::size_t packet = c->packet ? c->packet : text.size();
    // One parse before the timing: a case that fails is reported as an error, which the Collector
    // leaves out, instead of giving a time for an aborted parse.
    if (!(kOurs ? ParseOurs(text, packet) : ParsePeer(text, packet))) {
        state.SkipWithError("message did not parse");
        return;
    }
    for (auto _ : state) {
        // kOurs is known at compile time, so choosing the parser costs nothing inside the loop.
        benchmark::DoNotOptimize(kOurs ? ParseOurs(text, packet) : ParsePeer(text, packet));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Keeps the console output and remembers each run's time per byte.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns_per_byte;
    // Message sizes by benchmark name, filled in by main on registration. A run whose name is not
    // in here is ignored.
    std::map<std::string, std::size_t> bytes;
    // Names whose stored value is a median, so that a single run reported afterwards does not
    // replace it.
    std::set<std::string> medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the median stands for the case; without, the single run.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Drops the other aggregates, such as the mean and the standard deviation.
            if (!median && run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.function_name;
            auto it = bytes.find(name);
            if (it == bytes.end() || (!median && medians.count(name))) continue;
            if (median) medians.insert(name);
            // The adjusted time is per iteration in the benchmark's own unit. It is nanoseconds
            // because main registers with kNanosecond; another unit would make this value wrong.
            ns_per_byte[name] = run.GetAdjustedRealTime() / static_cast<double>(it->second);
        }
    }
};

double MBps(double ns_per_byte) {
    // One byte per nanosecond is 1000 MB/s, so 0.5 ns per byte gives 2000. Zero stands for a case
    // that did not run and stays 0.
    return ns_per_byte > 0 ? 1000.0 / ns_per_byte : 0;
}

// ---- paired rounds ----

constexpr int kRounds = 15;
// A case takes about 15 x 2 x 0.02 = 0.6 seconds in the rounds.
constexpr double kTurnSeconds = 0.02;

template <bool kOurs>
double TurnSeconds(const std::string& text, std::size_t packet, long count) {
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(kOurs ? ParseOurs(text, packet) : ParsePeer(text, packet));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <bool kOurs>
long TurnCount(const std::string& text, std::size_t packet) {
    // Doubles until a trial lasts 5 ms and scales from there. At 1 microsecond per message that
    // happens at 8192 messages, about 8.2 ms, and the result is about 20000.
    long count = 1;
    for (int i = 0; i < 30; ++i) {
        double seconds = TurnSeconds<kOurs>(text, packet, count);
        if (seconds >= kTurnSeconds / 4) {
            return std::max(1L,
                            static_cast<long>(static_cast<double>(count) * kTurnSeconds / seconds));
        }
        count *= 2;
    }
    // Reached when 30 doublings were still too short; count is then 2 to the power of 30.
    return count;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    Spread s;
    // No values give a spread of zeros; front() and back() must not be called on an empty vector.
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    s.median = values[values.size() / 2];
    return s;
}

// Throughput ratio ours / peer per round, the order alternating.
Spread PairedRatios(const Case& c) {
    const std::string& text = c.text();
    std::size_t packet = c.packet ? c.packet : text.size();
    long ours_count = TurnCount<true>(text, packet);
    long peer_count = TurnCount<false>(text, packet);
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double ours = 0, peer = 0;
        // Even rounds start with ours and odd rounds with the peer, so neither gains from always
        // running second.
        if (round % 2 == 0) {
            ours = TurnSeconds<true>(text, packet, ours_count) / static_cast<double>(ours_count);
            peer = TurnSeconds<false>(text, packet, peer_count) / static_cast<double>(peer_count);
        } else {
            peer = TurnSeconds<false>(text, packet, peer_count) / static_cast<double>(peer_count);
            ours = TurnSeconds<true>(text, packet, ours_count) / static_cast<double>(ours_count);
        }
        // The times are per message and both parsers read the same bytes, so the ratio of
        // throughputs is the inverse ratio of times: 2 microseconds for ours and 3 for the peer
        // give 1.5.
        ratios.push_back(ours > 0 ? peer / ours : 0);
    }
    return SpreadOf(ratios);
}

}  // namespace

int main(int argc, char** argv) {
    // Equal work: both parsers must make the same fields and body bytes of every case.
    for (const Case& c : kCases) {
        const std::string& text = c.text();
        std::size_t packet = c.packet ? c.packet : text.size();
        Parsed ours = OursParsed(text, packet);
        Parsed peer = PeerParsed(text, packet);
        // Compares the fields in order, with names and values spelled exactly alike. The parts of
        // the start line are not included.
        if (ours.fields != peer.fields || ours.body != peer.body) {
            std::fprintf(stderr, "%s: the parsers disagree (%zu/%zu fields, %zu/%zu body bytes)\n",
                         c.name, ours.fields.size(), peer.fields.size(), ours.body.size(),
                         peer.body.size());
            return 1;
        }
    }
    Collector collector;
    for (const Case& c : kCases) {
        std::string ours = std::string("qnd/") + c.name;
        std::string peer = std::string("http_parser/") + c.name;
        benchmark::RegisterBenchmark(ours.c_str(), Run<true>, &c)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(peer.c_str(), Run<false>, &c)->Unit(benchmark::kNanosecond);
        // Has to be filled before the run, since the Collector needs the size to work out the time
        // per byte.
        collector.bytes[ours] = c.text().size();
        collector.bytes[peer] = c.text().size();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&collector);

    auto ns = [&](const std::string& name) {
        // Gives 0 for a benchmark without a stored result, which the code below reads as not run.
        auto it = collector.ns_per_byte.find(name);
        return it == collector.ns_per_byte.end() ? 0.0 : it->second;
    };
    std::printf("\nequal work checked: same fields and body bytes for every case\n");
    std::printf("paired rounds: %d rounds of about %.0f ms per parser, order alternating\n",
                kRounds, kTurnSeconds * 1000);
    std::printf("%-20s %12s %12s %8s %8s %8s\n", "message", "qnd MB/s", "peer MB/s", "median",
                "min", "max");
    std::string last = "ratios (qnd/peer throughput, medians of rounds):";
    for (const Case& c : kCases) {
        double ours = ns(std::string("qnd/") + c.name);
        double peer = ns(std::string("http_parser/") + c.name);
        // Skipped only when neither side ran. If the filter kept one of the two, the rounds still
        // run both and the other's MB/s column shows 0.
        if (ours == 0 && peer == 0) continue;  // filtered out
        Spread ratio = PairedRatios(c);
        // The MB/s columns come from the benchmark runs and the ratios from the paired rounds, so
        // dividing one column by the other need not give the median shown.
        std::printf("%-20s %12.1f %12.1f %8.2f %8.2f %8.2f\n", c.name, MBps(ours), MBps(peer),
                    ratio.median, ratio.min, ratio.max);
        char part[64];
        std::snprintf(part, sizeof part, " %s %.2f", c.name, ratio.median);
        last += part;
    }
    auto quotient = [&](const std::string& a, const std::string& b) {
        // 0 when either of the two did not run, which also avoids dividing by zero.
        return ns(b) > 0 ? ns(a) / ns(b) : 0.0;
    };
    char tail[256];
    // The first pair shows what one-byte packets cost compared with 1 KiB packets, the second how
    // the cost per byte grows with the header. A parser whose work is linear stays near 1 in the
    // second; 8 ns against 2 ns would print 4.00, a cost per byte that rises as fast as the
    // header's length.
    std::snprintf(tail, sizeof tail,
                  " | cost per byte, 64KiB header 1B/1KiB packets: qnd %.2f http_parser %.2f"
                  " | cost per byte in 1B packets, 64KiB/16KiB header: qnd %.2f http_parser %.2f",
                  quotient("qnd/header_64KiB_1B", "qnd/header_64KiB_1KiB"),
                  quotient("http_parser/header_64KiB_1B", "http_parser/header_64KiB_1KiB"),
                  quotient("qnd/header_64KiB_1B", "qnd/header_16KiB_1B"),
                  quotient("http_parser/header_64KiB_1B", "http_parser/header_16KiB_1B"));
    std::printf("%s%s\n", last.c_str(), tail);
    return 0;
}
