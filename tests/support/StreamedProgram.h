#ifndef QND_TESTS_SUPPORT_STREAMEDPROGRAM_H
#define QND_TESTS_SUPPORT_STREAMEDPROGRAM_H

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {

/// A program run for a bounded time whose output is read line by line as it comes, so that
/// the time of each line is known: the reference clients of the discovery suites and
/// benchmark run through it.
class StreamedProgram {
  public:
    /// Called on the reader thread for each line (without its line end) with the time it was
    /// read.
    typedef std::function<void(std::string const& line, std::chrono::steady_clock::time_point)>
        LineHandler;

    StreamedProgram() = default;
    /// Stops the program (SIGTERM, then SIGKILL) and ends the reader.
    ~StreamedProgram();
    StreamedProgram(StreamedProgram const&) = delete;
    StreamedProgram& operator=(StreamedProgram const&) = delete;

    /// Starts `args` (args[0] looked up in PATH unless it is a path) with no input and its
    /// standard output and error read for at most `seconds` and 5 s more; false when it cannot
    /// be started.
    bool Start(std::vector<std::string> const& args, int seconds, LineHandler on_line);
    /// Waits until its output ends (or the reading time is over), then stops it.
    void Wait();
    /// When it was started.
    std::chrono::steady_clock::time_point Started() const { return started_; }

  private:
    void __Read(int fd);

    int pid_ = 0;
    int seconds_ = 0;
    LineHandler on_line_;
    std::chrono::steady_clock::time_point started_;
    std::thread reader_;
};

}  // namespace qnd_test

#endif
