#ifndef QND_TESTS_CONTROL_CPUTILSTESTDATA_H
#define QND_TESTS_CONTROL_CPUTILSTESTDATA_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qnd_test {

/// The bytes of tests/control/data/<name> ("" when it cannot be read).
inline std::string ReadControlData(const std::string& name) {
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A recorded HTTP answer split into its status code and body.
struct RecordedAnswer {
    int status = 0;    ///< status code of the start line, 0 when there is none
    std::string body;  ///< everything after the empty line
};

/// Reads a recorded answer (status line, header, empty line, body).
inline RecordedAnswer ReadRecordedAnswer(const std::string& name) {
    RecordedAnswer answer;
    const std::string bytes = ReadControlData(name);
    const std::size_t blank = bytes.find("\r\n\r\n");
    if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || blank == std::string::npos) return answer;
    answer.status = std::atoi(bytes.c_str() + 9);
    answer.body = bytes.substr(blank + 4);
    return answer;
}

}  // namespace qnd_test

#endif
