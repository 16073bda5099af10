/*
 * Lets C callers use the C++ list through a handle. Most functions fetch the handler with
 * HandlerOf, stop with a log line when there is none, and otherwise pass the handler's answer back
 * unchanged. Creation makes two allocations and destruction undoes both. A failed allocation of
 * either one comes back as null instead of an exception.
 */
#include "utils/QuendaliList.h"

#include "utils/QNDLog.h"

#include <new>

using lontavo::devicelistmanager::QuendaliListHandler;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

// Being a macro, it makes __func__ and __LINE__ name the function that logs; a helper function
// would log its own name every time.
#define LIST_LOG(...) QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, __VA_ARGS__)

namespace {

// Folds a null handle and a handle without a list into one null result, so callers need a single
// test.
QuendaliListHandler* HandlerOf(QuendaliList* list) { return list ? list->handler : nullptr; }

}  // namespace

extern "C" {

QuendaliList* QuendaliListCreate(QuendaliListElementNew new_function,
                                 QuendaliListElementCopy copy_function,
                                 QuendaliListElementFree free_function,
                                 QuendaliListElementCompare compare_function) {
    QuendaliListHandler* handler = new (std::nothrow)
        QuendaliListHandler(new_function, copy_function, free_function, compare_function);
    if (!handler) {
        LIST_LOG("Failed to allocate memory to QuendaliListHandler. Handler is null.");
        return nullptr;
    }
    QuendaliList* list = new (std::nothrow) QuendaliList{handler};
    if (!list) {
        LIST_LOG("Failed to allocate memory to QuendaliList. List is null.");
        // No handle owns the handler yet, so it must be released here or it would leak.
        delete handler;
        return nullptr;
    }
    return list;
}

int QuendaliListDestroy(QuendaliList* list) {
    if (!list) {
        LIST_LOG("Failed to destroy QuendaliList. List is already null.");
        return 0;
    }
    // Goes first, because the pointer is read from the handle; the handler's destructor frees the
    // elements.
    delete list->handler;
    delete list;
    return 1;
}

int QuendaliListInsertToTail(QuendaliList* list, void* element) {
    QuendaliListHandler* handler = HandlerOf(list);
    if (!handler) {
        LIST_LOG("List is null or empty.");
        return 0;
    }
    return handler->InsertToTail(element);
}

int QuendaliListDeleteByPointer(QuendaliList* list, ListNode* node) {
    QuendaliListHandler* handler = HandlerOf(list);
    if (!handler) {
        LIST_LOG("List is null or empty.");
        return 0;
    }
    return handler->DeleteCurrent(node);
}

ListNode* QuendaliListGetHead(QuendaliList* list) {
    QuendaliListHandler* handler = HandlerOf(list);
    if (!handler) {
        LIST_LOG("List is null or empty.");
        return nullptr;
    }
    return handler->GetHead();
}

// Only the node decides the answer; the list is just checked for null. When deleting during a
// walk, fetch the next node before deleting the current one, whose memory is then gone.
ListNode* QuendaliListGetNext(QuendaliList* list, ListNode* node) {
    QuendaliListHandler* handler = HandlerOf(list);
    if (!handler) {
        LIST_LOG("List is null or empty.");
        return nullptr;
    }
    return handler->GetNext(node);
}

void* QuendaliListGetElementByPtr(ListNode* node) {
    if (!node) {
        LIST_LOG("Invalid node pointer.");
        return nullptr;
    }
    return node->element;
}

void* QuendaliListGetElementByIndex(QuendaliList* list, int index) {
    QuendaliListHandler* handler = HandlerOf(list);
    if (!handler) {
        LIST_LOG("List is null or empty.");
        return nullptr;
    }
    return handler->GetElementByIndex(index);
}

int QuendaliListEmptyList(QuendaliList* list) {
    QuendaliListHandler* handler = HandlerOf(list);
    if (handler) handler->EmptyList();
    return 1;
}

int QuendaliListGetLength(QuendaliList* list) {
    QuendaliListHandler* handler = HandlerOf(list);
    if (!handler) {
        LIST_LOG("List is null or empty.");
        return 0;
    }
    return handler->GetLength();
}

int QuendaliListCopyList(QuendaliList* destination, QuendaliList* source) {
    if (!destination || !source) {
        LIST_LOG("Source or destination list is null or empty.");
        return 0;
    }
    // Nothing to copy counts as success, and this is tested before the destination's handler.
    if (!source->handler) {
        LIST_LOG("List is null or empty.");
        return 1;
    }
    if (!destination->handler) {
        LIST_LOG("Source or destination list is null or empty.");
        return 0;
    }
    QuendaliListHandler* to = destination->handler;
    QuendaliListHandler* from = source->handler;
    // The count is taken first, so copying a list into itself appends each element once.
    const int count = from->GetLength();
    // Mark for the rollback: with 3 elements here and the third of 4 copies failing, the length is
    // 5, and tail deletions bring it back to 3.
    const int before = to->GetLength();
    ListNode* node = from->GetHead();
    for (int i = 0; i < count; ++i, node = node->next) {
        if (!to->InsertToTail(node->element)) {
            while (to->GetLength() > before) to->DeleteTail();
            return 0;
        }
    }
    return 1;
}

}  // extern "C"
