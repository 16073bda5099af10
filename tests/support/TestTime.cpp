#include "tests/support/TestTime.h"

#include <cstdlib>
#include <limits>

namespace qnd_test {
namespace {

// How much slower each flavour runs the suites than the normal build, measured loosely: the
// address sanitizer about twice, the thread sanitizer and emulation about four times.
double FlavourScale() {
    double scale = 1.0;
#if defined(__SANITIZE_ADDRESS__)
    scale *= 2.0;
#endif
#if defined(__SANITIZE_THREAD__)
    scale *= 4.0;
#endif
#if defined(QND_TEST_EMULATOR)
    scale *= 4.0;
#endif
    return scale;
}

double CallerScale() {
    const char* text = std::getenv("QND_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0) || value > 1000.0) return 1.0;
    return value;
}

}  // namespace

double TimeScale() {
    static const double scale = FlavourScale() * CallerScale();
    return scale;
}

int ScaledMs(int ms) {
    if (ms <= 0) return ms;
    const double scaled = static_cast<double>(ms) * TimeScale();
    if (scaled >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return scaled < ms ? ms : static_cast<int>(scaled);
}

std::chrono::milliseconds Scaled(int ms) {
    return std::chrono::milliseconds(ScaledMs(ms));
}

}  // namespace qnd_test
