/*
 * Checks the result holder for natives and chooses how a stop runs: at once on the calling thread,
 * or, inside a callback, either marked as such or posted as a job.
 */
#include "jni/NativeResults.h"

#include "flat_api/DeferredStops.h"
#include "flat_api/FlatCallbackScope.h"
#include "jni/QuendaliJVM.h"
#include "utils/QNDLog.h"

#include <utility>

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;

bool MissingHolder(const char* native, jobject holder) {
    if (holder != nullptr) return false;
    QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                "The holder of the result is NULL: nothing called");
    return true;
}

namespace {

// Either mark is enough, the bridge's or the flat interface's. A true answer is also logged, so
// ask once per stop.
bool InsideCallback(const char* native) {
    if (!QuendaliJVM::insideCallback() && !lontavo::flatapi::FlatCallbackScope::Inside())
        return false;
    QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_STATUS,
                "Called from inside a callback: carried out after it returns");
    return true;
}

}  // namespace

void RunStop(const char* native, std::function<void()> const& stop) {
    if (!InsideCallback(native)) {
        stop();
        return;
    }
    // Needs a name: an unnamed temporary would be destroyed before stop() runs.
    const lontavo::flatapi::FlatCallbackScope inside;
    stop();
}

void RunStopJob(const char* native, std::function<void()> job) {
    if (!InsideCallback(native)) {
        job();
        return;
    }
    // The job may outlive this call, so it must not capture the caller's locals by reference.
    lontavo::flatapi::DeferredStops::Post(native, std::move(job));
}

}  // namespace Quendali
