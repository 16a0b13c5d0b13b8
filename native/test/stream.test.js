'use strict';
// Video and metrics from the simulated headset, end to end: the module runs
// the adb procedure, connects to the companion service and receives both
// streams, whose first responses the service sends as bare result structs;
// the picture is the sample's test pattern. A service that puts a legacy
// envelope in front of a first response gets that subscription refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const headset = require('./support/headset');

const S = 'STREAMTEST01';

// Child-side helpers: the colour at (x, y) of an RGBA buffer of width w, and
// whether the buffer shows the bars (within a tolerance for the codec).
const kPictureHelpers = `
  const pixel = (buf, w, x, y) => Array.from(buf.subarray((y * w + x) * 4, (y * w + x) * 4 + 4));
  function barsMismatch(buf, w, scale) {
    for (const p of support.kBarPoints) {
      const got = pixel(buf, w, Math.round(p.x * scale), Math.round(100 * scale));
      const off = p.rgb.some((c, i) => Math.abs(got[i] - c) > 40) || got[3] !== 255;
      if (off) return { x: p.x, expected: p.rgb, got };
    }
    return null;
  }
  // The left edge of the white square on row 600 of a 1280-wide picture,
  // outside the white patch of the bottom row (368..643).
  function squareEdges(buf) {
    const edges = [];
    let inside = false;
    for (let x = 0; x < 1280; x++) {
      const [r, g, b] = pixel(buf, 1280, x, 600);
      const white = r > 200 && g > 200 && b > 200;
      if (white && !inside && (x < 360 || x > 650)) edges.push(x);
      inside = white;
    }
    return edges;
  }
`;

test('frames reach fetchVideoFrame, samples reach processMetrics, the snapshot shows a chosen time', async () => {
  const dir = headset.makeState([S]);
  try {
    const result = await headset.runScenario(dir, `${kPictureHelpers}
      native.setVideoConfig(1280, 720, 2000000, 5);
      native.setMetricsTraceConfig(Buffer.from('trace config'));
      native.setAdbDevice(${JSON.stringify(S)});
      (async () => {
        // The live picture, letterboxed into a smaller buffer of the same
        // aspect ratio: the bars at half their coordinates.
        const live = Buffer.alloc(640 * 360 * 4);
        await until(() => {
          native.fetchVideoFrame(live, 640, 360);
          return barsMismatch(live, 640, 0.5) === null;
        }, 'the bars in the live picture');

        const samples = [];
        await until(() => {
          native.processMetrics((time, track, processName, value) => samples.push({ time, track, processName, value }));
          return samples.length >= 24;
        }, 'metric samples');

        // The frame of a chosen time: frame k of the stream carries the time
        // stamp start + k / 72 s, and shows the square at squareLeft(k).
        const opened = support.serviceEvents(stateDir, ${JSON.stringify(S)})
          .filter((e) => e.event === 'streamOpened' && e.method === 'subscribeToVideo').pop();
        const startNs = Date.parse(opened.time) * 1e6;
        const still = Buffer.alloc(1280 * 720 * 4);
        // The re-encoded history may trail the stream: wait until a snapshot
        // of the present shows frame 165 or later (the square right of the
        // white patch, before it wraps round at frame 283).
        // (Before the first key frame after the header, a seek finds nothing.)
        await until(async () => {
          native.clearVideoSnapshot();
          native.setVideoSnapshot(Date.now() / 1000);
          for (let i = 0; i < 50; i++) {
            await sleep(20);
            native.fetchVideoSnapshotFrame(still, 1280, 720);
            if (pixel(still, 1280, 80, 100)[3] === 255) {
              return squareEdges(still).some((x) => x >= support.squareLeft(165) - 6);
            }
          }
          return false;
        }, 'frame 165 in the history');
        const shots = [];
        for (const k of [62, 160]) {
          native.clearVideoSnapshot();
          native.setVideoSnapshot((startNs + (k + 0.5) * 1e9 / 72) / 1e9);
          await until(() => {
            native.fetchVideoSnapshotFrame(still, 1280, 720);
            return pixel(still, 1280, 80, 100)[3] === 255;
          }, 'the snapshot of frame ' + k);
          shots.push({ k, expected: support.squareLeft(k), edges: squareEdges(still), bars: barsMismatch(still, 1280, 1) });
        }
        finish({ samples, shots, nowS: Date.now() / 1000 });
      })();
    `);
    assert.equal(result.status, 0, result.stderr);
    const { samples, shots, nowS } = result.value;

    const tracks = new Set(samples.map((s) => s.track));
    for (const name of ['CPU Load', 'GPU Load', 'Frame Rate', 'Memory']) {
      assert.ok(tracks.has(name), `a sample of ${name}`);
    }
    const processes = new Set(samples.map((s) => s.processName));
    assert.ok(processes.has('com.example.vrgame'), [...processes].join());
    for (const s of samples) {
      assert.equal(typeof s.value, 'number');
      assert.ok(Math.abs(s.time - nowS) < 120, `time ${s.time} is in seconds near now`);
      assert.ok(s.processName === null || s.processName.length > 0);
    }

    for (const shot of shots) {
      assert.equal(shot.bars, null, JSON.stringify(shot));
      assert.equal(shot.edges.length, 1, JSON.stringify(shot));
      assert.ok(Math.abs(shot.edges[0] - shot.expected) <= 6, JSON.stringify(shot));
    }
    assert.deepEqual(result.logs.errors, []);
    assert.ok(result.logs.info.includes(`Headset ${S}: connected`), result.logs.info.join('\n'));
    const firstResponses = firstResponsesSent(dir, S);
    assert.deepEqual(Object.keys(firstResponses).sort(), ['subscribeToTrace', 'subscribeToVideo']);
    for (const [method, data] of Object.entries(firstResponses)) {
      assert.deepEqual(data, ['00'], `${method}: the bare empty result struct`);
    }
  } finally {
    headset.cleanUp(dir);
  }
});

// The data (hex) of each stream's first response the service sent, by method.
function firstResponsesSent(dir, serial) {
  const sent = {};
  for (const e of headset.serviceEvents(dir, serial)) {
    const match = e.event === 'frame' && e.dir === 'out' && /^(\w+) first response$/.exec(e.note || '');
    if (match) (sent[match[1]] ||= []).push(e.frame.dataHex);
  }
  return sent;
}

const kRefused = [
  { method: 'subscribeToVideo', line: 'subscribeToVideo failed, no video' },
  { method: 'subscribeToTrace', line: 'subscribeToTrace failed, no metrics' },
];

for (const k of kRefused) {
  test(`an enveloped first response of ${k.method}: one error line, no stream, the rest runs on`, async () => {
    const serial = 'ENVELOPE01';
    const dir = headset.makeState([serial], { [serial]: { service: { firstResponse: 'envelope', stream: k.method } } });
    try {
      const result = await headset.runScenario(dir, `
        native.setVideoConfig(1280, 720, 2000000, 5);
        native.setMetricsTraceConfig(Buffer.from('trace config'));
        native.setAdbDevice(${JSON.stringify(serial)});
        const frame = Buffer.alloc(64 * 36 * 4);
        const picture = () => { frame.fill(0); native.fetchVideoFrame(frame, 64, 36); return frame[(18 * 64 + 32) * 4 + 3] === 255; };
        let samples = 0;
        const metrics = () => { native.processMetrics(() => { samples += 1; }); return samples > 0; };
        const refused = ${JSON.stringify(k.method)} === 'subscribeToVideo';
        (async () => {
          await until(() => drainLogs().errors.length > 0, 'the error line');
          // The other stream flows; several ticks pass without a retry.
          await until(refused ? metrics : picture, 'the other stream');
          await sleep(3000);
          finish({ picture: picture(), metrics: metrics() });
        })();
      `);
      assert.equal(result.status, 0, result.stderr);
      const { errors, info } = result.logs;
      assert.equal(errors.length, 1, errors.join('\n'));
      assert.match(errors[0], new RegExp(`^Headset ${serial}: ${k.line} \\(.*Reply has 18 bytes after its result record\\)$`));
      assert.deepEqual(info.filter((l) => l.endsWith(': connected')), [`Headset ${serial}: connected`]);
      if (k.method === 'subscribeToVideo') {
        assert.equal(result.value.picture, false, 'no picture');
        assert.equal(result.value.metrics, true);
      } else {
        assert.equal(result.value.picture, true);
        assert.equal(result.value.metrics, false, 'no samples');
      }
      assert.doesNotMatch(result.stderr, /envelope|Unknown protocol/i);

      const events = headset.serviceEvents(dir, serial);
      assert.equal(events.filter((e) => e.event === 'connection').length, 1, 'no reconnection');
      const opened = events.filter((e) => e.event === 'streamOpened');
      assert.equal(opened.filter((e) => e.method === k.method).length, 1, 'subscribed once, not again');
      const refusedStream = opened.find((e) => e.method === k.method).streamId;
      const cancelled = events.filter((e) => e.event === 'streamCancelled').map((e) => e.streamId);
      assert.deepEqual(cancelled, [refusedStream], 'the client cancelled the refused stream only');
      const firstResponses = firstResponsesSent(dir, serial);
      assert.equal(firstResponses[k.method].length, 1);
      assert.notEqual(firstResponses[k.method][0], '00', 'sent with an envelope');
    } finally {
      headset.cleanUp(dir);
    }
  });
}
