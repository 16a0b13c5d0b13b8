'use strict';
// Losing the companion service mid-stream: the heartbeat fails, the adb
// procedure runs again, and video and metrics come back by themselves, as
// often as it happens, without leaking descriptors, threads or memory.
const test = require('node:test');
const assert = require('node:assert/strict');
const headset = require('./support/headset');

const S = 'RECOVERY01';
const kCycles = Number(process.env.RECOVERY_CYCLES || 20);

test(`killing the service ${kCycles} times: the session recovers each time and nothing grows`, async () => {
  const dir = headset.makeState([S]);
  try {
    const result = await headset.runScenario(dir, `
      const fs = require('node:fs');
      const usage = () => ({
        fds: fs.readdirSync('/proc/self/fd').length,
        threads: fs.readdirSync('/proc/self/task').length,
        rssKb: Number(/VmRSS:\\s+(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]),
      });
      native.setVideoConfig(1280, 720, 2000000, 2);
      native.setMetricsTraceConfig(Buffer.from('trace config'));
      native.setAdbDevice(${JSON.stringify(S)});
      const frame = Buffer.alloc(320 * 180 * 4);
      const connected = () => drainLogs().info.filter((l) => l === 'Headset ${S}: connected').length;
      // Video and metrics flow: a picture, and samples newer than \`since\`.
      async function flowing(since) {
        let sample = false;
        await until(() => {
          native.processMetrics((time) => { if (time * 1000 > since) sample = true; });
          frame.fill(0);
          native.fetchVideoFrame(frame, 320, 180);
          return sample && frame[(25 * 320 + 20) * 4 + 3] === 255;
        }, 'video and metrics');
      }
      (async () => {
        await flowing(0);
        // Long enough for the history encoder, which the connections share,
        // to fill its pipeline (the frames in flight and its look-ahead); the
        // short cycles below would take several cycles to do it.
        await sleep(2000);
        const usages = [];
        const recoveries = [];
        for (let cycle = 1; cycle <= ${kCycles}; cycle++) {
          const before = connected();
          const pids = support.servicePids(stateDir, ${JSON.stringify(S)});
          if (pids.length !== 1) throw new Error('services running: ' + pids.join());
          const killedAt = Date.now();
          process.kill(pids[0], 'SIGKILL');
          await until(() => connected() > before, 'reconnection ' + cycle);
          await flowing(killedAt);
          recoveries.push(Date.now() - killedAt);
          // Let the old connection's last work finish before measuring.
          await sleep(200);
          usages.push(usage());
        }
        finish({ usages, recoveries });
      })();
    `, 240000);
    assert.equal(result.status, 0, result.stderr);
    const { usages, recoveries } = result.value;
    assert.equal(recoveries.length, kCycles);
    console.log(`# RSS per cycle (MB): ${usages.map((u) => (u.rssKb / 1024).toFixed(0)).join(' ')}`);
    // From the second cycle on (the first one warms caches and pools up).
    const first = usages[1];
    const last = usages[usages.length - 1];
    assert.ok(last.fds <= first.fds + 2, `descriptors ${first.fds} -> ${last.fds}`);
    assert.ok(last.threads <= first.threads + 2, `threads ${first.threads} -> ${last.threads}`);
    assert.ok(last.rssKb <= first.rssKb + 32 * 1024, `memory ${first.rssKb} kB -> ${last.rssKb} kB`);
    const lost = result.logs.errors.filter((l) => l.startsWith(`Headset ${S}: connection lost`));
    assert.ok(lost.length >= 1, result.logs.errors.join('\n'));
    console.log(`# recoveries (ms): ${recoveries.join(' ')}`);
    console.log(`# usage: ${JSON.stringify(first)} -> ${JSON.stringify(last)}`);
  } finally {
    headset.cleanUp(dir);
  }
});
