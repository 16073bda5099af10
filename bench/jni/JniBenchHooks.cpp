// The native side of the bridge's benchmark (bench/jni/java/qndbench/JniBench.java), a library
// of its own loaded next to libquendali.so: the peers (minidlna with its tracks on one peer
// host, scripted media servers on another), the framework started as its start does, the
// server control point started with a table whose object-list slot either hands each browse
// result to the bridge's own callback (the Java side) or walks and frees it here (the flat
// side), and the flat-level and bare-JNI halves of each measurement.

#include "control/ControlSettings.h"
#include "control/FrameworkCore.h"
#include "discovery/DiscoverySettings.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "generic_cp/DeviceListInterface.h"
#include "jni/JGetObjectsResponse.h"
#include "jni/JNIUtil.h"
#include "jni/JString.h"
#include "jni/JavaBindings.h"
#include "jni/JniClassTable.h"
#include "jni/MrcpCallbacks.h"
#include "jni/MscpCallbacks.h"
#include "jni/QuendaliJVM.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/ScriptedDescription.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"

#include <jni.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
namespace core = qnd_upnp::framework_core;
namespace jbind = Quendali::jbind;

namespace {

std::unique_ptr<qnd_test::PeerHost> g_server_host;
std::unique_ptr<qnd_test::PeerHost> g_device_host;
std::unique_ptr<qnd_test::MinidlnaPeer> g_minidlna;
std::vector<std::unique_ptr<qnd_test::FakeUpnpDevice> > g_devices;
std::string g_error;
int g_profile = 0;

// The object-list slot's mode and the flat side's answer.
std::atomic<bool> g_flat_mode{false};
std::mutex g_answer_mutex;
std::condition_variable g_answer_changed;
unsigned g_answer_id = 0;   // guarded by g_answer_mutex
int g_answer_objects = -1;  // guarded by g_answer_mutex
int g_answer_total = 0;     // guarded by g_answer_mutex
browselist* g_kept = nullptr;  // guarded by g_answer_mutex: the flat side's last page

jstring NewText(JNIEnv* env, const std::string& text) {
    return Quendali::JString::convertChar2JString(env, text.data(), text.size());
}

std::string Text(JNIEnv* env, jstring text) {
    std::string out;
    Quendali::JNIUtil::getUtf8(env, text, out);
    return out;
}

std::string Link(const char* path) {
    char buffer[128] = {};
    const ssize_t n = ::readlink(path, buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Flat side: walks the objects as a flat caller does, frees the record, and answers the waiter.
void BenchObjectList(unsigned int id, const char* action, errorcodes code, browselist* list) {
    if (!g_flat_mode.load()) {
        JniMscpGetObjectListCallback(id, action, code, list);
        return;
    }
    int objects = 0;
    std::size_t bytes = 0;
    int total = 0;
    if (list != nullptr) {
        total = list->total_matches;
        for (iteminfo* item = list->items; item != nullptr; item = item->next) {
            ++objects;
            if (item->object_name != nullptr) bytes += std::strlen(item->object_name);
            for (resourceinfo* r = item->resources; r != nullptr; r = r->next)
                if (r->uri != nullptr) bytes += std::strlen(r->uri);
        }
    }
    browselist* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_answer_mutex);
        // The last page is kept for the conversion alone.
        previous = g_kept;
        g_kept = list;
        g_answer_id = id;
        g_answer_objects = bytes > 0 ? objects : -objects;
        g_answer_total = total;
        g_answer_changed.notify_all();
    }
    // Freed after the answer is out, as the bridge's callback frees its page after the Java
    // call: neither side's time holds a free.
    FreeBrowseItemsList(previous);
}

MscpInitCallbacks BenchTable() {
    MscpInitCallbacks table = g_mscp_init_callbacks;
    table.object_list = BenchObjectList;
    return table;
}

// A flat-level browse: its answer's object count (-1 on failure or time-out) and the total.
int FlatBrowse(const std::string& key, const std::string& object, int count, int* total) {
    g_flat_mode = true;
    int id = 0;
    int objects = -1;
    if (MscpBrowse(key.c_str(), object.c_str(), 0, count, 1, &id) == 0) {
        std::unique_lock<std::mutex> lock(g_answer_mutex);
        g_answer_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return g_answer_id == static_cast<unsigned>(id); });
        if (g_answer_id == static_cast<unsigned>(id)) {
            objects = g_answer_objects;
            if (total != nullptr) *total = g_answer_total;
        }
    }
    g_flat_mode = false;
    return objects;
}

qnd_test::DescribedDevice Server(int index) {
    qnd_test::DescribedDevice spec;
    spec.friendly_name = "Bench Shelf " + std::to_string(index);
    spec.device_type = "urn:schemas-upnp-org:device:MediaServer:1";
    spec.services = {
        {"urn:schemas-upnp-org:service:ContentDirectory:1",
         {"Browse", "Search", "GetSearchCapabilities"},
         "",
         ""},
        {"urn:schemas-upnp-org:service:ConnectionManager:1", {"GetProtocolInfo"}, "", ""}};
    return spec;
}

// Runs `work(thread)` on `threads` native threads named "qnd-bench-N", started together; the
// time from the start signal to the last thread's end.
long long TimedOnThreads(int threads, const std::function<void(int)>& work) {
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            char name[16];
            std::snprintf(name, sizeof name, "qnd-bench-%d", t);
            pthread_setname_np(pthread_self(), name);
            {
                std::unique_lock<std::mutex> lock(mutex);
                go.wait(lock, [&] { return started; });
            }
            work(t);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Clock::time_point start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }
    go.notify_all();
    for (std::thread& thread : pool) thread.join();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

long long ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

EventVar* Variables() {
    EventVar* list = nullptr;
    AddtoEventList("TransportState", "PLAYING", &list);
    AddtoEventList("CurrentTrackDuration", "0:03:25", &list);
    return list;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
    return JNI_VERSION_1_6;
}
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {}

#define BENCH_HOOK(ret, name) extern "C" JNIEXPORT ret JNICALL Java_qndbench_BenchHooks_##name

// The peers and the framework: "" and the server key (UDN and interface) of minidlna, or
// "error: ...".
BENCH_HOOK(jstring, setUp)(JNIEnv* env, jclass, jint tracks, jint servers) {
    const char* outer = std::getenv("QND_JNI_OUTER_NETNS");
    if (outer == nullptr || Link("/proc/self/ns/net") == outer)
        return NewText(env, "error: the JVM has no network namespace of its own");
    qnd_upnp::cp_control::ControlSettings control;
    control.action_timeout_ms = 10000;
    control.terminate_poll_ms = 5;
    qnd_upnp::cp_control::SetControlSettings(control);
    // The bench gives a description request 3 s.
    qnd_upnp::cp_discovery::DiscoverySettings discovery = qnd_test::ShortDiscoverySettings();
    discovery.request_timeout_ms = 3000;
    qnd_upnp::cp_discovery::SetDiscoverySettings(discovery);

    g_server_host.reset(new qnd_test::PeerHost(0));
    g_device_host.reset(new qnd_test::PeerHost(1));
    if (!g_server_host->Ok() || !g_device_host->Ok())
        return NewText(env,
                       "error: peer hosts: " + g_server_host->Error() + g_device_host->Error());
    qnd_test::MinidlnaPeer::Options options;
    options.host = g_server_host.get();
    options.friendly_name = "Bench Library";
    g_minidlna.reset(new qnd_test::MinidlnaPeer(options));
    const std::string folder = g_minidlna->MediaDir() + "/Album";
    qnd_test::RunCommand("mkdir -p '" + folder + "'");
    for (int n = 1; n <= tracks; ++n) {
        char file[48];
        std::snprintf(file, sizeof file, "/%04d Track.mp3", n);
        qnd_test::WriteFile(folder + file,
                            qnd_test::MakeMp3("Tide Song " + std::to_string(n) + " & Co",
                                              "Odile Varnay", "Saltmarsh Hours", n % 99 + 1));
    }
    if (!g_minidlna->Start()) return NewText(env, "error: minidlna: " + g_minidlna->Error());
    for (int i = 0; i < servers; ++i) {
        qnd_test::FakeUpnpDevice::Options device;
        device.host = g_device_host.get();
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-%012d", i);
        device.uuid = uuid;
        qnd_test::DescribedDevice spec = Server(i);
        device.device_type = spec.device_type;
        g_devices.emplace_back(new qnd_test::FakeUpnpDevice(device));
        spec.udn = g_devices.back()->Udn();
        qnd_test::ServeScriptedDevice(*g_devices.back(), spec);
        qnd_test::FakeRoute answer;
        answer.body = qnd_test::SoapAnswer("GetSearchCapabilities", spec.services[0].type,
                                           "<SearchCaps>dc:title,upnp:class</SearchCaps>");
        g_devices.back()->SetRoute("/ctl/1", answer);
        if (!g_devices.back()->Start())
            return NewText(env, "error: device: " + g_devices.back()->Error());
    }
    // The framework start's steps, then the interfaces as the host reports them.
    int rc = core::InitFrameworkCore("Quendali(QND_DMC)");
    if (rc == 0) rc = core::ConfigureApplicationOnAllInterfaces();
    if (rc == 0) rc = core::ConfigureServers(8187, 1900, 3942, false);
    if (rc == 0) rc = core::StartFrameworkCore();
    if (rc == 0) rc = IntializeDeviceListMgr();
    core::ConfigureAutoRescanFeature(false);
    if (rc != 0) return NewText(env, "error: framework start " + std::to_string(rc));
    for (qnd_test::PeerHost* host : {g_server_host.get(), g_device_host.get()})
        core::NotifyNICAdded(host->NearName(), host->NearIp(), host->Netmask());
    MscpInitCallbacks table = BenchTable();
    rc = StartMscp(&table, &g_profile);
    if (rc != 0) return NewText(env, "error: StartMscp " + std::to_string(rc));
    RescanDevice();
    return NewText(env, g_minidlna->Udn() + "+" + g_server_host->NearName());
}

// Waits until the device list holds `servers` media servers and minidlna answers a browse of
// the container with `tracks` objects; false on time-out.
BENCH_HOOK(jboolean, waitReady)
(JNIEnv* env, jclass, jstring jkey, jstring jcontainer, jint tracks, jint servers) {
    const std::string key = Text(env, jkey);
    const std::string container = Text(env, jcontainer);
    const bool listed = qnd_test::WaitUntil(
        [&] {
            QuendaliList* list = nullptr;
            const int rc = GetDeviceList(0x10000, &list);
            const int length = rc == 0 ? QuendaliListGetLength(list) : 0;
            if (list != nullptr) QuendaliListDestroy(list);
            return length >= servers;
        },
        60000);
    int total = 0;
    const bool indexed = qnd_test::WaitUntil(
        [&] {
            const int objects = FlatBrowse(key, container, tracks, &total);
            if (objects < tracks) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return objects >= tracks;
        },
        120000);
    return listed && indexed ? JNI_TRUE : JNI_FALSE;
}

// The device list of the mask at the C++ level, as often as it goes in `ms` milliseconds:
// {calls, devices per call, nanoseconds}.
BENCH_HOOK(jlongArray, nativeDeviceList)(JNIEnv* env, jclass, jint mask, jint ms) {
    long long calls = 0, devices = 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(ms);
    do {
        QuendaliList* list = nullptr;
        if (GetDeviceList(static_cast<unsigned long>(mask), &list) == 0)
            devices = QuendaliListGetLength(list);
        QuendaliListDestroy(list);
        ++calls;
    } while (Clock::now() < end);
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    jlong values[3] = {calls, devices, elapsed};
    jlongArray out = env->NewLongArray(3);
    env->SetLongArrayRegion(out, 0, 3, values);
    return out;
}

// The flat-level browse: {objects (negative when they carried no text), total matches, ns}.
BENCH_HOOK(jlongArray, flatBrowse)(JNIEnv* env, jclass, jstring jkey, jstring jobject, jint count) {
    const std::string key = Text(env, jkey);
    const std::string object = Text(env, jobject);
    int total = 0;
    const Clock::time_point start = Clock::now();
    const int objects = FlatBrowse(key, object, count, &total);
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    jlong values[3] = {objects, total, elapsed};
    jlongArray out = env->NewLongArray(3);
    env->SetLongArrayRegion(out, 0, 3, values);
    return out;
}

// The bridge's renderer event callback, `perThread` times on each of `threads` native threads
// (not attached: the first callback of each attaches it, as on the library's threads, and it
// stays attached until it ends); nanoseconds.
BENCH_HOOK(jlong, fireEvents)(JNIEnv*, jclass, jint threads, jint perThread) {
    return TimedOnThreads(threads, [perThread](int) {
        for (int i = 0; i < perThread; ++i)
            JniMrcpEventCallback("uuid:bench-renderer", Variables());
    });
}

// The bridge's renderer event callback on threads their owner attached once (the library then
// uses the attachment as it finds it); nanoseconds.
BENCH_HOOK(jlong, fireEventsAttached)(JNIEnv*, jclass, jint threads, jint perThread) {
    JavaVM* vm = Quendali::QuendaliJVM::getInstance()->getJavaVM();
    return TimedOnThreads(threads, [vm, perThread](int) {
        JNIEnv* env = nullptr;
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
        for (int i = 0; i < perThread; ++i) JniMrcpEventCallback("uuid:bench-renderer", Variables());
        vm->DetachCurrentThread();
    });
}

// Only the Java VM holder's part of each callback (its gate, the environment, the local frame)
// on threads of the library's kind; nanoseconds.
BENCH_HOOK(jlong, holderAlone)(JNIEnv*, jclass, jint threads, jint perThread) {
    return TimedOnThreads(threads, [perThread](int) {
        for (int i = 0; i < perThread; ++i) Quendali::QuendaliJVM::Scope scope;
    });
}

// The same Java call made bare on the same kind of threads: each thread attached once for its
// whole run, the class, instance and ids looked up once, the same Java objects made with plain
// JNI calls; nanoseconds. The floor of what any bridge pays for the call.
BENCH_HOOK(jlong, fireBare)(JNIEnv*, jclass, jint threads, jint perThread) {
    JavaVM* vm = Quendali::QuendaliJVM::getInstance()->getJavaVM();
    return TimedOnThreads(threads, [vm, perThread](int) {
        JNIEnv* env = nullptr;
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
        jclass wrapper = GetJClass(jbind::kMrcpOnEventNotify.classPath);
        jobject instance = GetJWrapperInstance(jbind::kMrcpOnEventNotify.classPath);
        jmethodID method = Quendali::JNIUtil::methodID(env, wrapper, jbind::kMrcpOnEventNotify);
        jclass listClass = GetJClass(jbind::kArrayListNew.classPath);
        jmethodID listNew = Quendali::JNIUtil::methodID(env, listClass, jbind::kArrayListNew);
        jmethodID listAdd = Quendali::JNIUtil::methodID(env, listClass, jbind::kArrayListAdd);
        jclass argClass = GetJClass(jbind::kActionArgumentNew.classPath);
        jmethodID argNew = Quendali::JNIUtil::methodID(env, argClass, jbind::kActionArgumentNew);
        jfieldID nameField = Quendali::JNIUtil::fieldID(env, argClass, jbind::kActionArgumentName);
        jfieldID valueField =
            Quendali::JNIUtil::fieldID(env, argClass, jbind::kActionArgumentValue);
        for (int i = 0; i < perThread; ++i) {
            EventVar* list = Variables();
            jstring udn = env->NewStringUTF("uuid:bench-renderer");
            jobject variables = env->NewObject(listClass, listNew);
            for (EventVar* v = list; v != nullptr; v = v->next) {
                jobject argument = env->NewObject(argClass, argNew);
                jstring name = env->NewStringUTF(v->name);
                jstring value = env->NewStringUTF(v->value);
                env->SetObjectField(argument, nameField, name);
                env->SetObjectField(argument, valueField, value);
                env->CallBooleanMethod(variables, listAdd, argument);
                env->DeleteLocalRef(value);
                env->DeleteLocalRef(name);
                env->DeleteLocalRef(argument);
            }
            env->CallVoidMethod(instance, method, udn, variables);
            Quendali::JNIUtil::getEnvException(env);
            env->DeleteLocalRef(variables);
            env->DeleteLocalRef(udn);
            FreeEventList(list);
        }
        vm->DetachCurrentThread();
    });
}

// The flat side's last page converted to Java objects `rounds` times on this Java thread, as
// the object-list callback converts it (without the call into Java): {wall, this thread's CPU}
// nanoseconds per round, or null.
BENCH_HOOK(jlongArray, convertKept)(JNIEnv* env, jclass, jint rounds) {
    std::lock_guard<std::mutex> lock(g_answer_mutex);
    if (g_kept == nullptr || rounds < 1) return nullptr;
    const Clock::time_point start = Clock::now();
    const long long cpuStart = ThreadCpuNs();
    for (int r = 0; r < rounds; ++r) {
        Quendali::JGetObjectsResponse* response =
            Quendali::JGetObjectsResponseConverter::createJGetObjectsResponse(env, *g_kept);
        Quendali::JGetObjectsResponseConverter::freeJGetObjectsResponse(response);
    }
    const long long cpu = ThreadCpuNs() - cpuStart;
    const long long wall =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    jlong values[2] = {wall / rounds, cpu / rounds};
    jlongArray out = env->NewLongArray(2);
    env->SetLongArrayRegion(out, 0, 2, values);
    return out;
}

BENCH_HOOK(void, tearDown)(JNIEnv*, jclass) {
    {
        std::lock_guard<std::mutex> lock(g_answer_mutex);
        FreeBrowseItemsList(g_kept);
        g_kept = nullptr;
    }
    StopMscp(&g_profile);
    TerminateDeviceListMgr();
    core::TerminateFrameworkCore();
    g_devices.clear();
    g_minidlna.reset();
    g_device_host.reset();
    g_server_host.reset();
    qnd_upnp::cp_control::ResetControlSettings();
    qnd_upnp::cp_discovery::ResetDiscoverySettings();
}
