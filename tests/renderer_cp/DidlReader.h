#ifndef QND_TESTS_RENDERER_CP_DIDLREADER_H
#define QND_TESTS_RENDERER_CP_DIDLREADER_H

// Reads DIDL-Lite documents back, as a renderer does, for the checks of what the renderer
// control point writes: once with the system's own XML layer (utils/XmlParser.h, values
// unescaped once) and once with python's ElementTree (a strict, namespace-aware parser run by
// data/read-didl.py). Both give the same shape, so one expectation checks both. A SOAP request
// can be read too: the document is then the text of one of its arguments.

#include <map>
#include <string>
#include <vector>

namespace qnd_test {

/// One element: its qualified name ("dc:title"), its text and its attributes (qualified).
struct DidlElement {
    std::string name;
    std::string text;
    std::map<std::string, std::string> attributes;
};

/// One "item" of the document with its child elements in order.
struct DidlItem {
    std::map<std::string, std::string> attributes;
    std::vector<DidlElement> children;
    /// The text of the first child of that name ("" when none).
    std::string Text(std::string const& name) const;
    /// The children of that name.
    std::vector<DidlElement> All(std::string const& name) const;
};

/// A document read back; `ok` false (with `error`) when it does not parse.
struct DidlDocument {
    bool ok = false;
    std::string error;
    std::vector<DidlItem> items;
    std::vector<DidlElement> others;  ///< children of DIDL-Lite that are not items
};

/// One element of any XML document read back: its path from the root
/// ("playlist/itemList/item/uri"), its text and its attributes.
struct TreeElement {
    std::string path;
    std::string text;
    std::map<std::string, std::string> attributes;
};

/// Every element of `document` in document order, as python's ElementTree reads it; false
/// with `error` when it does not parse.
bool ReadTreeWithPython(std::string const& document, std::vector<TreeElement>& elements,
                        std::string& error);

/// Reads `document` with the system's XML layer.
DidlDocument ReadDidlWithXmlLayer(std::string const& document);
/// Reads `document` with python's ElementTree.
DidlDocument ReadDidlWithPython(std::string const& document);

/// The text of the argument `name` of a SOAP request (its body after the header), as the
/// system's XML layer reads it (unescaped once); false when there is none.
bool SoapArgumentWithXmlLayer(std::string const& request, std::string const& name,
                              std::string& value);
/// The same with python's ElementTree.
bool SoapArgumentWithPython(std::string const& request, std::string const& name,
                            std::string& value);

}  // namespace qnd_test

#endif
