// Test-only hook library of the bridge's Java test bed (never part of libquendali.so). It links
// libquendali.so and reaches inside it for the Java tests in tests/jni/java: the log capture,
// the load-time tables, the Java VM holder, the wrappers and converters, and native threads
// that call into Java the way the library's callbacks do (an environment from the holder for
// each call, classes and instances from the load-time tables).

#include "generic_cp/QuendaliDevice.h"
#include "generic_cp/QuendaliDeviceListMgr.h"
#include "flat_api/DeferredStops.h"
#include "flat_api/MrcpAdapters.h"
#include "flat_api/MscpAdapters.h"
#include "jni/DeviceListNatives.h"
#include "jni/DorvcpCallbacks.h"
#include "jni/JAVSResponse.h"
#include "jni/JAlbumDetails.h"
#include "jni/JArrayList.h"
#include "jni/JBundle.h"
#include "jni/JDeviceActionArgument.h"
#include "jni/JGetObjectsResponse.h"
#include "jni/JGetter.h"
#include "jni/JMetadata.h"
#include "jni/JNIUtil.h"
#include "jni/JObject.h"
#include "jni/JQuendaliAttributes.h"
#include "jni/JQuendaliObject.h"
#include "jni/JQuendaliResource.h"
#include "jni/JQuendaliThumbnailInfo.h"
#include "jni/JRCSResponse.h"
#include "jni/JRecordText.h"
#include "jni/JSetter.h"
#include "jni/JString.h"
#include "jni/JWHAResponse.h"
#include "jni/JavaBindings.h"
#include "jni/JavaClassPaths.h"
#include "jni/JniClassTable.h"
#include "jni/MrcpCallbacks.h"
#include "jni/MscpCallbacks.h"
#include "jni/NativeMethodTable.h"
#include "jni/QuendaliJVM.h"
#include "platform/LogCapture.h"
#include "tests/jni/hooks/HookTexts.h"
#include "utils/QuendaliList.h"

#include <dlfcn.h>
#include <pthread.h>

#include <jni.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Quendali;
using qnd_hooks::NewText;
using qnd_hooks::Text;
using qnd_hooks::Texts;

namespace {

// GetMethodID matches name and signature exactly, so a change to the parameters of the Java
// callbacks has to be made in these constants and in the argument lists of the CallVoidMethod
// calls that use them.
constexpr const char kDeviceNotifySignature[] = "(ILjava/lang/String;Ljava/lang/String;)V";
constexpr const char kErrorNotifySignature[] = "(ILjava/lang/String;ILjava/lang/String;)V";
constexpr const char kObjectListSignature[] =
    "(ILjava/lang/String;I" QND_JSIG(QND_JCLASS_GET_OBJECTS_RESPONSE) ")V";

// --- helpers

// The loaded libquendali.so (the object that holds GetJClass), for its own symbols.
void* LibraryHandle() {
    // dladdr finds the loaded object that contains an address and gives the path it was loaded
    // from, so no library path has to be known here.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetJClass), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // RTLD_NOLOAD gives a handle only to an object that is already loaded. A second copy, with
    // tables of its own that the JVM never filled, therefore cannot be opened by mistake.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

// Gives null when the library or the symbol is not found, so callers check before they call.
// Nothing verifies the cast: Fn must be the symbol's real type.
template <class Fn>
Fn LibrarySymbol(const char* name) {
    void* handle = LibraryHandle();
    return handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

// Carries UTF-8 to Java as raw bytes, so no further string conversion can hide a difference. The
// length comes from the string, so zero bytes inside it are kept.
jbyteArray Bytes(JNIEnv* env, const std::string& bytes) {
    jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

// Runs `work` on `count` native threads named "qnd-hook-N" and joins them.
void OnNativeThreads(int count, const std::function<void(int)>& work) {
    // Blocks until the last thread has ended. That is what lets `work`, and the locals the
    // callers' lambdas capture, be used by reference; it also means the work must not wait for the
    // calling thread.
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        // t is copied because the loop goes on changing it while the threads start.
        threads.emplace_back([t, &work] {
            // Linux allows a thread name 15 characters and a closing zero byte. "qnd-hook-" takes
            // nine of them, which leaves six digits before snprintf cuts the number.
            char name[16];
            std::snprintf(name, sizeof(name), "qnd-hook-%d", t);
            pthread_setname_np(pthread_self(), name);
            work(t);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// One device notification into the renderer wrapper, as a callback of the library makes it.
bool CallDeviceNotify(int state, const std::string& udn, const std::string& name) {
    // Declared first and so destroyed last: the two JString wrappers below go while the thread
    // still has its environment.
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    // The holder gives no environment without a Java VM or while it refuses callbacks; false then
    // means that nothing was called.
    if (env == nullptr) return false;
    jclass clazz = GetJClass(QND_JCLASS_MRCP_WRAPPER);
    jobject instance = GetJWrapperInstance(QND_JCLASS_MRCP_WRAPPER);
    if (clazz == nullptr || instance == nullptr) return false;
    jmethodID method = env->GetMethodID(clazz, "onDeviceNotify", kDeviceNotifySignature);
    // A failed GetMethodID leaves an exception pending, and most JNI calls must not be made in
    // that state, so it is cleared before the thread goes on.
    if (method == nullptr) {
        JNIUtil::clearException(env);
        return false;
    }
    JString jUdn(env, udn);
    JString jName(env, name);
    env->CallVoidMethod(instance, method, state, jUdn.getObject(), jName.getObject());
    // Deals with whatever the Java method threw. The result is still true, since it tells that the
    // callback was made and not how it ended.
    JNIUtil::getEnvException(env);
    return true;
}

std::mutex g_started_mutex;          // guards g_started
// startAdapterDeviceNotice adds its threads here too. joinFired has to collect them: destroying a
// std::thread that is still joinable terminates the process.
std::vector<std::thread> g_started;  // threads of startErrorNotify

// Native threads that live on between rounds of callbacks, as the library's pool threads do
// (startParked, parkedRound, endParked). Every wait is bounded.
struct Parked {
    std::mutex mutex;
    // Serves both directions: the test thread announces rounds and the end, and the workers
    // announce that they are done. Hence notify_all, with each waiter checking its own condition.
    std::condition_variable changed;
    // Workers compare it with the number of the last round they ran, so a wake-up without a new
    // round sends them back to waiting and no round is run twice.
    int round = 0;      // guarded by mutex: the last round asked for
    int finished = 0;   // guarded by mutex: threads done with that round
    int made = 0;       // guarded by mutex: callbacks of that round that got an environment
    bool end = false;   // guarded by mutex: the threads are to end
    int per_round = 0;  // guarded by mutex
    int leak = 0;       // guarded by mutex: local references each callback leaves behind
    std::vector<std::thread> threads;  // touched by the Java test thread only
};
Parked g_parked;
// Also limits how long an idle worker lives. One that sees no new round for this long ends, and a
// ParkedRound asked for after that times out and gives -1.
constexpr auto kParkedWait = std::chrono::seconds(60);

// Stays alive between rounds, so its later callbacks come from a thread that the holder has
// attached before. It holds the lock while it waits and reports, and lets go of it for the
// callbacks.
void ParkedThread(int t) {
    char name[16];
    std::snprintf(name, sizeof(name), "qnd-park-%d", t);
    pthread_setname_np(pthread_self(), name);
    // startParked sets the shared round to 0 and ParkedRound raises it to 1. A thread that gets
    // here only after that still sees 1 > 0 and takes part in the first round.
    int done = 0;
    std::unique_lock<std::mutex> lock(g_parked.mutex);
    for (;;) {
        // Leaves when the wait times out or the end is asked for; the unique_lock releases the
        // mutex on return.
        if (!g_parked.changed.wait_for(lock, kParkedWait,
                                       [&] { return g_parked.end || g_parked.round > done; }) ||
            g_parked.end)
            return;
        // Copied while the lock is held, because the loop below runs without it. Running unlocked
        // lets the threads' callbacks overlap.
        done = g_parked.round;
        const int calls = g_parked.per_round;
        const int leak = g_parked.leak;
        lock.unlock();
        int made = 0;
        for (int i = 0; i < calls; ++i) {
            // Opened before CallDeviceNotify opens its own, which nests inside it. The references
            // left behind below therefore belong to the outermost pair, and it is the end of this
            // Scope that has to drop them.
            QuendaliJVM::Scope scope;
            if (scope.env() == nullptr) continue;
            // Left for the end of the callback to take.
            for (int k = 0; k < leak; ++k) scope.env()->NewStringUTF("left behind");
            // The round's number travels as the state argument, so the Java side can tell which
            // round a callback belongs to. Refused callbacks are not counted.
            if (CallDeviceNotify(done, "uuid:park-" + std::to_string(t), "Parked")) ++made;
        }
        lock.lock();
        // Added under the same lock as the finished count. The asker wakes when the count is
        // complete and then reads a sum that includes each thread's share.
        g_parked.made += made;
        ++g_parked.finished;
        g_parked.changed.notify_all();
    }
}

// Asks the parked threads for one more round; the callbacks of it that got an environment.
int ParkedRound() {
    // With 4 threads and 10 callbacks each, a round in which none is refused gives 40. If a thread
    // does not report within the wait, the result is -1 and not a partial sum.
    std::unique_lock<std::mutex> lock(g_parked.mutex);
    // The round is raised and the counters are reset under one lock, so no worker can report to
    // the new round before its counters are at zero.
    ++g_parked.round;
    g_parked.finished = 0;
    g_parked.made = 0;
    g_parked.changed.notify_all();
    const int count = static_cast<int>(g_parked.threads.size());
    g_parked.changed.wait_for(lock, kParkedWait, [&] { return g_parked.finished == count; });
    return g_parked.finished == count ? g_parked.made : -1;
}

// GetEnv only asks whether the thread is attached and does not attach it, so the question can be
// put between two steps of the holder without changing the state it reports.
std::string AttachState(JavaVM* vm) {
    JNIEnv* env = nullptr;
    return vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK ? "attached"
                                                                                 : "detached";
}

// --- flat record fixtures (malloc'd as the library's own; freed with the converters' release)

char* Dup(const char* text) {
    // A null text stays null, since the records tell an absent text from an empty one.
    return text != nullptr ? strdup(text) : nullptr;
}

// Links `next` behind the new pair, so a list is written from its front with the rest nested:
// Pair("a", "1", Pair("b", "2")) is a, then b.
attributes* Pair(const char* name, const char* value, attributes* next = nullptr) {
    attributes* pair = NewRecord<attributes>();
    pair->name = Dup(name);
    pair->value = Dup(value);
    pair->next = next;
    return pair;
}

ThumbnailInfo* Thumbnail(const char* size) {
    ThumbnailInfo* thumbnail = NewRecord<ThumbnailInfo>();
    thumbnail->resolution = Dup("160x120");
    thumbnail->uri = Dup("http://10.0.0.2:9000/thumb/7.jpg");
    thumbnail->protocol_info = Dup("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN");
    // A text in this record, unlike the number that resourceinfo holds under the same name.
    thumbnail->size = Dup(size);
    return thumbnail;
}

resourceinfo* Resource(const char* uri, long long size, resourceinfo* next = nullptr) {
    resourceinfo* resource = NewRecord<resourceinfo>();
    resource->uri = Dup(uri);
    resource->mime_type = Dup("audio/mpeg");
    resource->size = size;
    resource->duration = Dup("0:03:25.000");
    resource->bitrate = Dup("16000");
    resource->protocol_info = Dup("http-get:*:audio/mpeg:*");
    // Empty and not null, while transport is not set here at all, so one resource covers both a
    // blank field and an untouched one.
    resource->resolution = Dup("");
    resource->extension = Dup("mp3");
    resource->next = next;
    return resource;
}

// The number goes into the id and the name, which keeps the items of a list apart: 7 gives id
// 64$1$7. Without `full`, the date, thumbnail and lists stay as NewRecord leaves them.
iteminfo* Item(int n, bool full) {
    iteminfo* item = NewRecord<iteminfo>();
    item->type = 1;
    item->object_id = Dup(("64$1$" + std::to_string(n)).c_str());
    item->parent_id = Dup("64$1");
    item->object_name = Dup(("Lanterns over Ossory " + std::to_string(n)).c_str());
    item->child_count = -1;
    item->upnp_class = Dup("object.item.audioItem.musicTrack");
    if (full) {
        item->date = Dup("2011-04-02");
        item->property_list = Pair("upnp:artist", "Tamsin Reyl", Pair("upnp:album", "Hollow Reed"));
        // These texts are fixed, so the id pair agrees with object_id only for item 7, the number
        // that the item-full fixture uses.
        item->attribute_list =
            Pair("id", "64$1$7", Pair("parentID", "64$1", Pair("restricted", "1")));
        item->thumbnail = Thumbnail("4096");
        item->resources = Resource("http://10.0.0.2:9000/a/7.mp3", 3279451,
                                   Resource("http://10.0.0.2:9000/a/7.flac", 21033011));
    }
    return item;
}

server_device_icon* Icon(const char* url, const char* width, server_device_icon* next) {
    server_device_icon* icon = NewRecord<server_device_icon>();
    icon->mime_type = Dup("image/png");
    icon->url = Dup(url);
    icon->width = Dup(width);
    // The icons are square, so one text serves for both sides.
    icon->height = Dup(width);
    icon->depth = Dup("24");
    icon->next = next;
    return icon;
}

browselist* Browse(int items, bool icons) {
    browselist* list = NewRecord<browselist>();
    // Points at the link to fill next: first the list's own, then the `next` of the item just
    // added. Items are appended in order and the first needs no case of its own; with 0 items the
    // list's link is not touched.
    iteminfo** tail = &list->items;
    for (int n = 0; n < items; ++n) {
        *tail = Item(n, true);
        tail = &(*tail)->next;
    }
    list->server_name = Dup("Hook Server");
    if (icons)
        list->icons = Icon("http://10.0.0.2:9000/icons/sm.png", "48",
                           Icon("http://10.0.0.2:9000/icons/lg.png", "120", nullptr));
    list->number_returned = items;
    // Differs from number_returned so that a mix-up of the two would show: 2 items give 2 returned
    // and 12 matched.
    list->total_matches = items + 10;
    list->update_id = 77;
    return list;
}

// Releases the icon chain by hand and leaves the rest of the list to the converter's release, so
// lists made by Browse and by BrowseOfRows can both end here.
void FreeBrowse(browselist* list) {
    for (server_device_icon* icon = list->icons; icon != nullptr;) {
        // Read before the icon is freed, because the link is part of the memory that goes.
        server_device_icon* next = icon->next;
        std::free(icon->mime_type);
        std::free(icon->url);
        std::free(icon->width);
        std::free(icon->height);
        std::free(icon->depth);
        std::free(icon);
        icon = next;
    }
    JGetObjectsResponseConverter::freeCGetObjectsResponse(list);
}

// --- records shown as text (null texts as null, others quoted)

std::string Q(const char* text) {
    // The quotes keep an empty text visible and apart from null. Quotes inside the text are not
    // escaped.
    return text != nullptr ? "\"" + std::string(text) + "\"" : "null";
}

std::string Show(const ThumbnailInfo* t) {
    if (t == nullptr) return "null";
    return "{res=" + Q(t->resolution) + " uri=" + Q(t->uri) + " pi=" + Q(t->protocol_info) +
           " size=" + Q(t->size) + "}";
}

std::string Show(const attributes* list) {
    // The text starts as "[", so a size above 1 means that a pair has been written and a space is
    // due. No pairs give [], two give ["a"="1" "b"="2"].
    std::string out = "[";
    for (const attributes* a = list; a != nullptr; a = a->next)
        out += (out.size() > 1 ? " " : "") + Q(a->name) + "=" + Q(a->value);
    return out + "]";
}

std::string Show(const resourceinfo* list) {
    std::string out = "[";
    for (const resourceinfo* r = list; r != nullptr; r = r->next) {
        // The std::string is needed in the middle of the expression: the separator and the label
        // are plain character pointers, which cannot be added to each other.
        out += (out.size() > 1 ? " " : "") + std::string("{uri=") + Q(r->uri) +
               " transport=" + Q(r->transport) + " mime=" + Q(r->mime_type) +
               " size=" + std::to_string(r->size) + " res=" + Q(r->resolution) +
               " dur=" + Q(r->duration) + " br=" + Q(r->bitrate) + " pi=" + Q(r->protocol_info) +
               " ext=" + Q(r->extension) + "}";
    }
    return out + "]";
}

// Shows one item with its nested lists but does not follow `next`; Show for a browselist walks the
// chain.
std::string Show(const iteminfo* i) {
    if (i == nullptr) return "null";
    return "{type=" + std::to_string(i->type) + " id=" + Q(i->object_id) +
           " parent=" + Q(i->parent_id) + " name=" + Q(i->object_name) +
           " count=" + std::to_string(i->child_count) + " date=" + Q(i->date) +
           " class=" + Q(i->upnp_class) + " thumb=" + Show(i->thumbnail) +
           " props=" + Show(i->property_list) + " attrs=" + Show(i->attribute_list) +
           " res=" + Show(i->resources) + "}";
}

// Icons appear only as some or none, so a difference in their fields does not show in the text.
std::string Show(const browselist* b) {
    if (b == nullptr) return "null";
    std::string items;
    for (const iteminfo* i = b->items; i != nullptr; i = i->next) items += Show(i);
    return "{returned=" + std::to_string(b->number_returned) +
           " matched=" + std::to_string(b->total_matches) +
           " update=" + std::to_string(b->update_id) + " server=" + Q(b->server_name) +
           " icons=" + (b->icons != nullptr ? "some" : "none") + " items=" + items + "}";
}

std::string Show(const QuendaliAVSResponse* r) {
    if (r == nullptr) return "null";
    return "{udn=" + Q(r->udn) + " uri=" + Q(r->current_uri) + " duration=" + Q(r->duration) +
           " port=" + Q(r->port) + " info=" + Q(r->additional_info) +
           " position=" + std::to_string(r->position) + " state=" + std::to_string(r->state) +
           " reason=" + std::to_string(r->stopped_reason) + "}";
}

std::string Show(const QuendaliRCSResponse* r) {
    if (r == nullptr) return "null";
    // Printed through the volume member whichever member was set, so the mute fixtures are shown
    // by the same word.
    return "{udn=" + Q(r->udn) + " word=" + std::to_string(r->value.volume) + "}";
}

std::string Show(const QuendaliWHAResponse* r) {
    if (r == nullptr) return "null";
    return "{udn=" + Q(r->udn) + " action=" + std::to_string(r->action_status) +
           " name=" + Q(r->friendly_name) + " device=" + std::to_string(r->device_status) +
           " party=" + Q(r->party_id) + " partyStatus=" + std::to_string(r->party_status) +
           " volume=" + std::to_string(r->volume) + "}";
}

std::string Show(const Metadata* m) {
    if (m == nullptr) return "null";
    return "{title=" + Q(m->title) + " mime=" + Q(m->mime_type) +
           " subtitle=" + Q(m->subtitle_path) + " art=" + Q(m->album_art_path) + "}";
}

std::string Show(const AlbumDetails* a) {
    if (a == nullptr) return "null";
    return "{artist=" + Q(a->artist) + " genre=" + Q(a->genre) + " date=" + Q(a->date) +
           " duration=" + Q(a->duration) + " title=" + Q(a->album_title) + "}";
}

// A fixture: its text, and its conversion to a new Java object (detached, for returning).
struct Fixture {
    std::string text;
    // A local reference that passes to the caller, who returns it to Java or deletes it. Null when
    // the conversion failed or the fixture's name is unknown.
    jobject java = nullptr;
    std::string back;  // the Java object converted back to a record, shown
};

// Takes ownership of the record: shows it, converts it to Java, converts that back if asked, and
// releases it. The release runs even when toJava gives null, so callers must not use the record
// afterwards.
template <class Record, class ToJava, class ToBack, class Release>
void Take(Fixture& f, JNIEnv* env, Record* record, ToJava toJava, bool wantBack, ToBack toBack,
          Release release) {
    f.text = Show(record);
    JObject* wrapper = toJava(env, *record);
    if (wrapper != nullptr) {
        // The way back reads from the wrapper, so it has to come before the wrapper is detached
        // and deleted.
        if (wantBack) f.back = toBack(*wrapper);
        // Without this, deleting the wrapper would release the reference that f.java is about to
        // hold. getObject still returns the reference after the detach.
        wrapper->detachObject();
        f.java = wrapper->getObject();
        delete wrapper;
    }
    release(record);
}

// A chain of names, each building its record and handing it to Take or to steps like it. Only the
// avs and item fixtures support wantBack; the others leave `back` empty. An unknown name gives an
// empty Fixture.
Fixture MakeFixture(JNIEnv* env, const std::string& name, bool wantBack) {
    Fixture f;
    auto avs = [&](QuendaliAVSResponse* r) {
        Take(
            f, env, r, &JAVSResponseConverter::createJAVSResponse, wantBack,
            [](JObject& j) {
                // Take passes the very wrapper that createJAVSResponse made, so the cast goes down
                // to its real type. The record made here is shown and freed before the lambda
                // returns.
                QuendaliAVSResponse* c =
                    JAVSResponseConverter::createCAVSResponse(static_cast<JAVSResponse&>(j));
                std::string s = Show(c);
                JAVSResponseConverter::freeCAVSResponse(c);
                return s;
            },
            [](QuendaliAVSResponse* c) { JAVSResponseConverter::freeCAVSResponse(c); });
    };
    auto item = [&](iteminfo* i) {
        Take(
            f, env, i, &JQuendaliObjectConverter::createJQuendaliObject, wantBack,
            [env](JObject& j) {
                iteminfo* c = JQuendaliObjectConverter::createCQuendaliObject(
                    env, static_cast<JQuendaliObject&>(j));
                std::string s = Show(c);
                JQuendaliObjectConverter::freeCQuendaliObject(c);
                return s;
            },
            [](iteminfo* c) { JQuendaliObjectConverter::freeCQuendaliObject(c); });
    };
    auto none = [](JObject&) { return std::string(); };
    if (name == "avs-null" || name == "avs-full") {
        QuendaliAVSResponse* r = NewRecord<QuendaliAVSResponse>();
        // Only the texts depend on the name. The numbers below are set for both forms, so the null
        // form still shows that they get through.
        if (name == "avs-full") {
            r->udn = Dup("uuid:5f1c-renderer");
            r->current_uri = Dup("http://10.0.0.5:3434/81723");
            r->duration = Dup("0:04:10");
            r->port = Dup("9090");
            r->additional_info = Dup("");
        }
        r->position = 73;
        r->state = 2;
        r->stopped_reason = 3;
        avs(r);
    } else if (name == "rcs-mute-1" || name == "rcs-volume-256") {
        QuendaliRCSResponse* r = NewRecord<QuendaliRCSResponse>();
        r->udn = Dup("uuid:5f1c-renderer");
        // The two values differ in their bytes: 1 lies in the lowest one, while 256 has a zero
        // there. A conversion that kept just one byte would pass the first and turn the second
        // into 0.
        if (name == "rcs-mute-1")
            r->value.mute = 1;
        else
            r->value.volume = 256;
        Take(f, env, r, &JRCSResponseConverter::createJRCSResponse, false, none,
             [](QuendaliRCSResponse* c) { JRCSResponseConverter::freeCRCSResponse(c); });
    } else if (name == "wha-full" || name == "wha-null") {
        QuendaliWHAResponse* r = NewRecord<QuendaliWHAResponse>();
        if (name == "wha-full") {
            r->udn = Dup("uuid:party-host");
            // The four escaped bytes are one code point past U+FFFF, which Java holds as the two
            // units D83C DFB5. The name thus covers surrogate pairs on the way to Java.
            r->friendly_name = Dup("Kitchen \xF0\x9F\x8E\xB5 Speaker");
            r->party_id = Dup("P-0042");
        }
        r->action_status = 1;
        r->device_status = 2;
        r->party_status = 3;
        r->volume = 28;
        Take(f, env, r, &JWHAResponseConverter::createJWHAResponse, false, none,
             [](QuendaliWHAResponse* c) { JWHAResponseConverter::freeCWHAResponse(c); });
    } else if (name == "metadata-full" || name == "metadata-null") {
        Metadata* m = NewRecord<Metadata>();
        if (name == "metadata-full") {
            m->title = Dup("Evening \xE2\x80\x94 Fjord");
            m->mime_type = Dup("video/mp4");
            m->subtitle_path = Dup("/sdcard/Movies/fjord.srt");
            m->album_art_path = Dup("/sdcard/Movies/fjord.jpg");
        }
        Take(f, env, m, &JMetadataConverter::createJMetadata, false, none,
             [](Metadata* c) { JMetadataConverter::freeCMetadata(c); });
    } else if (name == "album-full" || name == "album-null") {
        AlbumDetails* a = NewRecord<AlbumDetails>();
        if (name == "album-full") {
            a->artist = Dup("Tamsin Reyl");
            a->genre = Dup("Folk");
            a->date = Dup("2011");
            a->duration = Dup("0:41:09");
            a->album_title = Dup("Hollow Reed");
        }
        Take(f, env, a, &JAlbumDetailsConverter::createJAlbumDetails, false, none,
             [](AlbumDetails* c) { JAlbumDetailsConverter::freeCAlbumDetails(c); });
    } else if (name == "item-bare") {
        item(Item(3, false));
    } else if (name == "item-full") {
        item(Item(7, true));
    } else if (name == "resource-null") {
        resourceinfo* r = NewRecord<resourceinfo>();
        // The one field set, so the number can be seen to arrive while the resource's texts stay
        // as NewRecord leaves them.
        r->size = 5;
        Take(f, env, r, &JQuendaliResourceConverter::createJQuendaliResource, false, none,
             [](resourceinfo* c) { JQuendaliResourceConverter::freeCQuendaliResource(c); });
    } else if (name == "browse-icons") {
        // Follows the steps of Take by hand: show, convert, detach, delete the wrapper, release.
        // The list has icons, so FreeBrowse is the release to use.
        browselist* b = Browse(2, true);
        f.text = Show(b);
        JGetObjectsResponse* j = JGetObjectsResponseConverter::createJGetObjectsResponse(env, *b);
        if (j != nullptr) {
            j->detachObject();
            f.java = j->getObject();
            delete j;
        }
        FreeBrowse(b);
    } else if (name == "event") {
        // Evented variables as the callbacks hand them to Java: one DeviceActionArgument per
        // variable, a null value as "".
        const char* names[] = {"TransportState", "CurrentTrackURI"};
        const char* values[] = {"PLAYING", nullptr};
        JArrayList list(env);
        for (int i = 0; i < 2; ++i) {
            // A new wrapper each turn, gone at the end of it. The Java list keeps its own
            // reference to the element, so losing the local one does no harm.
            JDeviceActionArgument argument(env);
            argument.setActionName(names[i]);
            argument.setActionValue(values[i]);
            list.add(argument.getObject());
        }
        list.detachObject();
        f.java = list.getObject();
        // Written by hand because there is no record to show. It names the second value as null,
        // although the Java object carries "".
        f.text = "[TransportState=PLAYING CurrentTrackURI=null]";
    }
    return f;
}

}  // namespace

// The hook library's own load hooks: without them the Java VM would find and run those of
// libquendali.so through this library's dependencies. A sanitizer runtime preloaded into the
// JVM is for the JVM alone: the commands and peers that the hooks start (through a shell, which
// does not run with the thread sanitizer's runtime) start without it.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
    ::unsetenv("LD_PRELOAD");
    // The VM rejects a library whose load hook returns a version it does not know.
    return JNI_VERSION_1_6;
}
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {}

// Works as PEER_HOOK does, for the static natives of qndtest.bed.TestHooks. The hooks take a
// jclass as second argument because their Java methods are static.
#define HOOK(ret, name) extern "C" JNIEXPORT ret JNICALL Java_qndtest_bed_TestHooks_##name

// --- log capture

HOOK(void, captureLog)(JNIEnv*, jclass, jboolean on) {
    // Clears when switching off as well as on. A capture therefore starts without lines of an
    // earlier test, and logLines has to be read before the capture is switched off.
    qnd_platform::ClearCapturedLog();
    qnd_platform::SetLogCaptureEnabled(on == JNI_TRUE);
}

HOOK(jobjectArray, logLines)(JNIEnv* env, jclass) {
    std::vector<std::string> lines;
    for (const qnd_platform::LogRecord& record : qnd_platform::CapturedLogLines())
        lines.push_back(record.text);
    return Texts(env, lines);
}

// --- load, unload and the tables

HOOK(jint, runOnLoad)(JNIEnv* env, jclass) {
    using Load = jint (*)(JavaVM*, void*);
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    // Looked up in libquendali.so by handle, because a direct call to JNI_OnLoad would reach the
    // hook library's own function above. A result of -100 means that the symbol was not found.
    Load load = LibrarySymbol<Load>("JNI_OnLoad");
    return load != nullptr ? load(vm, nullptr) : -100;
}

HOOK(void, runOnUnload)(JNIEnv* env, jclass) {
    using Unload = void (*)(JavaVM*, void*);
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    // Runs the unload function alone. The library stays mapped, so the hooks can still look into
    // it afterwards and runOnLoad can follow.
    Unload unload = LibrarySymbol<Unload>("JNI_OnUnload");
    if (unload != nullptr) unload(vm, nullptr);
}

HOOK(jint, initializeObjectArray)(JNIEnv* env, jclass) {
    return InitializeJObjectArray(env);
}

namespace {
// Runs the library's load as a native method of the probe class. FindClass searches the class
// loader of the native method that is running, so the load sees the classes of the probe's loader.
// The null class is fine: runOnLoad does not use it.
jint JNICALL ProbeLoad(JNIEnv* env, jclass) {
    return Java_qndtest_bed_TestHooks_runOnLoad(env, nullptr);
}
}  // namespace

// RegisterNatives binds to the class object it is given, whichever loader defined it, so the same
// class loaded twice can be bound twice. The probe must declare a static native `load` that takes
// nothing and returns an int.
HOOK(jboolean, bindLoaderProbe)(JNIEnv* env, jclass, jclass probe) {
    JNINativeMethod method{const_cast<char*>("load"), const_cast<char*>("()I"),
                           reinterpret_cast<void*>(&ProbeLoad)};
    return env->RegisterNatives(probe, &method, 1) == 0 ? JNI_TRUE : JNI_FALSE;
}

HOOK(jstring, classPathAt)(JNIEnv* env, jclass, jint row) {
    const char* path = GetJClassPath(row);
    return path != nullptr ? NewText(env, path) : nullptr;
}

HOOK(jclass, classAt)(JNIEnv* env, jclass, jint row) {
    jclass ref = GetJClassAt(row);
    // The table keeps its own reference. Java gets a new local one, which the VM drops after the
    // return, so nothing the caller does can release the table's.
    return ref != nullptr ? static_cast<jclass>(env->NewLocalRef(ref)) : nullptr;
}

HOOK(jclass, classByPath)(JNIEnv* env, jclass, jstring path) {
    // The temporary string lives until the whole expression ends, so its c_str is valid during the
    // call. A Java null is passed on as a null pointer and not as the "" that Text would make of
    // it.
    jclass ref = GetJClass(path != nullptr ? Text(env, path).c_str() : nullptr);
    return ref != nullptr ? static_cast<jclass>(env->NewLocalRef(ref)) : nullptr;
}

HOOK(jobject, wrapperByPath)(JNIEnv* env, jclass, jstring path) {
    jobject ref = GetJWrapperInstance(path != nullptr ? Text(env, path).c_str() : nullptr);
    return ref != nullptr ? env->NewLocalRef(ref) : nullptr;
}

// Gives the row whose class GetJClass returns for the path, or -1 when it finds none. The loop is
// not entered for a null class, so an empty row cannot be taken for a match.
HOOK(jint, rowOfPath)(JNIEnv* env, jclass, jstring path) {
    jclass ref = GetJClass(Text(env, path).c_str());
    for (int row = 0; ref != nullptr && row < kJClassCount; ++row) {
        // Compares the handles and not the objects behind them, which relies on both functions
        // giving out the same stored reference.
        if (GetJClassAt(row) == ref) return row;
    }
    return -1;
}

HOOK(jobject, wrapperAt)(JNIEnv* env, jclass, jint row) {
    jobject ref = GetJWrapperAt(row);
    return ref != nullptr ? env->NewLocalRef(ref) : nullptr;
}

HOOK(jobjectArray, nativeTable)(JNIEnv* env, jclass) {
    std::vector<std::string> rows;
    for (int i = 0; i < kNativeMethodCount; ++i)
        rows.push_back(std::string(GetNativeMethodTable()[i].name) + " " +
                       GetNativeMethodTable()[i].signature);
    return Texts(env, rows);
}

HOOK(jobjectArray, exportedNatives)(JNIEnv* env, jclass) {
    std::vector<std::string> names;
    for (int i = 0; i < kExportedNativeCount; ++i) names.push_back(GetExportedNativeName(i));
    return Texts(env, names);
}

HOOK(jboolean, isExported)(JNIEnv* env, jclass, jstring symbol) {
    // dlsym sees dynamic symbols only, so a function hidden from export counts as absent even
    // though it is in the library. The type does not matter here, as the symbol is not called.
    return LibrarySymbol<void*>(Text(env, symbol).c_str()) != nullptr ? JNI_TRUE : JNI_FALSE;
}

HOOK(jobjectArray, boundMembers)(JNIEnv* env, jclass) {
    std::vector<std::string> rows;
    for (const JavaMember* m : jbind::kAllMembers) {
        // One letter per kind: F for a field, M for a method, S for what is left. A row reads as
        // kind, class path, name and signature, with a space between them.
        const char* kind = m->kind == JavaMemberKind::kField    ? "F"
                           : m->kind == JavaMemberKind::kMethod ? "M"
                                                                : "S";
        rows.push_back(std::string(kind) + " " + m->classPath + " " + m->name + " " + m->signature);
    }
    return Texts(env, rows);
}

// --- the Java VM holder and callbacks from native threads

HOOK(jint, fireDeviceNotify)(JNIEnv*, jclass, jint threads, jint perThread) {
    // Atomic because the threads add to it together. 4 threads with 25 calls each give 100 when no
    // callback is refused.
    std::atomic<int> made{0};
    OnNativeThreads(threads, [&](int t) {
        for (int i = 0; i < perThread; ++i) {
            // Thread 2's call 7 goes out as uuid:hook-2-7, so each callback can be told apart on
            // the Java side; the name is shared by the calls of one thread.
            if (CallDeviceNotify(i, "uuid:hook-" + std::to_string(t) + "-" + std::to_string(i),
                                 "Hook Renderer " + std::to_string(t)))
                ++made;
        }
    });
    return made.load();
}

// Returns while the callback may still be running in Java, so a test can act in the meantime.
// joinFired must follow to collect the thread.
HOOK(void, startErrorNotify)(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(g_started_mutex);
    g_started.emplace_back([] {
        pthread_setname_np(pthread_self(), "qnd-hook-held");
        QuendaliJVM::Scope scope;
        JNIEnv* env = scope.env();
        if (env == nullptr) return;
        jclass clazz = GetJClass(QND_JCLASS_MRCP_WRAPPER);
        jobject instance = GetJWrapperInstance(QND_JCLASS_MRCP_WRAPPER);
        jmethodID method = env->GetMethodID(clazz, "onErrorNotify", kErrorNotifySignature);
        JString action(env, "Play");
        JString description(env, "held");
        // The arguments follow kErrorNotifySignature: int, String, int, String. Varargs are not
        // checked, so a wrong order or type would compile and still break the call.
        env->CallVoidMethod(instance, method, 5, action.getObject(), 701, description.getObject());
        JNIUtil::getEnvException(env);
    });
}

// Starts the threads and runs the first round, whose count it returns, or -1 if they do not finish
// in time. `perRound` and `leak` then hold for the later rounds too.
HOOK(jint, startParked)(JNIEnv*, jclass, jint threads, jint perRound, jint leak) {
    {
        std::lock_guard<std::mutex> lock(g_parked.mutex);
        // Needs the earlier threads ended by endParked. A thread that lived on would remember a
        // round above 0 and sit out the new ones, while ParkedRound would still count on it.
        g_parked.round = 0;
        g_parked.end = false;
        g_parked.per_round = perRound;
        g_parked.leak = leak;
    }
    for (int t = 0; t < threads; ++t) g_parked.threads.emplace_back(ParkedThread, t);
    return ParkedRound();
}

HOOK(jint, parkedRound)(JNIEnv*, jclass) {
    return ParkedRound();
}

HOOK(void, endParked)(JNIEnv*, jclass) {
    {
        std::lock_guard<std::mutex> lock(g_parked.mutex);
        // Set under the lock, so a thread that has just checked the condition and is about to wait
        // cannot miss it.
        g_parked.end = true;
        g_parked.changed.notify_all();
    }
    // Joined with the lock released, because a thread needs it to come out of its wait. Clearing
    // the vector lets startParked begin again.
    for (std::thread& thread : g_parked.threads) thread.join();
    g_parked.threads.clear();
}

// A thread attached from native code has no Java caller, so FindClass there falls back to the
// system class loader. That shows which classes a callback could look up by name and which it has
// to take from the load-time tables.
HOOK(jboolean, findClassFromNativeThread)(JNIEnv* env, jclass, jstring jpath) {
    // Converted here because jpath is a local reference, valid only on the thread that received
    // it.
    const std::string path = Text(env, jpath);
    bool found = false;
    OnNativeThreads(1, [&](int) {
        QuendaliJVM::Scope scope;
        if (scope.env() == nullptr) return;
        jclass clazz = scope.env()->FindClass(path.c_str());
        found = clazz != nullptr;
        if (clazz != nullptr) scope.env()->DeleteLocalRef(clazz);
        // A class that is not found leaves an exception pending, which is cleared before the
        // thread lets go of its environment.
        JNIUtil::clearException(scope.env());
    });
    return found ? JNI_TRUE : JNI_FALSE;
}

HOOK(void, startAdapterDeviceNotice)(JNIEnv* env, jclass, jstring jfamily) {
    const std::string family = Text(env, jfamily);
    std::lock_guard<std::mutex> lock(g_started_mutex);
    // The family is captured by value, since the hook returns while the thread is still running.
    // Names other than mrcp go to the server adapter.
    g_started.emplace_back([family] {
        pthread_setname_np(pthread_self(), "qnd-hook-adapter");
        boost::shared_ptr<std::string> name(new std::string("Gate Speaker"));
        boost::shared_ptr<std::string> udn(new std::string("uuid:7a1e-gate"));
        // Through the flat interface's adapter, as discovery delivers a device notice.
        if (family == "mrcp")
            lontavo::flatapi::MrcpAdapters::Instance().device.OnDeviceStatusChanged(
                lontavo::mrcp::MRCP_DEVICE_ADDED, name, udn);
        else
            lontavo::flatapi::MscpAdapters::Instance().device.OnDeviceStatusChanged(
                lontavo::mscp::MSCP_DEVICE_ADDED, name, udn);
    });
}

HOOK(void, drainStops)(JNIEnv*, jclass) {
    lontavo::flatapi::DeferredStops::Drain();
}

HOOK(void, joinFired)(JNIEnv*, jclass) {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(g_started_mutex);
        // Swapped out under the lock and joined without it, so the start hooks are not blocked
        // while a held callback comes to its end. The swap also leaves the list empty for the next
        // test.
        threads.swap(g_started);
    }
    for (std::thread& thread : threads) thread.join();
}

HOOK(jint, callbacksInFlight)(JNIEnv*, jclass) {
    return QuendaliJVM::getInstance()->callbacksInFlight();
}

// Collects seven states: four from a thread that the holder attaches and three from one that
// attaches itself. When the holder keeps its rules, they are six times "attached" and then
// "detached".
HOOK(jstring, attachStates)(JNIEnv* env, jclass) {
    JavaVM* vm = QuendaliJVM::getInstance()->getJavaVM();
    std::vector<std::string> states;
    // OnNativeThreads joins its one thread before it returns, so the two blocks write to `states`
    // one after the other and it needs no lock.
    OnNativeThreads(1, [&](int) {
        QuendaliJVM* holder = QuendaliJVM::getInstance();
        JNIEnv* outer = holder->getEnv();
        states.push_back(AttachState(vm));
        JNIEnv* inner = holder->getEnv();
        // The nested call has to give the environment of the outer one; if not, "other-env" takes
        // the place of the state.
        states.push_back(inner == outer ? AttachState(vm) : "other-env");
        holder->releaseEnv();
        states.push_back(AttachState(vm));
        holder->releaseEnv();
        // The thread stays attached for its next callback.
        states.push_back(AttachState(vm));
    });
    OnNativeThreads(1, [&](int) {
        // A thread its owner attached stays attached until the owner detaches it.
        QuendaliJVM* holder = QuendaliJVM::getInstance();
        JNIEnv* own = nullptr;
        vm->AttachCurrentThread(reinterpret_cast<void**>(&own), nullptr);
        JNIEnv* given = holder->getEnv();
        states.push_back(given == own ? AttachState(vm) : "other-env");
        holder->releaseEnv();
        states.push_back(AttachState(vm));
        // Only the owner's own detach turns the state to "detached"; the holder's release before
        // it must not.
        vm->DetachCurrentThread();
        states.push_back(AttachState(vm));
    });
    std::string out;
    for (const std::string& s : states) out += (out.empty() ? "" : ",") + s;
    return NewText(env, out);
}

// A Java thread belongs to the VM, so the holder must hand back the environment that the thread
// already has and leave it attached after the release.
HOOK(jstring, javaThreadRoundTrip)(JNIEnv* env, jclass) {
    QuendaliJVM* holder = QuendaliJVM::getInstance();
    JNIEnv* given = holder->getEnv();
    // Released before the comparison, so the early return does not leave a getEnv without its
    // release.
    holder->releaseEnv();
    if (given != env) return NewText(env, "other-env");
    return NewText(env, AttachState(holder->getJavaVM()));
}

HOOK(void, fireThrowingCallback)(JNIEnv*, jclass) {
    OnNativeThreads(1, [](int) {
        QuendaliJVM* holder = QuendaliJVM::getInstance();
        JNIEnv* env = holder->getEnv();
        if (env == nullptr) return;
        jclass clazz = GetJClass(QND_JCLASS_MRCP_WRAPPER);
        jobject instance = GetJWrapperInstance(QND_JCLASS_MRCP_WRAPPER);
        jmethodID method = env->GetMethodID(clazz, "onDeviceNotify", kDeviceNotifySignature);
        {
            // The block ends the two wrappers before releaseEnv, while the environment is still
            // theirs to use. JNI allows local references to be deleted with an exception pending.
            JString udn(env, "uuid:hook-thrower");
            JString name(env, "Thrower");
            env->CallVoidMethod(instance, method, 0, udn.getObject(), name.getObject());
        }
        // The exception is left pending on purpose: releaseEnv must deal with it.
        holder->releaseEnv();
    });
}

// --- wrappers

HOOK(jbyteArray, utf8OfString)(JNIEnv* env, jclass, jstring s) {
    // One of three hooks that read a Java string by different paths: the wrapper here, the char
    // copy in utf8OfChars and the field getter in utf8OfField. The bytes let Java compare them.
    JString text(env, s);
    std::string out;
    text.getValue(out);
    return Bytes(env, out);
}

HOOK(jbyteArray, utf8OfChars)(JNIEnv* env, jclass, jstring s) {
    char* copy = JNIUtil::convertJStringToChar(env, s);
    if (copy == nullptr) return nullptr;
    // The char pointer becomes a std::string on the way in and so ends at its first zero byte;
    // what follows a zero inside the text is not returned.
    jbyteArray bytes = Bytes(env, copy);
    // The copy belongs to the caller and is released with delete[], unlike the record texts, which
    // go with free.
    delete[] copy;
    return bytes;
}

HOOK(jbyteArray, utf8OfField)(JNIEnv* env, jclass, jstring s) {
    JDeviceActionArgument argument(env);
    jobject object = argument.getObject();
    jfieldID field = env->GetFieldID(argument.getClass(), "actionName", QND_JSIG_STRING);
    // Stored by plain JNI, so only the reading goes through the library. A wrong result then
    // points to the getter and not to the setter.
    env->SetObjectField(object, field, s);
    std::string out;
    if (!JGetter::getJStringField(env, object, "actionName", out)) return nullptr;
    return Bytes(env, out);
}

HOOK(jstring, stringOfBytes)(JNIEnv* env, jclass, jbyteArray bytes) {
    // For an empty array the string is empty and &raw[0] is its closing zero byte, a valid address
    // to which a copy of no bytes writes nothing.
    std::string raw(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(raw.size()),
                            reinterpret_cast<jbyte*>(&raw[0]));
    JString text(env, raw);
    // Detached so that the wrapper's end does not release the reference that is returned to Java.
    text.detachObject();
    return static_cast<jstring>(text.getObject());
}

HOOK(jstring, getField)(JNIEnv* env, jclass, jobject o, jstring jname, jstring jkind) {
    const std::string name = Text(env, jname);
    // A null Java name goes to the getters as a null pointer. setField differs: there it becomes
    // "".
    const char* n = jname != nullptr ? name.c_str() : nullptr;
    const std::string kind = Text(env, jkind);
    bool ok = false;
    // For kind S the getter writes into this directly, so a failed read shows whether it left its
    // output alone. The other kinds replace it only on success; an unknown kind gives
    // "false:<kept>".
    std::string value = "<kept>";
    if (kind == "S") {
        ok = JGetter::getJStringField(env, o, n, value);
    } else if (kind == "I") {
        int v = 0;
        ok = JGetter::getJIntField(env, o, n, v);
        if (ok) value = std::to_string(v);
    } else if (kind == "J") {
        long long v = 0;
        ok = JGetter::getJLongField(env, o, n, v);
        if (ok) value = std::to_string(v);
    } else if (kind == "Z") {
        bool v = false;
        ok = JGetter::getJBoolField(env, o, n, v);
        if (ok) value = v ? "true" : "false";
    }
    return NewText(env, (ok ? "true:" : "false:") + value);
}

HOOK(jboolean, setField)
(JNIEnv* env, jclass, jobject o, jstring jname, jstring jkind, jstring jvalue) {
    const std::string name = Text(env, jname);
    const std::string kind = Text(env, jkind);
    const std::string value = Text(env, jvalue);
    bool ok = false;
    // Values arrive as text. atoi and atoll turn a text that is not a number into 0, and only
    // "true" is true. A null value is passed on as null only for strings; an unknown kind changes
    // nothing and gives JNI_FALSE.
    if (kind == "S")
        ok = JSetter::setJStringField(env, o, name.c_str(),
                                      jvalue != nullptr ? value.c_str() : nullptr);
    else if (kind == "I")
        ok = JSetter::setJIntField(env, o, name.c_str(), std::atoi(value.c_str()));
    else if (kind == "J")
        ok = JSetter::setJLongField(env, o, name.c_str(), std::atoll(value.c_str()));
    else if (kind == "Z")
        ok = JSetter::setJBoolField(env, o, name.c_str(), value == "true");
    return ok ? JNI_TRUE : JNI_FALSE;
}

HOOK(jstring, listOps)(JNIEnv* env, jclass, jobject list, jobject element) {
    JArrayList wrapper(env, list);
    // Added before the size and the first element are read, so both show the list after the
    // change. get0 is the added element only if the list was empty before.
    const bool added = wrapper.add(element);
    const int size = wrapper.size();
    jobject first = wrapper.get(0);
    std::string out = std::string("add=") + (added ? "true" : "false") +
                      " size=" + std::to_string(size) +
                      " get0=" + (first != nullptr ? "object" : "null");
    // The wrapper's get returns a local reference that the caller has to release.
    if (first != nullptr) env->DeleteLocalRef(first);
    return NewText(env, out);
}

HOOK(jstring, bundleOps)(JNIEnv* env, jclass, jobject bundle) {
    JBundle b(env, bundle);
    std::string out;
    auto add = [&out](const char* what, bool ok, const std::string& value) {
        out += std::string(out.empty() ? "" : " ") + what + "=" + (ok ? value : "false");
    };
    int i = 0;
    long long l = 0;
    float f = 0;
    double d = 0;
    bool z = false;
    std::string s = "<kept>";
    // Read in a statement of its own. The arguments of one call are evaluated in no fixed order,
    // so with getInt inside add, to_string(i) might run first and show the old 0.
    const bool gotInt = b.getInt("int", i);
    add("int", gotInt, std::to_string(i));
    const bool gotLong = b.getLong("long", l);
    add("long", gotLong, std::to_string(l));
    const bool gotFloat = b.getFloat("float", f);
    // std::to_string writes six decimals, so 1.5 shows as 1.500000.
    add("float", gotFloat, std::to_string(f));
    const bool gotDouble = b.getDouble("double", d);
    add("double", gotDouble, std::to_string(d));
    const bool gotBoolean = b.getBoolean("boolean", z);
    add("boolean", gotBoolean, z ? "true" : "false");
    const bool gotString = b.getString("string", s);
    add("string", gotString, s);
    // Writes the values just read back under names ending in 2, so Java can compare the pairs. &&
    // stops at the first failure, and the keys after it are then missing from the bundle.
    const bool put = b.putInt("int2", i) && b.putLong("long2", l) && b.putFloat("float2", f) &&
                     b.putDouble("double2", d) && b.putBoolean("boolean2", z) &&
                     b.putString("string2", s);
    add("put", put, "true");
    return NewText(env, out);
}

HOOK(jstring, exceptionCheck)(JNIEnv* env, jclass) {
    jclass integer = env->FindClass("java/lang/Integer");
    jmethodID parse = env->GetStaticMethodID(integer, "parseInt", "(Ljava/lang/String;)I");
    JString notANumber(env, "x");
    env->CallStaticIntMethod(integer, parse, notANumber.getObject());
    // parseInt("x") has just thrown. The pending state is read after this call, so the answer
    // shows both what getEnvException reported and whether it cleared the exception.
    const bool none = JNIUtil::getEnvException(env);
    const bool pending = env->ExceptionCheck() == JNI_TRUE;
    env->DeleteLocalRef(integer);
    return NewText(
        env, std::string(none ? "true" : "false") + " pending=" + (pending ? "true" : "false"));
}

HOOK(jobject, createDetached)(JNIEnv* env, jclass, jstring path) {
    JObject object(env, Text(env, path).c_str());
    // Detached before its reference is returned, since the wrapper on the stack ends with the
    // function.
    object.detachObject();
    return object.getObject();
}

// Tests that a wrapper releases its own reference. One Scope covers the whole loop, so references
// that were not released would pile up to `count` before the frame ends.
HOOK(void, createDropped)(JNIEnv* env, jclass, jstring jpath, jint count) {
    const std::string path = Text(env, jpath);
    OnNativeThreads(1, [&](int) {
        QuendaliJVM::Scope scope;
        if (scope.env() == nullptr) return;
        // The wrapper is destroyed at the end of each turn, so at most one object should be held
        // at a time.
        for (int i = 0; i < count; ++i) JObject dropped(scope.env(), path.c_str());
    });
}

// --- converters

HOOK(jobject, recordToJava)(JNIEnv* env, jclass, jstring fixture) {
    return MakeFixture(env, Text(env, fixture), false).java;
}

HOOK(jstring, describeFixture)(JNIEnv* env, jclass, jstring fixture) {
    Fixture f = MakeFixture(env, Text(env, fixture), false);
    if (f.java != nullptr) env->DeleteLocalRef(f.java);
    return NewText(env, f.text);
}

// Filled for the avs and item fixtures only; other names give "".
HOOK(jstring, roundTrip)(JNIEnv* env, jclass, jstring fixture) {
    Fixture f = MakeFixture(env, Text(env, fixture), true);
    if (f.java != nullptr) env->DeleteLocalRef(f.java);
    return NewText(env, f.back);
}

// Turns a Java object into a record, shows it and frees it through the same converter. A Java null
// is wrapped like any other object. The text stays "unknown kind" when no branch matches.
HOOK(jstring, javaToRecord)(JNIEnv* env, jclass, jstring jkind, jobject o) {
    const std::string kind = Text(env, jkind);
    std::string out = "unknown kind";
    if (kind == "Metadata") {
        // The wrapper is a temporary that ends with this statement, so the record must hold its
        // own copies of the texts by the time Show reads them.
        Metadata* r = JMetadataConverter::createCMetadata(JMetadata(env, o));
        out = Show(r);
        JMetadataConverter::freeCMetadata(r);
    } else if (kind == "AlbumDetails") {
        AlbumDetails* r = JAlbumDetailsConverter::createCAlbumDetails(JAlbumDetails(env, o));
        out = Show(r);
        JAlbumDetailsConverter::freeCAlbumDetails(r);
    } else if (kind == "AVSResponse") {
        QuendaliAVSResponse* r = JAVSResponseConverter::createCAVSResponse(JAVSResponse(env, o));
        out = Show(r);
        JAVSResponseConverter::freeCAVSResponse(r);
    } else if (kind == "RCSResponse") {
        QuendaliRCSResponse* r = JRCSResponseConverter::createCRCSResponse(JRCSResponse(env, o));
        out = Show(r);
        JRCSResponseConverter::freeCRCSResponse(r);
    } else if (kind == "WHAResponse") {
        QuendaliWHAResponse* r = JWHAResponseConverter::createCWHAResponse(JWHAResponse(env, o));
        out = Show(r);
        JWHAResponseConverter::freeCWHAResponse(r);
    } else if (kind == "QuendaliObject") {
        iteminfo* r = JQuendaliObjectConverter::createCQuendaliObject(env, JQuendaliObject(env, o));
        out = Show(r);
        JQuendaliObjectConverter::freeCQuendaliObject(r);
    } else if (kind == "QuendaliResource") {
        resourceinfo* r =
            JQuendaliResourceConverter::createCQuendaliResource(JQuendaliResource(env, o));
        out = Show(r);
        // The list form of the release, since `next` can chain further resources and Show walks
        // them as well.
        JQuendaliResourceConverter::freeCQuendaliResourceList(r);
    } else if (kind == "QuendaliAttributes") {
        attributes* r =
            JQuendaliAttributesConverter::createCQuendaliAttributes(JQuendaliAttributes(env, o));
        out = Show(r);
        JQuendaliAttributesConverter::freeCQuendaliAttributeList(r);
    } else if (kind == "QuendaliThumbnailInfo") {
        ThumbnailInfo* r = JQuendaliThumbnailInfoConverter::createCQuendaliThumbnailInfo(
            JQuendaliThumbnailInfo(env, o));
        out = Show(r);
        JQuendaliThumbnailInfoConverter::freeCQuendaliThumbnailInfo(r);
    } else if (kind == "GetObjectsResponse") {
        // Here the wrapper lives on the heap and is released apart from the record, after it.
        JGetObjectsResponse* wrapper =
            JGetObjectsResponseConverter::wrapJGetObjectsResponse(env, o);
        browselist* r = JGetObjectsResponseConverter::createCGetObjectsResponse(env, *wrapper);
        out = Show(r);
        JGetObjectsResponseConverter::freeCGetObjectsResponse(r);
        JGetObjectsResponseConverter::freeJGetObjectsResponse(wrapper);
    }
    return NewText(env, out);
}

namespace {

// A record text of a Java byte array (null stays null).
char* DupBytes(JNIEnv* env, jbyteArray bytes) {
    if (bytes == nullptr) return nullptr;
    const jsize length = env->GetArrayLength(bytes);
    // The extra zero byte ends the text, and an empty array becomes "" and not null. calloc
    // matches the free that the converters' release uses for record texts.
    char* text = static_cast<char*>(std::calloc(static_cast<std::size_t>(length) + 1, 1));
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(text));
    return text;
}

// A row that is too short reads as null in the missing places, so Java can leave off the trailing
// texts. The result is a local reference for the caller to delete.
jbyteArray FieldOf(JNIEnv* env, jobjectArray row, jsize index) {
    if (index >= env->GetArrayLength(row)) return nullptr;
    return static_cast<jbyteArray>(env->GetObjectArrayElement(row, index));
}

char* DupField(JNIEnv* env, jobjectArray row, jsize index) {
    jbyteArray bytes = FieldOf(env, row, index);
    char* text = DupBytes(env, bytes);
    // Released at once, or a long list would hold one local reference per text until the hook
    // returns.
    if (bytes != nullptr) env->DeleteLocalRef(bytes);
    return text;
}

// One object per row of texts (see TestHooks.browseOfTexts).
browselist* BrowseOfRows(JNIEnv* env, jobjectArray rows) {
    // Columns of a row: object id, parent id, name, date, class, thumbnail URI and two resource
    // texts, then property names and values in turn from column 8 on.
    browselist* list = NewRecord<browselist>();
    iteminfo** tail = &list->items;
    const jsize count = env->GetArrayLength(rows);
    for (jsize r = 0; r < count; ++r) {
        jobjectArray row = static_cast<jobjectArray>(env->GetObjectArrayElement(rows, r));
        iteminfo* item = NewRecord<iteminfo>();
        item->type = 1;
        item->child_count = -1;
        item->object_id = DupField(env, row, 0);
        item->parent_id = DupField(env, row, 1);
        item->object_name = DupField(env, row, 2);
        item->date = DupField(env, row, 3);
        item->upnp_class = DupField(env, row, 4);
        // A null URI means no thumbnail record at all, while an empty one makes a thumbnail with
        // an empty URI.
        if (char* uri = DupField(env, row, 5)) {
            item->thumbnail = NewRecord<ThumbnailInfo>();
            item->thumbnail->uri = uri;
        }
        char* first = DupField(env, row, 6);
        char* second = DupField(env, row, 7);
        if (first != nullptr || second != nullptr) {
            // Two resources with the two texts in turn in URI and protocol info.
            item->resources = NewRecord<resourceinfo>();
            item->resources->uri = first;
            item->resources->protocol_info = second;
            item->resources->next = NewRecord<resourceinfo>();
            // Copied because each record frees its own texts; sharing the pointers with the first
            // resource would free them twice.
            item->resources->next->uri = Dup(second);
            item->resources->next->protocol_info = Dup(first);
        }
        attributes** pairs = &item->property_list;
        const jsize fields = env->GetArrayLength(row);
        // A name without a value at the end is left out: a row of 11 fields gives the pair in
        // columns 8 and 9, and column 10 is ignored.
        for (jsize f = 8; f + 1 < fields; f += 2) {
            *pairs = NewRecord<attributes>();
            (*pairs)->name = DupField(env, row, f);
            (*pairs)->value = DupField(env, row, f + 1);
            pairs = &(*pairs)->next;
        }
        env->DeleteLocalRef(row);
        *tail = item;
        tail = &item->next;
    }
    list->number_returned = count;
    list->total_matches = count;
    return list;
}

}  // namespace

HOOK(jobject, browseOfTexts)(JNIEnv* env, jclass, jobjectArray rows) {
    browselist* list = BrowseOfRows(env, rows);
    jobject made = nullptr;
    // Converted on a thread of the library's kind, as the object-list callback converts.
    OnNativeThreads(1, [list, &made](int) {
        QuendaliJVM::Scope scope;
        JNIEnv* native = scope.env();
        if (native == nullptr) return;
        JGetObjectsResponse* response =
            JGetObjectsResponseConverter::createJGetObjectsResponse(native, *list);
        // A local reference is valid only on its own thread and is gone when the callback's frame
        // ends, so the object crosses to the Java thread as a global one.
        if (response != nullptr) made = native->NewGlobalRef(response->getObject());
        JGetObjectsResponseConverter::freeJGetObjectsResponse(response);
    });
    FreeBrowse(list);
    // The local reference is taken before the global one is deleted; in the other order the object
    // could be collected in between.
    jobject out = made != nullptr ? env->NewLocalRef(made) : nullptr;
    if (made != nullptr) env->DeleteGlobalRef(made);
    return out;
}

HOOK(void, deliverBrowse)(JNIEnv*, jclass, jint items) {
    // Built on the Java thread and read on the native one without a lock. That holds because
    // OnNativeThreads waits for the thread, and the list is freed only after that.
    browselist* list = Browse(items, true);
    OnNativeThreads(1, [list](int) {
        QuendaliJVM::Scope scope;
        JNIEnv* env = scope.env();
        if (env == nullptr) return;
        JGetObjectsResponse* response =
            JGetObjectsResponseConverter::createJGetObjectsResponse(env, *list);
        jclass clazz = GetJClass(QND_JCLASS_MSCP_WRAPPER);
        jobject instance = GetJWrapperInstance(QND_JCLASS_MSCP_WRAPPER);
        jmethodID method = env->GetMethodID(clazz, "onGetObjectListResponse", kObjectListSignature);
        // Without a response or a method the call is skipped. The exception that a failed
        // GetMethodID leaves is cleared below.
        if (response != nullptr && method != nullptr) {
            JString action(env, "Browse");
            env->CallVoidMethod(instance, method, 1, action.getObject(), 0, response->getObject());
            JNIUtil::getEnvException(env);
        }
        JNIUtil::clearException(env);
        // Released inside the Scope, since letting go of the Java object needs the thread's
        // environment.
        JGetObjectsResponseConverter::freeJGetObjectsResponse(response);
    });
    FreeBrowse(list);
}

// --- the library's callback tables, fired from native threads with fixture records

namespace {

EventVar* Variable(const char* name, const char* value, EventVar* next = nullptr) {
    EventVar* variable = NewRecord<EventVar>();
    variable->name = Dup(name);
    variable->value = Dup(value);
    variable->next = next;
    return variable;
}

transportitemstatus* UploadStatus() {
    transportitemstatus* status = NewRecord<transportitemstatus>();
    status->file_size = 5000000000LL;  // past 32 bits
    // Fits an unsigned 32-bit number but not a signed one, while the file size fits neither, so
    // either kind of narrowing shows.
    status->bytes_sent = 3000000000LL;
    status->status = 2;
    return status;
}

// Every slot of the server table with its fixture, by slot name.
const std::map<std::string, std::function<void()> >& MscpSlots() {
    // Built on the first call, which C++ makes safe between threads, and not changed after that.
    // Each lambda creates its fixture when it runs, so threads that fire the same slot at once do
    // not share a record.
    static const std::map<std::string, std::function<void()> > slots = {
        {"network_exception",
         [] {
             char a[] = "wlan0", b[] = "10.0.0.9";
             g_mscp_init_callbacks.network_exception(a, b, nullptr);
         }},
        {"event",
         [] {
             g_mscp_init_callbacks.event(
                 "uuid:attic",
                 Variable("SystemUpdateID", "17", Variable("ContainerUpdateIDs", "")));
         }},
        {"event-null-value",
         [] { g_mscp_init_callbacks.event("uuid:attic", Variable("TransferIDs", nullptr)); }},
        {"event-empty", [] { g_mscp_init_callbacks.event("uuid:attic", nullptr); }},
        {"server_info",
         [] { g_mscp_init_callbacks.server_info(41, "GetSystemUpdateID", QND_SUCCESS, "17"); }},
        {"object_list",
         [] { g_mscp_init_callbacks.object_list(42, "Browse", QND_SUCCESS, Browse(2, true)); }},
        {"object_list-null",
         [] { g_mscp_init_callbacks.object_list(42, "Browse", MSCP_ALLOC_FAILED, nullptr); }},
        {"object_operation",
         [] {
             g_mscp_init_callbacks.object_operation(43, "CreateObject", QND_SUCCESS,
                                                    "http://10.0.0.2:9000/import/9");
         }},
        {"object_operation-no-uri",
         [] { g_mscp_init_callbacks.object_operation(43, "CreateObject", QND_SUCCESS, nullptr); }},
        {"transfer_progress",
         [] {
             g_mscp_init_callbacks.transfer_progress(44, QND_SUCCESS, "IN_PROGRESS", 1024, 4096);
         }},
        {"protocol_info",
         [] {
             g_mscp_init_callbacks.protocol_info(45, QND_SUCCESS, "http-get:*:audio/mpeg:*",
                                                 nullptr);
         }},
        {"error", [] { g_mscp_init_callbacks.error(46, 701, "No such object"); }},
        {"error-empty", [] { g_mscp_init_callbacks.error(46, 501, nullptr); }},
        {"common", [] { g_mscp_init_callbacks.common_result(47, MSCP_DEVICE_OR_URI_FAILED); }},
        {"device",
         [] { g_mscp_init_callbacks.device(QND_DEVICE_REMOVED, "uuid:attic", "Attic & Library"); }},
        {"transport_status",
         [] {
             transportitemstatus* status = UploadStatus();
             g_mscp_init_callbacks.transport_status(5, status);
             // Freed here once the slot has returned, so the callback must be done with the record
             // by then.
             FreeTransportItemStatus(status);
         }},
    };
    return slots;
}

// Every slot of the renderer table with its fixture (response records live for the call).
const std::map<std::string, std::function<void()> >& MrcpSlots() {
    static const std::map<std::string, std::function<void()> > slots = {
        {"rcs",
         [] {
             // The record's text fields are plain char pointers, which a string literal does not
             // convert to. The array and the response live on the stack until the callback returns
             // and must not be freed or kept by it.
             char udn[] = "uuid:porch";
             QuendaliRCSResponse response{};
             response.udn = udn;
             response.value.volume = 35;
             g_mrcp_init_callbacks.rcs_response(51, "GetVolume", QND_SUCCESS, &response);
         }},
        {"rcs-null",
         [] { g_mrcp_init_callbacks.rcs_response(51, "GetVolume", QND_SUCCESS, nullptr); }},
        {"wha",
         [] {
             char udn[] = "uuid:porch", name[] = "Porch Speaker", party[] = "P-77";
             // The values follow the order of the record's fields: udn, action, name, device,
             // party, party status, volume. A field inserted in the middle would shift the rest.
             QuendaliWHAResponse response{udn, 1, name, 2, party, 3, 20};
             g_mrcp_init_callbacks.wha_response(52, "JoinPartyt", QND_SUCCESS, &response);
         }},
        {"avs",
         [] {
             char udn[] = "uuid:porch", uri[] = "http://10.60.0.1:3434/123", duration[] = "0:03:25";
             QuendaliAVSResponse response{udn, uri, duration, nullptr, nullptr, 42, 2, 0};
             g_mrcp_init_callbacks.avs_response(53, "GetPlayPosition", QND_SUCCESS, &response);
         }},
        {"event",
         [] {
             g_mrcp_init_callbacks.event(
                 "uuid:porch",
                 Variable("TransportState", "PLAYING", Variable("CurrentTrackURI", nullptr)));
         }},
        {"event-empty", [] { g_mrcp_init_callbacks.event("uuid:porch", nullptr); }},
        {"device",
         [] { g_mrcp_init_callbacks.device(QND_DEVICE_ADDED, "uuid:porch", "Porch Speaker"); }},
        {"error", [] { g_mrcp_init_callbacks.error(54, "Play", 701, nullptr); }},
    };
    return slots;
}

// Every slot of the PC-sync table with its fixture.
const std::map<std::string, std::function<void()> >& DorvSlots() {
    // Static, so the lambdas below can use it without capturing it, and declared before them
    // because they name it.
    static const DorvcpInitCallbacks table = DorvcpCallbackTable();
    static const std::map<std::string, std::function<void()> > slots = {
        {"network_exception", [] { table.network_exception("wlan0", "10.0.0.9", "down"); }},
        {"network_exception-null", [] { table.network_exception("wlan0", nullptr, "down"); }},
        {"event",
         [] { table.event(Variable("SyncStatus", "Idle", Variable("LastSync", "2026-12-01"))); }},
        {"event-empty-value", [] { table.event(Variable("SyncStatus", "")); }},
        {"event-null-value", [] { table.event(Variable("SyncStatus", nullptr)); }},
        {"event-null", [] { table.event(nullptr); }},
        {"device_info", [] { table.device_info(1, "two", 3, "four"); }},
        {"error", [] { table.error(61, 402, "Invalid Args"); }},
        {"error-null", [] { table.error(61, 501, nullptr); }},
        {"set_sync", [] { table.set_sync_connection_info("Accepted", 62, 0); }},
        {"set_auto_sync", [] { table.set_auto_sync_connection_info("Accepted", 63, 0); }},
        {"optional_command", [] { table.optional_command("Done", 64, 0); }},
        {"optional_command-null", [] { table.optional_command(nullptr, 64, 0); }},
        {"device", [] { table.device(1, "uuid:study", "Study Sync Box"); }},
        {"device-null-udn", [] { table.device(0, nullptr, "Study Sync Box"); }},
    };
    return slots;
}

// The maps are static, so the pointer stays valid. Null stands for an unknown family, which
// fireSlot reports as JNI_FALSE.
const std::map<std::string, std::function<void()> >* SlotsOf(const std::string& family) {
    if (family == "mscp") return &MscpSlots();
    if (family == "mrcp") return &MrcpSlots();
    if (family == "dorv") return &DorvSlots();
    return nullptr;
}

}  // namespace

HOOK(jboolean, fireSlot)(JNIEnv* env, jclass, jstring jfamily, jstring jslot, jint threads) {
    const std::map<std::string, std::function<void()> >* slots = SlotsOf(Text(env, jfamily));
    if (slots == nullptr) return JNI_FALSE;
    // Looked up on the Java thread, before a native thread starts, so JNI_FALSE means that nothing
    // was fired.
    auto slot = slots->find(Text(env, jslot));
    if (slot == slots->end()) return JNI_FALSE;
    // With 8 threads the fixture is delivered 8 times, possibly at once, and the hook returns when
    // the last one is done. Sharing the iterator is fine because the map does not change.
    OnNativeThreads(threads, [&slot](int) { slot->second(); });
    return JNI_TRUE;
}

// --- the device list's listeners

namespace {

// Two overloads, chosen by how the record stores the field, a fixed array or a pointer, so
// DeviceRecord writes both in the same way. Taking the array by reference keeps its length part of
// the type.
void Field(char (&field)[kQuendaliFieldLength], const char* text) {
    QuendaliCopyField(field, text);
}
void Field(char*& field, const char* text) {
    QuendaliCopyField(field, text);
}

// A device-list record of the mask; with `full` every text, TV field and flag set (the flags
// alternating from true) and two icons.
QuendaliDevice* DeviceRecord(uint32_t mask, bool full) {
    // The caller owns the record and releases it with freeQuendaliDevice. Its pointer texts are
    // made with QuendaliStrDup so that the record does not point at literals.
    QuendaliDevice* device = static_cast<QuendaliDevice*>(newQuendaliDevice());
    device->name = QuendaliStrDup("Porch Speaker");
    Field(device->UDN, "uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    Field(device->IPAddr, "10.60.0.2");
    Field(device->deviceType, "urn:schemas-upnp-org:device:MediaRenderer:1");
    device->typeMask = mask;
    // The short form stops here with a name, UDN, address, type and mask; the other fields keep
    // what newQuendaliDevice gave them.
    if (!full) return device;
    device->boundInterfaceName = QuendaliStrDup("qndv0a");
    device->modelName = QuendaliStrDup("Lark 3");
    device->deviceID = QuendaliStrDup("LK3-0042");
    device->firmwareVer = QuendaliStrDup("7.1.2");
    device->portNumber = QuendaliStrDup("49494");
    device->productType = QuendaliStrDup("Speaker");
    device->productCap = QuendaliStrDup("Tuner,Alarm");
    device->searchCapability = QuendaliStrDup("dc:title,upnp:artist");
    device->corvaneTVYear = 2013;
    device->TVWidthResolution = 1920;
    device->TVHeightResolution = 1080;
    // Only the position in this list decides a flag's value, so inserting a flag in the middle
    // turns over those after it.
    int* flags[] = {&device->isLocalDevice,
                    &device->isSearchable,
                    &device->isDownloadable,
                    &device->isSupportImage,
                    &device->isSupportAudio,
                    &device->isSupportVideo,
                    &device->isSupportImagePlayList,
                    &device->isSupportAudioPlayList,
                    &device->isSupportVideoPlayList,
                    &device->isZoomable,
                    &device->isRotatable,
                    &device->isMovable,
                    &device->isSeekable,
                    &device->isNavigateInPause,
                    &device->isSlideshowSupport,
                    &device->isWebURLPlayable,
                    &device->isTVControlable,
                    &device->isCEControlable,
                    &device->isCorvaneTV,
                    &device->isZNPImageZoomable,
                    &device->isZNPSlideShowSupport,
                    &device->isSeekOnPaused,
                    &device->isRiderUvorAzova};
    // Even positions get 7 and odd ones 0: isLocalDevice is 7, isSearchable is 0. Using 7 means
    // that a conversion has to take any nonzero number as true and not compare with 1.
    for (size_t i = 0; i < sizeof(flags) / sizeof(flags[0]); ++i) *flags[i] = i % 2 == 0 ? 7 : 0;
    device->iconList = createQuendaliIconList();
    const char* urls[] = {"http://10.60.0.2:49494/icon-48.png",
                          "http://10.60.0.2:49494/icon-120.png"};
    for (int i = 0; i < 2; ++i) {
        QuendaliIcon icon{};
        std::snprintf(icon.mimeType, sizeof(icon.mimeType), "image/png");
        icon.width = icon.height = i == 0 ? 48 : 120;
        icon.depth = 24;
        // The cast is sound because this icon only lends the literal: the list stores its own
        // copy, and the one on the stack is not freed.
        icon.URL = const_cast<char*>(urls[i]);
        QuendaliListInsertToTail(device->iconList, &icon);  // copied
    }
    return device;
}

}  // namespace

HOOK(jint, registerDeviceListeners)(JNIEnv*, jclass) {
    return IntializeDeviceListMgrJNI();
}

HOOK(void, removeDeviceListeners)(JNIEnv*, jclass) {
    TerminateDeviceListMgrJNI();
}

/// `count` full records of a renderer through the device list's conversion into `list`.
HOOK(jint, listDevices)(JNIEnv* env, jclass, jobject list, jint count) {
    QuendaliList* records = createQuendaliDeviceList();
    for (int i = 0; i < count; ++i) {
        // Made and freed on each turn, as the list holds its own copy. The rows are therefore
        // equal, and only their number depends on `count`.
        QuendaliDevice* device = DeviceRecord(4, true);
        QuendaliListInsertToTail(records, device);  // copied
        freeQuendaliDevice(device);
    }
    const int added = addDevicesToJavaList(env, list, records, 1);
    // Destroyed only after the conversion, which reads from these records; the Java list has its
    // own objects by then.
    QuendaliListDestroy(records);
    return added;
}

/// On a native thread: the device list's notification of a change of a device of that mask.
HOOK(void, fireDeviceChange)(JNIEnv*, jclass, jint mask, jint change, jboolean full) {
    QuendaliDevice* device = DeviceRecord(static_cast<uint32_t>(mask), full);
    OnNativeThreads(1, [device, change](int) {
        // The number is cast without a check, so Java has to pass a value of DeviceChangeType.
        lontavo::devicelistmanager::QuendaliDeviceListMgr::NotifyDeviceChange(
            device, static_cast<DeviceChangeType>(change));
    });
    // Comes after OnNativeThreads has joined its thread, so the notification is over by the time
    // the record goes. A listener must not keep the pointer.
    freeQuendaliDevice(device);
}
