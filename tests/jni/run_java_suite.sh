#!/usr/bin/env bash
# Runs one group of the bridge's Java tests under `java -Xcheck:jni` and fails when the JVM
# warns about the library's JNI use (the checks print warnings and go on; here they fail).
#   run_java_suite.sh JAVA RUNNER_CLASSES APP_CLASSES LIBQUENDALI HOOKS GROUP [SANITIZER]
# SANITIZER: empty, the ASan runtime to preload into the JVM, or "thread" (skipped, exit 77).
# The JVM runs in a network namespace of its own where one can be made, like every test.
set -uo pipefail
java=$1 runner=$2 app=$3 library=$4 hooks=$5 group=$6 sanitizer=${7:-}

if [ "$sanitizer" = thread ]; then
  # TSan cannot run inside HotSpot: the JVM's own threads, JIT code and signal-based
  # safepoints are not instrumented, and its memory reservations clash with TSan's fixed
  # shadow layout; the library's threads are covered by the C++ suites of this flavour.
  echo "SKIP: the Java test bed does not run in the TSan build (HotSpot cannot run under TSan)"
  exit 77
fi

env_args=()
if [ -n "$sanitizer" ]; then
  # HotSpot handles SIGSEGV itself (implicit null checks, safepoint polls) and leaks by design:
  # ASan must leave those signals to it and not report the JVM's own allocations at exit.
  env_args=(LD_PRELOAD="$sanitizer"
            ASAN_OPTIONS="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0"
            UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}")
fi

launcher=()
if command -v unshare >/dev/null && unshare --net true 2>/dev/null; then
  launcher=(unshare --net sh -c 'ip link set lo up 2>/dev/null; exec "$@"' sh)
elif command -v unshare >/dev/null && unshare --user --map-root-user --net true 2>/dev/null; then
  launcher=(unshare --user --map-root-user --net sh -c 'ip link set lo up 2>/dev/null; exec "$@"' sh)
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
env "${env_args[@]}" "${launcher[@]}" "$java" -Xcheck:jni -Xss2m -cp "$runner" \
  qndtest.runner.Main "$app" "$library" "$hooks" "$group" >"$out" 2>&1
status=$?
cat "$out"
if grep -qE 'WARNING in native method|FATAL ERROR in native method|WARNING: JNI local refs' "$out"; then
  echo "FAILED: the JVM's JNI checks warned (see above)"
  exit 1
fi
exit $status
