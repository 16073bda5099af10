#ifndef QND_BENCH_STREAMINGBENCHSUPPORT_H
#define QND_BENCH_STREAMINGBENCHSUPPORT_H

// Shared pieces of the streaming benchmarks: the private network namespace they run in, the
// figures read back from curl and wrk, medians and per-round ratios.

#include <string>
#include <vector>

namespace qnd_bench {

/// Enters a network namespace of its own with only loopback up (before any thread starts);
/// false, with a message on stderr, where that is not allowed.
bool EnterOwnNetwork();

/// Throughput of one curl download of `url` to /dev/null in MB/s (10^6 bytes), or 0 on error.
double CurlMegabytesPerSecond(std::string const& url, int timeout_s);

/// What one wrk run reports.
struct WrkFigures {
    double requests_per_second = 0;
    double megabytes_per_second = 0;  ///< 10^6 bytes
    double p99_ms = 0;
    long long requests = 0;  ///< requests completed in the run
    long long errors = 0;    ///< connect, read, write and timeout errors, non-2xx
    bool ok = false;
};

/// Runs wrk with `threads`, `connections` and `seconds` against `url`, with latencies; the
/// command starts with `prefix` (for example taskset) and loads `script` when one is given.
WrkFigures RunWrk(std::string const& url, int threads, int connections, int seconds,
                  std::vector<std::string> const& prefix = {},
                  std::string const& script = std::string());

/// Median of the values (0 for none).
double Median(std::vector<double> values);

/// Smallest, median and largest of a set of per-round figures.
struct Spread {
    double min = 0, median = 0, max = 0;
};

/// The spread of the values (all 0 for none).
Spread SpreadOf(std::vector<double> values);

/// The spread of the per-round ratios ours[i] / theirs[i]; a round in which either side has no
/// figure (0) is left out.
Spread RoundRatios(std::vector<double> const& ours, std::vector<double> const& theirs);

/// Prints "  <name> median M (min A, max B)" on a line of its own.
void PrintSpread(char const* name, Spread const& spread);

}  // namespace qnd_bench

#endif
