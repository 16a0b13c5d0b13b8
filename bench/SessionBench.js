'use strict';
// Benchmarks of the device session against the simulated headset (run by
// hand; node bench/SessionBench.js, in a private network namespace
// such as scripts/isolated.sh gives):
//  - latency from a video packet leaving the companion service to its frame
//    being visible to fetchVideoFrame, in frame intervals (1/72 s);
//  - reconnection after the service is killed: from the kill, and from the
//    new service listening, to the first frame of the new stream.
// NATIVE_ADDON names the build; BENCH_SECONDS the latency sampling time.
const headset = require('../native/test/support/headset');

const S = 'BENCH01';
const kIntervalMs = 1000 / 72;

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

async function main() {
  const dir = headset.makeState([S]);
  try {
    const result = await headset.runScenario(dir, `
      const W = 1280, H = 720;
      const frame = Buffer.alloc(W * H * 4);
      const at = (x, y) => frame[(y * W + x) * 4];
      const white = (x) => at(x, 600) > 200 && frame[(600 * W + x) * 4 + 1] > 200 && frame[(600 * W + x) * 4 + 2] > 200;
      // The left edge of the square on row 600, outside the bottom row's
      // white patch (368..643), or undefined.
      function squareLeft() {
        for (let x = 1; x < 1180; x++) {
          if (white(x) && !white(x - 1) && (x < 360 || x > 650)) return x;
        }
        return undefined;
      }
      const shown = () => frame[(100 * W + 80) * 4 + 3] === 255;
      native.setVideoConfig(W, H, 2000000, 5);
      native.setAdbDevice(${JSON.stringify(S)});
      (async () => {
        await until(() => { native.fetchVideoFrame(frame, W, H); return shown(); }, 'video');
        // Latency: the first time each square position is seen.
        const seen = [];
        let last;
        const fetchMs = [];
        const end = Date.now() + ${Number(process.env.BENCH_SECONDS || 10)} * 1000;
        while (Date.now() < end) {
          const t0 = performance.now();
          native.fetchVideoFrame(frame, W, H);
          fetchMs.push(performance.now() - t0);
          const x = squareLeft();
          if (x !== undefined && x !== last) seen.push({ x, ms: performance.timeOrigin + performance.now() });
          last = x;
          await new Promise((resolve) => setImmediate(resolve));
        }

        // Reconnection.
        const reconnections = [];
        for (let i = 0; i < 5; i++) {
          const pids = support.servicePids(stateDir, ${JSON.stringify(S)});
          const killedMs = Date.now();
          process.kill(pids[0], 'SIGKILL');
          await until(() => { native.fetchVideoFrame(frame, W, H); return !shown(); }, 'the old video to go', 10000);
          await until(() => { native.fetchVideoFrame(frame, W, H); return shown(); }, 'the new video', 20000);
          const shownMs = Date.now();
          const listening = support.serviceEvents(stateDir, ${JSON.stringify(S)})
            .filter((e) => e.event === 'listening' && Date.parse(e.time) > killedMs).pop();
          reconnections.push({ fromKill: shownMs - killedMs, fromListening: shownMs - Date.parse(listening.time) });
          await sleep(500);
        }
        finish({ seen, fetchMs, reconnections });
      })();
    `, 300000, { SIMULATED_HEADSET_LOG_ELEMENTS: '1' });
    if (result.status !== 0) throw new Error(result.stderr);
    const { seen, fetchMs, reconnections } = result.value;

    // Send times of the video elements of the first stream, by index.
    const events = headset.serviceEvents(dir, S);
    const sent = [];
    let streamStartMs;
    for (const e of events) {
      if (e.event === 'streamOpened' && e.method === 'subscribeToVideo' && streamStartMs === undefined) streamStartMs = Date.parse(e.time);
      const m = e.event === 'frame' && e.dir === 'out' && /^subscribeToVideo element (\d+)$/.exec(e.note || '');
      if (m && sent.length === Number(m[1])) sent.push(Date.parse(e.time));
      if (e.event === 'listening' && sent.length > 0) break;
    }
    // Which frame shows the square at x: the index near the one the
    // service was sending then whose position is x (the square moves
    // 300 px/s, about 4.2 px a frame; the sample loops every 720 frames).
    const position = (k) => (((k % 720) / 72) * 300) % 1180;
    const latencies = [];
    for (const s of seen) {
      const sending = sent.findIndex((ms) => ms > s.ms);
      if (sending < 0) continue;
      let best;
      for (let k = Math.max(0, sending - 30); k <= sending; k++) {
        const error = Math.abs(position(k) - s.x);
        if (error <= 1.6 && (best === undefined || k > best)) best = k;
      }
      if (best !== undefined) latencies.push(s.ms - sent[best]);
    }
    latencies.sort((a, b) => a - b);
    fetchMs.sort((a, b) => a - b);
    const fmt = (ms) => `${ms.toFixed(1)} ms = ${(ms / kIntervalMs).toFixed(2)} intervals`;
    console.log(`frames observed: ${latencies.length} (of ${sent.length} sent)`);
    console.log(`fetchVideoFrame 1280x720: median ${percentile(fetchMs, 0.5).toFixed(2)} ms, p99 ${percentile(fetchMs, 0.99).toFixed(2)} ms`);
    console.log(`latency packet sent -> frame visible: median ${fmt(percentile(latencies, 0.5))}, p99 ${fmt(percentile(latencies, 0.99))}`);
    console.log(`goal: at most ${fmt(3 * kIntervalMs + 5)}`);
    for (const r of reconnections) {
      console.log(`reconnection: ${r.fromKill} ms after the kill, ${r.fromListening} ms after the new service listened`);
    }
    void streamStartMs;
  } finally {
    headset.cleanUp(dir);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
