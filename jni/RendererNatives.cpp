/*
 * These functions carry a Java call to one renderer function and bring its answer back. Java
 * strings and objects are first turned into C text and records, then the call is made, and its
 * code becomes the return value. Most natives go through RequestAction, which also writes the
 * request id to a holder; those that get a served URI back write a Bundle through PutPlayResult
 * instead. Converted records live only as long as the native's own call, while text handed back by
 * the flat API belongs to the native and is released with free. No state is kept between calls
 * here.
 */
#include "jni/RendererNatives.h"

#include "flat_api/QuendaliFlatAPI.h"
#include "jni/JAlbumDetails.h"
#include "jni/JArrayList.h"
#include "jni/JBundle.h"
#include "jni/JHolders.h"
#include "jni/JMetadata.h"
#include "jni/JQuendaliObject.h"
#include "jni/JRecordText.h"
#include "jni/JString.h"
#include "jni/JavaBindings.h"
#include "jni/JniClassTable.h"
#include "jni/MrcpCallbacks.h"
#include "jni/NativeResults.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;
using Quendali::JRequestID;
using Quendali::JString;
namespace jbind = Quendali::jbind;


    namespace {
    // The Java side must read the Bundle with exactly these keys, so changing one breaks its
    // readers without any error here.
    constexpr char kBundleRequestId[] = "BUNDLE_INT_REQUEST_ID";
    constexpr char kBundlePlayingUri[] = "BUNDLE_STRING_PLAYING_URI";
    constexpr char kBundleServiceDescription[] = "BUNDLE_STRING_SERVICE_DESCRIPTION";

    // How a native logs the failure of its flat function: not at all, a fixed text, or a text
    // followed by the code.
    struct FailureLog {
        // A null text means that nothing is logged, whatever withCode says.
        const char* text;
        bool withCode;
    };
    // For natives whose failure shows only in the returned code.
    constexpr FailureLog kSilent{nullptr, false};

    // Hands rc back unchanged, so it can be wrapped round a call. The text is an argument of "%s"
    // and never the format itself, so a percent sign in it prints as it is. With the text
    // "getTransportInfo fail, result = " and rc 9000 the log reads "getTransportInfo fail, result
    // = 9000". The line number logged is that of this helper; the native's name tells which call
    // failed.
    int Logged(const char* native, const FailureLog& log, int rc) {
        if (rc == QND_SUCCESS || log.text == nullptr) return rc;
        if (log.withCode)
            QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%s%d", log.text, rc);
        else
            QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%s", log.text);
        return rc;
    }

    // A Java long start offset as the flat functions take it: false for one outside
    // 0..2^31-1, which the natives refuse with the argument error rather than cut to 32 bits.
    bool StartOffset(jlong value, int& start) {
        // 2147483647 passes, while 2147483648 and -1 are refused and leave start untouched. A bare
        // cast would typically turn 4294967296 into 0 and play from the beginning without a sign
        // of trouble.
        if (value < 0 || value > INT32_MAX) return false;
        start = static_cast<int>(value);
        return true;
    }

    // A seek target as the flat function takes it: false outside the 32-bit range.
    bool SeekTarget(jlong value, int& target) {
        // Unlike StartOffset this lets negative values through: -10 is passed on, 2147483648 is
        // refused.
        if (value < INT32_MIN || value > INT32_MAX) return false;
        target = static_cast<int>(value);
        return true;
    }

    // Logs and yields the error code in one expression, so a caller can use it in a return or in
    // the other branch of a conditional. It logs even for natives that are otherwise silent. The
    // cast makes the argument match %lld whatever type jlong is on the platform.
    int OutOfRange(const char* native, jlong value) {
        QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "Offset %lld out of range",
                    static_cast<long long>(value));
        return MRCP_INVALID_ARGUMENT;
    }

    // A renderer action answered under a request id: the flat function with a local id that
    // starts at 0; the id goes into the holder only when the request went out (result 0), and a
    // missing holder receives nothing (a fire-and-forget call is made all the same).
    template <class Call>
    jint RequestAction(const char* native, JNIEnv* env, jobject holder, const FailureLog& log,
                       Call call) {
        // The callable gets the address of this local instead of the Java holder, so no JNI write
        // happens until the outcome is known. It runs before this function returns, which is why
        // the natives' lambdas may capture their arguments by reference.
        int id = 0;
        const int rc = Logged(native, log, call(&id));
        // After a failure the holder keeps the value it had before, so Java must look at the
        // returned code before using the id.
        if (rc == QND_SUCCESS && holder != nullptr) JRequestID(env, holder).setRequestID(id);
        return rc;
    }

    // The converted records of a native, released when it returns.
    struct Records {
        // The pointers start null because the destructor passes on all three, including those
        // never filled; the free functions must therefore accept null.
        Metadata* metadata = nullptr;
        AlbumDetails* album = nullptr;
        iteminfo* item = nullptr;
        Records() = default;
        // A copy would hold the same pointers, and the two destructors would free each record
        // twice.
        Records(const Records&) = delete;
        Records& operator=(const Records&) = delete;
        // Runs when the enclosing native or lambda ends, after the flat function has returned, so
        // pointers to these records are valid only during that call.
        ~Records() {
            Quendali::JQuendaliObjectConverter::freeCQuendaliObject(item);
            Quendali::JAlbumDetailsConverter::freeCAlbumDetails(album);
            Quendali::JMetadataConverter::freeCMetadata(metadata);
        }
        // A null Java object gives no record; the flat function answers it.
        void metadataOf(JNIEnv* env, jobject object) {
            // To be called once for each Records: a second conversion would overwrite the pointer
            // and leak the first record. The same holds for the album and the item.
            if (object != nullptr)
                metadata =
                    Quendali::JMetadataConverter::createCMetadata(Quendali::JMetadata(env, object));
        }
        void albumOf(JNIEnv* env, jobject object) {
            if (object != nullptr)
                album = Quendali::JAlbumDetailsConverter::createCAlbumDetails(
                    Quendali::JAlbumDetails(env, object));
        }
        void itemOf(JNIEnv* env, jobject object) {
            if (object != nullptr)
                item = Quendali::JQuendaliObjectConverter::createCQuendaliObject(
                    env, Quendali::JQuendaliObject(env, object));
        }
    };

    // The served URI and the request id of a play into its Bundle, whatever the result ("" when no
    // URI came back; nothing without a Bundle); the URI's copy is freed.
    void PutPlayResult(JNIEnv * env, jobject bundle, int id, char* servedUri) {
        // Takes ownership of servedUri, so callers must not touch it afterwards. It is freed last,
        // after its text has gone into the Bundle, and also when there is no Bundle. If the play
        // was refused before the call, the Bundle gets id 0 and an empty URI.
        if (bundle != nullptr) {
            Quendali::JBundle out(env, bundle);
            out.putInt(kBundleRequestId, id);
            out.putString(kBundlePlayingUri, servedUri != nullptr ? servedUri : "");
        }
        std::free(servedUri);
    }

    // The value of the item's property `name` (matched exactly), or null.
    const char* Property(const iteminfo& item, const char* name) {
        // The first match wins when a name occurs twice. The result points into the item and dies
        // with it, so callers copy what they keep. Null can also mean that the property exists but
        // has no value.
        for (const attributes* p = item.property_list; p != nullptr; p = p->next)
            if (p->name != nullptr && std::strcmp(p->name, name) == 0) return p->value;
        return nullptr;
    }

    // The copy comes from malloc, which is what the list release functions below expect. The test
    // is needed because strdup must not be given null.
    char* CopyOrNull(const char* text) {
        return text != nullptr ? strdup(text) : nullptr;
    }

    // Calls `add` with each element of the ArrayList of QuendaliObject that converts to a record
    // (an element that is null, of another class or not convertible is skipped).
    template <class Add>
    void EachItem(JNIEnv * env, jobject list, Add add) {
        // The record given to `add` is only lent: it is freed as soon as `add` returns, so
        // anything kept from it has to be copied. The order of the list is preserved.
        Quendali::JArrayList items(env, list);
        // Looked up once for the whole list. If the class is not found, each non-null element ends
        // up with a null item and is skipped with a log line.
        jclass objectClass = GetJClass(jbind::kObjectNew.classPath);
        const int count = items.size();
        for (int i = 0; i < count; ++i) {
            jobject element = items.get(i);
            if (element == nullptr) continue;
            // The class is tested before the conversion because Java generics are erased at run
            // time, so the list can hold objects of another class.
            iteminfo* item = objectClass != nullptr && env->IsInstanceOf(element, objectClass)
                                 ? Quendali::JQuendaliObjectConverter::createCQuendaliObject(
                                       env, Quendali::JQuendaliObject(env, element))
                                 : nullptr;
            // Released in each round, before the skip test, so that both paths drop it. Otherwise
            // the references would pile up until the native returns, and a long list could exhaust
            // the local reference table.
            env->DeleteLocalRef(element);
            if (item == nullptr) {
                QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Element %d is no QuendaliObject: skipped",
                        i);
                continue;
            }
            add(*item);
            Quendali::JQuendaliObjectConverter::freeCQuendaliObject(item);
        }
    }

    // Expects nodes and texts that came from malloc, and a last node whose next is null. A null
    // list is fine and does nothing. The next pointer is read first, since the node is gone after
    // its free.
    void FreePlaylist(playlistitems * list) {
        while (list != nullptr) {
            playlistitems* next = list->next;
            std::free(list->date);
            std::free(list->uri);
            std::free(list->local_path);
            std::free(list);
            list = next;
        }
    }

    // Works as FreePlaylist does, for the nodes built by setBGMListSlideshow. A new text field in
    // that builder needs its own free here, or it leaks.
    void FreeBgmList(bgmitems * list) {
        while (list != nullptr) {
            bgmitems* next = list->next;
            std::free(list->title);
            std::free(list->album);
            std::free(list->artist);
            std::free(list->uri);
            std::free(list->local_path);
            std::free(list);
            list = next;
        }
    }

    // The property under which an item carries its local path. Both slideshow list builders look
    // it up, and an item without it gets a null local_path.
    constexpr char kLocalFilePath[] = "qor:localFilePath";

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL QND_NATIVE(startMrcp)(JNIEnv*, jobject) {
    // The cast only fits the table to the parameter's non-const type. It is the same global table
    // at each start.
    return StartMrcp(const_cast<MrcpInitCallbacks*>(&g_mrcp_init_callbacks));
}

JNIEXPORT jint JNICALL QND_NATIVE(stopMrcp)(JNIEnv*, jobject) {
    // The lambda captures nothing, because RunStop may carry it out after this native has
    // returned, when its stack frame is gone. For the same reason no result of the stop can be
    // reported.
    Quendali::RunStop(__func__, [] { StopMrcp(); });
    return QND_SUCCESS;
}

JNIEXPORT jint JNICALL QND_NATIVE(getMute)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    // The returned code tells only whether the request went out; the mute state comes later
    // through the callbacks, matched by the id. The temporary JString lives until the end of the
    // full expression, so its text stays valid for the whole flat call. The other one-line natives
    // rely on the same rule.
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpGetMute(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(setMute)(JNIEnv* env, jobject, jstring jUdn, jboolean mute,
                                           jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        // The comparison turns the jboolean byte into a C++ bool; just the value JNI_TRUE counts
        // as muted.
        return MrcpSetMute(JString(env, jUdn).c_str(), mute == JNI_TRUE, id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getVolume)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpGetVolume(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(setVolume)(JNIEnv* env, jobject, jstring jUdn, jint volume,
                                             jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        // The volume is passed on as given, with no range applied here.
        return MrcpSetVolume(JString(env, jUdn).c_str(), static_cast<int>(volume), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getDeviceStatusInfo)(JNIEnv* env, jobject, jstring jUdn,
                                                       jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        return MrcpGetDeviceStatusInfo(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(createParty)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpCreateParty(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(joinParty)(JNIEnv* env, jobject, jstring jUdn, jstring jPartyId,
                                             jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        JString udn(env, jUdn);
        JString partyId(env, jPartyId);
        return MrcpJoinParty(udn.c_str(), partyId.c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(leaveParty)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpLeaveParty(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(play)(JNIEnv* env, jobject, jstring jUdn, jobject jItem,
                                        jstring jSeekUnit, jlong start, jobject jId,
                                        jstring jServerName) {
    // Taken outside the lambda, because inside it __func__ would name the lambda's call operator
    // and the log would lose the native's name.
    const char* const native = __func__;
    return RequestAction(native, env, jId, kSilent, [&](int* id) {
        JString udn(env, jUdn);
        JString seekUnit(env, jSeekUnit);
        JString serverName(env, jServerName);
        Records records;
        records.itemOf(env, jItem);
        int offset = 0;
        // This leaves only the lambda. RequestAction sees a failure code and does not write the
        // id, and the records already converted are released on the way out.
        if (!StartOffset(start, offset)) return OutOfRange(native, start);
        // Seeking needs both a positive offset and a unit. With offset 30 and a unit, the call
        // gets the unit and 30; with offset 0, or with 30 and a null unit, it gets null and -1. An
        // empty unit string is not null and therefore counts as given.
        const bool seek = offset > 0 && !seekUnit.isNull();
        iteminfo* items = records.item;
        // The braces zero the fields that are not set below.
        playitemslist entry{};
        // Unlike the other texts here, an absent server name stays null instead of becoming empty.
        entry.server_name = const_cast<char*>(serverName.orNull());  // null when absent
        // The field wants a pointer to item pointers, so the local variable serves as an array of
        // one and must outlive the call. For a null Java item that one entry is null.
        entry.items = &items;
        return MrcpPlayEx(udn.c_str(), &entry, seek ? seekUnit.c_str() : nullptr,
                          seek ? static_cast<long>(offset) : -1L, id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(playLocalContent)(JNIEnv* env, jobject, jstring jUdn,
                                                    jstring jPath, jobject jMetadata,
                                                    jobject jBundle) {
    JString udn(env, jUdn);
    JString path(env, jPath);
    Records records;
    records.metadataOf(env, jMetadata);
    int id = 0;
    char* servedUri = nullptr;
    const int rc =
        MrcpPlayLocalContent(udn.c_str(), path.c_str(), records.metadata, 0, &id, &servedUri);
    PutPlayResult(env, jBundle, id, servedUri);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "MrcpPlayLocalContent failed! error code: %d", rc);
    else
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "MrcpPlayLocalContent success!");
    return rc;
}

JNIEXPORT jint JNICALL QND_NATIVE(playLocalContentEx)(JNIEnv* env, jobject, jstring jUdn,
                                                      jstring jPath, jobject jMetadata,
                                                      jobject jItem, jlong start, jobject jBundle) {
    JString udn(env, jUdn);
    JString path(env, jPath);
    Records records;
    records.metadataOf(env, jMetadata);
    records.itemOf(env, jItem);
    iteminfo* items = records.item;
    playitemslist entry{};
    entry.items = &items;
    int id = 0;
    char* servedUri = nullptr;
    int offset = 0;
    // The refusal is a branch and not an early return, so that the Bundle is still filled. A start
    // of -1 makes no flat call, gives the argument error, and leaves id 0 and an empty URI in the
    // Bundle.
    const int rc = StartOffset(start, offset)
                       ? MrcpPlayLocalContentEx2(udn.c_str(), path.c_str(), records.metadata,
                                                 offset, &entry, &id, &servedUri)
                       : OutOfRange(__func__, start);
    PutPlayResult(env, jBundle, id, servedUri);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "MrcpPlayLocalContentEx2 failed! error code: %d", rc);
    else
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "MrcpPlayLocalContentEx2 success!");
    return rc;
}

JNIEXPORT jint JNICALL QND_NATIVE(playWebContent)(JNIEnv* env, jobject, jstring jUdn, jstring jUri,
                                                  jobject jMetadata, jlong start, jobject jId,
                                                  jobject jAlbum) {
    const char* const native = __func__;
    return RequestAction(native, env, jId, kSilent, [&](int* id) {
        int offset = 0;
        // Checked before anything is converted, so a refused offset costs no conversions.
        if (!StartOffset(start, offset)) return OutOfRange(native, start);
        JString udn(env, jUdn);
        JString uri(env, jUri);
        Records records;
        records.metadataOf(env, jMetadata);
        records.albumOf(env, jAlbum);
        return MrcpPlayWebContentEx(udn.c_str(), uri.c_str(), records.metadata, records.album,
                                    offset, id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(playRelayContent)(JNIEnv* env, jobject, jstring jUdn,
                                                    jstring jUri, jobject jMetadata, jlong start,
                                                    jobject jBundle, jobject jAlbum) {
    JString udn(env, jUdn);
    JString uri(env, jUri);
    Records records;
    records.metadataOf(env, jMetadata);
    records.albumOf(env, jAlbum);
    int id = 0;
    char* servedUri = nullptr;
    int offset = 0;
    // Follows the pattern of playLocalContentEx: a refused offset still reaches PutPlayResult.
    // Here only that refusal is logged; other failures show in the code alone.
    const int rc = StartOffset(start, offset)
                       ? MrcpPlayRelayContentEx(udn.c_str(), uri.c_str(), records.metadata,
                                                records.album, offset, &id, &servedUri)
                       : OutOfRange(__func__, start);
    PutPlayResult(env, jBundle, id, servedUri);
    return rc;
}

JNIEXPORT jint JNICALL QND_NATIVE(pause)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpPause(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(resume)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpResume(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(stop)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpStop(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(seek)(JNIEnv* env, jobject, jstring jUdn, jstring jMode,
                                        jlong target, jobject jId) {
    const char* const native = __func__;
    return RequestAction(native, env, jId, kSilent, [&](int* id) {
        int offset = 0;
        if (!SeekTarget(target, offset)) return OutOfRange(native, target);
        JString udn(env, jUdn);
        JString mode(env, jMode);
        // The mode is sent in each case, as empty text when it is null, and a target of 0 or below
        // goes through as given. This differs from play, which drops the seek unless its offset is
        // positive.
        return MrcpSeek(udn.c_str(), mode.c_str(), offset, id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(nextPlay)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent,
                         [&](int* id) { return MrcpNext(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(setNextTranportUri)(JNIEnv* env, jobject, jstring jUdn,
                                                      jobject jItem, jobject jId) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", "setNextTranportUri");
    return RequestAction(
        __func__, env, jId, FailureLog{"setNextTranportUri failed!", false}, [&](int* id) {
            JString udn(env, jUdn);
            Records records;
            records.itemOf(env, jItem);
            // The record is passed directly, not wrapped in a playitemslist as play does. For a
            // null Java item the pointer is null.
            return MrcpSetNextTransportUri(udn.c_str(), records.item, id);
        });
}

JNIEXPORT jint JNICALL QND_NATIVE(setNextLocalTranportUri)(JNIEnv* env, jobject, jstring jUdn,
                                                           jstring jPath, jobject jMetadata,
                                                           jstring jMimeType, jstring,
                                                           jobject jId) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", "setNextLocalTranportUri");
    // In the other natives a null String becomes empty text; here a null udn or path ends the
    // call, while an empty one still goes through.
    if (jUdn == nullptr || jPath == nullptr) return QND_FAILURE;  // nothing called, nothing written
    return RequestAction(
        __func__, env, jId, FailureLog{"setNextLocalTranportUri failed!", false}, [&](int* id) {
            JString udn(env, jUdn);
            JString path(env, jPath);
            JString mimeType(env, jMimeType);
            Records records;
            records.metadataOf(env, jMetadata);
            char* servedUri = nullptr;
            const int rc = MrcpSetNextLocalTransportUri(
                udn.c_str(), path.c_str(), records.metadata, mimeType.c_str(), id, &servedUri);
            // Released before the result is looked at, so a URI that came along with a failure
            // does not leak; free accepts null.
            std::free(servedUri);  // not handed to Java
            return rc;
        });
}

JNIEXPORT jint JNICALL QND_NATIVE(getPlayPositionInfo)(JNIEnv* env, jobject, jstring jUdn,
                                                       jobject jId) {
    return RequestAction(
        __func__, env, jId, FailureLog{"GetPlayPositionInfo failed!", false},
        [&](int* id) { return MrcpGetPlayPosition(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(getPlayState)(JNIEnv* env, jobject, jstring jUdn, jobject jState,
                                                jobject jId) {
    // The flat function gets the address of this variable besides that of the id. The preset gives
    // Java a defined value even if the call writes nothing, and the holder is filled after
    // RequestAction so that it sees what the call stored.
    int state = 4;  // not yet known
    const jint rc = RequestAction(
        __func__, env, jId, FailureLog{"MrcpGetPlayerState fail!", false},
        [&](int* id) { return MrcpGetPlayerState(JString(env, jUdn).c_str(), &state, id); });
    // The state whatever the result: 4 when it is not known.
    if (jState != nullptr) Quendali::JPlayerState(env, jState).setValue(state);
    return rc;
}

JNIEXPORT jint JNICALL QND_NATIVE(getTransportInfo)(JNIEnv* env, jobject, jstring jUdn,
                                                    jobject jId) {
    return RequestAction(
        __func__, env, jId, FailureLog{"getTransportInfo fail, result = ", true},
        [&](int* id) { return MrcpGetTransportInfo(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(mrcpSkipDynamicBuffer)(JNIEnv* env, jobject, jstring jUdn,
                                                         jobject jId) {
    return RequestAction(
        __func__, env, jId, FailureLog{"MrcpXSkipDynamicBuffer failed! error code: ", true},
        [&](int* id) { return MrcpXSkipDynamicBuffer(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(mrcpGetStoppedReason)(JNIEnv* env, jobject, jstring jUdn,
                                                        jobject jId) {
    return RequestAction(
        __func__, env, jId, FailureLog{"MrcpXGetStoppedReason failed! error code: ", true},
        [&](int* id) { return MrcpXGetStoppedReason(JString(env, jUdn).c_str(), id); });
}

JNIEXPORT jint JNICALL QND_NATIVE(subscribeDMR)(JNIEnv* env, jobject, jstring jUdn) {
    // A subscription has no request id, so the call goes through Logged alone instead of
    // RequestAction.
    return Logged(__func__, FailureLog{"SubscribeDMR fail, result = ", true},
                  MrcpSubscribe(JString(env, jUdn).c_str()));
}

JNIEXPORT jint JNICALL QND_NATIVE(unSubscribeDMR)(JNIEnv* env, jobject, jstring jUdn) {
    return Logged(__func__, FailureLog{"UnSubscribeDMR fail, result = ", true},
                  MrcpUnSubscribe(JString(env, jUdn).c_str()));
}

JNIEXPORT jint JNICALL QND_NATIVE(startSlideshow)(JNIEnv* env, jobject, jstring jUdn, jint interval,
                                                  jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        return MrcpXStartSlideShow(JString(env, jUdn).c_str(), static_cast<int>(interval), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(stopSlideshow)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        return MrcpXStopSlideShow(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(setListSlideshow)(JNIEnv* env, jobject, jstring jUdn,
                                                    jstring jAlbumTitle, jobject jItems,
                                                    jstring jCurrentPage, jstring jTotalPage,
                                                    jboolean localFiles, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        // A null list is refused, but an empty one, or one whose elements are all skipped, goes on
        // with a null head. The cast gives both returns the type int, which the deduced return
        // type of the lambda requires.
        if (jItems == nullptr) return static_cast<int>(MRCP_INVALID_ARGUMENT);
        playlistitems* head = nullptr;
        // Points at the link to fill next, so appending keeps the order and needs no special case
        // for the first node. For items A and B, head becomes A and tail moves to A's next, then
        // that link becomes B. Nothing here sets the final next, so the list relies on NewRecord
        // delivering it as null.
        playlistitems** tail = &head;
        EachItem(env, jItems, [&](const iteminfo& item) {
            playlistitems* entry = Quendali::NewRecord<playlistitems>();
            // Leaves only this element's callback: the item is missing from the list, and the loop
            // goes on with the next one.
            if (entry == nullptr) return;
            // An item without a resource still joins the list, only without a uri and size from
            // it.
            if (item.resources != nullptr) {
                entry->size = item.resources->size;
                entry->uri = CopyOrNull(item.resources->uri);
            }
            // Texts are copied because EachItem frees the item right after this callback.
            entry->date = CopyOrNull(item.date);
            entry->local_path = CopyOrNull(Property(item, kLocalFilePath));
            *tail = entry;
            tail = &entry->next;
        });
        JString udn(env, jUdn);
        JString albumTitle(env, jAlbumTitle);
        JString currentPage(env, jCurrentPage);
        JString totalPage(env, jTotalPage);
        const int rc =
            MrcpXSetPlaylist(udn.c_str(), albumTitle.c_str(), head, currentPage.c_str(),
                             totalPage.c_str(), localFiles == JNI_TRUE, id);
        // The list is lent to the flat function for the call and released whatever the result.
        FreePlaylist(head);
        return rc;
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(setBGMListSlideshow)(JNIEnv* env, jobject, jstring jUdn,
                                                       jobject jItems, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        // As in setListSlideshow, null is refused while an empty list is sent with a null head.
        if (jItems == nullptr) return static_cast<int>(MRCP_INVALID_ARGUMENT);
        bgmitems* head = nullptr;
        bgmitems** tail = &head;
        EachItem(env, jItems, [&](const iteminfo& item) {
            bgmitems* entry = Quendali::NewRecord<bgmitems>();
            if (entry == nullptr) return;
            // The title is a field of the record itself, whereas album and artist are looked up by
            // name in its property list. Each one missing stays null, and the entry is added all
            // the same.
            entry->title = CopyOrNull(item.object_name);
            entry->album = CopyOrNull(Property(item, "upnp:album"));
            entry->artist = CopyOrNull(Property(item, "upnp:artist"));
            if (item.resources != nullptr) entry->uri = CopyOrNull(item.resources->uri);
            entry->local_path = CopyOrNull(Property(item, kLocalFilePath));
            *tail = entry;
            tail = &entry->next;
        });
        const int rc = MrcpXSetBGM(JString(env, jUdn).c_str(), head, id);
        // Comes after the call has returned, since the nodes are in use until then.
        FreeBgmList(head);
        return rc;
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(setBGMVolumeSlideshow)(JNIEnv* env, jobject, jstring jUdn,
                                                         jint volume, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        return MrcpXSetBGMVolume(JString(env, jUdn).c_str(), static_cast<int>(volume), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getZoomPort)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        return MrcpXGetZoomPort(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getMediaInfo)(JNIEnv* env, jobject, jstring jUdn, jobject jId) {
    return RequestAction(__func__, env, jId, kSilent, [&](int* id) {
        return MrcpGetMediaInfo(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT void JNICALL QND_NATIVE(mrcpSetUserAgent)(JNIEnv* env, jobject, jstring jUserAgent) {
    MrcpSetUserAgent(JString(env, jUserAgent).c_str());
}

JNIEXPORT jstring JNICALL QND_NATIVE(mrcpGetUserAgent)(JNIEnv* env, jobject) {
    // The text belongs to this native. It is freed once the Java string has been made from it; a
    // null result becomes a Java null, not an empty string.
    char* userAgent = MrcpGetUserAgent();
    if (userAgent == nullptr) return nullptr;
    JString text(env, userAgent);
    std::free(userAgent);
    text.detachObject();  // survives the wrapper as the return value
    return static_cast<jstring>(text.getObject());
}

JNIEXPORT jint JNICALL QND_NATIVE(mrcpGetServiceDescription)(JNIEnv* env, jobject, jstring jUdn,
                                                             jstring jServiceType,
                                                             jobject jBundle) {
    JString udn(env, jUdn);
    JString serviceType(env, jServiceType);
    // The description comes back from the call itself, so there is no request id and no later
    // answer to match.
    char* description = nullptr;
    const int rc = MrcpGetServiceDescription(udn.c_str(), serviceType.c_str(), &description);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "MrcpGetServiceDescription failed! error code: %d",
                rc);
    else
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
                "MrcpGetServiceDescription success!, p_service_description is %s ",
                description != nullptr ? description : "");
    // Written after a failure too, as empty text when nothing came back, so an old value under
    // this key does not survive in a reused Bundle.
    if (jBundle != nullptr)
        Quendali::JBundle(env, jBundle)
            .putString(kBundleServiceDescription, description != nullptr ? description : "");
    // Must stay behind the log line and the Bundle write, as both read the text.
    std::free(description);
    return rc;
}

}  // extern "C"
