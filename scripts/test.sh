#!/usr/bin/env bash
# Runs every test: the suites in a normal, an ASan+UBSan and a TSan build and in the arm64 and
# armhf cross builds, then each fuzz target for a short bounded time on its seed corpus. Exits
# non-zero when anything fails.
#   FUZZ_SECONDS  seconds per fuzz target (default 20)
#   QND_FLAVOURS  builds whose suites run (default "normal asan tsan arm64 armhf")
# The cross builds' test binaries (and the project's programs they start) run under qemu-user,
# which ctest calls for them (the build's CMAKE_CROSSCOMPILING_EMULATOR); the peers that the
# tests start are this machine's own programs and run natively. A test whose system call the
# emulator does not provide skips, naming the call.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-20}
flavours=${QND_FLAVOURS:-normal asan tsan arm64 armhf}
failed=()
rerun_passed=()

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

for flavour in $flavours; do
  echo "=== build $flavour ($(date +%T))"
  scripts/build.sh "$flavour"
  echo "=== test $flavour ($(date +%T))"
  runner=()
  # ThreadSanitizer needs the classic address-space layout on kernels with high mmap entropy.
  [ "$flavour" = tsan ] && command -v setarch >/dev/null && runner=(setarch "$(uname -m)" -R)
  if ! "${runner[@]}" ctest --test-dir "build/$flavour" -j "$jobs" --output-on-failure \
        --timeout 600; then
    log="build/$flavour/Testing/Temporary/LastTestsFailed.log"
    echo "=== failed in $flavour:"; cat "$log" 2>/dev/null || true
    first=$(cut -d: -f2 "$log" 2>/dev/null | sort -u)
    # Tests that talk to real third-party peers are sensitive to the timing of a machine loaded by
    # the parallel run; what failed runs once more on its own. A test that fails again fails the run;
    # one that passes is still named in the summary, whatever became of the others.
    if "${runner[@]}" ctest --test-dir "build/$flavour" --rerun-failed --output-on-failure \
          --timeout 600; then
      again=
    else
      again=$(cut -d: -f2 "$log" 2>/dev/null | sort -u)
      failed+=("tests:$flavour${again:+ ($(echo $again))}")
    fi
    alone=$(comm -23 <(printf '%s\n' "$first") <(printf '%s\n' "$again") | sed '/^$/d')
    if [ -n "$alone" ]; then rerun_passed+=("$flavour: $(echo $alone)"); fi
  fi
done

if ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "=== build fuzz ($(date +%T))"
  scripts/build.sh fuzz
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    corpus=fuzz/corpus/$name
    work=$(mktemp -d)
    echo "=== fuzz $name (${fuzz_seconds}s)"
    # New inputs go to a scratch folder; the committed seed corpus is only read.
    if ! "build/fuzz/fuzz/$name" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$work" ${corpus:+$( [ -d "$corpus" ] && echo "$corpus")} \
          >"$work.log" 2>&1; then
      tail -n 60 "$work.log"
      failed+=("fuzz:$name")
    else
      grep -E '^stat::number_of_executed_units|^Done' "$work.log" || true
    fi
    rm -rf "$work" "$work.log"
  done
fi

if [ ${#rerun_passed[@]} -ne 0 ]; then
  printf 'PASSED ONLY WHEN RUN AGAIN ALONE: %s\n' "${rerun_passed[@]}"
fi
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all tests passed ($(date +%T))"
