#ifndef QND_UTILS_MAKEDOMTREE_H
#define QND_UTILS_MAKEDOMTREE_H

#include "utils/DomNode.h"

#include <string>

namespace qnd_upnp {
namespace utils {

/// Creating, linking, searching and freeing DomNode records. Refusals write one line at
/// error level under the utilities module.
class MakeDomTree {
public:
    MakeDomTree() = delete;

    /// New document node ("#document", type 9, its own owner) in `out`; it becomes the state's
    /// document when the state has none. False only when no memory is left.
    static bool CreateDocumentDomDocument(DomParser& parser, DomNode*& out);

    /// New element of `document` named `name` (the pointer is kept); NULL for NULL arguments.
    static DomNode* CreateElementDomDocument(DomNode* document, char* name);

    /// New text node ("#text") of `document` whose value is `text`; NULL for NULL arguments.
    static DomNode* CreateTextNodeDomDocument(DomNode* document, char* text);

    /// New attribute node of `document` named `name`, value NULL; NULL for NULL arguments.
    static DomNode* CreateAttributeDomDocument(DomNode* document, const char* name);

    /// New node with every field zero except the parser.
    static DomNode* AllocateANode(DomParser* parser);

    /// Links `newChild` under `parent` before `refChild` (appends when it is NULL), first
    /// taking it out of its current parent. NULL, with nothing changed, when the arguments are
    /// NULL, belong to different documents, `refChild` is not a child of `parent`, `newChild`
    /// is an attribute, `newChild` is `refChild`, or `newChild` is `parent` or one of its
    /// ancestors.
    static DomNode* InsertBeforeDomNode(DomNode* parent, DomNode* newChild, DomNode* refChild);

    /// Unlinks `child` from `parent` and clears its links; the child is not freed.
    static DomNode* RemoveChildDomNode(DomNode* child, DomNode* parent);

    /// Sets attribute `name` of `element` to `value`: an attribute of that name keeps its place
    /// and takes the new value, else a new one is added at the end.
    static void SetAttributeDomElement(DomNode* element, const char* name, const char* value);

    /// First child of a node; NULL for NULL.
    static DomNode* GetFirstChildDomNode(DomNode* node);

    /// First child of a document; NULL for NULL.
    static DomNode* GetFirstChildDomDocument(DomNode* document);

    /// Node list (type 88) of the elements below `node` named `tagName` ("*" for all), in
    /// document order; its items (type 88) point at the elements through their first-child
    /// field. NULL when `node` is not a usable element or document or has no children.
    /// Release it with FreeDomNodeList.
    static DomNode* GetElementsByTagNameDomDocument(DomNode* node, const std::string& tagName);

    /// Releases a node list of GetElementsByTagNameDomDocument (not the elements it names).
    static void FreeDomNodeList(DomNode* list);

    /// Deletes the record alone; 0, or UTILS_INVALID_INPUT for NULL.
    static int ClearDomNode(DomNode* node);

    /// Deletes the node and, for an element, its attributes; nothing is unlinked, so the node
    /// must not be linked into a tree any more.
    static void FreeDomNode(DomNode* node);

    /// Unlinks the node from its parent and frees it with its whole subtree (without
    /// recursion, so any depth is fine).
    static void FreeDomNodeRecursively(DomNode* node);

    /// Frees a document and its whole tree.
    static void FreeDomDocument(DomNode* document);
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
