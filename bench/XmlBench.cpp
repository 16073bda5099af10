// Parse to a DOM and free it, side by side with pugixml and libxml2, on a device description,
// a service description, a 1 MiB DIDL-Lite document and the same document escaped inside a SOAP
// Browse response (parse the envelope, unescape the Result, parse the DIDL-Lite). Also the
// unescape throughput. The last line prints the ratios.
#include "utils/XmlEscape.h"
#include "utils/XmlParser.h"

#include "tests/support/XmlSamples.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace qnd_upnp::utils;

namespace {

struct Document {
    const char* name;
    std::string text;
    bool soap;  // a Browse response whose Result is parsed as well
};

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(QND_XML_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().empty()) {
        std::fprintf(stderr, "cannot read %s\n", name);
        std::exit(1);
    }
    return text.str();
}

std::string MebibyteDidl() {
    const int items = static_cast<int>((1 << 20) / qnd_test::DidlItem(500).size()) + 1;
    return qnd_test::MakeDidl(items);
}

std::vector<Document>& Documents() {
    static std::vector<Document> documents = [] {
        const std::string didl = MebibyteDidl();
        return std::vector<Document>{
            {"device", ReadFixture("device.xml"), false},
            {"service", ReadFixture("service.xml"), false},
            {"didl", didl, false},
            {"soap", qnd_test::MakeBrowseResponse(didl, 1000, 1000, 1), true},
        };
    }();
    return documents;
}

// ---- this library ----

std::string QndResultText(XmlParser& envelope) {
    std::string result;
    NodeXml* node = nullptr;
    bool found = XmlParserGetFirstNode(envelope, node);
    for (int level = 0; found && level < 3; ++level) {
        XmlParserFreeNode(node);
        found = XmlParserGetChildNode(envelope, node);
    }
    if (found) result = std::move(node->m_value);
    XmlParserFreeNode(node);
    return result;
}

// Each library is used the way a caller would: here the envelope is read and released before
// its Result is unescaped and parsed.
size_t QndParse(const Document& document) {
    XmlParser parser;
    if (XmlParserGetDomMA(document.text, parser) != 1) return 0;
    size_t children = static_cast<size_t>(parser.m_document->m_firstChild->m_childCount);
    if (document.soap) {
        std::string escaped = QndResultText(parser);
        XmlParserDestroy(parser);
        std::string didl;
        if (XmlUnescapeValue(escaped, didl) != 0) return 0;
        std::string().swap(escaped);
        XmlParser inner;
        if (XmlParserGetDomMA(didl, inner) != 1) return 0;
        children = static_cast<size_t>(inner.m_document->m_firstChild->m_childCount);
        XmlParserDestroy(inner);
        return children;
    }
    XmlParserDestroy(parser);
    return children;
}

// ---- pugixml ----

size_t PugiParse(const Document& document) {
    pugi::xml_document doc;
    if (!doc.load_buffer(document.text.data(), document.text.size())) return 0;
    pugi::xml_node root = doc.first_child();
    if (document.soap) {
        const char* result = root.first_child().first_child().child("Result").child_value();
        pugi::xml_document inner;
        if (!inner.load_buffer(result, std::strlen(result))) return 0;
        root = inner.first_child();
        return static_cast<size_t>(std::distance(root.begin(), root.end()));
    }
    return static_cast<size_t>(std::distance(root.begin(), root.end()));
}

// ---- libxml2 ----

xmlNodePtr FirstElement(xmlNodePtr node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

size_t CountChildren(xmlNodePtr node) {
    size_t n = 0;
    for (xmlNodePtr c = node->children; c; c = c->next) ++n;
    return n;
}

size_t Libxml2Parse(const Document& document) {
    xmlDocPtr doc = xmlReadMemory(document.text.data(), static_cast<int>(document.text.size()),
                                  "doc.xml", nullptr, XML_PARSE_NONET);
    if (!doc) return 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    size_t children = CountChildren(root);
    if (document.soap) {
        xmlNodePtr response = FirstElement(FirstElement(root->children)->children);
        xmlNodePtr result = FirstElement(response->children);
        xmlChar* didl = xmlNodeGetContent(result);
        xmlFreeDoc(doc);
        doc = nullptr;
        xmlDocPtr inner =
            xmlReadMemory(reinterpret_cast<const char*>(didl),
                          static_cast<int>(std::strlen(reinterpret_cast<char*>(didl))), "didl.xml",
                          nullptr, XML_PARSE_NONET);
        xmlFree(didl);
        if (!inner) return 0;
        children = CountChildren(xmlDocGetRootElement(inner));
        xmlFreeDoc(inner);
    }
    xmlFreeDoc(doc);
    return children;
}

using ParseFunction = size_t (*)(const Document&);

struct Peer {
    const char* name;
    ParseFunction parse;
};

const Peer kPeers[] = {{"qnd", QndParse}, {"pugixml", PugiParse}, {"libxml2", Libxml2Parse}};

void BM_Parse(benchmark::State& state, ParseFunction parse, const Document* document) {
    for (auto _ : state) benchmark::DoNotOptimize(parse(*document));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document->text.size()));
}

void BM_Unescape(benchmark::State& state, const std::string* escaped) {
    std::string out;
    for (auto _ : state) {
        XmlUnescapeValue(*escaped, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(escaped->size()));
}

// ---- paired rounds ----
//
// The summary's ratios come from rounds in which the three parsers take turns on one document
// (about 25 ms each, the order rotated every round), so a busy moment of a shared machine slows
// all three alike instead of one benchmark; the ratio is the median of the rounds' ratios.

constexpr int kRounds = 15;
constexpr double kTurnSeconds = 0.025;

double Seconds(ParseFunction parse, const Document& document, long count) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) benchmark::DoNotOptimize(parse(document));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parses in one turn of about kTurnSeconds.
long TurnCount(ParseFunction parse, const Document& document) {
    long count = 1;
    for (int i = 0; i < 30; ++i) {
        const double seconds = Seconds(parse, document, count);
        if (seconds >= kTurnSeconds / 4) {
            return std::max(1L,
                            static_cast<long>(static_cast<double>(count) * kTurnSeconds / seconds));
        }
        count *= 2;
    }
    return count;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Paired {
    double megabytesPerSecond[3];  // medians, in the order of kPeers
    double ratio[2];               // medians of qnd/pugixml and qnd/libxml2
};

// Keeps the throughput of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions only the medians count.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end())
                megabytesPerSecond[run.run_name.function_name] = rate->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> megabytesPerSecond;
};

Paired PairedRounds(const Document& document) {
    constexpr int kPeerCount = sizeof kPeers / sizeof kPeers[0];
    long counts[kPeerCount];
    for (int p = 0; p < kPeerCount; ++p) counts[p] = TurnCount(kPeers[p].parse, document);
    std::vector<double> rates[kPeerCount];
    std::vector<double> ratios[kPeerCount - 1];
    const double megabytes = static_cast<double>(document.text.size()) / 1e6;
    for (int round = 0; round < kRounds; ++round) {
        double rate[kPeerCount];
        for (int turn = 0; turn < kPeerCount; ++turn) {
            const int p = (round + turn) % kPeerCount;
            rate[p] = megabytes * static_cast<double>(counts[p]) /
                      Seconds(kPeers[p].parse, document, counts[p]);
        }
        for (int p = 0; p < kPeerCount; ++p) rates[p].push_back(rate[p]);
        for (int p = 1; p < kPeerCount; ++p) ratios[p - 1].push_back(rate[0] / rate[p]);
    }
    Paired paired{};
    for (int p = 0; p < kPeerCount; ++p) paired.megabytesPerSecond[p] = Median(rates[p]);
    for (int p = 1; p < kPeerCount; ++p) paired.ratio[p - 1] = Median(ratios[p - 1]);
    return paired;
}

}  // namespace

int main(int argc, char** argv) {
    xmlInitParser();
    // Every parser must read every document the same way before it is timed.
    for (const Document& document : Documents()) {
        const size_t expected = QndParse(document);
        for (const Peer& peer : kPeers) {
            const size_t got = peer.parse(document);
            // libxml2 and pugixml keep white-space text between elements; only a failure counts.
            if (got == 0 || expected == 0) {
                std::fprintf(stderr, "%s cannot parse %s\n", peer.name, document.name);
                return 1;
            }
        }
    }
    const std::string escaped = qnd_test::EscapeForSoap(Documents()[2].text);

    for (const Document& document : Documents()) {
        for (const Peer& peer : kPeers) {
            const std::string name = std::string("parse/") + document.name + "/" + peer.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_Parse, peer.parse, &document);
        }
    }
    benchmark::RegisterBenchmark("unescape/result/qnd", BM_Unescape, &escaped);

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::map<std::string, double>& mbs = reporter.megabytesPerSecond;
    std::printf("\npaired rounds: medians of %d rounds, each parser about %.0f ms per round\n",
                kRounds, kTurnSeconds * 1000);
    std::printf("%-8s %10s %10s %10s %12s %12s\n", "document", "qnd MB/s", "pugixml", "libxml2",
                "qnd/pugixml", "qnd/libxml2");
    std::string ratios = "ratios:";
    for (const Document& document : Documents()) {
        const std::string base = std::string("parse/") + document.name + "/";
        // Only the documents the filter chose to run.
        if (mbs.find(base + "qnd") == mbs.end()) continue;
        const Paired paired = PairedRounds(document);
        std::printf("%-8s %10.1f %10.1f %10.1f %12.2f %12.2f\n", document.name,
                    paired.megabytesPerSecond[0], paired.megabytesPerSecond[1],
                    paired.megabytesPerSecond[2], paired.ratio[0], paired.ratio[1]);
        char part[128];
        std::snprintf(part, sizeof part, " %s qnd/pugixml=%.2f qnd/libxml2=%.2f;", document.name,
                      paired.ratio[0], paired.ratio[1]);
        ratios += part;
    }
    const double unescape = mbs["unescape/result/qnd"];
    std::printf("unescape %10.1f MB/s\n", unescape);
    char part[64];
    std::snprintf(part, sizeof part, " unescape=%.0f MB/s", unescape);
    ratios += part;
    std::printf("%s\n", ratios.c_str());
    xmlCleanupParser();
    return 0;
}
