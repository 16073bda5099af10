#!/usr/bin/env bash
# Configures and builds one flavour of the project into build/<flavour>.
#   normal  gcc, optimised with debug info; tests, benchmarks, examples
#   (asan and tsan build the examples too: a test runs them)
#   asan    gcc, AddressSanitizer + UndefinedBehaviorSanitizer, no recovery
#   tsan    gcc, ThreadSanitizer
#   fuzz    clang, libFuzzer targets with ASan + UBSan
#   arm64   cross build for 64-bit ARM, armhf for 32-bit ARM: Debian's cross g++, Boost from
#           Debian's packages for that processor unpacked into build/<flavour>/sysroot
#           (scripts/cross-sysroot.sh); tests and examples, no benchmarks; the tests run
#           under qemu-user (see scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
jobs=${JOBS:-$(nproc)}
case "$flavour" in
  normal) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DQND_SANITIZE=address,undefined
                -DQND_BUILD_BENCH=OFF -DQND_BUILD_EXAMPLES=ON) ;;
  tsan)   args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DQND_SANITIZE=thread
                -DQND_BUILD_BENCH=OFF -DQND_BUILD_EXAMPLES=ON) ;;
  fuzz)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                -DQND_SANITIZE=address,undefined -DQND_BUILD_FUZZ=ON -DQND_BUILD_TESTS=OFF
                -DQND_BUILD_BENCH=OFF -DQND_BUILD_EXAMPLES=OFF) ;;
  arm64|armhf)
          scripts/cross-sysroot.sh "$flavour" "build/$flavour/sysroot"
          args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$flavour.toolchain.cmake"
                -DQND_CROSS_SYSROOT="$PWD/build/$flavour/sysroot"
                -DQND_BUILD_BENCH=OFF -DQND_BUILD_EXAMPLES=ON) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${args[@]}" >/dev/null
cmake --build "build/$flavour" -j "$jobs"
