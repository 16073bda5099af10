#include "jni/JavaMemberIds.h"

#include "jni/JNIUtil.h"
#include "jni/JniClassTable.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace Quendali {

namespace {

// One kept id per row, in the order of jbind::kAllMembers; written by the first look-up (any
// thread; the same value whoever wins) and by ForgetTableMemberIds.
std::atomic<void*> g_ids[jbind::kAllMemberCount];

// The row index of a member, by its address (the rows are separate constants).
int IndexOf(const JavaMember& member) {
    static const std::vector<std::pair<const JavaMember*, int> > sorted = [] {
        std::vector<std::pair<const JavaMember*, int> > rows;
        for (std::size_t i = 0; i < jbind::kAllMemberCount; ++i)
            rows.emplace_back(jbind::kAllMembers[i], static_cast<int>(i));
        std::sort(rows.begin(), rows.end());
        return rows;
    }();
    auto found = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(&member, -1));
    return found != sorted.end() && found->first == &member ? found->second : -1;
}

template <class Id, class Lookup>
Id Kept(JNIEnv* env, const JavaMember& member, Lookup lookup) {
    if (env == nullptr) return nullptr;
    const int index = IndexOf(member);
    if (index < 0) return nullptr;
    void* kept = g_ids[index].load(std::memory_order_acquire);
    if (kept != nullptr) return static_cast<Id>(kept);
    jclass clazz = GetJClass(member.classPath);
    if (clazz == nullptr) return nullptr;
    Id id = lookup(env, clazz, member);
    if (id != nullptr) g_ids[index].store(reinterpret_cast<void*>(id), std::memory_order_release);
    return id;
}

}  // namespace

jfieldID TableFieldID(JNIEnv* env, const JavaMember& member) {
    if (member.kind != JavaMemberKind::kField) return nullptr;
    return Kept<jfieldID>(env, member, &JNIUtil::fieldID);
}

jmethodID TableMethodID(JNIEnv* env, const JavaMember& member) {
    if (member.kind == JavaMemberKind::kField) return nullptr;
    return Kept<jmethodID>(env, member, &JNIUtil::methodID);
}

void ForgetTableMemberIds() {
    for (std::atomic<void*>& id : g_ids) id.store(nullptr, std::memory_order_release);
}

}  // namespace Quendali
