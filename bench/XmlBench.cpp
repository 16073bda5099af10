// Parse to a DOM and free it, side by side with pugixml and libxml2, on a device description,
// a service description, a 1 MiB DIDL-Lite document and the same document escaped inside a SOAP
// Browse response (parse the envelope, unescape the Result, parse the DIDL-Lite). Also the
// unescape throughput. pugixml runs in parse_minimal, the mode that does what ours does (no
// entity decoding, no end-of-line or attribute normalisation; for the envelope of the SOAP case
// it decodes entities, which is its way of unescaping the Result), and for information in its
// default mode; libxml2 reuses one parser context, as its users do for many documents. Before
// anything is timed the trees are compared (elements, attributes, text). The last line prints
// the ratios.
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

// One input of the benchmark. The name is the row label in the summary and the middle part of the
// benchmark name, as in parse/didl/qnd.
struct Document {
    const char* name;
    std::string text;
    bool soap;  // a Browse response whose Result is parsed as well
};

// A missing file and an empty one both leave the text empty, so the one test below ends the
// program for either; no benchmark runs on a blank document.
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
    // The division rounds down and the added one makes up for it. If the sampled item took 1000
    // bytes, 1048576 / 1000 gives 1048, and 1049 items of that size come to 1049000 bytes, just
    // over 1 MiB. Item 500 stands for the average, so the total is approximate.
    const int items = static_cast<int>((1 << 20) / qnd_test::DidlItem(500).size()) + 1;
    return qnd_test::MakeDidl(items);
}

// Built on the first call and kept until the program ends. The registered benchmarks hold pointers
// to the elements, so the vector must not grow or be reordered after registration, and main picks
// the DIDL-Lite text by its index 2.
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
    // The same vector is returned by reference on later calls, so addresses taken in one loop stay
    // good in the next.
    return documents;
}

// ---- trees compared ----
//
// Each tree written out the same way: elements with their (sorted) attributes, text with the
// predefined entities and character references decoded, white-space-only text left out.

std::string Decoded(const std::string& text) {
    // One pass from left to right that never looks at its own output again, so a single level of
    // escaping is removed: "&amp;lt;" turns into "&lt;" and not into "<".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // Without a semicolon anywhere after it the ampersand cannot start a reference and is
        // copied as plain text.
        std::size_t end = text.find(';', i);
        if (end == std::string::npos) {
            out += text[i];
            continue;
        }
        std::string name = text.substr(i + 1, end - i - 1);
        if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "amp")
            out += '&';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (!name.empty() && name[0] == '#') {
            // The offset skips "#x" or "#" before the digits: "#x41" is read as hexadecimal 41 and
            // "#65" as decimal 65, and both give 'A'.
            unsigned long code = name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                                     ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                     : std::strtoul(name.c_str() + 1, nullptr, 10);
            // The code point is written as UTF-8 of one to four bytes, so that a character
            // reference compares equal to the same character written directly. U+00E9 takes the
            // two-byte branch: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80.
                out += static_cast<char>(0xF0 | (code >> 18));
                out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
        } else {
            // A name that is not predefined is kept whole, with its ampersand and semicolon, so it
            // still takes part in the comparison.
            out += text.substr(i, end - i + 1);
        }
        // Leaves i on the semicolon; the loop's increment then moves on to the first character
        // after the reference.
        i = end;
    }
    return out;
}

// True for the empty string too. The four characters are the ones XML counts as white space, so a
// no-break space is content.
bool Blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The common output of the three tree walkers. They differ in how they read a tree but share this
// notation, so two equal strings mean equal element nesting, attributes and text. Neighbouring
// text nodes run together in out, which hides where a parser split a run of text.
struct TreeWriter {
    std::string out;
    void Open(const std::string& name, std::vector<std::pair<std::string, std::string>> attrs) {
        // Attribute order has no meaning in XML and the walkers collect it differently, libxml2's
        // with the namespace declarations first, so the pairs are sorted by name. The vector is
        // taken by value because of this sort.
        std::sort(attrs.begin(), attrs.end());
        out += "<" + name;
        for (auto const& a : attrs) out += " " + a.first + "=\"" + Decoded(a.second) + "\"";
        out += ">";
    }
    void Text(const std::string& text) {
        // Text with any other character in it keeps its leading and trailing white space, so a
        // parser that trimmed it would show up as a difference.
        if (!Blank(text)) out += Decoded(text);
    }
    void Close(const std::string& name) { out += "</" + name + ">"; }
};

// Walks a sibling list in a loop and goes down to the children by recursion, so stack use grows
// with nesting depth and not with the number of items. A null list writes nothing: an element
// without children comes out as an opening and a closing tag. Nodes that are neither text nor
// element are passed over.
void QndTree(const DomNode* node, TreeWriter& w) {
    for (; node != nullptr; node = node->m_nextSibling) {
        if (node->m_type == DOM_TEXT_NODE) {
            if (node->m_value) w.Text(node->m_value);
        } else if (node->m_type == DOM_ELEMENT_NODE) {
            std::vector<std::pair<std::string, std::string>> attrs;
            // The attributes form a chain through m_firstAttribute: the element's field leads to
            // the first one, and the same field of an attribute leads to the next.
            for (const DomNode* a = node->m_firstAttribute; a != nullptr; a = a->m_firstAttribute) {
                // A std::string must not be built from a null pointer, so an absent name or value
                // is written as empty.
                attrs.emplace_back(a->m_name ? a->m_name : "", a->m_value ? a->m_value : "");
                // Bounds the walk should the chain not end; it stops once 10001 attributes have
                // been collected.
                if (attrs.size() > 10000) break;
            }
            w.Open(node->m_name, attrs);
            QndTree(node->m_firstChild, w);
            w.Close(node->m_name);
        }
    }
}

// The same walk as QndTree on pugixml's node handles. A handle is a small value that tests false
// when it is null, which ends the loop after the last sibling.
void PugiTreeOf(pugi::xml_node node, TreeWriter& w) {
    for (; node; node = node.next_sibling()) {
        // CDATA is written like ordinary text, because the comparison is about content and not
        // about how it was quoted.
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            w.Text(node.value());
        } else if (node.type() == pugi::node_element) {
            std::vector<std::pair<std::string, std::string>> attrs;
            for (pugi::xml_attribute a : node.attributes()) attrs.emplace_back(a.name(), a.value());
            w.Open(node.name(), attrs);
            PugiTreeOf(node.first_child(), w);
            w.Close(node.name());
        }
    }
}

std::string PugiTree(const pugi::xml_document& doc) {
    TreeWriter w;
    PugiTreeOf(doc.first_child(), w);
    return w.out;
}

// libxml2 splits a name into its local part and a namespace, while the other two trees keep it as
// written. The prefix is put back, so "title" in the namespace with prefix "dc" becomes
// "dc:title"; an element in a default namespace has no prefix and keeps its bare name.
std::string QualifiedName(const xmlChar* name, xmlNsPtr ns) {
    std::string text = reinterpret_cast<const char*>(name);
    if (ns && ns->prefix)
        text = std::string(reinterpret_cast<const char*>(ns->prefix)) + ":" + text;
    return text;
}

void Libxml2TreeOf(xmlNodePtr node, TreeWriter& w) {
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            // libxml2 has decoded the entities already; encode '&' again so that the common
            // decoding step leaves its text as it is.
            std::string text = node->content ? reinterpret_cast<const char*>(node->content) : "";
            std::string safe;
            for (char c : text) safe += c == '&' ? std::string("&amp;") : std::string(1, c);
            w.Text(safe);
        } else if (node->type == XML_ELEMENT_NODE) {
            std::vector<std::pair<std::string, std::string>> attrs;
            // libxml2 keeps xmlns declarations in a list of their own, apart from the attributes.
            // They are added to the same vector because the other trees hold them as ordinary
            // attributes.
            for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
                std::string name =
                    ns->prefix ? std::string("xmlns:") + reinterpret_cast<const char*>(ns->prefix)
                               : std::string("xmlns");
                attrs.emplace_back(name, reinterpret_cast<const char*>(ns->href));
            }
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                // The value of an attribute is a list of child nodes in libxml2; this call joins
                // them into a newly allocated string, which has to be released with xmlFree. An
                // empty attribute can give null, which is written as an empty value.
                xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
                attrs.emplace_back(QualifiedName(a->name, a->ns),
                                   value ? reinterpret_cast<const char*>(value) : "");
                xmlFree(value);
            }
            std::string name = QualifiedName(node->name, node->ns);
            w.Open(name, attrs);
            Libxml2TreeOf(node->children, w);
            w.Close(name);
        }
    }
}

std::string Libxml2Tree(xmlDocPtr doc) {
    TreeWriter w;
    // Starts at the document's top-level nodes, so a comment in front of the root element is
    // stepped over by the walker's type test.
    Libxml2TreeOf(doc->children, w);
    return w.out;
}

// ---- this library ----

std::string QndResultText(XmlParser& envelope) {
    // Goes down by first children from the envelope: level 0 reaches the Body, level 1 the Browse
    // response and level 2 the Result. This depends on Result being the first child of the
    // response.
    std::string result;
    NodeXml* node = nullptr;
    bool found = XmlParserGetFirstNode(envelope, node);
    for (int level = 0; found && level < 3; ++level) {
        // The old node can be released before its child is asked for, because the position in the
        // document is kept by the parser and not by the node.
        XmlParserFreeNode(node);
        found = XmlParserGetChildNode(envelope, node);
    }
    // Taken out before the node is freed below. If a level is missing, found is false and the
    // caller gets an empty string.
    if (found) result = std::move(node->m_value);
    XmlParserFreeNode(node);
    return result;
}

// Each library is used the way a caller would: here the envelope is read and released before
// its Result is unescaped and parsed.
size_t QndParseTree(const Document& document, std::string* tree) {
    // Parses one document and returns the number of children of its root, or of the inner
    // DIDL-Lite root for the SOAP case. Zero means failure to main. The count also gives the
    // benchmark a result that depends on the tree; it is not compared between parsers, since they
    // may count white-space nodes differently.
    XmlParser parser;
    if (XmlParserGetDomMA(document.text, parser) != 1) return 0;
    size_t children = static_cast<size_t>(parser.m_document->m_firstChild->m_childCount);
    if (document.soap) {
        // The Result is held in its own string before the envelope is destroyed.
        std::string escaped = QndResultText(parser);
        XmlParserDestroy(parser);
        std::string didl;
        // Success is 0 here, while XmlParserGetDomMA reports it with 1.
        if (XmlUnescapeValue(escaped, didl) != 0) return 0;
        // Swapping with an empty temporary gives the memory back at once, which clear() need not
        // do, so the escaped text is gone while the inner tree is built.
        std::string().swap(escaped);
        XmlParser inner;
        if (XmlParserGetDomMA(didl, inner) != 1) return 0;
        children = static_cast<size_t>(inner.m_document->m_firstChild->m_childCount);
        // Only the check in main passes a string; the timed calls pass null and do not pay for
        // writing the tree out.
        if (tree) {
            TreeWriter w;
            QndTree(inner.m_document->m_firstChild, w);
            *tree = w.out;
        }
        XmlParserDestroy(inner);
        return children;
    }
    if (tree) {
        TreeWriter w;
        QndTree(parser.m_document->m_firstChild, w);
        *tree = w.out;
    }
    XmlParserDestroy(parser);
    return children;
}

size_t QndParse(const Document& document) {
    return QndParseTree(document, nullptr);
}

// ---- pugixml ----

template <unsigned kOptions>
size_t PugiParseWith(const Document& document, std::string* tree) {
    pugi::xml_document doc;
    unsigned envelope = document.soap ? kOptions | pugi::parse_escapes : kOptions;
    // load_buffer parses a private copy, so the shared document text is unchanged for the next
    // parse. That copy is part of the measured time.
    if (!doc.load_buffer(document.text.data(), document.text.size(), envelope)) return 0;
    pugi::xml_node root = doc.first_child();
    if (document.soap) {
        // Envelope, Body and response are reached by position and Result by name. A missing step
        // gives a null handle and in the end an empty string, which then fails to load. The
        // pointer leads into doc's memory, so doc must live until inner has been loaded.
        const char* result = root.first_child().first_child().child("Result").child_value();
        pugi::xml_document inner;
        if (!inner.load_buffer(result, std::strlen(result), kOptions)) return 0;
        root = inner.first_child();
        if (tree) *tree = PugiTree(inner);
        // pugixml has no stored child count; the distance is found by walking the children.
        return static_cast<size_t>(std::distance(root.begin(), root.end()));
    }
    if (tree) *tree = PugiTree(doc);
    return static_cast<size_t>(std::distance(root.begin(), root.end()));
}

// Fixes the mode and the null tree, so that the function has the ParseFunction signature the table
// needs.
size_t PugiMinimal(const Document& document) {
    return PugiParseWith<pugi::parse_minimal>(document, nullptr);
}

size_t PugiDefault(const Document& document) {
    return PugiParseWith<pugi::parse_default>(document, nullptr);
}

// ---- libxml2 ----

xmlNodePtr FirstElement(xmlNodePtr node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    // Null when the list holds no element. Skipping is needed because white space between tags is
    // a text node of its own in libxml2's tree.
    return node;
}

// Counts nodes of all types, text included, so the number can be higher than that of the elements.
size_t CountChildren(xmlNodePtr node) {
    size_t n = 0;
    for (xmlNodePtr c = node->children; c; c = c->next) ++n;
    return n;
}

// One context for every parse, as a caller that reads many documents keeps it.
xmlParserCtxtPtr Context() {
    // Created on the first call. A context holds the state of one parse at a time, so the parses
    // that share it must run one after the other.
    static xmlParserCtxtPtr context = xmlNewParserCtxt();
    return context;
}

size_t Libxml2ParseTree(const Document& document, std::string* tree) {
    // XML_PARSE_NONET forbids fetching anything over the network during the parse. The file name
    // serves for messages and as the base address; no such file is opened.
    xmlDocPtr doc =
        xmlCtxtReadMemory(Context(), document.text.data(), static_cast<int>(document.text.size()),
                          "doc.xml", nullptr, XML_PARSE_NONET);
    if (!doc) return 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    size_t children = CountChildren(root);
    if (document.soap) {
        // The root is the Envelope: the inner call finds the Body, the outer one the response, and
        // the next line its first element, the Result.
        xmlNodePtr response = FirstElement(FirstElement(root->children)->children);
        xmlNodePtr result = FirstElement(response->children);
        // Returns a new string with the entities decoded, which is libxml2's way of unescaping the
        // Result. Being a copy, it outlasts the document freed on the next line.
        xmlChar* didl = xmlNodeGetContent(result);
        xmlFreeDoc(doc);
        doc = nullptr;
        xmlDocPtr inner =
            xmlCtxtReadMemory(Context(), reinterpret_cast<const char*>(didl),
                              static_cast<int>(std::strlen(reinterpret_cast<char*>(didl))),
                              "didl.xml", nullptr, XML_PARSE_NONET);
        // Freed before the outcome is tested, so a failed parse releases it as well.
        xmlFree(didl);
        if (!inner) return 0;
        children = CountChildren(xmlDocGetRootElement(inner));
        if (tree) *tree = Libxml2Tree(inner);
        xmlFreeDoc(inner);
        return children;
    }
    if (tree) *tree = Libxml2Tree(doc);
    xmlFreeDoc(doc);
    return children;
}

size_t Libxml2Parse(const Document& document) {
    return Libxml2ParseTree(document, nullptr);
}

using ParseFunction = size_t (*)(const Document&);

struct Peer {
    const char* name;
    ParseFunction parse;
};

// The first entry is the one the others are measured against: PairedRounds divides rate[0] by each
// of the rest. The order also fixes the columns that main prints by hand, so a new entry needs
// changes there.
const Peer kPeers[] = {{"qnd", QndParse},
                       {"pugixml", PugiMinimal},
                       {"libxml2", Libxml2Parse},
                       {"pugixml_default", PugiDefault}};

void BM_Parse(benchmark::State& state, ParseFunction parse, const Document* document) {
    for (auto _ : state) benchmark::DoNotOptimize(parse(*document));
    // Bytes are those of the input text, counted once. In the SOAP case the inner document is
    // parsed too, but does not add to them.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document->text.size()));
}

// The output string lives outside the loop, so iterations do not include constructing and
// destroying it. The rate refers to the escaped input, not to the shorter output.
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
// With the four entries of kPeers a document takes about 4 x 0.025 x 15 = 1.5 seconds, besides
// finding the counts.
constexpr double kTurnSeconds = 0.025;

// Wall time of count parses in a row. The steady clock is used because it does not jump when the
// system time is set.
double Seconds(ParseFunction parse, const Document& document, long count) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) benchmark::DoNotOptimize(parse(document));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parses in one turn of about kTurnSeconds.
long TurnCount(ParseFunction parse, const Document& document) {
    // The count doubles until a trial takes a quarter of a turn, 6.25 ms, long enough to scale
    // from. At 1 ms per parse the trials are 1, 2, 4 and 8 parses; 8 x 25 / 8 then gives 25.
    long count = 1;
    for (int i = 0; i < 30; ++i) {
        const double seconds = Seconds(parse, document, count);
        if (seconds >= kTurnSeconds / 4) {
            // A parse longer than a turn would round down to 0, so at least one is made: at 100 ms
            // the quotient is 0.25.
            return std::max(1L,
                            static_cast<long>(static_cast<double>(count) * kTurnSeconds / seconds));
        }
        count *= 2;
    }
    return count;
}

// Sorts its own copy and needs at least one value. For 15 rounds it takes index 7, the true
// middle; for an even number it would take the upper of the two.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kPeerCount = sizeof kPeers / sizeof kPeers[0];

// The ratio arrays leave out the first peer, so index p - 1 belongs to kPeers[p]. Ratios are of
// throughput: above 1 means qnd was faster.
struct Paired {
    double megabytesPerSecond[kPeerCount];  // medians, in the order of kPeers
    double ratio[kPeerCount - 1];           // medians of qnd/each peer
    double ratioMin[kPeerCount - 1];
    double ratioMax[kPeerCount - 1];
};

// Keeps the throughput of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // Stores rates under the full registered name and then lets the base class print as usual. A
    // later entry for a name replaces the earlier one. For the parse benchmarks main uses the map
    // just to see which documents ran.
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
    long counts[kPeerCount];
    // Each parser gets its own count, so a fast and a slow one fill about the same time.
    for (int p = 0; p < kPeerCount; ++p) counts[p] = TurnCount(kPeers[p].parse, document);
    std::vector<double> rates[kPeerCount];
    std::vector<double> ratios[kPeerCount - 1];
    const double megabytes = static_cast<double>(document.text.size()) / 1e6;
    for (int round = 0; round < kRounds; ++round) {
        double rate[kPeerCount];
        for (int turn = 0; turn < kPeerCount; ++turn) {
            // Round 0 runs 0, 1, 2, 3 and round 1 runs 1, 2, 3, 0, so no parser has a fixed place
            // in the order.
            const int p = (round + turn) % kPeerCount;
            rate[p] = megabytes * static_cast<double>(counts[p]) /
                      Seconds(kPeers[p].parse, document, counts[p]);
        }
        for (int p = 0; p < kPeerCount; ++p) rates[p].push_back(rate[p]);
        // Divided within the round, where both rates saw similar load. The median of these
        // quotients need not equal the quotient of the two median rates.
        for (int p = 1; p < kPeerCount; ++p) ratios[p - 1].push_back(rate[0] / rate[p]);
    }
    Paired paired{};
    for (int p = 0; p < kPeerCount; ++p) paired.megabytesPerSecond[p] = Median(rates[p]);
    for (int p = 1; p < kPeerCount; ++p) {
        paired.ratio[p - 1] = Median(ratios[p - 1]);
        paired.ratioMin[p - 1] = *std::min_element(ratios[p - 1].begin(), ratios[p - 1].end());
        paired.ratioMax[p - 1] = *std::max_element(ratios[p - 1].begin(), ratios[p - 1].end());
    }
    return paired;
}

}  // namespace

int main(int argc, char** argv) {
    // Sets up libxml2's global state before the first context is made.
    xmlInitParser();
    // Every parser must make the same tree of every document before it is timed.
    for (const Document& document : Documents()) {
        std::string ours, minimal, standard, libxml2;
        // The chain stops at the first parser that returns 0, and the trees are compared only when
        // all four have been written.
        bool parsed = QndParseTree(document, &ours) != 0 &&
                      PugiParseWith<pugi::parse_minimal>(document, &minimal) != 0 &&
                      PugiParseWith<pugi::parse_default>(document, &standard) != 0 &&
                      Libxml2ParseTree(document, &libxml2) != 0;
        if (!parsed) {
            std::fprintf(stderr, "%s: a parser failed\n", document.name);
            return 1;
        }
        if (ours != minimal || ours != standard || ours != libxml2) {
            std::fprintf(
                stderr, "%s: the trees differ (pugixml minimal %s, default %s, libxml2 %s)\n",
                document.name, ours == minimal ? "equal" : "differs",
                ours == standard ? "equal" : "differs", ours == libxml2 ? "equal" : "differs");
            return 1;
        }
        std::printf("%s: trees equal (%zu bytes written out)\n", document.name, ours.size());
    }
    // Must stay alive until the benchmarks have run, as BM_Unescape is given its address.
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
    // Passing a reporter puts it in place of the default console output, which it still produces
    // through its base class.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::map<std::string, double>& mbs = reporter.megabytesPerSecond;
    std::printf("\npaired rounds: median (min-max) of %d rounds' ratios, each parser about %.0f ms "
                "per round\n",
                kRounds, kTurnSeconds * 1000);
    std::printf("%-8s %9s %9s %9s %9s %20s %20s %20s\n", "document", "qnd MB/s", "pugi-min",
                "libxml2", "pugi-def", "qnd/pugixml minimal", "qnd/libxml2", "qnd/pugixml default");
    std::string ratios = "ratios:";
    for (const Document& document : Documents()) {
        const std::string base = std::string("parse/") + document.name + "/";
        // Only the documents the filter chose to run.
        if (mbs.find(base + "qnd") == mbs.end()) continue;
        const Paired paired = PairedRounds(document);
        std::printf("%-8s %9.1f %9.1f %9.1f %9.1f", document.name, paired.megabytesPerSecond[0],
                    paired.megabytesPerSecond[1], paired.megabytesPerSecond[2],
                    paired.megabytesPerSecond[3]);
        for (int p = 0; p < kPeerCount - 1; ++p) {
            std::printf("  %5.2f (%5.2f-%5.2f)", paired.ratio[p], paired.ratioMin[p],
                        paired.ratioMax[p]);
        }
        std::printf("\n");
        // min/median/max of the rounds' ratios.
        char part[256];
        std::snprintf(part, sizeof part,
                      " %s qnd/pugixml_minimal=%.2f/%.2f/%.2f qnd/libxml2=%.2f/%.2f/%.2f "
                      "qnd/pugixml_default=%.2f/%.2f/%.2f;",
                      document.name, paired.ratioMin[0], paired.ratio[0], paired.ratioMax[0],
                      paired.ratioMin[1], paired.ratio[1], paired.ratioMax[1], paired.ratioMin[2],
                      paired.ratio[2], paired.ratioMax[2]);
        ratios += part;
    }
    // If the filter left this benchmark out, the lookup inserts 0 and the summary shows a rate of
    // 0.
    const double unescape = mbs["unescape/result/qnd"];
    std::printf("unescape %10.1f MB/s\n", unescape);
    char part[64];
    std::snprintf(part, sizeof part, " unescape=%.0f MB/s", unescape);
    ratios += part;
    std::printf("%s\n", ratios.c_str());
    // Releases libxml2's global state, so it has to come after the last parse, the paired rounds
    // included.
    xmlCleanupParser();
    return 0;
}
