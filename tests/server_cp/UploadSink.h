#ifndef QND_TESTS_SERVER_CP_UPLOADSINK_H
#define QND_TESTS_SERVER_CP_UPLOADSINK_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {

/// A scripted upload destination on loopback: for each POST it answers as the script says
/// (100 Continue or not, the final status, a reset after some body bytes, silence), reads a
/// Content-Length or chunked body, and keeps the request header, the body's byte count and its
/// SHA-256. Every read has a bound and the thread stops with the object.
class UploadSink {
  public:
    /// How to answer.
    struct Script {
        bool send_continue = true;        ///< answer 100 Continue after the header
        bool answer_before_body = false;  ///< send the final answer right after the header
        int final_status = 200;           ///< status of the final answer
        long long reset_after = -1;       ///< reset the connection after this many body bytes
        bool silent = false;              ///< read the header, then never answer
        int read_delay_ms = 0;            ///< pause before each body read
        bool hash = true;                 ///< compute the body's SHA-256 (off: count only)
    };
    explicit UploadSink(Script const& script);
    ~UploadSink();
    UploadSink(UploadSink const&) = delete;
    UploadSink& operator=(UploadSink const&) = delete;

    int Port() const { return port_; }
    /// "http://127.0.0.1:<port><path>".
    std::string Url(std::string const& path = "/upload/1") const;
    /// The request headers read so far.
    std::vector<std::string> Headers();
    /// Body bytes read (decoded) of the last request.
    long long BodyBytes() const { return body_bytes_; }
    /// SHA-256 of the last body (hex), once it was read completely.
    std::string BodySha();
    /// True once a final answer was written for a complete body.
    bool Answered() const { return answered_; }

  private:
    void Serve();
    void Handle(int fd);

    Script script_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long long> body_bytes_{0};
    std::atomic<bool> answered_{false};
    std::mutex mutex_;
    std::vector<std::string> headers_;  // guarded by mutex_
    std::string sha_;                   // guarded by mutex_
    std::thread thread_;
};

}  // namespace qnd_test

#endif
