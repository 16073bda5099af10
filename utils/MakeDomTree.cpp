/*
 * Builds, edits, searches and frees trees of DomNode records linked by parent, sibling and
 * first/last child pointers. A record comes either from the heap or from the pool of a parse, and
 * its m_pool field decides how it is given back. Changes to the linking of a tree mark the pool of
 * its document first, because freeing a document takes a shortcut through its pool as long as no
 * change was noted. New nodes start unlinked: they join a tree through InsertBeforeDomNode or
 * SetAttributeDomElement, and until then freeing the document does not reach them.
 */
#include "utils/MakeDomTree.h"

#include "utils/DomNodePool.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <cstring>
#include <new>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_UTILS;

namespace qnd_upnp {
namespace utils {
namespace {

// Nodes keep a pointer to these names, not a copy, so they need static storage.
const char kDocumentName[] = "#document";
const char kTextName[] = "#text";

DomNode* NewNode(DomParser* parser) {
    DomNode* node = new (std::nothrow) DomNode();
    if (node) node->m_parser = parser;
    return node;
}

// Gives a record back to the heap or to the pool of the parse that made it.
void ReleaseRecord(DomNode* node) {
    // A pooled record must go back through its pool; plain delete is right only for records made
    // by NewNode.
    if (node->m_pool) DomNodePool::Release(node);
    else delete node;
}

// Tells the pool of the node's document (if its records come from one) that its tree changed.
void NoteChange(const DomNode* node) {
    // A document is its own owner, so this works for a document as well as for the nodes below it.
    if (node && node->m_ownerDocument && node->m_ownerDocument->m_pool)
        node->m_ownerDocument->m_pool->MarkChanged();
}

// Deletes an element's attribute chain.
void DeleteAttributes(DomNode* element) {
    // Attributes are chained through m_firstAttribute: in an element it is the head of the chain,
    // in an attribute it is the next attribute.
    DomNode* attribute = element->m_firstAttribute;
    while (attribute) {
        DomNode* next = attribute->m_firstAttribute;
        ReleaseRecord(attribute);
        attribute = next;
    }
    element->m_firstAttribute = nullptr;
}

void DeleteWithAttributes(DomNode* node) {
    // The type test matters: in an attribute m_firstAttribute leads to the rest of the chain,
    // which must survive when one attribute is freed.
    if (node->m_type == DOM_ELEMENT_NODE) DeleteAttributes(node);
    ReleaseRecord(node);
}

// Takes a node out of its parent's child list; its own links are left as they are.
void Unlink(DomNode* child, DomNode* parent) {
    // The ends of the list are moved before the neighbours are joined. With children A, B, C,
    // taking out A makes B the first child and clears B's previous link.
    if (parent->m_firstChild == child) parent->m_firstChild = child->m_nextSibling;
    if (parent->m_lastChild == child) parent->m_lastChild = child->m_previousSibling;
    if (child->m_previousSibling) child->m_previousSibling->m_nextSibling = child->m_nextSibling;
    if (child->m_nextSibling) child->m_nextSibling->m_previousSibling = child->m_previousSibling;
    --parent->m_childCount;
    if (parent->m_childCount <= 0) {
        parent->m_childCount = 0;
        parent->m_firstChild = nullptr;
        parent->m_lastChild = nullptr;
    }
}

// The name and value pointers are stored as given, so the strings must outlive the node. The pool
// is not marked here, since an unlinked node does not alter the tree.
DomNode* CreateOwnedNode(DomNode* document, int32_t type, const char* name, const char* value) {
    DomNode* node = NewNode(document->m_parser);
    if (!node) return nullptr;
    node->m_type = type;
    node->m_name = name;
    node->m_value = value;
    node->m_ownerDocument = document;
    return node;
}

}  // namespace

bool MakeDomTree::CreateDocumentDomDocument(DomParser& parser, DomNode*& out) {
    DomNode* document = NewNode(&parser);
    // Set before the check, so the caller gets a null pointer on failure rather than an old value.
    out = document;
    if (!document) return false;
    document->m_name = kDocumentName;
    document->m_type = DOM_DOCUMENT_NODE;
    document->m_ownerDocument = document;
    // Only the first document is recorded in the parser; a later one is reachable only through
    // out.
    if (!parser.m_document) parser.m_document = document;
    return true;
}

DomNode* MakeDomTree::CreateElementDomDocument(DomNode* document, char* name) {
    if (!document || !name) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return nullptr;
    }
    return CreateOwnedNode(document, DOM_ELEMENT_NODE, name, nullptr);
}

DomNode* MakeDomTree::CreateTextNodeDomDocument(DomNode* document, char* text) {
    if (!document || !text) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return nullptr;
    }
    return CreateOwnedNode(document, DOM_TEXT_NODE, kTextName, text);
}

DomNode* MakeDomTree::CreateAttributeDomDocument(DomNode* document, const char* name) {
    if (!document || !name) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return nullptr;
    }
    return CreateOwnedNode(document, DOM_ATTRIBUTE_NODE, name, nullptr);
}

DomNode* MakeDomTree::AllocateANode(DomParser* parser) { return NewNode(parser); }

DomNode* MakeDomTree::InsertBeforeDomNode(DomNode* parent, DomNode* newChild, DomNode* refChild) {
    if (!parent || !newChild) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return nullptr;
    }
    // Nodes cannot move between documents; this also means that one NoteChange covers both the old
    // and the new parent.
    if (parent->m_ownerDocument != newChild->m_ownerDocument) return nullptr;
    if (refChild && refChild->m_parent != parent) return nullptr;
    // Attributes are not children, and a node can neither precede itself nor contain itself.
    if (newChild->m_type == DOM_ATTRIBUTE_NODE || newChild == refChild) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return nullptr;
    }
    // Walks from parent up to the root. Meeting newChild on the way means the insertion would
    // close a cycle, and the walks up and down the tree would no longer end.
    for (DomNode* up = parent; up; up = up->m_parent) {
        if (up == newChild) {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
            return nullptr;
        }
    }
    NoteChange(parent);
    // Must come before refChild's links are read, as it may change them. With children A, B, C,
    // moving A before C first leaves B, C; then A takes B as its previous sibling, giving B, A, C.
    if (newChild->m_parent) Unlink(newChild, newChild->m_parent);
    newChild->m_previousSibling = nullptr;
    newChild->m_nextSibling = nullptr;
    // Also reached when the only child is appended again, because unlinking it has just emptied
    // the list.
    if (!parent->m_firstChild) {
        parent->m_firstChild = newChild;
        parent->m_lastChild = newChild;
    } else if (!refChild) {
        newChild->m_previousSibling = parent->m_lastChild;
        parent->m_lastChild->m_nextSibling = newChild;
        parent->m_lastChild = newChild;
    } else {
        newChild->m_previousSibling = refChild->m_previousSibling;
        newChild->m_nextSibling = refChild;
        if (refChild->m_previousSibling) refChild->m_previousSibling->m_nextSibling = newChild;
        else parent->m_firstChild = newChild;
        refChild->m_previousSibling = newChild;
    }
    ++parent->m_childCount;
    newChild->m_parent = parent;
    return newChild;
}

DomNode* MakeDomTree::RemoveChildDomNode(DomNode* child, DomNode* parent) {
    if (!child || !parent) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid input values");
        return nullptr;
    }
    if (child->m_parent != parent) return nullptr;
    // Freeing the document later no longer reaches the child, so the caller must insert it again
    // or free it.
    NoteChange(parent);
    Unlink(child, parent);
    child->m_parent = nullptr;
    child->m_previousSibling = nullptr;
    child->m_nextSibling = nullptr;
    return child;
}

void MakeDomTree::SetAttributeDomElement(DomNode* element, const char* name, const char* value) {
    if (!element || !name) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return;
    }
    DomNode* last = nullptr;
    for (DomNode* a = element->m_firstAttribute; a; a = a->m_firstAttribute) {
        if (a->m_name && std::strcmp(a->m_name, name) == 0) {
            a->m_value = value;
            // The stored length would belong to the old value; a new attribute starts with zero
            // too. No change is noted on this path because no record is added or removed.
            a->m_valueLength = 0;
            return;
        }
        last = a;
    }
    DomNode* attribute = CreateAttributeDomDocument(element->m_ownerDocument, name);
    if (!attribute) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "CreateAttributeDomDocument failed");
        return;
    }
    // The new attribute is a heap record outside the pool, so the document must from now on be
    // freed by walking its tree.
    NoteChange(element);
    attribute->m_value = value;
    if (last) last->m_firstAttribute = attribute;
    else element->m_firstAttribute = attribute;
    ++element->m_attributeCount;
}

DomNode* MakeDomTree::GetFirstChildDomNode(DomNode* node) {
    if (!node) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return nullptr;
    }
    return node->m_firstChild;
}

DomNode* MakeDomTree::GetFirstChildDomDocument(DomNode* document) {
    return GetFirstChildDomNode(document);
}

DomNode* MakeDomTree::GetElementsByTagNameDomDocument(DomNode* node, const std::string& tagName) {
    if (!node) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return nullptr;
    }
    DomParser* parser = nullptr;
    if (node->m_type == DOM_ELEMENT_NODE) {
        if (!node->m_ownerDocument) return nullptr;
        parser = node->m_ownerDocument->m_parser;
    } else if (node->m_type == DOM_DOCUMENT_NODE) {
        parser = node->m_parser;
    } else {
        return nullptr;
    }
    // The walk below climbs through parent links until it is back at node, so the first child has
    // to point back to it.
    if (!parser || !node->m_firstChild || node->m_firstChild->m_parent != node) return nullptr;

    // The list and its items get no owner document, so FreeDomNode and FreeDomNodeRecursively
    // refuse them.
    DomNode* list = NewNode(parser);
    if (!list) return nullptr;
    list->m_type = DOM_NODE_LIST;
    const bool all = !tagName.empty() && tagName[0] == '*';
    DomNode* n = node->m_firstChild;
    while (n && n != node) {
        if (n->m_type == DOM_ELEMENT_NODE && (all || tagName == n->m_name)) {
            DomNode* item = NewNode(parser);
            // When memory runs out the walk ends and the items gathered so far are returned.
            if (!item) break;
            item->m_type = DOM_NODE_LIST;
            item->m_firstChild = n;
            item->m_parent = list;
            item->m_previousSibling = list->m_lastChild;
            if (list->m_lastChild) list->m_lastChild->m_nextSibling = item;
            else list->m_firstChild = item;
            list->m_lastChild = item;
            ++list->m_childCount;
        }
        // Preorder walk: children first, then the next sibling, else up to the nearest ancestor
        // that has one. For node R with children A and B, and A1 under A, the order is A, A1, B;
        // from B the climb reaches R and the loop ends without visiting R's own siblings.
        if (n->m_firstChild) {
            n = n->m_firstChild;
            continue;
        }
        while (n != node && !n->m_nextSibling) n = n->m_parent;
        if (n != node) n = n->m_nextSibling;
    }
    return list;
}

void MakeDomTree::FreeDomNodeList(DomNode* list) {
    if (!list || list->m_type != DOM_NODE_LIST) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return;
    }
    DomNode* item = list->m_firstChild;
    while (item) {
        DomNode* next = item->m_nextSibling;
        // Only the item is released; its m_firstChild points at an element that still belongs to
        // the tree.
        ReleaseRecord(item);
        item = next;
    }
    ReleaseRecord(list);
}

int MakeDomTree::ClearDomNode(DomNode* node) {
    if (!node) return UTILS_INVALID_INPUT;
    // With one of its records gone the pool no longer matches the tree, so the shortcut for whole
    // documents must be ruled out.
    if (node->m_pool) node->m_pool->MarkChanged();
    ReleaseRecord(node);
    return QND_SUCCESS;
}

void MakeDomTree::FreeDomNode(DomNode* node) {
    if (!node || !node->m_ownerDocument) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return;
    }
    if (node->m_pool) node->m_pool->MarkChanged();
    DeleteWithAttributes(node);
}

void MakeDomTree::FreeDomNodeRecursively(DomNode* node) {
    if (!node) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid input");
        return;
    }
    if (node->m_type != DOM_DOCUMENT_NODE && !node->m_ownerDocument) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Owner document is NULL");
        return;
    }
    const DomNode* owner = node->m_type == DOM_DOCUMENT_NODE ? node : node->m_ownerDocument;
    // The parser is not needed to free a tree: a node without one is still freed whole, so
    // that neither its subtree nor a link from its parent is left behind.
    if (!owner->m_parser) QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "DomParser is NULL");
    // A parsed document whose tree was never changed is exactly the records of its pool:
    // they are released together, without walking the tree.
    if (node == owner && node->m_pool && node->m_pool->Unchanged()) {
        node->m_pool->ReleaseAll();
        return;
    }
    // A document needs no note: with an unchanged pool it has already returned above, otherwise it
    // has no pool or one that is already marked.
    if (node != owner) NoteChange(node);
    if (node->m_parent) Unlink(node, node->m_parent);

    // Bottom-up without recursion: go down through first children, free a node once it has
    // none left, then go on with its next sibling or, after the last one, with its parent.
    DomNode* n = node->m_firstChild;
    while (n) {
        if (n->m_firstChild) {
            n = n->m_firstChild;
            continue;
        }
        // Both links are read before the record is released, as it cannot be touched afterwards.
        DomNode* next = n->m_nextSibling;
        DomNode* up = n->m_parent;
        DeleteWithAttributes(n);
        if (next) {
            n = next;
        } else if (up == node || !up) {
            break;
        } else {
            // The last child is gone, so clearing the link makes the parent a leaf that the next
            // round frees; otherwise the loop would descend into released memory.
            up->m_firstChild = nullptr;
            n = up;
        }
    }
    // The loop stops below node, so node itself goes last, together with its attributes.
    DeleteWithAttributes(node);
}

void MakeDomTree::FreeDomDocument(DomNode* document) {
    if (!document) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid input");
        return;
    }
    // FreeDomNodeRecursively would accept an element and free just that subtree, so other types
    // are turned away here.
    if (document->m_type != DOM_DOCUMENT_NODE) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Not DOCUMENT Type");
        return;
    }
    FreeDomNodeRecursively(document);
}

}  // namespace utils
}  // namespace qnd_upnp
