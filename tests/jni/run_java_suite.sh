#!/usr/bin/env bash
# Runs one group of the bridge's Java tests under `java -Xcheck:jni` and fails when the JVM
# warns about the library's JNI use (the checks print warnings and go on; here they fail).
#   run_java_suite.sh JAVA RUNNER_CLASSES APP_CLASSES LIBQUENDALI HOOKS GROUP [SANITIZER]
# SANITIZER: empty, or the sanitizer runtime (libasan.so, libtsan.so) to preload into the JVM.
# The JVM runs in a network namespace of its own where one can be made, like every test.
set -uo pipefail
java=$1 runner=$2 app=$3 library=$4 hooks=$5 group=$6 sanitizer=${7:-}
here=$(cd "$(dirname "$0")" && pwd)

env_args=()
arch=()
case "$sanitizer" in
  *asan*)
    # HotSpot takes SIGSEGV, SIGBUS and SIGFPE itself (implicit null checks, safepoint polls)
    # and leaks by design: ASan leaves those signals to it and reports no leaks at exit.
    env_args=(LD_PRELOAD="$sanitizer"
              ASAN_OPTIONS="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0"
              UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}") ;;
  *tsan*)
    # HotSpot runs under TSan (with the classic address-space layout); reports about the JVM's
    # own, uninstrumented internals are suppressed (see tsan-jvm.supp).
    env_args=(LD_PRELOAD="$sanitizer"
              TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}:suppressions=$here/tsan-jvm.supp")
    command -v setarch >/dev/null && arch=(setarch "$(uname -m)" -R) ;;
esac

launcher=()
if command -v unshare >/dev/null && unshare --net true 2>/dev/null; then
  launcher=(unshare --net sh -c 'ip link set lo up 2>/dev/null; exec "$@"' sh)
elif command -v unshare >/dev/null && unshare --user --map-root-user --net true 2>/dev/null; then
  launcher=(unshare --user --map-root-user --net sh -c 'ip link set lo up 2>/dev/null; exec "$@"' sh)
fi

# The namespace the JVM leaves behind: the peer hooks start peers only outside it.
env_args+=(QND_JNI_OUTER_NETNS="$(readlink /proc/self/ns/net 2>/dev/null)")

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Only the JVM gets the sanitizer runtime (a shell on the way would not run with it).
"${arch[@]}" "${launcher[@]}" env "${env_args[@]}" "$java" -Xcheck:jni -Xss2m -cp "$runner" \
  qndtest.runner.Main "$app" "$library" "$hooks" "$group" >"$out" 2>&1
status=$?
cat "$out"
if grep -qE 'WARNING in native method|FATAL ERROR in native method|WARNING: JNI local refs|WARNING: ThreadSanitizer' "$out"; then
  echo "FAILED: the JVM's JNI checks or a sanitizer warned (see above)"
  exit 1
fi
exit $status
