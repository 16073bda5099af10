#ifndef QND_TESTS_UTILS_XMLTESTTOOLS_H
#define QND_TESTS_UTILS_XMLTESTTOOLS_H

#include "utils/DomNode.h"
#include "utils/XmlParser.h"

#include <string>
#include <utility>
#include <vector>

// Helpers of the XML tests: a canonical dump of a tree, a check of its links, and the usual
// walk of the pull interface as the upper layers do it.

namespace qnd_xml_test {

/// Canonical text of the document's children: an element as "(name k='v' children)", a text
/// node as its text in double quotes (with \n, \r, \t, \" and \\ escaped), separated by spaces.
std::string DumpTree(const qnd_upnp::utils::DomNode* document);

/// The same canonical text of one element and what lies below it.
std::string DumpElement(const qnd_upnp::utils::DomNode* element);

/// Every broken invariant of the tree below `document` (links, counts, owners, parser,
/// attribute chains, element-only document children), one line each; empty when sound.
std::string CheckTree(const qnd_upnp::utils::DomNode* document,
                      const qnd_upnp::utils::DomParser* parser);

/// One element met by the walk: its path of names from the root ("root/device/UDN"), its
/// value and its attribute entries.
struct WalkEntry {
    std::string path;
    std::string value;
    std::vector<std::string> attributes;
};

/// Walks the whole tree the way the upper layers do: first node, then into every element whose
/// first child is an element, next node along each level, step back at its end.
std::vector<WalkEntry> WalkAll(qnd_upnp::utils::XmlParser& parser);

/// Values of the entries whose path equals `path`, in document order.
std::vector<std::string> ValuesAt(const std::vector<WalkEntry>& entries, const std::string& path);

/// Reads a file of tests/utils/data/xml/.
std::string ReadXmlFixture(const std::string& name);

}  // namespace qnd_xml_test

#endif
