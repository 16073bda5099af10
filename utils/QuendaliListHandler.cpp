/*
 * Keeps the nodes linked both ways and ties each node's life to its element's. Every insert passes
 * through __InsertBetween, which has newListNode finish the copy before any link changes; each
 * single deletion passes through DeleteCurrent, which unlinks and then frees. Those two paths and
 * EmptyList are the places that change head_, tail_ and length_ after construction, and they keep
 * both pointers null exactly when the length is 0.
 */
#include "utils/QuendaliListHandler.h"

#include "utils/QNDLog.h"

#include <new>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

#define LIST_LOG(...) QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, __VA_ARGS__)

namespace lontavo {
namespace devicelistmanager {

QuendaliListHandler::QuendaliListHandler(QuendaliListElementNew new_function,
                                         QuendaliListElementCopy copy_function,
                                         QuendaliListElementFree free_function,
                                         QuendaliListElementCompare compare_function)
    : head_(nullptr),
      tail_(nullptr),
      length_(0),
      new_function_(new_function),
      copy_function_(copy_function),
      free_function_(free_function),
      compare_function_(compare_function) {
    // Logged only: the object still exists, and the methods test the functions they need.
    if (!new_function || !copy_function || !free_function || !compare_function) LIST_LOG("0");
}

QuendaliListHandler::~QuendaliListHandler() {
    // Must come before the pointers are cleared: freeListNode skips the element when
    // free_function_ is null, so the elements would leak.
    EmptyList();
    new_function_ = nullptr;
    copy_function_ = nullptr;
    free_function_ = nullptr;
    compare_function_ = nullptr;
}

bool QuendaliListHandler::__CanInsert() {
    if (new_function_ && copy_function_ && free_function_) return true;
    LIST_LOG("Element functions are missing.");
    return false;
}

ListNode* QuendaliListHandler::newListNode(void* element) {
    if (!element) {
        LIST_LOG("Element is invalid or null.");
        return nullptr;
    }
    if (!__CanInsert()) return nullptr;
    ListNode* node = new (std::nothrow) ListNode{nullptr, nullptr, nullptr};
    if (!node) {
        LIST_LOG("0");
        return nullptr;
    }
    node->element = new_function_();
    if (!node->element) {
        LIST_LOG("0");
        delete node;
        return nullptr;
    }
    if (copy_function_(node->element, element) == 0) {
        LIST_LOG("Failed to copy the element.");
        // The element exists by now and may be partly filled, so it goes through the free function
        // together with the node.
        freeListNode(node);
        return nullptr;
    }
    return node;
}

// Touches neither the neighbours nor length_, so a linked node must be unlinked first, unless the
// whole list is dropped as in EmptyList.
int QuendaliListHandler::freeListNode(ListNode* node) {
    if (!node) {
        LIST_LOG("List handler node is null or empty.");
        return 0;
    }
    if (node->element && free_function_) free_function_(node->element);
    delete node;
    return 1;
}

// A null previous makes the node the new head and a null next the new tail; in an empty list both
// are null and it becomes both. The two arguments must be adjacent, or the nodes between them
// would drop out of the chain.
int QuendaliListHandler::__InsertBetween(ListNode* previous, ListNode* next, void* element) {
    if (!element) {
        LIST_LOG("0");
        return 0;
    }
    ListNode* node = newListNode(element);
    if (!node) {
        LIST_LOG("NewListnode is null or empty.");
        return 0;
    }
    node->previous = previous;
    node->next = next;
    if (previous) {
        previous->next = node;
    } else {
        head_ = node;
    }
    if (next) {
        next->previous = node;
    } else {
        tail_ = node;
    }
    ++length_;
    return 1;
}

int QuendaliListHandler::InsertToHead(void* element) { return __InsertBetween(nullptr, head_, element); }

int QuendaliListHandler::InsertToTail(void* element) { return __InsertBetween(tail_, nullptr, element); }

int QuendaliListHandler::InsertAfter(ListNode* node, void* element) {
    if (!node) {
        LIST_LOG("0");
        return 0;
    }
    return __InsertBetween(node, node->next, element);
}

// Closes the gap around a node that must be in this list. Removing B from A, B, C makes A and C
// point at each other; removing an only node sets head_ and tail_ to null.
void QuendaliListHandler::__Unlink(ListNode* node) {
    if (node->previous) {
        node->previous->next = node->next;
    } else {
        head_ = node->next;
    }
    if (node->next) {
        node->next->previous = node->previous;
    } else {
        tail_ = node->previous;
    }
    node->next = nullptr;
    node->previous = nullptr;
    --length_;
}

int QuendaliListHandler::DeleteHead() {
    if (length_ == 0) {
        LIST_LOG("List length is 0.");
        return 0;
    }
    return DeleteCurrent(head_);
}

int QuendaliListHandler::DeleteTail() {
    if (length_ == 0) {
        LIST_LOG("List length is 0.");
        return 0;
    }
    return DeleteCurrent(tail_);
}

int QuendaliListHandler::DeleteCurrent(ListNode* node) {
    if (!node) {
        LIST_LOG("List handler node is null or empty.");
        return 0;
    }
    // Reads the node's neighbours, so it has to run before the node is freed.
    __Unlink(node);
    return freeListNode(node);
}

int QuendaliListHandler::DeleteByPosition(int position) {
    if (position < 0) return 0;
    if (position >= length_) {
        LIST_LOG("Position is greater than list length.");
        return 0;
    }
    return DeleteCurrent(getListNode(position));
}

int QuendaliListHandler::DeleteByValue(void* value) {
    if (!value) {
        LIST_LOG("Element is null or empty.");
        return 0;
    }
    if (!compare_function_) {
        LIST_LOG("Element functions are missing.");
        return 0;
    }
    // The void* argument selects the overload that compares elements, not the one that counts
    // positions.
    ListNode* node = getListNode(value);
    if (!node) {
        LIST_LOG("Could not find list node by given element.");
        return 0;
    }
    return DeleteCurrent(node);
}

ListNode* QuendaliListHandler::GetHead() { return head_; }

ListNode* QuendaliListHandler::GetNext(ListNode* node) {
    if (!node) {
        LIST_LOG("0");
        return nullptr;
    }
    return node->next;
}

ListNode* QuendaliListHandler::GetPrevious(ListNode* node) {
    if (!node) {
        LIST_LOG("0");
        return nullptr;
    }
    return node->previous;
}

void* QuendaliListHandler::GetElementByIndex(int index) {
    if (index < 0) return nullptr;
    if (index >= length_) {
        LIST_LOG("0");
        return nullptr;
    }
    return getListNode(index)->element;
}

int QuendaliListHandler::EmptyList() {
    ListNode* node = head_;
    while (node) {
        // Saved first, since the node's memory is gone after the next call.
        ListNode* next = node->next;
        freeListNode(node);
        node = next;
    }
    // The nodes were freed without __Unlink, so the fields are reset by hand.
    head_ = nullptr;
    tail_ = nullptr;
    length_ = 0;
    return 1;
}

bool QuendaliListHandler::JudgeEmpty() { return length_ == 0; }

int QuendaliListHandler::GetLength() { return length_; }

ListNode* QuendaliListHandler::getListNode(int index) {
    if (index < 0 || index >= length_) return nullptr;
    ListNode* node = head_;
    // Index 0 takes no step and index 2 takes two, so the cost grows with the index; following
    // next is cheaper than looping over indexes.
    for (int i = 0; i < index; ++i) node = node->next;
    return node;
}

ListNode* QuendaliListHandler::getListNode(void* value) {
    if (!value) {
        LIST_LOG("Invalid value.");
        return nullptr;
    }
    if (!compare_function_) {
        LIST_LOG("Element functions are missing.");
        return nullptr;
    }
    for (ListNode* node = head_; node; node = node->next) {
        // Non-zero means a match, the reverse of strcmp: a function in that style would select the
        // first element that differs.
        if (compare_function_(node->element, value) != 0) return node;
    }
    return nullptr;
}

}  // namespace devicelistmanager
}  // namespace lontavo
