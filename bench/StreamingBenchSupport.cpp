/*
 * Runs curl and wrk as child processes, reads their text reports into numbers, and condenses
 * per-round figures into min, median and max. A load run flows from RunWrk's argument list through
 * the program's output to a line-by-line scan that fills one WrkFigures. Failures show up as zero
 * or unfilled figures rather than exceptions, and RoundRatios relies on that to drop rounds that
 * have no usable value. EnterOwnNetwork has to come before the peers and load generators start,
 * since child processes inherit the namespace.
 */
#include "bench/StreamingBenchSupport.h"

#include "tests/support/NetNamespace.h"
#include "tests/support/Programs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qnd_bench {
namespace {

// "12.3MB" -> 12.3e6 bytes; wrk writes binary prefixes with decimal-looking names.
double ScaledBytes(std::string const& text) {
    double value = std::atof(text.c_str());
    if (text.find("GB") != std::string::npos) return value * 1024.0 * 1024.0 * 1024.0;
    if (text.find("MB") != std::string::npos) return value * 1024.0 * 1024.0;
    if (text.find("KB") != std::string::npos) return value * 1024.0;
    return value;
}

double Milliseconds(std::string const& text) {
    double value = std::atof(text.c_str());
    // Both "us" and "ms" contain an 's', so the bare-second test must come last: "250us" gives
    // 0.25, "1.20s" gives 1200.
    if (text.find("us") != std::string::npos) return value / 1000.0;
    if (text.find("ms") != std::string::npos) return value;
    if (text.find('s') != std::string::npos) return value * 1000.0;
    return value;
}

}  // namespace

bool EnterOwnNetwork() {
    std::string why;
    if (!qnd_test::EnterPrivateNetwork(&why)) {
        std::fprintf(stderr, "cannot make a private network namespace: %s\n", why.c_str());
        return false;
    }
    // The load generators open hundreds of thousands of connections a minute to one port;
    // the namespace's whole port range keeps them clear of connections still in TIME_WAIT.
    std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "w");
    // Widening the range is best effort: if the file cannot be opened, the default range stays and
    // the call still succeeds.
    if (range != nullptr) {
        std::fputs("1024 65535", range);
        std::fclose(range);
    }
    return true;
}

double CurlMegabytesPerSecond(std::string const& url, int timeout_s) {
    // The outer limit is five seconds longer than curl's own, so curl normally ends first and
    // reports its own exit code.
    qnd_test::ProgramResult r = qnd_test::RunProgram(
        {"curl", "-s", "-o", "/dev/null", "--max-time", std::to_string(timeout_s), "-w",
         "%{speed_download} %{http_code}", url},
        (timeout_s + 5) * 1000);
    // Without --fail curl exits 0 even on a 404, so the status is checked too; the output is the
    // speed, a space and the code.
    if (r.exit_code != 0 || r.out.find(" 200") == std::string::npos) return 0;
    return std::atof(r.out.c_str()) / 1e6;
}

WrkFigures RunWrk(std::string const& url, int threads, int connections, int seconds,
                  std::vector<std::string> const& prefix, std::string const& script) {
    WrkFigures f;
    // The prefix goes ahead of wrk, so a launcher command can wrap it.
    std::vector<std::string> args = prefix;
    for (std::string const& a :
         {std::string("wrk"), "-t" + std::to_string(threads), "-c" + std::to_string(connections),
          "-d" + std::to_string(seconds) + "s", std::string("--timeout"), std::string("10s"),
          std::string("--latency")}) {
        args.push_back(a);
    }
    if (!script.empty()) {
        args.push_back("-s");
        args.push_back(script);
    }
    args.push_back(url);
    qnd_test::ProgramResult r = qnd_test::RunProgram(args, (seconds + 30) * 1000);
    if (r.exit_code != 0) return f;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (line.find(" requests in ") != std::string::npos) {
            f.requests = std::atoll(first.c_str());
        } else if (first == "Requests/sec:") {
            words >> f.requests_per_second;
        } else if (first == "Transfer/sec:") {
            std::string amount;
            words >> amount;
            // From binary units to decimal megabytes: "10.00MB" is 10485760 bytes, stored as about
            // 10.49.
            f.megabytes_per_second = ScaledBytes(amount) / 1e6;
        } else if (first == "99%") {
            std::string amount;
            words >> amount;
            f.p99_ms = Milliseconds(amount);
        } else if (first == "Socket") {  // Socket errors: connect 0, read 0, write 0, timeout 0
            std::string word;
            long long n = 0;
            while (words >> word) {
                // Labels such as "connect" convert to 0 and "3," to 3, so summing the words adds
                // up the four error kinds.
                n = std::atoll(word.c_str());
                if (n > 0) f.errors += n;
            }
        } else if (first == "Non-2xx") {
            std::string word;
            while (words >> word) f.errors += std::atoll(word.c_str());
        }
    }
    // Socket errors do not clear ok; callers have to look at errors separately.
    f.ok = f.requests_per_second > 0;
    return f;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle value: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}

Spread SpreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    s.median = Median(values);
    return s;
}

Spread RoundRatios(std::vector<double> const& ours, std::vector<double> const& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        // Rounds are paired by index, so both sides need one entry per round, in the same order.
        // Ours 10, 0, 30 against 20, 5, 10 leaves the ratios 0.5 and 3.
        if (ours[i] > 0 && theirs[i] > 0) ratios.push_back(ours[i] / theirs[i]);
    }
    return SpreadOf(ratios);
}

void PrintSpread(char const* name, Spread const& spread) {
    std::printf("  %-36s median %.2f (min %.2f, max %.2f)\n", name, spread.median, spread.min,
                spread.max);
}

}  // namespace qnd_bench
