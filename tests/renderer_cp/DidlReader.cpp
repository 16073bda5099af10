/*
 * Reads DIDL-Lite, other XML and SOAP requests into plain structures along two separate routes.
 * One walks the in-process XML layer, where the parser holds a cursor that EachChild moves down,
 * along and back up. The other writes the text to a temporary file, runs a python script on it and
 * decodes the script's output, one line per record with texts and attribute values in hex. Both
 * DIDL readers fill a DidlDocument of the same shape, so a test can hold each to one expectation.
 * A failure comes back as an error text or as false.
 */
#include "tests/renderer_cp/DidlReader.h"

#include "renderer_cp/MRCPSettings.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"
#include "utils/XmlEscape.h"
#include "utils/XmlParser.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qnd_test {

using qnd_upnp::utils::NodeXml;
using qnd_upnp::utils::XmlParser;

namespace {

// Unescapes exactly once. A text that fails to unescape gives "", the same as an empty one, so the
// caller cannot tell the two apart.
std::string Unescaped(std::string const& text) {
    std::string out;
    if (text.empty() || qnd_upnp::utils::XmlUnescapeValue(text, out) != 0) return std::string();
    return out;
}

DidlElement ElementOf(NodeXml const* node) {
    DidlElement element;
    element.name = node->m_name;
    element.text = Unescaped(node->m_value);
    // Names and values alternate in one flat list: "id", "1", "parentID", "0" gives two entries.
    // The i + 1 bound leaves out a last name that has no value.
    for (std::size_t i = 0; i + 1 < node->m_attributes.size(); i += 2)
        element.attributes[node->m_attributes[i]] = Unescaped(node->m_attributes[i + 1]);
    return element;
}

// Walks the children of the cursor's node, calling `visit` for each (the cursor on it).
template <typename Visit>
void EachChild(XmlParser& parser, Visit visit) {
    NodeXml* node = nullptr;
    bool more = qnd_upnp::utils::XmlParserGetChildNode(parser, node);
    // Remembered here because `more` changes with each sibling, while the step back at the end
    // depends on whether the cursor went down at all.
    bool down = more;
    // The guard ends the walk after 100000 siblings, so a cursor that does not advance cannot hang
    // the test.
    for (int guard = 0; more && node && guard < 100000; ++guard) {
        visit(parser, node);
        // The node is gone once `visit` returns, so `visit` must copy what it keeps. It must also
        // leave the cursor where it found it, which a nested EachChild does by stepping back.
        qnd_upnp::utils::XmlParserFreeNode(node);
        node = nullptr;
        more = qnd_upnp::utils::XmlParserGetNextNode(parser, node);
    }
    // Covers a node still held when the guard ended the loop.
    qnd_upnp::utils::XmlParserFreeNode(node);
    if (down) qnd_upnp::utils::XmlParserStepBackToParentNode(parser);
}

// Two digits make one byte: "4869" gives "Hi". A single digit left at the end is ignored, and a
// pair such as "zz" makes std::stoi throw.
std::string FromHex(std::string const& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Splits at every single blank and keeps empty fields, so an empty text still holds its place: "E
// a  b" gives "E", "a", "", "b". There is always at least one field, which lets callers read f[0]
// even for an empty line.
std::vector<std::string> Fields(std::string const& line) {
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    for (;;) {
        std::string::size_type blank = line.find(' ', from);
        fields.push_back(line.substr(from, blank == std::string::npos ? blank : blank - from));
        if (blank == std::string::npos) return fields;
        from = blank + 1;
    }
}

// "id=31,parentID=30" gives id "1" and parentID "0". Hex values contain neither ',' nor '=', so
// the separators stay unambiguous; a piece without '=' is skipped.
std::map<std::string, std::string> AttributesOf(std::string const& text) {
    std::map<std::string, std::string> out;
    std::stringstream in(text);
    std::string pair;
    while (std::getline(in, pair, ',')) {
        std::string::size_type equals = pair.find('=');
        if (equals != std::string::npos)
            out[pair.substr(0, equals)] = FromHex(pair.substr(equals + 1));
    }
    return out;
}

std::string Python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs read-didl.py on `text` with the arguments after the file; its output, or "" with
// `error` set.
std::string RunReader(std::string const& text, std::vector<std::string> const& mode,
                      std::vector<std::string> const& after, std::string& error) {
    const std::string dir = MakeTempDir("qnd-didl");
    const std::string file = dir + "/input.xml";
    {
        // The enclosing block closes the stream, and so flushes it, before the script opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    std::vector<std::string> args = {Python(), std::string(QND_TEST_DATA_DIR) + "/read-didl.py"};
    args.insert(args.end(), mode.begin(), mode.end());
    args.push_back(file);
    args.insert(args.end(), after.begin(), after.end());
    ProgramResult result = RunProgram(args, 20000);
    // Done before the exit code is looked at, so a failed run leaves no directory behind either.
    RemoveTempDir(dir);
    if (result.exit_code != 0) {
        // The prefix keeps `error` non-empty even when the script printed nothing; callers detect
        // failure by that alone.
        error = "python: " + result.err;
        return std::string();
    }
    return result.out;
}

}  // namespace

// Compares the qualified name, prefix included. A missing child and an empty one both give ""; use
// All() to tell them apart.
std::string DidlItem::Text(std::string const& name) const {
    for (DidlElement const& child : children)
        if (child.name == name) return child.text;
    return std::string();
}

std::vector<DidlElement> DidlItem::All(std::string const& name) const {
    std::vector<DidlElement> out;
    for (DidlElement const& child : children)
        if (child.name == name) out.push_back(child);
    return out;
}

DidlDocument ReadDidlWithXmlLayer(std::string const& document) {
    DidlDocument read;
    XmlParser parser;
    // Success is 1 here, whereas XmlUnescapeValue reports it with 0.
    if (qnd_upnp::utils::XmlParserGetDomMA(document, parser) != 1) {
        read.error = "the XML layer does not parse it";
        return read;
    }
    NodeXml* root = nullptr;
    if (!qnd_upnp::utils::XmlParserGetFirstNode(parser, root) || !root ||
        root->m_name != "DIDL-Lite") {
        read.error = "no DIDL-Lite root";
        qnd_upnp::utils::XmlParserFreeNode(root);
        qnd_upnp::utils::XmlParserDestroy(parser);
        return read;
    }
    qnd_upnp::utils::XmlParserFreeNode(root);
    EachChild(parser, [&](XmlParser& p, NodeXml* node) {
        // Such an element is kept without its own children.
        if (node->m_name != "item") {
            read.others.push_back(ElementOf(node));
            return;
        }
        DidlItem item;
        item.attributes = ElementOf(node).attributes;
        // Goes one level down only, so elements nested inside a child of the item are not
        // collected. On return the cursor is back on the item, and the outer walk can go on to the
        // next sibling.
        EachChild(p,
                  [&](XmlParser&, NodeXml* child) { item.children.push_back(ElementOf(child)); });
        read.items.push_back(item);
    });
    qnd_upnp::utils::XmlParserDestroy(parser);
    read.ok = true;
    return read;
}

DidlDocument ReadDidlWithPython(std::string const& document) {
    DidlDocument read;
    const std::string out =
        RunReader(document, {"didl"}, {lontavo::mrcp::GetMRCPSettings().dlna_extension_namespace},
                  read.error);
    if (!read.error.empty()) return read;
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f = Fields(line);
        if (f[0] == "I" && f.size() >= 2) {
            DidlItem item;
            item.attributes = AttributesOf(f[1]);
            read.items.push_back(item);
        } else if ((f[0] == "E" || f[0] == "X") && f.size() >= 4) {
            DidlElement element{f[1], FromHex(f[2]), AttributesOf(f[3])};
            if (f[0] == "X")
                read.others.push_back(element);
            else if (!read.items.empty())
                read.items.back().children.push_back(element);
        }
    }
    read.ok = true;
    return read;
}

// Appends to `elements` without clearing it, so the caller passes an empty vector to get this
// document alone.
bool ReadTreeWithPython(std::string const& document, std::vector<TreeElement>& elements,
                        std::string& error) {
    const std::string out = RunReader(document, {"tree"}, {}, error);
    if (!error.empty()) return false;
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f = Fields(line);
        if (f[0] == "T" && f.size() >= 4)
            elements.push_back(TreeElement{f[1], FromHex(f[2]), AttributesOf(f[3])});
    }
    return true;
}

bool SoapArgumentWithXmlLayer(std::string const& request, std::string const& name,
                              std::string& value) {
    // The body starts after the first empty line; the 4 added below skips its two CR LF pairs.
    const std::string::size_type body = request.find("\r\n\r\n");
    if (body == std::string::npos) return false;
    XmlParser parser;
    if (qnd_upnp::utils::XmlParserGetDomMA(request.substr(body + 4), parser) != 1) return false;
    bool found = false;
    NodeXml* root = nullptr;
    if (qnd_upnp::utils::XmlParserGetFirstNode(parser, root)) {
        // Envelope -> Body -> action -> arguments.
        EachChild(parser, [&](XmlParser& p, NodeXml*) {
            EachChild(p, [&](XmlParser& q, NodeXml*) {
                EachChild(q, [&](XmlParser&, NodeXml* argument) {
                    // The first match wins. The walk still runs to its end, so that each level
                    // steps the cursor back; `value` stays untouched when nothing matches.
                    if (found || argument->m_name != name) return;
                    value = Unescaped(argument->m_value);
                    found = true;
                });
            });
        });
    }
    qnd_upnp::utils::XmlParserFreeNode(root);
    qnd_upnp::utils::XmlParserDestroy(parser);
    return found;
}

bool SoapArgumentWithPython(std::string const& request, std::string const& name,
                            std::string& value) {
    std::string error;
    const std::string out = RunReader(request, {"soap"}, {name}, error);
    if (!error.empty() || out.compare(0, 2, "A ") != 0) return false;
    // The line end has to go first: FromHex would take a CR LF as a pair of digits, and std::stoi
    // would throw.
    std::string hex = out.substr(2);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    value = FromHex(hex);
    return true;
}

}  // namespace qnd_test
