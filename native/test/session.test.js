'use strict';
// Choosing and dropping headsets, and the host's exit, against the
// simulated headset.
const test = require('node:test');
const assert = require('node:assert/strict');
const headset = require('./support/headset');

const A = 'SESSIONA01';
const B = 'SESSIONB01';
const C = 'SESSIONC01';

test('clearAdbDevice while the procedure runs ends it; another serial replaces the session', async () => {
  const dir = headset.makeState([A, B, C], { [A]: { start: { mode: 'hang' } } });
  try {
    const result = await headset.runScenario(dir, `
      const started = (serial) => calls(serial).find((c) => c.argv[2] === 'shell' && c.argv[3].startsWith('/'));
      const connected = (serial) => drainLogs().info.includes('Headset ' + serial + ': connected');
      (async () => {
        native.setAdbDevice(${JSON.stringify(A)});
        await until(() => started(${JSON.stringify(A)}), 'the start command on A');
        const hung = started(${JSON.stringify(A)});
        native.clearAdbDevice();
        // The running command is killed and nothing follows it.
        await until(() => { try { process.kill(hung.pid, 0); return false; } catch { return true; } }, 'the kill');
        await sleep(1500);
        const callsOfA = calls(${JSON.stringify(A)}).length;

        native.setAdbDevice(${JSON.stringify(B)});
        await until(() => connected(${JSON.stringify(B)}), 'B connected');
        native.setAdbDevice(${JSON.stringify(C)});
        // The simulated headsets share this machine's ports: B's service,
        // left running on its headset as a real one would be, holds the
        // port that C's service needs, so it goes (before C's start, which
        // comes three adb commands later).
        for (const pid of support.servicePids(stateDir, ${JSON.stringify(B)})) process.kill(pid, 'SIGKILL');
        await until(() => connected(${JSON.stringify(C)}), 'C connected');
        const callsOfC = calls(${JSON.stringify(C)}).length;
        // The same serial keeps its session: no procedure, no reconnection.
        native.setAdbDevice(${JSON.stringify(C)});
        await sleep(2500);
        finish({ callsOfA, callsOfALater: calls(${JSON.stringify(A)}).length, callsOfB: calls(${JSON.stringify(B)}).length,
                 callsOfC, callsOfCLater: calls(${JSON.stringify(C)}).length });
      })();
    `);
    assert.equal(result.status, 0, result.stderr);
    const v = result.value;
    assert.equal(v.callsOfA, 4, 'killall, push, chmod and the hanging start; no removal after the stop');
    assert.equal(v.callsOfALater, 4);
    assert.equal(v.callsOfB, 6);
    assert.equal(v.callsOfC, 6);
    assert.equal(v.callsOfCLater, 6);
    const info = result.logs.info;
    const index = (line) => info.indexOf(line);
    assert.ok(index(`Headset ${A}: disconnected`) >= 0, info.join('\n'));
    assert.ok(index(`Headset ${B}: disconnected`) > index(`Headset ${B}: connected`), info.join('\n'));
    assert.ok(index(`Headset ${C}: service started, connecting to 127.0.0.1:20139`) > index(`Headset ${B}: disconnected`),
      info.join('\n'));
    assert.equal(info.filter((l) => l === `Headset ${C}: connected`).length, 1);
  } finally {
    headset.cleanUp(dir);
  }
});

const exits = [
  { name: 'with a live session streaming video and metrics', faults: {}, ready: `
      native.setVideoConfig(1280, 720, 2000000, 5);
      native.setMetricsTraceConfig(Buffer.from('trace config'));
      const frame = Buffer.alloc(64 * 36 * 4);
      const ready = () => { native.fetchVideoFrame(frame, 64, 36); return frame[(18 * 64 + 32) * 4 + 3] === 255; };` },
  { name: 'while an adb command hangs', faults: { start: { mode: 'hang' } }, ready: `
      const ready = () => calls(${JSON.stringify(A)}).length >= 4;` },
];

for (const e of exits) {
  test(`the host's clean-up ${e.name} ends the process within 3 seconds`, async () => {
    const dir = headset.makeState([A], { [A]: e.faults });
    try {
      const result = await headset.runScenario(dir, `${e.ready}
        native.setAdbDevice(${JSON.stringify(A)});
        (async () => {
          await until(ready, 'ready');
          finish({});
        })();
      `);
      assert.equal(result.status, 0, result.stderr);
      assert.ok(result.exitedMs < 3000, `exited ${result.exitedMs} ms after the script's end`);
    } finally {
      headset.cleanUp(dir);
    }
  });
}
