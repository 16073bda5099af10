#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the fuzz
# targets need. Quick when everything is present: apt-get runs only for what is missing.
set -euo pipefail
# dpkg needs ldconfig and start-stop-daemon from the sbin folders, which a bare PATH may leave out.
export PATH="${PATH:-/usr/bin:/bin}:/usr/local/sbin:/usr/sbin:/sbin"

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # fuzzing and the clang sanitizer runtime
  clang libclang-rt-14-dev
  # libraries
  libboost-dev libboost-thread-dev libboost-system-dev libboost-date-time-dev
  libboost-filesystem-dev
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev
  libhttp-parser-dev libpugixml-dev libxml2-dev
  # the DIDL-Lite parser of the server control point's benchmark
  libgupnp-av-1.0-dev
  # peers and tools used by the network tests and benchmarks (inside namespaces only)
  iproute2 util-linux curl nginx-light wrk minidlna procps python3
  # UPnP peers: renderer, media servers and the reference discovery tool
  gmediarender gerbera rygel gupnp-tools
  # the renderer peer's decoders for the tracks the tests and the demo play on it (WAV)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the SOAP benchmark's C control-point peer (UpnpSendAction)
  libupnp-dev
  # the discovery benchmark's peer: a GUPnP control point (GUPnPControlPoint)
  libgupnp-1.6-dev
  # Node: the renderer benchmark's Node peer (bench/renderer_cp installs it, and npm if missing)
  nodejs
  # JNI headers, and java/javac for the bridge's Java test bed (run under -Xcheck:jni)
  openjdk-17-jdk-headless
  # cross builds for 64-bit and 32-bit ARM, and the emulator their tests run under (their Boost
  # is unpacked into the build folder by scripts/cross-sysroot.sh, not installed)
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
)

# Peers whose packages ship a system service. The tests start their own, inside namespaces;
# none of them may start at boot on the machine's real interfaces.
SERVICES=(nginx minidlna gerbera gmediarender)

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

disable_services() {
  local disabled=()
  for s in "${SERVICES[@]}"; do
    [ -e "/lib/systemd/system/$s.service" ] || [ -e "/etc/init.d/$s" ] || continue
    if command -v systemctl >/dev/null 2>&1; then
      $SUDO systemctl disable "$s" >/dev/null 2>&1 || true
    fi
    if [ -e "/etc/init.d/$s" ] && command -v update-rc.d >/dev/null 2>&1; then
      $SUDO update-rc.d "$s" disable >/dev/null 2>&1 || true
    fi
    disabled+=("$s")
  done
  if [ ${#disabled[@]} -gt 0 ]; then
    echo "install-deps: services ${disabled[*]} disabled at boot (the tests start their own)"
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  disable_services
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Packages that ship a service (nginx, minidlna) must not start it: the tests start their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
disable_services
