/*
 * Drives a doubly linked list through both its free functions and its handler object, with an
 * element type whose new, copy and free callbacks are counted in the global ledger g and can be
 * told to fail. SetUp clears the ledger and makes list_; a test changes the list and calls
 * Contents, which also checks the links and the length; TearDown destroys list_ and then balances
 * elements made against elements freed. Because g covers all lists, a test that fills a further
 * list must destroy it before it ends.
 */
#include "utils/QuendaliList.h"

#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using lontavo::devicelistmanager::QuendaliListHandler;
using qnd_platform::CapturedLogContains;
using qnd_platform::CapturedLogLines;
using qnd_platform::ClearCapturedLog;

namespace {

// An element type that owns heap memory and counts every call of its four functions, so a
// test sees leaks, double frees and shared (not deep) copies.
struct Item {
    char* text;  // owned, malloc'd
};

// The counters run from the start of a test and are compared before they are raised, so setting
// fail_new_at to g.news makes the next call fail. The default -1 is a number no call has.
struct Ledger {
    int news = 0;
    int copies = 0;
    int frees = 0;
    std::set<void*> live;  // elements made by new and not yet freed
    bool bad_free = false;
    int fail_new_at = -1;   // the n-th new (from 0) returns NULL
    int fail_copy_at = -1;  // the n-th copy (from 0) fails
};
Ledger g;

void* NewItem() {
    // The failing call is counted in news as well, although it made nothing; TearDown subtracts it
    // again.
    if (g.news++ == g.fail_new_at) return nullptr;
    // calloc leaves text NULL, so CopyItem can free it before the first copy and FreeItem can
    // release an element whose copy failed.
    Item* item = static_cast<Item*>(std::calloc(1, sizeof(Item)));
    g.live.insert(item);
    return item;
}

int CopyItem(void* destination, void* source) {
    if (g.copies++ == g.fail_copy_at) return 0;
    Item* to = static_cast<Item*>(destination);
    std::free(to->text);
    to->text = strdup(static_cast<Item*>(source)->text);
    return 1;
}

int FreeItem(void* element) {
    g.frees++;
    // erase returns 0 for an element that was already freed or that NewItem never made.
    if (g.live.erase(element) != 1) g.bad_free = true;
    std::free(static_cast<Item*>(element)->text);
    std::free(element);
    return 1;
}

// The value is a plain C string, not an Item, and a match gives 1, the reverse of strcmp. Lookups
// by value therefore pass bare text.
int CompareItem(void* element, void* value) {
    return std::strcmp(static_cast<Item*>(element)->text, static_cast<const char*>(value)) == 0;
}

int CompareNothing(void*, void*) { return 0; }

const char* TextOf(void* element) { return static_cast<Item*>(element)->text; }

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = Ledger();
        list_ = QuendaliListCreate(NewItem, CopyItem, FreeItem, CompareItem);
        ASSERT_NE(nullptr, list_);
    }
    void TearDown() override {
        if (list_) {
            EXPECT_EQ(1, QuendaliListDestroy(list_));
        }
        EXPECT_TRUE(g.live.empty()) << g.live.size() << " elements leaked";
        EXPECT_FALSE(g.bad_free) << "an element was freed twice or was never made";
        // Frees must equal news less the one call that was made to fail. In
        // FailedNewOrCopyStopsTheInsertWithoutALeak news reaches 4 and call number 1 fails, so 3
        // frees are due: one for the half-made copy and two for the elements left in the list.
        // Only the last value of fail_new_at is looked at, so once a failure has happened it must
        // not be set back to -1.
        EXPECT_EQ(g.frees, static_cast<int>(g.news - (g.fail_new_at >= 0 && g.fail_new_at < g.news)));
    }

    bool Add(QuendaliList* list, const char* text) {
        // The Item only borrows the literal and is gone when Add returns, which works because the
        // list stores a copy and CopyItem does not write to its source.
        Item item{const_cast<char*>(text)};
        return QuendaliListInsertToTail(list, &item) == 1;
    }

    // Walks both ways, checks the links against the length, and returns the texts joined.
    static std::string Contents(QuendaliList* list) {
        QuendaliListHandler* h = list->handler;
        std::vector<ListNode*> forward;
        ListNode* previous = nullptr;
        for (ListNode* n = QuendaliListGetHead(list); n; n = QuendaliListGetNext(list, n)) {
            EXPECT_EQ(previous, n->previous);
            EXPECT_NE(nullptr, n->element);
            forward.push_back(n);
            previous = n;
            // Ends the walk on a list that loops back on itself; without it the loop would never
            // finish.
            if (forward.size() > 1000) break;
        }
        EXPECT_EQ(static_cast<int>(forward.size()), QuendaliListGetLength(list));
        EXPECT_EQ(forward.empty(), h->JudgeEmpty());
        std::vector<ListNode*> backward;
        // Starts at the last node reached and follows previous only, putting each node in front,
        // so both vectors must come out equal.
        for (ListNode* n = forward.empty() ? nullptr : forward.back(); n; n = n->previous) {
            backward.insert(backward.begin(), n);
        }
        EXPECT_EQ(forward, backward);
        std::string joined;
        for (ListNode* n : forward) joined += std::string(joined.empty() ? "" : ",") + TextOf(n->element);
        return joined;
    }

    QuendaliList* list_ = nullptr;
};

TEST_F(ListTest, InsertStoresIndependentDeepCopies) {
    char* mine = strdup("a");
    Item item{mine};
    ASSERT_EQ(1, QuendaliListInsertToTail(list_, &item));
    ASSERT_EQ(1, QuendaliListInsertToTail(list_, &item));
    EXPECT_EQ(2, g.news);
    EXPECT_EQ(2, g.copies);
    void* first = QuendaliListGetElementByIndex(list_, 0);
    void* second = QuendaliListGetElementByIndex(list_, 1);
    EXPECT_NE(first, second);
    EXPECT_NE(TextOf(first), TextOf(second));
    mine[0] = 'z';  // the caller's element is the caller's
    // Changed and freed before the list is read, so a text pointer shared with the list would show
    // up as z or as a read of freed memory.
    std::free(mine);
    EXPECT_EQ("a,a", Contents(list_));
    EXPECT_EQ(0, g.frees);
}

TEST_F(ListTest, HandlerOperationsKeepOrderAndLinks) {
    QuendaliListHandler* h = list_->handler;
    Item b{const_cast<char*>("b")}, a{const_cast<char*>("a")}, c{const_cast<char*>("c")};
    Item x{const_cast<char*>("x")};
    // The steps build on each other: contents is what the list must hold after the step and what
    // the next one starts from. Positions count from 0, so position 1 of a,b,c,x is b, and
    // position 3 of the remaining a,c,x equals the length and is refused. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    struct Step {
        const char* what;
        int (*run)(QuendaliListHandler*, Item*);
        Item* item;
        int result;
        const char* contents;
    } steps[] = {
        {"tail b", [](QuendaliListHandler* l, Item* i) { return l->InsertToTail(i); }, &b, 1, "b"},
        {"head a", [](QuendaliListHandler* l, Item* i) { return l->InsertToHead(i); }, &a, 1, "a,b"},
        {"tail c", [](QuendaliListHandler* l, Item* i) { return l->InsertToTail(i); }, &c, 1, "a,b,c"},
        {"x after head", [](QuendaliListHandler* l, Item* i) { return l->InsertAfter(l->GetHead(), i); }, &x, 1, "a,x,b,c"},
        {"x after tail", [](QuendaliListHandler* l, Item* i) { return l->InsertAfter(l->getListNode(3), i); }, &x, 1, "a,x,b,c,x"},
        {"delete x (first only)", [](QuendaliListHandler* l, Item*) { return l->DeleteByValue(const_cast<char*>("x")); }, nullptr, 1, "a,b,c,x"},
        {"delete position 1", [](QuendaliListHandler* l, Item*) { return l->DeleteByPosition(1); }, nullptr, 1, "a,c,x"},
        {"delete position 3", [](QuendaliListHandler* l, Item*) { return l->DeleteByPosition(3); }, nullptr, 0, "a,c,x"},
        {"delete position -1", [](QuendaliListHandler* l, Item*) { return l->DeleteByPosition(-1); }, nullptr, 0, "a,c,x"},
        {"delete head", [](QuendaliListHandler* l, Item*) { return l->DeleteHead(); }, nullptr, 1, "c,x"},
        {"delete tail", [](QuendaliListHandler* l, Item*) { return l->DeleteTail(); }, nullptr, 1, "c"},
        {"delete missing value", [](QuendaliListHandler* l, Item*) { return l->DeleteByValue(const_cast<char*>("q")); }, nullptr, 0, "c"},
        {"delete only node", [](QuendaliListHandler* l, Item*) { return l->DeleteCurrent(l->GetHead()); }, nullptr, 1, ""},
        {"delete head of empty", [](QuendaliListHandler* l, Item*) { return l->DeleteHead(); }, nullptr, 0, ""},
        {"delete tail of empty", [](QuendaliListHandler* l, Item*) { return l->DeleteTail(); }, nullptr, 0, ""},
        {"head into empty", [](QuendaliListHandler* l, Item* i) { return l->InsertToHead(i); }, &a, 1, "a"},
        {"after on one node", [](QuendaliListHandler* l, Item* i) { return l->InsertAfter(l->GetHead(), i); }, &b, 1, "a,b"},
        {"delete inner by pointer", [](QuendaliListHandler* l, Item*) { return l->DeleteCurrent(l->GetHead()); }, nullptr, 1, "b"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.result, s.run(h, s.item)) << s.what;
        EXPECT_EQ(s.contents, Contents(list_)) << s.what;
    }
    EXPECT_EQ(nullptr, h->GetPrevious(h->GetHead()));
    EXPECT_EQ(1, h->EmptyList());
    EXPECT_EQ("", Contents(list_));
    EXPECT_EQ(1, h->InsertToTail(&a));  // still usable after emptying
    EXPECT_EQ("a", Contents(list_));
}

TEST_F(ListTest, RefusalsAndTheirLines) {
    qnd_platform::LogCaptureScope capture;
    QuendaliListHandler* h = list_->handler;
    ASSERT_TRUE(Add(list_, "a"));
    ASSERT_TRUE(Add(list_, "b"));
    // Each row makes one call that must fail on a list of two elements, so 2 is the first index
    // past the end. For elements and positions, an index that is too high logs a line while a
    // negative one is refused silently; getListNode by index is silent at 2 as well.
    struct {
        const char* what;
        bool (*refused)(QuendaliListHandler*, QuendaliList*);
        const char* line;  // nullptr: no line at all
    } rows[] = {
        {"index == length", [](QuendaliListHandler*, QuendaliList* l) { return !QuendaliListGetElementByIndex(l, 2); }, "0"},
        {"index -1", [](QuendaliListHandler*, QuendaliList* l) { return !QuendaliListGetElementByIndex(l, -1); }, nullptr},
        {"position == length", [](QuendaliListHandler* h2, QuendaliList*) { return h2->DeleteByPosition(2) == 0; }, "Position is greater than list length."},
        {"negative position", [](QuendaliListHandler* h2, QuendaliList*) { return h2->DeleteByPosition(-5) == 0; }, nullptr},
        {"insert NULL", [](QuendaliListHandler* h2, QuendaliList*) { return h2->InsertToHead(nullptr) == 0; }, "0"},
        {"insert after NULL", [](QuendaliListHandler* h2, QuendaliList*) { return h2->InsertAfter(nullptr, h2) == 0; }, "0"},
        {"delete NULL node", [](QuendaliListHandler*, QuendaliList* l) { return QuendaliListDeleteByPointer(l, nullptr) == 0; }, "List handler node is null or empty."},
        {"delete NULL value", [](QuendaliListHandler* h2, QuendaliList*) { return h2->DeleteByValue(nullptr) == 0; }, "Element is null or empty."},
        {"find NULL value", [](QuendaliListHandler* h2, QuendaliList*) { return !h2->getListNode(static_cast<void*>(nullptr)); }, "Invalid value."},
        {"node index out of range", [](QuendaliListHandler* h2, QuendaliList*) { return !h2->getListNode(2); }, nullptr},
        {"next of NULL", [](QuendaliListHandler*, QuendaliList* l) { return !QuendaliListGetNext(l, nullptr); }, "0"},
        {"previous of NULL", [](QuendaliListHandler* h2, QuendaliList*) { return !h2->GetPrevious(nullptr); }, "0"},
        {"element of NULL node", [](QuendaliListHandler*, QuendaliList*) { return !QuendaliListGetElementByPtr(nullptr); }, "Invalid node pointer."},
        {"free NULL node", [](QuendaliListHandler* h2, QuendaliList*) { return h2->freeListNode(nullptr) == 0; }, "List handler node is null or empty."},
        {"new node of NULL", [](QuendaliListHandler* h2, QuendaliList*) { return !h2->newListNode(nullptr); }, "Element is invalid or null."},
    };
    for (const auto& row : rows) {
        ClearCapturedLog();
        EXPECT_TRUE(row.refused(h, list_)) << row.what;
        std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
        if (!row.line) {
            EXPECT_TRUE(lines.empty()) << row.what;
        } else {
            ASSERT_FALSE(lines.empty()) << row.what;
            // Searching from the separator to the newline compares the whole message, so 0 cannot
            // match inside a longer text. Only the last line is looked at, so a call may log
            // others before it.
            EXPECT_NE(std::string::npos, lines.back().text.find(std::string(": ") + row.line + "\n"))
                << row.what << ": " << lines.back().text;
            EXPECT_NE(std::string::npos, lines.back().text.find("[JNI]")) << row.what;
            EXPECT_EQ(6, lines.back().priority) << row.what;  // level 4
        }
        EXPECT_EQ("a,b", Contents(list_)) << row.what;
    }

    // A compare function that matches nothing.
    QuendaliList* none = QuendaliListCreate(NewItem, CopyItem, FreeItem, CompareNothing);
    // This list takes elements but never finds one, so DeleteByValue fails on text that is there
    // and the element stays until Destroy.
    ASSERT_TRUE(Add(none, "a"));
    ClearCapturedLog();
    EXPECT_EQ(0, none->handler->DeleteByValue(const_cast<char*>("a")));
    EXPECT_TRUE(CapturedLogContains("Could not find list node by given element."));
    EXPECT_EQ(1, QuendaliListDestroy(none));
}

TEST_F(ListTest, FailedNewOrCopyStopsTheInsertWithoutALeak) {
    qnd_platform::LogCaptureScope capture;
    ASSERT_TRUE(Add(list_, "a"));
    // g.news is the number of the next call, so NewItem returns NULL for b.
    g.fail_new_at = g.news;
    ClearCapturedLog();
    EXPECT_FALSE(Add(list_, "b"));
    EXPECT_TRUE(CapturedLogContains("NewListnode is null or empty."));
    // fail_new_at still holds a number already passed, so NewItem works again and only the copy
    // fails. Two lines are expected: one about the copy and one about the missing node.
    g.fail_copy_at = g.copies;
    ClearCapturedLog();
    EXPECT_FALSE(Add(list_, "c"));
    EXPECT_TRUE(CapturedLogContains("Failed to copy the element."));
    EXPECT_TRUE(CapturedLogContains("NewListnode is null or empty."));
    EXPECT_EQ("a", Contents(list_));
    EXPECT_EQ(1u, g.live.size());  // the half-made copy was released
    EXPECT_TRUE(Add(list_, "d"));
    EXPECT_EQ("a,d", Contents(list_));
}

TEST_F(ListTest, CopyListAppendsDeepCopiesAndTerminatesOnItself) {
    qnd_platform::LogCaptureScope capture;
    QuendaliList* other = QuendaliListCreate(NewItem, CopyItem, FreeItem, CompareItem);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(1, QuendaliListCopyList(other, list_));  // from an empty source
    EXPECT_EQ("", Contents(other));

    ASSERT_TRUE(Add(list_, "a"));
    ASSERT_TRUE(Add(list_, "b"));
    ASSERT_TRUE(Add(other, "z"));
    EXPECT_EQ(1, QuendaliListCopyList(other, list_));
    EXPECT_EQ("z,a,b", Contents(other));
    // Edits the source in place, which is why list_ reads q,b from here on.
    static_cast<Item*>(QuendaliListGetElementByIndex(list_, 0))->text[0] = 'q';
    EXPECT_EQ("z,a,b", Contents(other));  // copies, not shared elements

    g.fail_new_at = g.news + 10;  // bounds a copy that would chase its own new tail
    // Exactly the two elements present at the start must be added. A copy that ran on into its own
    // additions would fail at its 11th new and return 0.
    EXPECT_EQ(1, QuendaliListCopyList(list_, list_));
    g.fail_new_at = -1;
    EXPECT_EQ("q,b,q,b", Contents(list_));

    // A copy that fails part way leaves the destination as it was.
    g.fail_copy_at = g.copies + 2;
    EXPECT_EQ(0, QuendaliListCopyList(other, list_));
    EXPECT_EQ("z,a,b", Contents(other));

    ClearCapturedLog();
    EXPECT_EQ(0, QuendaliListCopyList(nullptr, list_));
    EXPECT_EQ(0, QuendaliListCopyList(list_, nullptr));
    EXPECT_TRUE(CapturedLogContains("Source or destination list is null or empty."));
    // A list without a handler counts as an empty source, which gives 1 and a line, but as a
    // destination it gives 0. A null pointer is refused on either side.
    QuendaliList hollow{nullptr};
    ClearCapturedLog();
    EXPECT_EQ(1, QuendaliListCopyList(other, &hollow));
    EXPECT_TRUE(CapturedLogContains("List is null or empty."));
    EXPECT_EQ(0, QuendaliListCopyList(&hollow, other));
    EXPECT_EQ(1, QuendaliListDestroy(other));
}

TEST_F(ListTest, NullHandlesAreRefused) {
    qnd_platform::LogCaptureScope capture;
    QuendaliList hollow{nullptr};
    for (QuendaliList* l : {static_cast<QuendaliList*>(nullptr), &hollow}) {
        ClearCapturedLog();
        Item item{const_cast<char*>("a")};
        EXPECT_EQ(0, QuendaliListInsertToTail(l, &item));
        EXPECT_EQ(nullptr, QuendaliListGetHead(l));
        EXPECT_EQ(nullptr, QuendaliListGetNext(l, nullptr));
        EXPECT_EQ(nullptr, QuendaliListGetElementByIndex(l, 0));
        EXPECT_EQ(0, QuendaliListDeleteByPointer(l, nullptr));
        EXPECT_EQ(0, QuendaliListGetLength(l));
        EXPECT_TRUE(CapturedLogContains("List is null or empty."));
        ClearCapturedLog();
        // Emptying is the exception among these calls: there is nothing to remove, so it succeeds
        // and logs nothing.
        EXPECT_EQ(1, QuendaliListEmptyList(l));
        EXPECT_TRUE(CapturedLogLines().empty());
    }
    ClearCapturedLog();
    EXPECT_EQ(0, QuendaliListDestroy(nullptr));
    EXPECT_TRUE(CapturedLogContains("Failed to destroy QuendaliList. List is already null."));
    ClearCapturedLog();
    EXPECT_EQ(nullptr, QuendaliListGetHead(list_));  // empty list: NULL without a line
    EXPECT_TRUE(CapturedLogLines().empty());
}

// A list made without its element functions is kept but refuses what it cannot do.
TEST_F(ListTest, MissingElementFunctionsRefuseInsteadOfCrashing) {
    qnd_platform::LogCaptureScope capture;
    // inserts says whether the functions suffice to store an element: new, copy and free must all
    // be there, while compare is needed only for lookups by value. Refusing without free matters,
    // since a stored element could then not be released.
    struct Row {
        const char* what;
        QuendaliListElementNew n;
        QuendaliListElementCopy c;
        QuendaliListElementFree f;
        QuendaliListElementCompare cmp;
        bool inserts;
    } rows[] = {
        {"none", nullptr, nullptr, nullptr, nullptr, false},
        {"no new", nullptr, CopyItem, FreeItem, CompareItem, false},
        {"no copy", NewItem, nullptr, FreeItem, CompareItem, false},
        {"no free", NewItem, CopyItem, nullptr, CompareItem, false},
        {"no compare", NewItem, CopyItem, FreeItem, nullptr, true},
    };
    for (const Row& row : rows) {
        ClearCapturedLog();
        QuendaliList* l = QuendaliListCreate(row.n, row.c, row.f, row.cmp);
        ASSERT_NE(nullptr, l) << row.what;
        EXPECT_TRUE(CapturedLogContains(": 0\n")) << row.what;
        EXPECT_EQ(row.inserts, Add(l, "a")) << row.what;
        Item item{const_cast<char*>("b")};
        EXPECT_EQ(row.inserts ? 1 : 0, l->handler->InsertToHead(&item)) << row.what;
        if (!row.inserts) {
            EXPECT_TRUE(CapturedLogContains("Element functions are missing.")) << row.what;
        }
        ClearCapturedLog();
        // Fails in all five rows: in the first four the list is empty, in the last there is
        // nothing to compare with.
        EXPECT_EQ(0, l->handler->DeleteByValue(const_cast<char*>("a"))) << row.what;
        EXPECT_EQ(nullptr, l->handler->getListNode(static_cast<void*>(const_cast<char*>("a"))));
        QuendaliList* copy = QuendaliListCreate(row.n, row.c, row.f, row.cmp);
        // Succeeds even where inserts are refused, because those lists are empty and nothing has
        // to be copied. With only compare missing, both elements are copied and both lengths are
        // 2.
        EXPECT_EQ(1, QuendaliListCopyList(copy, l)) << row.what;
        EXPECT_EQ(QuendaliListGetLength(l), QuendaliListGetLength(copy)) << row.what;
        EXPECT_EQ(1, QuendaliListDestroy(copy));
        EXPECT_EQ(1, QuendaliListDestroy(l));
    }
}

}  // namespace
