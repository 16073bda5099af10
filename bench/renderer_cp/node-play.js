// One play of a media URL through upnp-mediarenderer-client (installed by
// install-node-client.sh beside this file): the description and the descriptions of the two
// services it uses are read first (not measured, as ours has them from discovery), then
// load with autoplay (PrepareForConnection, SetAVTransportURI and Play, as the client sends
// them) until its callback. Prints one line: the monotonic clock in nanoseconds at the load
// call. (The client's own PLAYING event is not used: its event server never answers a NOTIFY,
// so a renderer holds back every later event to it.)
//   node node-play.js <description URL> <media URL> <content type>
'use strict';
const http = require('http');
const MediaRendererClient = require('upnp-mediarenderer-client');

// One connection per request, as in node-client.js (the renderer closes each one).
http.globalAgent = new http.Agent({ keepAlive: false });

const [url, media, contentType] = process.argv.slice(2);
const client = new MediaRendererClient(url);
setTimeout(() => {
  console.error('no answer to the play within 20 s');
  process.exit(3);
}, 20000).unref();

function fail(err) {
  console.error(String(err));
  process.exit(2);
}

client.getSupportedProtocols((err) => {
  if (err) fail(err);
  client.getTransportInfo((err) => {
    if (err) fail(err);
    play();
  });
});

function play() {
  const start = process.hrtime.bigint();
  client.load(media, { autoplay: true, contentType, metadata: { title: 'Tone', type: 'audio' } },
    (err) => {
      if (err) fail(err);
      process.stdout.write(start + '\n');
      process.exit(0);
    });
}
