#include "utils/DomNodePool.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace qnd_upnp {
namespace utils {

struct DomNodePool::Block {
    Block* next;
    size_t capacity;
    DomNode* Nodes() { return reinterpret_cast<DomNode*>(this + 1); }
};

namespace {

// Records per block: 4096 records make a block of about 416 KiB.
constexpr size_t kBlockNodes = 4096;
// Blocks kept for later parses once their pool is gone, so that parsing document after
// document reuses warm memory instead of asking the system for fresh pages each time.
constexpr size_t kCachedBlocks = 16;

constexpr size_t kBlockBytes = sizeof(DomNodePool::Block) + kBlockNodes * sizeof(DomNode);

std::mutex& CacheMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed
    return *mutex;
}

std::vector<DomNodePool::Block*>& Cache() {  // guarded by CacheMutex()
    static std::vector<DomNodePool::Block*>* cache = new std::vector<DomNodePool::Block*>;
    return *cache;
}

DomNodePool::Block* NewBlock(DomNodePool::Block* next) {
    DomNodePool::Block* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        if (!Cache().empty()) {
            block = Cache().back();
            Cache().pop_back();
        }
    }
    if (block) {
        QND_UNPOISON(block->Nodes(), kBlockNodes * sizeof(DomNode));
    } else {
        block = static_cast<DomNodePool::Block*>(std::malloc(kBlockBytes));
        if (!block) return nullptr;
    }
    block->next = next;
    block->capacity = kBlockNodes;
    return block;
}

void DropBlock(DomNodePool::Block* block) {
    QND_POISON(block->Nodes(), kBlockNodes * sizeof(DomNode));
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        if (Cache().size() < kCachedBlocks) {
            Cache().push_back(block);
            return;
        }
    }
    QND_UNPOISON(block->Nodes(), kBlockNodes * sizeof(DomNode));
    std::free(block);
}

}  // namespace

DomNodePool* DomNodePool::Create() {
    static_assert(sizeof(Block) % alignof(DomNode) == 0, "records follow the block header");
    Block* first = NewBlock(nullptr);
    if (!first) return nullptr;
    DomNodePool* pool = new (std::nothrow) DomNodePool(first);
    if (!pool) DropBlock(first);
    return pool;
}

DomNodePool::DomNodePool(Block* first)
    : blocks_(first), next_(first->Nodes()), capacity_(first->capacity), used_(0) {}

DomNodePool::~DomNodePool() {
    while (blocks_) {
        Block* next = blocks_->next;
        DropBlock(blocks_);
        blocks_ = next;
    }
}

bool DomNodePool::_AddBlock() {
    Block* block = NewBlock(blocks_);
    if (!block) return false;
    blocks_ = block;
    next_ = block->Nodes();
    capacity_ = block->capacity;
    used_ = 0;
    return true;
}

void DomNodePool::ReleaseAll() {
    live_ = 0;
    if (finished_) delete this;
}

void DomNodePool::Finish() {
    finished_ = true;
    std::vector<DomNode*>().swap(given_back_);
    if (live_ == 0) delete this;
}

// Released records stay unreadable in the sanitizer builds, as freed heap records would.
void DomNodePool::_MarkReleased(DomNode* node) { QND_POISON(node, sizeof(DomNode)); }

}  // namespace utils
}  // namespace qnd_upnp
