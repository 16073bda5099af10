// Browse of one container of N items on minidlna through the server control point (the action
// to the parsed BrowseItems at the listener), against curl fetching the same SOAP answers plus a
// python parser of the same DIDL-Lite, the sides alternating in rounds (each goes first every
// other round; curl's time is its transfers' own, so its process start is not counted; the
// container is read in pages of 2000, as minidlna answers at most about 2 MiB per Browse);
// then the parse alone on the same answers against C++ readers filling the same records (a
// plain pugixml reader and gupnp-av's DIDL-Lite parser; the records of every side compared
// first, each side's records freed inside its timed part, the sides in every order in turn),
// at least 40 rounds of it, the heap retained per parsed item, and the time per item for each
// N. Every comparison is printed as min/median/max of its per-round ratios. Everything runs in
// a network namespace of the benchmark's own, minidlna on the far end of a veth pair.
//   server_cp_bench [item counts, default 1000,10000,50000] [rounds, default 5] [--save DIR]
// --save DIR keeps each size's page answers and the server's description in DIR/<items>/;
//   server_cp_bench --answers DIR/<items> [rounds, default and at least 40] [ours]
// then times the parse alone on those saved answers, without minidlna or a namespace ("ours":
// our parse only, as many rounds as asked, for a profiler).

#include "control/CPControl.h"
#include "control/ControlSettings.h"
#include "discovery/DeviceList.h"
#include "network/NetworkLayer.h"
#include "server_cp/MSCPManager.h"
#include "bench/ServerCpPeers.h"
#include "bench/StreamingBenchSupport.h"
#include "discovery/DiscoveryInterface.h"
#include "server_cp/MSCPManagerUtil.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NullMscpListener.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"
#include "utils/Timer.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using qnd_bench::Median;
using qnd_bench::Spread;
using qnd_bench::SpreadOf;
using lontavo::mscp::MediaServer;
using lontavo::profile_utils::BrowseItems;

namespace {

// The python side: the same SOAP answer parsed with the standard library's XML parser into
// one record per object (title, class, attributes, properties, resources), timed per round.
const char kPythonParser[] = R"PY(
import sys, time
import xml.etree.ElementTree as ET
DIDL = "{urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/}"
def parse(answer):
    envelope = ET.fromstring(answer)
    result = None
    for element in envelope.iter():
        if element.tag == "Result":
            result = element.text
    objects = []
    for node in ET.fromstring(result):
        record = {"kind": node.tag, "attributes": dict(node.attrib), "properties": [], "res": []}
        for child in node:
            if child.tag == DIDL + "res":
                record["res"].append((dict(child.attrib), child.text))
            else:
                record["properties"].append((child.tag, child.text))
        objects.append(record)
    return objects
bodies = [open(name, "rb").read() for name in sys.argv[2:]]
for _ in range(int(sys.argv[1])):
    start = time.perf_counter()
    count = 0
    for body in bodies:
        count += len(parse(body))
    print("%.3f %d" % ((time.perf_counter() - start) * 1000.0, count))
)PY";

// Waits for Browse results.
class Waiter : public qnd_test::NullMscpListener {
  public:
    void OnBrowseResponseReceived(const int& id, int, const BrowseItems& items) override {
        std::lock_guard<std::mutex> lock(mutex_);
        last_id_ = id;
        last_count_ = items.items.size();
        changed_.notify_all();
    }
    void OnErrorResponseReceived(const int& id, int code,
                                 boost::shared_ptr<std::string>& text) override {
        std::fprintf(stderr, "action %d failed: %d %s\n", id, code, text ? text->c_str() : "");
        std::lock_guard<std::mutex> lock(mutex_);
        last_id_ = id;
        last_count_ = 0;
        changed_.notify_all();
    }
    // Waits for the answer of `id`; the number of objects (0 on time-out or error).
    std::size_t Wait(int id) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(120), [&] { return last_id_ == id; });
        return last_id_ == id ? last_count_ : 0;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int last_id_ = 0;             // guarded by mutex_
    std::size_t last_count_ = 0;  // guarded by mutex_
};

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}


// Objects asked for per Browse.
constexpr int kPage = 2000;

// Fewest timed rounds of the parse alone: one parse of 1,000 items takes a few milliseconds,
// which one disturbance of a loaded machine can double, so a median needs many.
constexpr int kParseRounds = 40;

std::string BrowseBody(int start, int count) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse "
           "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>1$4</ObjectID>"
           "<BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>" +
           std::to_string(start) + "</StartingIndex><RequestedCount>" + std::to_string(count) +
           "</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
}

// One curl run fetching every page in turn into its file: the sum of its transfers' own times
// in ms, as curl measures each from its start (so the process start is not counted); negative
// on failure.
double CurlFetch(std::string const& url, std::vector<std::string> const& bodies,
                 std::vector<std::string> const& files) {
    std::vector<std::string> args = {"curl", "-s"};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (i) args.push_back("--next");
        for (std::string const& arg :
             {std::string("-o"), files[i], std::string("-w"), std::string("%{time_total}\n"),
              std::string("-X"), std::string("POST"), url, std::string("-H"),
              std::string("Content-Type: text/xml; charset=\"utf-8\""), std::string("-H"),
              std::string("SOAPACTION: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\""),
              std::string("--data"), bodies[i]})
            args.push_back(arg);
    }
    qnd_test::ProgramResult run = qnd_test::RunProgram(args, 120000);
    if (run.exit_code != 0) return -1;
    std::istringstream times(run.out);
    double seconds = 0, total = 0;
    std::size_t transfers = 0;
    while (times >> seconds) {
        total += seconds;
        ++transfers;
    }
    return transfers == bodies.size() ? total * 1000.0 : -1;
}

// Python's parse times (ms) of all page files, `rounds` times.
std::vector<double> PythonParse(std::string const& script, std::vector<std::string> const& files,
                                int rounds, std::size_t& objects) {
    std::vector<std::string> args = {"python3", script, std::to_string(rounds)};
    args.insert(args.end(), files.begin(), files.end());
    qnd_test::ProgramResult run = qnd_test::RunProgram(args, 600000);
    std::vector<double> times;
    std::istringstream in(run.out);
    double ms = 0;
    while (in >> ms >> objects) times.push_back(ms);
    if (run.exit_code != 0) std::fprintf(stderr, "python: %s\n", run.err.c_str());
    return times;
}

std::string ReadAll(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Our parse of one page answer into `page`, as the manager parses it.
void ParsePage(std::string const& key, std::string const& soap, BrowseItems& page) {
    std::string action, service;
    std::list<lontavo::mscp::OutputResponse> outputs;
    boost::shared_ptr<std::string> a, b, c;
    lontavo::mscp::MSCPManagerUtil::ParseSoapBody(soap, action, service, outputs);
    lontavo::mscp::MSCPManagerUtil::ParsedResponse(key, outputs, page, a, b, c, kPage);
}

// Our parse of one page answer, its objects appended to `items`.
void ParseInto(std::string const& key, std::string const& soap, BrowseItems& items) {
    BrowseItems page;
    ParsePage(key, soap, page);
    items.items.splice(items.items.end(), page.items);
}

struct SizeFigures {
    int items = 0;
    double ours_e2e = 0, curl = 0, curl_python = 0, ours_parse = 0, python_parse = 0;
    double pugi_parse = 0, gupnp_parse = 0;
    Spread e2e_over_curl;       // ours / curl per round
    Spread curl_python_vs_ours; // (curl + python) / ours per round
    Spread python_vs_ours;      // python's parse / ours per round
    Spread pugi_vs_ours;        // pugixml reader / ours per round
    Spread gupnp_vs_ours;       // gupnp-av / ours per round
    double retained_per_item = 0;
    std::size_t bytes = 0;      // of all page answers
};

// One side of the parse: the page's records made and freed inside the timing; the objects.
using Side = std::function<std::size_t(std::string const&)>;

double TimeSide(Side const& side, std::vector<std::string> const& answers, std::size_t& objects) {
    objects = 0;
    auto start = Clock::now();
    for (std::string const& soap : answers) objects += side(soap);
    return Ms(start);
}

std::string SpreadText(Spread const& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", r.min, r.median, r.max);
    return text;
}

// The parse alone on the page answers of the device listed as `key` (their files in `files`,
// for python): the records of every side compared, then `rounds` timed rounds (ours alone when
// `oursOnly`), the retained heap; false when a side differs or loses objects.
bool TimeParse(std::string const& key, std::vector<std::string> const& answers,
               std::vector<std::string> const& files, int rounds, std::string const& script,
               bool oursOnly, SizeFigures& out) {
    const int items = out.items;
    out.bytes = 0;
    for (std::string const& soap : answers) out.bytes += soap.size();
    // The sides fill the same records from the same answers, each record freed inside the
    // timed part (as the manager drops a result after its listener call).
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    auto peer = [&](int (*parse)(qnd_upnp::cp_discovery::DetailedDeviceInfo const&,
                                 std::string const&, BrowseItems&)) {
        return [&info, &key, parse](std::string const& soap) {
            BrowseItems page;
            qnd_upnp::cp_discovery::GetDeviceDetailInfo(key, &info);
            parse(info, soap, page);
            return page.items.size();
        };
    };
    const Side sides[] = {
        [&key](std::string const& soap) {
            BrowseItems page;
            ParsePage(key, soap, page);
            return page.items.size();
        },
        peer(qnd_bench::PugixmlParse), peer(qnd_bench::GupnpAvParse)};
    // The records first: every side must give ours field for field.
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(key, &info) != 0) return false;
    for (std::string const& soap : answers) {
        BrowseItems mine, pugi, gupnp;
        ParsePage(key, soap, mine);
        qnd_bench::PugixmlParse(info, soap, pugi);
        qnd_bench::GupnpAvParse(info, soap, gupnp);
        const std::string expected = qnd_bench::DumpRecords(mine);
        for (auto const* other : {&pugi, &gupnp}) {
            const std::string dump = qnd_bench::DumpRecords(*other);
            if (dump == expected) continue;
            std::size_t at = 0;
            while (at < dump.size() && at < expected.size() && dump[at] == expected[at]) ++at;
            const std::size_t line = expected.rfind('\n', at) + 1;
            std::fprintf(stderr, "%s differs from ours:\n ours: %s\n peer: %s\n",
                         other == &pugi ? "pugixml" : "gupnp-av",
                         expected.substr(line, 200).c_str(), dump.substr(line, 200).c_str());
            return false;
        }
    }
    std::vector<double> parse, pugiTimes, gupnpTimes, python, pythonVsOurs, pugiVsOurs,
        gupnpVsOurs;
    for (int round = 0; round < rounds; ++round) {
        double times[3] = {0, 0, 0};
        if (oursOnly) {
            std::size_t objects = 0;
            parse.push_back(TimeSide(sides[0], answers, objects));
            if (objects != static_cast<std::size_t>(items)) return false;
            continue;
        }
        // Every order of the three sides in turn, so that each side comes after each other
        // one (and first, after python) as often: a side that follows gupnp-av's heap churn
        // or python's process pays for it, and no side pays more often than another.
        static const int kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                          {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
        for (int turn = 0; turn < 3; ++turn) {
            const int side = kOrders[round % 6][turn];
            std::size_t objects = 0;
            times[side] = TimeSide(sides[side], answers, objects);
            if (objects != static_cast<std::size_t>(items)) return false;
        }
        std::size_t objects = 0;
        std::vector<double> py = PythonParse(script, files, 1, objects);
        if (py.empty()) return false;
        parse.push_back(times[0]);
        pugiTimes.push_back(times[1]);
        gupnpTimes.push_back(times[2]);
        python.push_back(py[0]);
        pythonVsOurs.push_back(py[0] / times[0]);
        pugiVsOurs.push_back(times[1] / times[0]);
        gupnpVsOurs.push_back(times[2] / times[0]);
    }
    // Heap retained by the parsed result held after the parse.
    BrowseItems kept;
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    for (std::string const& soap : answers) ParseInto(key, soap, kept);
    const std::size_t after = mallinfo2().uordblks;
    out.retained_per_item = static_cast<double>(after - before) / items;
    out.ours_parse = Median(parse);
    out.python_parse = Median(python);
    out.pugi_parse = Median(pugiTimes);
    out.gupnp_parse = Median(gupnpTimes);
    out.python_vs_ours = SpreadOf(pythonVsOurs);
    out.pugi_vs_ours = SpreadOf(pugiVsOurs);
    out.gupnp_vs_ours = SpreadOf(gupnpVsOurs);
    return true;
}

void PrintParse(SizeFigures const& out) {
    std::printf(
        "parse ours %.1f ms (%.2f us/item), pugixml %.1f ms, gupnp-av %.1f ms, python %.1f ms "
        "(pugixml/ours %s, gupnp-av/ours %s, python/ours %s); retained %.0f B/item\n",
        out.ours_parse, out.ours_parse * 1000 / out.items, out.pugi_parse, out.gupnp_parse,
        out.python_parse, SpreadText(out.pugi_vs_ours).c_str(),
        SpreadText(out.gupnp_vs_ours).c_str(), SpreadText(out.python_vs_ours).c_str(),
        out.retained_per_item);
    std::fflush(stdout);
}

bool RunSize(int items, int rounds, int index, std::string const& script, std::string const& save,
             SizeFigures& out) {
    out.items = items;
    qnd_test::PeerHost host(index);
    if (!host.Ok()) return false;
    qnd_test::MinidlnaPeer::Options options;
    options.host = &host;
    qnd_test::MinidlnaPeer server(options);
    const std::string dir = server.MediaDir() + "/Tracks";
    qnd_test::RunCommand("mkdir -p " + dir);
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        qnd_test::WriteFile(dir + "/" + n + ".mp3",
                            qnd_test::MakeMp3("Track " + n + " & Friends \xc3\x9cn\xc3\xaf",
                                              "Zo\xc3\xab Quartet " + std::to_string(i % 50),
                                              "Garden <Live> " + std::to_string(i % 200),
                                              i % 20 + 1, std::string(), 8));
    }
    if (!server.Start()) {
        std::fprintf(stderr, "minidlna: %s\n", server.Error().c_str());
        return false;
    }
    qnd_upnp::network_layer::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask());
    const std::string description = qnd_test::HttpGet(server.Ip(), server.Port(), "/rootDesc.xml");
    const std::string key =
        qnd_test::ListDescription(description, server.DescriptionUrl(), server.Ip(), server.Port(),
                                  host.NearIp(), host.NearName());
    lontavo::mscp::MSCPManager* manager = lontavo::mscp::MSCPManager::GetInstance();
    Waiter waiter;
    manager->SetActionResponseListener(&waiter);
    boost::shared_ptr<MediaServer> media;
    if (key.empty() || manager->CreateMediaServer(key, media) != 0) return false;

    // minidlna scans in the background: wait (bounded) until the container's last item is
    // there, asking for that one item only.
    std::size_t listed = 0;
    for (int poll = 0; poll < 1200 && listed == 0; ++poll) {
        int id = 0;
        if (media->Browse("1$4", items - 1, 1, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id) != 0)
            break;
        listed = waiter.Wait(id);
        if (listed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (listed != 1) {
        std::fprintf(stderr, "minidlna did not list %d items\n", items);
        return false;
    }

    const std::string url =
        "http://" + server.Ip() + ":" + std::to_string(server.Port()) + "/ctl/ContentDir";
    const std::string dir_ = qnd_test::MakeTempDir("qnd-bench-answer");
    std::vector<std::string> bodies, files;
    for (int start = 0; start < items; start += kPage) {
        bodies.push_back(BrowseBody(start, std::min(kPage, items - start)));
        files.push_back(dir_ + "/page" + std::to_string(files.size()));
    }
    std::vector<double> ours, curl, combined, e2eOverCurl, combinedVsOurs;
    // Our browse of every page: its time in ms, or negative when objects are missing.
    auto browse = [&]() -> double {
        auto start = Clock::now();
        std::size_t got = 0;
        for (int first = 0; first < items; first += kPage) {
            int id = 0;
            media->Browse("1$4", first, std::min(kPage, items - first),
                          lontavo::mscp::BROWSE_DIRECT_CHILDREN, id);
            got += waiter.Wait(id);
        }
        if (got != static_cast<std::size_t>(items)) {
            std::fprintf(stderr, "browse gave %zu of %d items\n", got, items);
            return -1;
        }
        return Ms(start);
    };
    for (int round = 0; round < rounds; ++round) {
        // The side that goes first meets minidlna's caches cold: each goes first every other
        // round.
        double fetched = 0, mine = 0;
        if (round % 2 == 0) {
            mine = browse();
            fetched = mine < 0 ? -1 : CurlFetch(url, bodies, files);
        } else {
            fetched = CurlFetch(url, bodies, files);
            mine = fetched < 0 ? -1 : browse();
        }
        if (mine < 0) return false;
        if (fetched < 0) {
            std::fprintf(stderr, "curl failed\n");
            return false;
        }
        ours.push_back(mine);
        std::size_t objects = 0;
        std::vector<double> parse = PythonParse(script, files, 1, objects);
        if (parse.empty() || objects != static_cast<std::size_t>(items)) {
            std::fprintf(stderr, "python parsed %zu of %d objects\n", objects, items);
            return false;
        }
        curl.push_back(fetched);
        combined.push_back(fetched + parse[0]);
        e2eOverCurl.push_back(ours.back() / fetched);
        combinedVsOurs.push_back(combined.back() / ours.back());
    }
    // The parse alone on the same bytes: ours in process, python's in its process.
    std::vector<std::string> answers;
    for (std::string const& file : files) answers.push_back(ReadAll(file));
    if (!save.empty()) {
        const std::string into = save + "/" + std::to_string(items);
        qnd_test::RunCommand("mkdir -p " + into);
        qnd_test::WriteFile(into + "/description.xml", description);
        qnd_test::WriteFile(into + "/device", server.DescriptionUrl() + "\n" + server.Ip() + "\n" +
                                                  std::to_string(server.Port()) + "\n" +
                                                  host.NearIp() + "\n" + host.NearName() + "\n");
        for (std::size_t i = 0; i < answers.size(); ++i)
            qnd_test::WriteFile(into + "/page" + std::to_string(i), answers[i]);
    }
    if (!TimeParse(key, answers, files, std::max(rounds, kParseRounds), script, false, out))
        return false;
    out.ours_e2e = Median(ours);
    out.curl = Median(curl);
    out.curl_python = Median(combined);
    out.e2e_over_curl = SpreadOf(e2eOverCurl);
    out.curl_python_vs_ours = SpreadOf(combinedVsOurs);
    std::printf(
        "%6d items, %zu KiB answer: end to end ours %.1f ms, curl %.1f ms, curl+python %.1f ms "
        "(ours/curl %s, curl+python/ours %s); ",
        items, out.bytes / 1024, out.ours_e2e, out.curl, out.curl_python,
        SpreadText(out.e2e_over_curl).c_str(), SpreadText(out.curl_python_vs_ours).c_str());
    PrintParse(out);
    qnd_test::RemoveTempDir(dir_);
    media.reset();
    lontavo::mscp::MSCPManager::DestroyInstance();
    qnd_upnp::cp_discovery::DeviceList::Terminate();
    return true;
}

// The parse alone on answers saved by --save in `dir`: 0, or 1 when they cannot be read or a
// side differs.
int ParseSaved(std::string const& dir, int rounds, bool oursOnly) {
    std::ifstream device(dir + "/device");
    std::string location, ip, port, localIp, interfaceName;
    if (!std::getline(device, location) || !std::getline(device, ip) ||
        !std::getline(device, port) || !std::getline(device, localIp) ||
        !std::getline(device, interfaceName)) {
        std::fprintf(stderr, "no saved answers in %s\n", dir.c_str());
        return 1;
    }
    const std::string key = qnd_test::ListDescription(ReadAll(dir + "/description.xml"), location,
                                                      ip, std::atoi(port.c_str()), localIp,
                                                      interfaceName);
    std::vector<std::string> answers, files;
    for (int page = 0; page < 10000; ++page) {
        const std::string file = dir + "/page" + std::to_string(page);
        if (!std::ifstream(file)) break;
        files.push_back(file);
        answers.push_back(ReadAll(file));
    }
    SizeFigures f;
    for (std::string const& soap : answers) {
        BrowseItems page;
        ParsePage(key, soap, page);
        f.items += static_cast<int>(page.items.size());
    }
    if (key.empty() || f.items == 0) {
        std::fprintf(stderr, "the saved answers in %s do not parse\n", dir.c_str());
        return 1;
    }
    const std::string scriptDir = qnd_test::MakeTempDir("qnd-bench-py");
    const std::string script = scriptDir + "/didl_parse.py";
    std::ofstream(script) << kPythonParser;
    // Timed side by side, at least kParseRounds rounds; ours alone (for a profiler) as asked.
    const bool timed =
        TimeParse(key, answers, files, oursOnly ? rounds : std::max(rounds, kParseRounds), script,
                  oursOnly, f);
    qnd_test::RemoveTempDir(scriptDir);
    qnd_upnp::cp_discovery::DeviceList::Terminate();
    if (!timed) return 1;
    std::printf("%6d items, %zu KiB answer (saved): ", f.items, f.bytes / 1024);
    PrintParse(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--answers")
        return ParseSaved(argv[2], argc > 3 ? std::atoi(argv[3]) : kParseRounds,
                          argc > 4 && std::string(argv[4]) == "ours");
    std::vector<int> sizes;
    std::istringstream list(argc > 1 ? argv[1] : "1000,10000,50000");
    for (std::string part; std::getline(list, part, ',');) sizes.push_back(std::atoi(part.c_str()));
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string save = argc > 4 && std::string(argv[3]) == "--save" ? argv[4] : "";
    std::string why;
    if (!qnd_test::EnterPrivateNetwork(&why)) {
        std::fprintf(stderr, "no private network namespace: %s\n", why.c_str());
        return 1;
    }
    const std::string scriptDir = qnd_test::MakeTempDir("qnd-bench-py");
    const std::string script = scriptDir + "/didl_parse.py";
    std::ofstream(script) << kPythonParser;
    qnd_upnp::cp_control::ControlSettings settings;
    settings.action_timeout_ms = 120000;
    qnd_upnp::cp_control::SetControlSettings(settings);
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::cp_control::Initialize();
    std::vector<SizeFigures> figures;
    int result = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SizeFigures f;
        if (!RunSize(sizes[i], rounds, static_cast<int>(i), script, save, f)) {
            std::fprintf(stderr, "run of %d items failed\n", sizes[i]);
            result = 1;
            break;
        }
        figures.push_back(f);
    }
    qnd_upnp::cp_control::Terminate();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
    qnd_test::RemoveTempDir(scriptDir);
    if (figures.empty()) return 1;
    // The goals: at the 10,000-item container (else the middle size), end to end at most 100 ms
    // above curl, the parse at least 4x python's and per item at or below the pugixml reader's;
    // under 2 KiB retained per item at every size. Ratios are min/median/max per round.
    SizeFigures const* goal = &figures[figures.size() / 2];
    for (SizeFigures const& f : figures)
        if (f.items == 10000) goal = &f;
    double worst_retained = 0;
    for (SizeFigures const& f : figures)
        worst_retained = std::max(worst_retained, f.retained_per_item);
    std::printf(
        "ratios at %d items (min/median/max per round): end to end minus curl %.1f ms (goal <= "
        "100); python/ours %.2f/%.2f/%.2f (goal >= 4); pugixml/ours %.2f/%.2f/%.2f (goal >= 1); "
        "gupnp-av/ours %.2f/%.2f/%.2f; retained %.0f B/item at most (goal < 2048)\n",
        goal->items, goal->ours_e2e - goal->curl, goal->python_vs_ours.min,
        goal->python_vs_ours.median, goal->python_vs_ours.max, goal->pugi_vs_ours.min,
        goal->pugi_vs_ours.median, goal->pugi_vs_ours.max, goal->gupnp_vs_ours.min,
        goal->gupnp_vs_ours.median, goal->gupnp_vs_ours.max, worst_retained);
    return result;
}
