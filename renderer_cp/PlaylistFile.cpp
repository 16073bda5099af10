/*
 * Stores a playlist document under a name derived from the renderer's udn, so a later call for the
 * same renderer replaces the file while the same directory is used. WritePlaylistFile tries the
 * relay directory, then the temporary one, writes a uniquely named part file there and renames it
 * over the target. The shared state is an atomic counter that keeps the part names of concurrent
 * calls apart.
 */
#include "renderer_cp/PlaylistFile.h"

#include "content_server/ContentServerSettings.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace lontavo {
namespace mrcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

std::atomic<unsigned> written_files(0);

// Writes every byte to `fd`; false on an error.
bool WriteAll(int fd, const std::string& text) {
    std::string::size_type done = 0;
    while (done < text.size()) {
        // One write may take only part of the text, so the loop resumes at `done`. An interrupted
        // call is repeated, and a result of 0 counts as an error because the loop would otherwise
        // spin.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::string::size_type>(n);
    }
    return true;
}

// A relative or unset TMPDIR falls back to /tmp, which keeps the resulting path absolute.
std::string TemporaryDirectory() {
    const char* dir = ::getenv("TMPDIR");
    return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

}  // namespace

int WritePlaylistFile(const std::string& udn, const std::string& document, std::string& path) {
    std::string key;
    if (!qnd_upnp::utils::StringUtils::GetHashValue(udn, key)) key = "renderer";
    // The name holds "playlist.xml": the content server then replaces the file's earlier
    // registration at every play.
    const std::string name = "/" + key + "-playlist.xml";
    const std::vector<std::string> dirs = {GetContentServerSettings().relay_dir,
                                           TemporaryDirectory()};
    for (const std::string& dir : dirs) {
        if (dir.empty() || dir[0] != '/') continue;
        const std::string target = dir + name;
        // The process id separates processes and the counter separates calls within one, giving
        // for example "<target>.120.1.part". Being in the target's directory lets rename replace
        // the target in one step.
        const std::string part = target + "." + std::to_string(::getpid()) + "." +
                                 std::to_string(++written_files) + ".part";
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Only a failed open moves on to the next directory; a failure after that ends the call.
        if (fd < 0) continue;
        const bool written = WriteAll(fd, document);
        // The result of close is checked because some file systems report a write error only then.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || std::rename(part.c_str(), target.c_str()) != 0) {
            ::unlink(part.c_str());
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " Cannot write stream!! ");
            return kPlaylistWriteFailed;
        }
        path = target;
        return QND_SUCCESS;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " Unable to make stream ");
    return kPlaylistOpenFailed;
}

}  // namespace mrcp
}  // namespace lontavo
