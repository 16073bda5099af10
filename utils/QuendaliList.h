#ifndef QND_UTILS_QUENDALILIST_H
#define QND_UTILS_QUENDALILIST_H

#include "utils/QuendaliListHandler.h"

// The C interface of the generic list: a one-field handle around a QuendaliListHandler.
// The usual walk: QuendaliListGetHead, then QuendaliListGetElementByPtr and
// QuendaliListGetNext on each node until NULL. A node stays valid until it is deleted or the
// list is emptied or destroyed. Functions that take a handle log "List is null or empty." for
// a NULL handle, unless said otherwise.

/// The handle callers hold.
struct QuendaliList {
    lontavo::devicelistmanager::QuendaliListHandler* handler;  ///< the list itself
};

extern "C" {

/// A new empty list with the four element functions; NULL when it cannot be allocated.
QuendaliList* QuendaliListCreate(QuendaliListElementNew new_function,
                                 QuendaliListElementCopy copy_function,
                                 QuendaliListElementFree free_function,
                                 QuendaliListElementCompare compare_function);

/// Frees every element, the list and the handle: 1, or 0 for NULL.
int QuendaliListDestroy(QuendaliList* list);

/// Appends a deep copy of `element` (the caller keeps its own): 1, or 0 when refused.
int QuendaliListInsertToTail(QuendaliList* list, void* element);

/// Unlinks `node` (a node of this list) and frees it with its element: 1, or 0 when refused.
int QuendaliListDeleteByPointer(QuendaliList* list, ListNode* node);

/// The first node, NULL when the list is empty or NULL.
ListNode* QuendaliListGetHead(QuendaliList* list);

/// The node after `node`, NULL at the end.
ListNode* QuendaliListGetNext(QuendaliList* list, ListNode* node);

/// The element of `node`; NULL for a NULL node.
void* QuendaliListGetElementByPtr(ListNode* node);

/// The element at the 0-based `index`, NULL when there is none.
void* QuendaliListGetElementByIndex(QuendaliList* list, int index);

/// Frees every element and keeps the list usable. Always 1, also for NULL (silently).
int QuendaliListEmptyList(QuendaliList* list);

/// Number of elements; 0 for NULL.
int QuendaliListGetLength(QuendaliList* list);

/// Appends to `destination`, in order, a deep copy (made with the destination's functions) of
/// every element `source` held when the call began; `source` may be `destination`. 1 on
/// success; 0 when either handle is NULL or a copy fails, and then `destination` is as before.
int QuendaliListCopyList(QuendaliList* destination, QuendaliList* source);

}  // extern "C"

#endif
