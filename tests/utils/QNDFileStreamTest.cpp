/*
 * Runs the file stream class and two free helper functions against real files, checking results,
 * log lines and the bytes left on disk. Each test gets its own scratch directory from the fixture,
 * and names handed out by Path are remembered so that TearDown can delete them. File contents are
 * prepared and read back by other means than the class under test, so it is not checked against
 * itself. Where log lines are expected, a capture scope is opened first and the captured text is
 * cleared just before the call. Some tests rely on Linux features such as /proc/self/fd, /dev/full
 * and the process-wide file-size limit.
 */
#include "utils/QNDFileStream.h"

#include "platform/LogCapture.h"
#include "utils/ErrorCodes.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace qnd_upnp::utils;
using qnd_platform::CapturedLogContains;
using qnd_platform::ClearCapturedLog;

namespace {

// A scratch directory removed with its files at the end of each test.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qnd-filestream-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        // The files go first because rmdir removes only an empty directory. Names that were never
        // created make unlink fail, which is ignored here.
        for (const std::string& f : made_) ::unlink(f.c_str());
        ::rmdir(dir_.c_str());
    }
    // Only reserves a name for cleanup and creates nothing. A file made in the directory without
    // going through here would keep TearDown from removing it.
    std::string Path(const std::string& name) {
        made_.push_back(dir_ + "/" + name);
        return made_.back();
    }
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = Path(name);
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and the file closed before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Slurp(const std::string& path) {
        // A file that cannot be opened also yields an empty string, so existence has to be checked
        // separately.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dir_;
    std::vector<std::string> made_;
};

// Descriptors of this process that refer to `path`.
int OpenDescriptorsOn(const std::string& path) {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    // -1 matches no expected count, so a failure to list descriptors cannot pass for "none open".
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        // readlink adds no terminator. The zero fill and the byte held back from its size keep the
        // target a valid C string.
        char target[4096] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // The entries "." and ".." are not links, so readlink fails on them and they are skipped.
        // The comparison is textual and the kernel reports the resolved path, so `path` must be
        // absolute and contain no symbolic links.
        if (n > 0 && path == target) ++count;
    }
    closedir(d);
    return count;
}

// One case of the open-mode table: the mode and starting state of the file, then what must hold
// after Open. When exists_after is false, the fields below it are not looked at.
struct ModeRow {
    int mode;
    bool existing;
    int result;          // Open's result
    bool exists_after;   // the file is there afterwards
    const char* content_after;
    bool can_read;
    bool can_write;
};

TEST_F(FileStreamTest, OpenModesAgainstMissingAndExistingFiles) {
    qnd_platform::LogCaptureScope capture;
    const ModeRow rows[] = {
        // mode 0 and any unlisted value: read only, never creates
        {0, false, 1, false, "", false, false},
        {0, true, 0, true, "old", true, false},
        {7, true, 0, true, "old", true, false},
        {-1, true, 0, true, "old", true, false},
        // 1: write, truncate, never creates
        {1, false, 1, false, "", false, false},
        {1, true, 0, true, "", false, true},
        // 2: read-write, truncate, never creates
        {2, false, 1, false, "", false, false},
        {2, true, 0, true, "", true, true},
        // 3: write at the end, creates
        {3, false, 0, true, "", false, true},
        {3, true, 0, true, "old", false, true},
    };
    ::umask(022);
    // Numbers the files so that each row works on a path no earlier row has touched.
    int n = 0;
    for (const ModeRow& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + (row.existing ? " existing" : " missing"));
        std::string path = Path("f" + std::to_string(n++));
        if (row.existing) std::ofstream(path, std::ios::binary) << "old";
        // Without this, a message from an earlier row would still be in the capture when this row
        // is checked.
        ClearCapturedLog();
        QNDFileStream s;
        EXPECT_EQ(row.result, s.Open(path, static_cast<QNDFileOpenMode>(row.mode)));
        EXPECT_EQ(row.result == 0, s.IsOpen());
        EXPECT_TRUE(CapturedLogContains(row.result == 0 ? "File Opened [" + path + "]"
                                                        : "open failed for media file! [" + path + "]"));
        struct stat st;
        EXPECT_EQ(row.exists_after, ::stat(path.c_str(), &st) == 0);
        if (!row.exists_after) continue;
        // Read before anything is written, so this shows the effect of Open alone: "old" has
        // become empty where the mode truncates.
        EXPECT_EQ(row.content_after, Slurp(path));
        if (!row.existing) {
            // The umask of 022 takes away only group and other write bits, so 0700 comes through
            // unchanged, while a request for 0777 would show up as 0755.
            EXPECT_EQ(0700u, st.st_mode & 0777u);
        }
        char c;
        // Zero counts as readable: in mode 2 the file has just been emptied, so the read meets the
        // end of the file at once. Only a negative result means that reading is refused.
        EXPECT_EQ(row.can_read, s.ReadBuffer(1, &c) >= 0);
        EXPECT_EQ(row.can_write, s.WriteBuffer(3, "new") == 0);
        s.Close();
        if (row.can_write) {
            // mode 3 appends; 1 and 2 write at the start of the emptied file
            EXPECT_EQ(row.mode == 3 ? std::string(row.content_after) + "new" : std::string("new"),
                      Slurp(path));
        }
    }
}

TEST_F(FileStreamTest, CloseIsIdempotentAndDestructionClosesTheDescriptor) {
    std::string path = Write("a", "abc");
    {
        QNDFileStream s;
        ASSERT_EQ(0, s.Open(path, QND_FILE_READ_ONLY));
        EXPECT_EQ(1, OpenDescriptorsOn(path));
        // Opening again does not leak the first descriptor.
        ASSERT_EQ(0, s.Open(path, QND_FILE_READ_ONLY));
        EXPECT_EQ(1, OpenDescriptorsOn(path));
        EXPECT_EQ(0, s.Close());
        EXPECT_FALSE(s.IsOpen());
        EXPECT_EQ(0, s.Close());
        EXPECT_EQ(0, OpenDescriptorsOn(path));
        // Left open on purpose, so that the destructor at the end of this block is what brings the
        // count back to 0.
        ASSERT_EQ(0, s.Open(path, QND_FILE_READ_ONLY));
    }
    EXPECT_EQ(0, OpenDescriptorsOn(path));
}

TEST_F(FileStreamTest, SizeRewindsAndSeekOrigins) {
    qnd_platform::LogCaptureScope capture;
    std::string path = Write("b", "0123456789");
    QNDFileStream s;
    ASSERT_EQ(0, s.Open(path, QND_FILE_READ_ONLY));
    char buf[16] = {};
    // Moves the position to 5 so that the rewind by GetSize can be seen: the next read gives "01",
    // where an unmoved position would give "56".
    ASSERT_EQ(5, s.ReadBuffer(5, buf));
    long long size = 0;
    EXPECT_EQ(0, s.GetSize(size));
    EXPECT_EQ(10, size);
    EXPECT_EQ(2, s.ReadBuffer(2, buf));  // back at offset 0
    EXPECT_EQ(0, std::memcmp(buf, "01", 2));

    // The rows run in order on one open stream, and the relative seek depends on the row before
    // it: reading "123" from offset 1 ends at 4, and -2 from there gives 2, where "23" starts.
    // Reordering the rows changes what that one returns.
    struct {
        long long offset;
        int mode;
        const char* next;  // what the following read returns
    } rows[] = {
        {0, 2, ""},      // end
        {-3, 2, "789"},  // back from the end
        {4, 0, "456"},   // from the start
        {1, 5, "123"},   // unlisted mode: from the start
        {-2, 1, "23"},   // relative: after "123" at 4, back to 2
    };
    for (const auto& row : rows) {
        long long offset = row.offset;
        ASSERT_EQ(0, s.SeekToPosition(offset, static_cast<QNDFileSeekMode>(row.mode)));
        // The argument keeps the requested offset and does not receive the new position: -3 from
        // the end stays -3 although the stream now stands at 7.
        EXPECT_EQ(row.offset, offset);
        // Clears the previous row's bytes and leaves a terminator after the new ones for the
        // string comparison.
        std::memset(buf, 0, sizeof buf);
        int want = static_cast<int>(std::strlen(row.next));
        // At the end of the file four bytes are requested and none must arrive. A request for zero
        // bytes would return 0 at any position and prove nothing.
        EXPECT_EQ(want, s.ReadBuffer(want ? want : 4, buf)) << row.offset << "/" << row.mode;
        EXPECT_STREQ(row.next, buf);
    }

    ClearCapturedLog();
    long long negative = -1;
    EXPECT_EQ(1, s.SeekToPosition(negative, QND_SEEK_FROM_START));
    EXPECT_TRUE(CapturedLogContains("Error:: lseek64 failed to set position"));
    EXPECT_EQ(-1, s.ReadBuffer(-1, buf));  // a negative count is refused, not read as huge

    // On a closed stream the failure values differ by method: GetSize returns 1 and sets the size
    // to -1, ReadBuffer returns -1 and WriteBuffer returns 1.
    s.Close();
    ClearCapturedLog();
    EXPECT_EQ(1, s.GetSize(size));
    EXPECT_EQ(-1, size);
    EXPECT_TRUE(CapturedLogContains(
        "Error:: lseek64 failed to set position 0, SEEK_END, Can't determinte file size!!"));
    EXPECT_EQ(-1, s.ReadBuffer(1, buf));
    EXPECT_EQ(1, s.WriteBuffer(1, "x"));
}

TEST_F(FileStreamTest, SparseFileAboveFourGiB) {
    const long long kSize = (5LL << 30) + 12345;  // 5 GiB and a bit: above every 32-bit limit
    const char kTail[] = "tail-of-the-file";
    // Subtracting 1 leaves out the literal's terminator, so the tail is 16 bytes and starts at
    // 5368721449 in a file of 5368721465 bytes.
    const long long kTailAt = kSize - (sizeof kTail - 1);
    std::string path = Path("sparse");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending an empty file this way leaves a hole that reads as zeros, so where the file system
    // supports it, only the blocks around the tail take up disk space.
    ASSERT_EQ(0, ::ftruncate(fd, kSize));
    ASSERT_EQ(static_cast<ssize_t>(sizeof kTail - 1), ::pwrite(fd, kTail, sizeof kTail - 1, kTailAt));
    ::close(fd);
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // st_blocks counts units of 512 bytes. More than 1 GiB actually allocated means the hole was
    // filled in, and the test is skipped.
    if (st.st_blocks * 512LL > (1LL << 30)) GTEST_SKIP() << "file system has no sparse files";

    QNDFileStream s;
    ASSERT_EQ(0, s.Open(path, QND_FILE_READ_ONLY));
    long long size = 0;
    ASSERT_EQ(0, s.GetSize(size));
    EXPECT_EQ(kSize, size);

    // Starts four bytes inside the hole, so the read must join zeros and tail: 20 bytes come back
    // although 64 were requested.
    long long offset = kTailAt - 4;
    ASSERT_EQ(0, s.SeekToPosition(offset, QND_SEEK_FROM_START));
    char buf[64] = {};
    ASSERT_EQ(static_cast<int>(sizeof kTail - 1 + 4), s.ReadBuffer(sizeof buf, buf));
    // Compared by length, because the leading zero bytes would end a C string before the tail.
    EXPECT_EQ(std::string(4, '\0') + kTail, std::string(buf, sizeof kTail - 1 + 4));
    EXPECT_EQ(0, s.ReadBuffer(sizeof buf, buf));  // end of file

    long long back = -(static_cast<long long>(sizeof kTail - 1));
    ASSERT_EQ(0, s.SeekToPosition(back, QND_SEEK_FROM_END));
    std::memset(buf, 0, sizeof buf);
    ASSERT_EQ(static_cast<int>(sizeof kTail - 1), s.ReadBuffer(sizeof buf, buf));
    EXPECT_STREQ(kTail, buf);

    // Relative moves by more than 4 GiB: back from the end, then forward onto the tail again.
    long long rewind = -(4LL << 30);
    // The last read ended at 5368721465, so this lands on 1073754169, and the forward move of
    // 4294967280 then reaches 5368721449, the first byte of the tail.
    ASSERT_EQ(0, s.SeekToPosition(rewind, QND_SEEK_FROM_CURRENT));
    long long forward = (4LL << 30) - static_cast<long long>(sizeof kTail - 1);
    ASSERT_EQ(0, s.SeekToPosition(forward, QND_SEEK_FROM_CURRENT));
    std::memset(buf, 0, sizeof buf);
    ASSERT_EQ(static_cast<int>(sizeof kTail - 1), s.ReadBuffer(sizeof buf, buf));
    EXPECT_STREQ(kTail, buf);
}

// A short write is not success: with a file-size limit of 1000 bytes, the kernel takes the
// first 1000 bytes of a 4000-byte write and refuses the rest.
TEST_F(FileStreamTest, ShortWriteIsAFailure) {
    std::string path = Path("limited");
    QNDFileStream s;
    ASSERT_EQ(0, s.Open(path, QND_FILE_WRITE_CREATE_APPEND));
    struct rlimit old_limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limit.rlim_cur = 1000;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. It has to be ignored
    // before the limit takes effect, so that the write reports an error instead.
    void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    std::string data(4000, 'x');
    int result = s.WriteBuffer(static_cast<int>(data.size()), data.data());
    // An empty write still succeeds with the file already at its limit, since it asks for no
    // further bytes.
    int within = s.WriteBuffer(0, data.data());
    // The limit applies to every regular file the process writes, so it is lifted before the
    // checks below, which use the saved results.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, within);
    // The bytes the kernel accepted stay in the file: a failed write is not rolled back.
    EXPECT_EQ(1000u, Slurp(path).size());

    QNDFileStream full;
    // Every write to this device fails with "no space left", which covers a write that takes
    // nothing, next to the partial one above.
    ASSERT_EQ(0, full.Open("/dev/full", QND_FILE_WRITE_TRUNCATE));
    EXPECT_EQ(1, full.WriteBuffer(3, "abc"));
}

TEST_F(FileStreamTest, OpenFileStreamReportsAndClearsState) {
    qnd_platform::LogCaptureScope capture;
    std::string path = Write("c", "abc");
    std::fstream stream;
    // Stands for a stream that has already reached the end of another file. If the flag survived
    // the open, good() would be false and the extraction below would read nothing.
    stream.setstate(std::ios::eofbit);
    EXPECT_EQ(0, OpenFileStream(path, std::ios::in | std::ios::binary, stream));
    EXPECT_TRUE(stream.good());
    std::string word;
    stream >> word;
    EXPECT_EQ("abc", word);

    std::string missing = dir_ + "/missing/file";
    std::fstream other;
    ClearCapturedLog();
    EXPECT_EQ(1, OpenFileStream(missing, std::ios::in, other));
    EXPECT_TRUE(other.fail());
    EXPECT_TRUE(CapturedLogContains("Can not open physical file " + missing));
}

TEST_F(FileStreamTest, ReadFileUTF8StripsTheByteOrderMark) {
    qnd_platform::LogCaptureScope capture;
    // The mark is the three bytes EF BB BF and is dropped only when complete and at the very
    // start. In "marked", 9 bytes become 6, since the accented letter takes two, while the two
    // bytes of "partial-mark" are kept as content.
    struct {
        const char* name;
        std::string content;
        std::string expected;
    } rows[] = {
        {"empty", "", ""},
        {"mark-only", "\xEF\xBB\xBF", ""},
        {"marked", "\xEF\xBB\xBFh\xC3\xA9llo", "h\xC3\xA9llo"},
        {"plain", "<root/>\n", "<root/>\n"},
        {"mark-not-first", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"partial-mark", "\xEF\xBB", "\xEF\xBB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = Write(row.name, row.content);
        char* out = nullptr;
        ASSERT_EQ(QND_SUCCESS, ReadFileUTF8(path, &out));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(row.expected, std::string(out));
        EXPECT_EQ('\0', out[row.expected.size()]);
        // Each successful call hands over a new array that the caller must free, even for an empty
        // file, where it holds just the terminator.
        delete[] out;
    }
    char* out = nullptr;
    ClearCapturedLog();
    EXPECT_EQ(QND_FAILURE, ReadFileUTF8(dir_ + "/absent", &out));
    // The pointer is still null after a failure, so there is nothing to free on this path.
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(CapturedLogContains("Unable to open file stream!!"));
}

}  // namespace
