#!/usr/bin/env bash
# Records the UPnP faults that minidlna, gerbera and gmediarender answer to bad actions, as the
# fixtures faults/<peer>-<case>.http (status line, header less Date and Server, and body as
# received). Everything
# runs in a network namespace of its own (unshare --net) on a veth pair made inside it, so
# nothing leaves the machine. Needs root. Run from anywhere: tests/control/data/record-faults.sh
set -euo pipefail
if [ -z "${QND_RECORD_NS:-}" ]; then
  exec unshare --net env QND_RECORD_NS=1 bash "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
out=$here/faults
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

ip link set lo up
ip link add qndrec0 type veth peer name qndrec1
ip addr add 10.77.0.1/24 dev qndrec0
ip link set qndrec1 up
ip link set qndrec0 multicast on up
ip route add 239.0.0.0/8 dev qndrec0
ip=10.77.0.1
# The UPnP library of gerbera and gmediarender refuses to start while the link is settling.
sleep 2

# One SOAP POST; the whole answer goes to faults/<name>.http.
soap() {  # name url service action body-inside-action
  local name=$1 url=$2 service=$3 action=$4 args=$5
  local envelope="<?xml version=\"1.0\" encoding=\"utf-8\"?>
<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:$action xmlns:u=\"$service\">$args</u:$action></s:Body></s:Envelope>"
  curl -s -i --max-time 5 -H 'Content-Type: text/xml; charset="utf-8"' \
    -H "SOAPACTION: \"$service#$action\"" --data-binary "$envelope" "$url" \
    >"$out/$name.http" || true
  # The date and the host's kernel in the Server line are of no use to the tests.
  sed -i -E '/^(date|server|x-user-agent):/Id' "$out/$name.http"
  echo "$name: $(head -n1 "$out/$name.http" | tr -d '\r')"
}

# Waits until the description at $1 answers (at most 10 s).
wait_for() {
  for _ in $(seq 1 100); do
    curl -s --max-time 1 -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "no answer from $1" >&2
  return 1
}

CDS=urn:schemas-upnp-org:service:ContentDirectory:1
AVT=urn:schemas-upnp-org:service:AVTransport:1

# minidlna
mkdir -p "$work/minidlna/media" "$work/minidlna/db"
cat >"$work/minidlna/minidlna.conf" <<CONF
network_interface=qndrec0
port=8200
media_dir=$work/minidlna/media
db_dir=$work/minidlna/db
log_dir=$work/minidlna
friendly_name=Recorder Shelf
inotify=no
CONF
minidlnad -d -f "$work/minidlna/minidlna.conf" -P "$work/minidlna/pid" >"$work/minidlna/log" 2>&1 &
pids+=($!)
wait_for "http://$ip:8200/rootDesc.xml"
ctl=http://$ip:8200/ctl/ContentDir
soap minidlna-no-such-object "$ctl" "$CDS" Browse \
  '<ObjectID>no-such-object</ObjectID><BrowseFlag>BrowseMetadata</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>1</RequestedCount><SortCriteria></SortCriteria>'
soap minidlna-invalid-action "$ctl" "$CDS" NoSuchAction ''
soap minidlna-invalid-args "$ctl" "$CDS" Browse '<BrowseFlag>Sideways</BrowseFlag>'
soap minidlna-wrong-path "http://$ip:8200/ctl/Nowhere" "$CDS" Browse ''

# gerbera
mkdir -p "$work/gerbera/home"
gerbera -m "$work/gerbera/home" -i "$ip" -p 49152 >"$work/gerbera/log" 2>&1 &
pids+=($!)
wait_for "http://$ip:49152/description.xml"
wait_for "http://$ip:49152/cds.xml"
ctl=http://$ip:49152/upnp/control/cds
soap gerbera-no-such-object "$ctl" "$CDS" Browse \
  '<ObjectID>987654</ObjectID><BrowseFlag>BrowseMetadata</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>1</RequestedCount><SortCriteria></SortCriteria>'
soap gerbera-invalid-action "$ctl" "$CDS" NoSuchAction ''
soap gerbera-invalid-args "$ctl" "$CDS" Browse '<BrowseFlag>Sideways</BrowseFlag>'
soap gerbera-wrong-path "http://$ip:49152/upnp/control/nowhere" "$CDS" Browse ''

# gmediarender
gmediarender -I qndrec0 -p 49494 -f "Recorder Speaker" -u 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 \
  --logfile "$work/gmediarender.log" >/dev/null 2>&1 &
pids+=($!)
wait_for "http://$ip:49494/description.xml"
soap gmediarender-invalid-instance "http://$ip:49494/upnp/control/rendertransport1" "$AVT" \
  Play '<InstanceID>7</InstanceID><Speed>1</Speed>'
soap gmediarender-invalid-action "http://$ip:49494/upnp/control/rendertransport1" "$AVT" \
  NoSuchAction '<InstanceID>0</InstanceID>'
