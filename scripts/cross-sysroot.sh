#!/usr/bin/env bash
# Unpacks the libraries that a cross build links (Boost) for a foreign processor into a sysroot
# folder, from Debian's own packages of the same release as this machine's:
#   scripts/cross-sysroot.sh arm64|armhf DIR
# apt runs with a state and cache of its own inside DIR, so the machine's package lists, its
# architectures and its installed packages stay as they are (a multiarch install would replace
# the machine's own libc and libssl with the foreign processor's versions). Quick when DIR is
# already complete.
set -euo pipefail
arch=${1:?processor: arm64 or armhf}
root=$(realpath -m "${2:?sysroot folder}")
case "$arch" in
  arm64|armhf) ;;
  *) echo "cross-sysroot: unknown processor: $arch" >&2; exit 2 ;;
esac

# The Boost libraries of the build (see find_package(Boost) in CMakeLists.txt), with the host's
# Boost version so that both builds compile the same headers; on 32-bit ARM Boost.Thread needs
# Boost.Atomic too.
boost=$(dpkg-query -W -f='${Version}' libboost-dev 2>/dev/null | sed -E 's/^([0-9]+\.[0-9]+).*/\1/')
boost=${boost:-1.74}
PACKAGES=(libboost${boost}-dev)
for component in thread system date-time filesystem atomic; do
  PACKAGES+=(libboost-${component}${boost}-dev libboost-${component}${boost}.0)
done

stamp="$root/.complete-$arch"
if [ -e "$stamp" ] && [ "$(cat "$stamp")" = "${PACKAGES[*]}" ]; then
  exit 0
fi

work="$root/.apt"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
: > "$work/status"
apt_options=(
  -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
  -o "Dir::State=$work" -o "Dir::State::Lists=$work/lists" -o "Dir::State::status=$work/status"
  -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1"
)
echo "cross-sysroot: Boost $boost for $arch into $root"
apt-get "${apt_options[@]}" -qq update
( cd "$work/debs" && apt-get "${apt_options[@]}" -qq download "${PACKAGES[@]/%/:$arch}" )
for deb in "$work/debs"/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
echo "${PACKAGES[*]}" > "$stamp"
