#!/usr/bin/env bash
# Runs the example program examples/play_media on a demo network that this script makes on
# this machine and removes again: two network namespaces joined by a veth pair, a media server
# (minidlna, serving a few short tones made here) and a renderer (gmediarender) in one of them,
# the example in the other. The example starts the framework through the flat interface,
# lists the devices as they come, browses minidlna's root, plays a demo file from its own
# content server on gmediarender and prints the renderer's transport events until the track
# ends. Nothing leaves the machine, and no process or namespace is left behind.
#   scripts/demo.sh [seconds] [--server-item]
#     seconds        how long the example may take at most (default 60)
#     --server-item  play minidlna's first audio item instead of the local demo file
# gmediarender plays through GStreamer's automatic audio output when the machine has a sound
# device, else in real time into a sink that discards the sound (QND_DEMO_AUDIOSINK names
# another GStreamer audio sink).
# Needs root (namespaces) and the packages of scripts/install-deps.sh; builds nothing itself.
set -euo pipefail
cd "$(dirname "$0")/.."
# minidlnad lives in /usr/sbin, which a bare environment's PATH may leave out.
export PATH="${PATH:-/usr/bin:/bin}:/usr/local/sbin:/usr/sbin:/sbin"
seconds=${1:-60}
what=${2:-}
example=${QND_EXAMPLE:-build/normal/examples/play_media}
[ -x "$example" ] || { echo "demo: $example not built (scripts/build.sh normal)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "demo: network namespaces need root" >&2; exit 1; }
case "$what" in
  ""|--server-item) ;;
  *) echo "usage: scripts/demo.sh [seconds] [--server-item]" >&2; exit 2 ;;
esac
if [ -n "${QND_DEMO_AUDIOSINK:-}" ]; then
  audio=(--gstout-audiosink="$QND_DEMO_AUDIOSINK")
elif [ -d /dev/snd ]; then
  audio=(--gstout-audiosink=autoaudiosink)
else
  audio=(--gstout-audiopipe="fakesink sync=true")
fi

tag=$$
here=qnd-demo-$tag-app
peer=qnd-demo-$tag-peer
link_here=qdm${tag}a
link_peer=qdm${tag}b
work=$(mktemp -d /tmp/qnd-demo-XXXXXX)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns del "$here" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$here"
ip netns add "$peer"
ip link add "$link_here" netns "$here" type veth peer name "$link_peer" netns "$peer"
ip -n "$here" addr add 10.213.0.1/24 dev "$link_here"
ip -n "$peer" addr add 10.213.0.2/24 dev "$link_peer"
for ns in "$here" "$peer"; do ip -n "$ns" link set lo up; done
ip -n "$here" link set "$link_here" up
ip -n "$peer" link set "$link_peer" up

# A few short tones for the media server to serve, and a longer one for the example to play
# from its own content server.
mkdir -p "$work/media" "$work/db" "$work/local"
python3 - "$work/media" "$work/local" <<'PY'
import math, struct, sys, wave
def tone(path, freq, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * freq * i / 8000)))
                               for i in range(8000 * seconds)))
for name, freq in (("Morning Bell", 440), ("Harbour Horn", 220), ("Garden Chime", 880)):
    tone(f"{sys.argv[1]}/{name}.wav", freq, 1)
tone(f"{sys.argv[2]}/Evening Tone.wav", 660, 3)
PY
cat > "$work/minidlna.conf" <<CONF
port=8200
network_interface=$link_peer
media_dir=A,$work/media
db_dir=$work/db
log_dir=$work
friendly_name=Demo Library
inotify=no
notify_interval=30
CONF

ip netns exec "$peer" minidlnad -S -f "$work/minidlna.conf" -P "$work/minidlna.pid" \
  >"$work/minidlna.out" 2>&1 &
pids+=($!)
ip netns exec "$peer" gmediarender -I "$link_peer" -p 49494 -f "Demo Speaker" \
  -u 2f0d3c5a-7b1e-4c9d-8e6f-0a1b2c3d4e5f "${audio[@]}" --gstout-videosink=fakesink \
  --logfile "$work/gmediarender.log" \
  >"$work/gmediarender.out" 2>&1 &
pids+=($!)

# Both peers serve their descriptions before the search starts (bounded wait).
for url in http://10.213.0.2:8200/rootDesc.xml http://10.213.0.2:49494/description.xml; do
  for _ in $(seq 1 150); do
    ip netns exec "$here" curl -fs -o /dev/null --max-time 1 "$url" && break
    sleep 0.1
  done
done

echo "demo: namespaces $here and $peer, files in $work"
echo "demo: peers at 10.213.0.2 (minidlna, gmediarender); the example runs at 10.213.0.1"
# QND_EXAMPLE_RUNNER: the words that run the example (the emulator of a cross build), if any.
read -r -a runner <<< "${QND_EXAMPLE_RUNNER:-}"
if [ -n "$what" ]; then
  ip netns exec "$here" "${runner[@]}" "$example" --seconds "$seconds" --server-item
else
  ip netns exec "$here" "${runner[@]}" "$example" --seconds "$seconds" "$work/local/Evening Tone.wav"
fi
