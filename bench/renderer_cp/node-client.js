// One renderer action `count` times, one at a time, through upnp-mediarenderer-client (installed
// by install-node-client.sh beside this file); prints one latency in microseconds per line.
// The first call, which also reads the renderer's description, is not measured.
//   node node-client.js <description URL> <GetTransportInfo|SetVolume|GetPositionInfo> <count>
'use strict';
const http = require('http');
const MediaRendererClient = require('upnp-mediarenderer-client');

// Since Node 19 the default agent keeps connections alive; the renderer closes each one after
// its answer, and a request on such a connection fails ("socket hang up"). One connection per
// request, as the client was written for.
http.globalAgent = new http.Agent({ keepAlive: false });

const [url, action, countText] = process.argv.slice(2);
const count = parseInt(countText, 10);
const client = new MediaRendererClient(url);
const calls = {
  GetTransportInfo: (cb) => client.getTransportInfo(cb),
  SetVolume: (cb) => client.setVolume(25, cb),
  GetPositionInfo: (cb) => client.getPosition(cb),
};
const call = calls[action];
if (!call) {
  console.error('unknown action ' + action);
  process.exit(2);
}
const out = [];
function one(i) {
  if (i >= count) {
    process.stdout.write(out.join('\n') + '\n');
    return;
  }
  const start = process.hrtime.bigint();
  call((err) => {
    if (err) {
      console.error(String(err));
      process.exit(2);
    }
    out.push((Number(process.hrtime.bigint() - start) / 1000).toFixed(1));
    one(i + 1);
  });
}
call((err) => {
  if (err) {
    console.error(String(err));
    process.exit(2);
  }
  one(0);
});
