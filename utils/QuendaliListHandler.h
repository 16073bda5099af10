#ifndef QND_UTILS_QUENDALILISTHANDLER_H
#define QND_UTILS_QUENDALILISTHANDLER_H

// A doubly linked list of untyped elements that knows its element type only through four
// functions given at creation. Every element stored is a deep copy made with them, and every
// element removed is released with them.

/// Element function: a new, empty element, or NULL when none can be made.
typedef void* (*QuendaliListElementNew)(void);
/// Element function: fills `destination` with a deep copy of `source`; 1 on success, 0 on
/// failure (the half-filled destination is then released with the free function).
typedef int (*QuendaliListElementCopy)(void* destination, void* source);
/// Element function: releases an element and everything it owns.
typedef int (*QuendaliListElementFree)(void* element);
/// Element function: non-zero when the stored `element` matches `value`, 0 otherwise.
typedef int (*QuendaliListElementCompare)(void* element, void* value);

/// One node of a list; it owns its element. The element is the first field.
struct ListNode {
    void* element;      ///< the element the node owns
    ListNode* next;     ///< the next node, NULL at the tail
    ListNode* previous; ///< the previous node, NULL at the head
};

namespace lontavo {
namespace devicelistmanager {

/// The list behind a QuendaliList handle. No lock: one thread at a time, callers that share a
/// list lock around every call. Operations answer 1 (or a node or element) on success and 0
/// (or NULL) when refused, and a refused operation leaves the list unchanged. A list made
/// without its new, copy and free functions refuses inserts; one without compare refuses
/// lookups by value.
class QuendaliListHandler {
public:
    /// An empty list keeping the four element functions.
    QuendaliListHandler(QuendaliListElementNew new_function, QuendaliListElementCopy copy_function,
                        QuendaliListElementFree free_function,
                        QuendaliListElementCompare compare_function);

    /// Frees every node and element.
    ~QuendaliListHandler();

    QuendaliListHandler(const QuendaliListHandler&) = delete;
    QuendaliListHandler& operator=(const QuendaliListHandler&) = delete;

    /// Adds a deep copy of `element` before the head: 1, or 0 when it cannot be made.
    int InsertToHead(void* element);

    /// Adds a deep copy of `element` after the tail: 1, or 0 when it cannot be made.
    int InsertToTail(void* element);

    /// Adds a deep copy of `element` directly after `node` (a node of this list): 1 or 0.
    int InsertAfter(ListNode* node, void* element);

    /// Removes the head and frees its element: 1, or 0 on an empty list.
    int DeleteHead();

    /// Removes the tail and frees its element: 1, or 0 on an empty list.
    int DeleteTail();

    /// Unlinks `node` (a node of this list) and frees it with its element: 1, or 0 for NULL.
    int DeleteCurrent(ListNode* node);

    /// Deletes the node at the 0-based `position`: 1, or 0 outside 0 .. length-1.
    int DeleteByPosition(int position);

    /// Deletes the first node whose element matches `value`: 1, or 0 when none does.
    int DeleteByValue(void* value);

    /// The head node, NULL when empty.
    ListNode* GetHead();

    /// The node after `node`, NULL at the tail or for NULL.
    ListNode* GetNext(ListNode* node);

    /// The node before `node`, NULL at the head or for NULL.
    ListNode* GetPrevious(ListNode* node);

    /// The element at the 0-based `index`, NULL outside 0 .. length-1.
    void* GetElementByIndex(int index);

    /// Frees every node and element; the element functions stay. Always 1.
    int EmptyList();

    /// True when the list holds no node.
    bool JudgeEmpty();

    /// Number of nodes.
    int GetLength();

    /// The node at the 0-based `index`, NULL outside 0 .. length-1.
    ListNode* getListNode(int index);

    /// The first node whose element matches `value`, NULL when none does.
    ListNode* getListNode(void* value);

    /// An unlinked node holding a deep copy of `element`, NULL when it cannot be made.
    ListNode* newListNode(void* element);

    /// Frees `node` and its element: 1, or 0 for NULL.
    int freeListNode(ListNode* node);

private:
    int __InsertBetween(ListNode* previous, ListNode* next, void* element);
    void __Unlink(ListNode* node);
    bool __CanInsert();

    ListNode* head_;                         // one user at a time (no lock)
    ListNode* tail_;                         // one user at a time (no lock)
    int length_;                             // one user at a time (no lock)
    QuendaliListElementNew new_function_;    // set at construction
    QuendaliListElementCopy copy_function_;  // set at construction
    QuendaliListElementFree free_function_;  // set at construction
    QuendaliListElementCompare compare_function_;  // set at construction
};

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
