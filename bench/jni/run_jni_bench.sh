#!/usr/bin/env bash
# Runs the bridge's benchmark (bench/jni/java/app/qndbench/JniBench.java) in a JVM of its own,
# in a network namespace of its own (peers on veth pairs inside it; nothing leaves the machine).
#   run_jni_bench.sh JAVA RUNNER_CLASSES APP_CLASSES LIBQUENDALI HOOKS [rounds]
set -uo pipefail
java=$1 runner=$2 app=$3 library=$4 hooks=$5 rounds=${6:-7}
if ! unshare --net true 2>/dev/null; then
  echo "error: the benchmark needs a network namespace of its own (run it as root)" >&2
  exit 1
fi
outer=$(readlink /proc/self/ns/net)
uptime
unshare --net sh -c 'ip link set lo up; exec "$@"' sh \
  env QND_JNI_OUTER_NETNS="$outer" "$java" -Xss2m -cp "$runner" qndbench.Main "$app" "$library" \
  "$hooks" "$rounds"
status=$?
uptime
exit $status
