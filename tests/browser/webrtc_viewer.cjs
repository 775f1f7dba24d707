// Watches the player's screen stream in headless Chromium, as a remote viewer would.
//
//   node webrtc_viewer.cjs --url http://ADDR:8080/sdp [--seconds N] [--forge-fingerprint]
//                          [--until-colours red,green] [--min-frames N] [--user-data-dir DIR]
//                          [--frame-log]
//   node webrtc_viewer.cjs --page --url http://ADDR:8080/ [--seconds N] [--until-colours …]
//                          [--min-frames N] [--user-data-dir DIR]
//
// The page is opened same-origin at the signalling URL. It fetches the offer (again while the
// player answers 503, making a fresh one), posts its answer and at once posts it a second time,
// counts decoded frames with requestVideoFrameCallback and samples the colour in the middle of
// the picture. With --until-colours it stops once those colours have appeared in that order and
// at least --min-frames frames arrived; else after --seconds. Then it posts the answer a last
// time. The result is one JSON line on standard output:
//   {"answerStatus":200,"secondPostStatus":409,"secondPostBody":"…","latePostStatus":400,
//    "frames":N,"framesPerSecond":F,"presentedFramesPerSecond":F,"colours":["red","green"],
//    "connectionState":"connected","answerExtensions":["http://…/playout-delay"],
//    "lastPixels":{"red":[R,G,B],"green":[R,G,B]},"width":W,"height":H,
//    "received":{"framesReceived":N,"framesDecoded":N,"framesDropped":N,"packetsLost":N,…}}
// With --frame-log the result also holds "frameLog": one [T, P, C] per frame callback, T the wall
// clock in milliseconds since the epoch (the page's time origin plus the callback's time, so that
// it compares with other clocks of the machine), P the frames presented so far and C the colour
// in the middle ("red", "green" or ""), and "receiveLog": for each of them the time its last
// packet was received, on the same clock (0 where the browser does not tell).
// With --page the player's own viewer page is opened instead and watched as a person would:
// frames and colours are taken from the page's video element, the state from its state text;
// when the page offers to reconnect before any frame came (someone else still watching, say),
// the button is pressed again after a second. The result then is
//   {"frames":N,"framesPerSecond":F,"colours":[…],"lastPixels":{…},"width":W,"height":H,
//    "states":["connecting","connected"],"pictures":["–","moving","still"],"reconnects":N,
//    "runs":[{"colour":"red","frames":N,"ms":T},…],"top":[R,G,B],"bottom":[R,G,B]}
// with the colours a tenth of the height from the top and from the bottom of the last frame,
// the page's picture texts in order, and for each run of frames of one colour in the middle
// its frames and the time from its first frame to its last.
// The path of playwright-core comes from the environment variable PLAYWRIGHT_CORE.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

function parseArgs(argv) {
  const args = { seconds: 15, forge: false, untilColours: [], minFrames: 0, userDataDir: '', page: false,
                 frameLog: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--url') args.url = argv[++i];
    else if (a === '--seconds') args.seconds = Number(argv[++i]);
    else if (a === '--forge-fingerprint') args.forge = true;
    else if (a === '--until-colours') args.untilColours = argv[++i].split(',').filter(Boolean);
    else if (a === '--min-frames') args.minFrames = Number(argv[++i]);
    else if (a === '--user-data-dir') args.userDataDir = argv[++i];
    else if (a === '--page') args.page = true;
    else if (a === '--frame-log') args.frameLog = true;
    else throw new Error('unknown argument ' + a);
  }
  if (!args.url) throw new Error('--url is required');
  return args;
}

// Runs inside the page.
async function watch({ seconds, forge, untilColours, minFrames, frameLog }) {
  const result = { frames: 0, colours: [], lastPixels: {}, answerStatus: 0, secondPostStatus: 0, secondPostBody: '',
                   latePostStatus: 0 };
  // The browser's own count of the video it received: frames received, decoded and dropped,
  // packets lost, over the whole connection (inbound-rtp statistics).
  async function receivedVideo(pc) {
    const received = {};
    (await pc.getStats()).forEach((report) => {
      if (report.type !== 'inbound-rtp' || report.kind !== 'video') return;
      for (const key of ['framesReceived', 'framesDecoded', 'framesDropped', 'packetsLost', 'packetsReceived',
                         'totalDecodeTime', 'jitterBufferDelay', 'jitterBufferEmittedCount']) {
        if (report[key] !== undefined) received[key] = report[key];
      }
    });
    return received;
  }
  let offerResponse = await fetch('/sdp');
  for (let tries = 0; offerResponse.status === 503 && tries < 20; tries++) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    offerResponse = await fetch('/sdp');
  }
  const offer = await offerResponse.json();
  const pc = new RTCPeerConnection();
  const video = document.createElement('video');
  video.muted = true;
  video.autoplay = true;
  video.playsInline = true;
  document.body.appendChild(video);
  pc.ontrack = (event) => {
    video.srcObject = event.streams[0] || new MediaStream([event.track]);
    video.play().catch(() => {});
  };
  await pc.setRemoteDescription(offer);
  const answer = await pc.createAnswer();
  await pc.setLocalDescription(answer);
  // No trickle ICE: the answer goes out once, with every candidate gathered.
  await new Promise((resolve) => {
    if (pc.iceGatheringState === 'complete') return resolve();
    const timer = setTimeout(resolve, 3000);
    pc.onicegatheringstatechange = () => {
      if (pc.iceGatheringState === 'complete') { clearTimeout(timer); resolve(); }
    };
  });
  let sdp = pc.localDescription.sdp;
  // The RTP header extensions the browser took from the offer.
  result.answerExtensions = sdp.split(/\r?\n/).filter((line) => line.startsWith('a=extmap:'))
    .map((line) => line.replace(/^a=extmap:\S+ /, ''));
  if (forge) {
    // Same hash function, other digest: the certificate the browser presents no longer matches.
    sdp = sdp.replace(/a=fingerprint:(\S+) ([0-9A-Fa-f:]+)/g, (m, hash, digest) =>
      'a=fingerprint:' + hash + ' ' + digest.split(':').map((b) => (b === 'AB' ? 'CD' : 'AB')).join(':'));
  }
  const body = JSON.stringify({ type: 'answer', sdp });
  const post = await fetch('/sdp', { method: 'POST', body });
  result.answerStatus = post.status;
  const second = await fetch('/sdp', { method: 'POST', body });
  result.secondPostStatus = second.status;
  result.secondPostBody = await second.text();

  const canvas = document.createElement('canvas');
  canvas.width = 16;
  canvas.height = 16;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  let firstFrameAt = 0;
  let lastFrameAt = 0;
  // Frames the video element handed to the compositor, callbacks or not (Chromium may run one
  // callback for two frames).
  let firstPresented = 0;
  let lastPresented = 0;
  const classify = (r, g, b) => {
    if (r > 200 && g < 60 && b < 60) return 'red';
    if (g > 200 && r < 60 && b < 60) return 'green';
    return '';
  };
  const done = new Promise((resolve) => {
    const deadline = setTimeout(resolve, seconds * 1000);
    const onFrame = (now, metadata) => {
      result.frames++;
      if (!firstFrameAt) {
        firstFrameAt = now;
        firstPresented = metadata.presentedFrames;
      }
      lastFrameAt = now;
      lastPresented = metadata.presentedFrames;
      result.width = video.videoWidth;
      result.height = video.videoHeight;
      ctx.drawImage(video, video.videoWidth / 2 - 8, video.videoHeight / 2 - 8, 16, 16, 0, 0, 16, 16);
      const [r, g, b] = ctx.getImageData(8, 8, 1, 1).data;
      const colour = classify(r, g, b);
      if (frameLog) {
        (result.frameLog = result.frameLog || []).push([Math.round((performance.timeOrigin + now) * 10) / 10,
                                                          metadata.presentedFrames, colour]);
        // When the frame's last packet came, on the same clock (0 where the browser does not say).
        (result.receiveLog = result.receiveLog || []).push(
          metadata.receiveTime ? Math.round((performance.timeOrigin + metadata.receiveTime) * 10) / 10 : 0);
      }
      result.lastPixel = [r, g, b];
      if (colour) result.lastPixels[colour] = [r, g, b];
      if (colour && result.colours[result.colours.length - 1] !== colour) result.colours.push(colour);
      // Done once the wanted colours have appeared in this order (others may come between).
      let next = 0;
      for (const c of result.colours) if (next < untilColours.length && c === untilColours[next]) next++;
      const seen = untilColours.length > 0 && next === untilColours.length && result.frames >= minFrames;
      if (seen) { clearTimeout(deadline); resolve(); return; }
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  });
  await done;
  result.latePostStatus = (await fetch('/sdp', { method: 'POST', body })).status;
  result.connectionState = pc.connectionState;
  result.framesPerSecond = result.frames > 1 ? (result.frames - 1) * 1000 / (lastFrameAt - firstFrameAt) : 0;
  result.presentedFramesPerSecond = result.frames > 1 ? (lastPresented - firstPresented) * 1000 / (lastFrameAt - firstFrameAt) : 0;
  result.received = await receivedVideo(pc);
  pc.close();
  return result;
}

// Runs inside the player's viewer page.
async function watchPage({ seconds, untilColours, minFrames }) {
  const result = { frames: 0, colours: [], lastPixels: {}, states: [], pictures: [], reconnects: 0, runs: [] };
  const video = document.getElementById('video');
  const reconnect = document.getElementById('reconnect');
  // Notes every new text of the element `id` in `list`.
  const follow = (id, list) => {
    const element = document.getElementById(id);
    const note = () => {
      const text = element.textContent;
      if (list[list.length - 1] !== text) list.push(text);
    };
    note();
    new MutationObserver(note).observe(element, { childList: true, characterData: true, subtree: true });
  };
  follow('state', result.states);
  follow('picture', result.pictures);
  const retry = setInterval(() => {
    if (!reconnect.hidden && result.frames === 0) {
      result.reconnects++;
      reconnect.click();
    }
  }, 1000);

  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const classify = (r, g, b) => {
    if (r > 200 && g < 60 && b < 60) return 'red';
    if (g > 200 && r < 60 && b < 60) return 'green';
    return '';
  };
  let firstFrameAt = 0;
  let lastFrameAt = 0;
  await new Promise((resolve) => {
    const deadline = setTimeout(resolve, seconds * 1000);
    const onFrame = (now) => {
      result.frames++;
      if (!firstFrameAt) firstFrameAt = now;
      lastFrameAt = now;
      const w = video.videoWidth;
      const h = video.videoHeight;
      result.width = w;
      result.height = h;
      canvas.width = w;
      canvas.height = h;
      ctx.drawImage(video, 0, 0);
      const at = (x, y) => Array.from(ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data.slice(0, 3));
      const [r, g, b] = at(w / 2, h / 2);
      result.top = at(w / 2, h / 10);
      result.bottom = at(w / 2, h - h / 10);
      const colour = classify(r, g, b);
      if (colour) result.lastPixels[colour] = [r, g, b];
      if (colour && result.colours[result.colours.length - 1] !== colour) result.colours.push(colour);
      const run = result.runs[result.runs.length - 1];
      if (run && run.colour === colour) {
        run.frames++;
        run.ms = now - run.firstAt;
      } else {
        result.runs.push({ colour, frames: 1, ms: 0, firstAt: now });
      }
      let next = 0;
      for (const c of result.colours) if (next < untilColours.length && c === untilColours[next]) next++;
      const connected = result.states.includes('connected');
      if (connected && next === untilColours.length && result.frames >= minFrames) {
        clearTimeout(deadline);
        resolve();
        return;
      }
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  });
  clearInterval(retry);
  for (const run of result.runs) delete run.firstAt;
  result.framesPerSecond = result.frames > 1 ? (result.frames - 1) * 1000 / (lastFrameAt - firstFrameAt) : 0;
  return result;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const { chromium } = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');
  const userDataDir = args.userDataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-profile-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(args.url);
    const options = { seconds: args.seconds, forge: args.forge, untilColours: args.untilColours, minFrames: args.minFrames,
                      frameLog: args.frameLog };
    const result = await page.evaluate(args.page ? watchPage : watch, options);
    // Leaving the page ends its connection as a person closing the tab would.
    if (args.page) await page.goto('about:blank');
    process.stdout.write(JSON.stringify(result) + '\n');
  } finally {
    await context.close();
  }
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
