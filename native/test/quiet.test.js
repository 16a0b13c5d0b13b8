'use strict';
// A session in which nothing goes wrong writes nothing on the host's
// standard error: not the encoder's progress, not the libraries' log.
const test = require('node:test');
const assert = require('node:assert/strict');
const headset = require('./support/headset');

const S = 'QUIETTEST01';

test('a whole session over the simulated headset leaves standard error empty', async () => {
  const dir = headset.makeState([S]);
  try {
    const result = await headset.runScenario(dir, `
      const drawn = (buf) => buf.some((v, i) => i % 4 === 3 && v === 255);
      native.setVideoConfig(1280, 720, 4000000, 5);
      native.setMetricsTraceConfig(Buffer.from('trace config'));
      native.setAdbDevice(${JSON.stringify(S)});
      (async () => {
        const live = Buffer.alloc(640 * 360 * 4);
        await until(() => {
          native.fetchVideoFrame(live, 640, 360);
          return drawn(live);
        }, 'a live frame');
        let samples = 0;
        await until(() => {
          native.processMetrics(() => samples++);
          return samples >= 12;
        }, 'metric samples');
        // Two seconds of history, then a snapshot of a second ago.
        await sleep(2000);
        const still = Buffer.alloc(640 * 360 * 4);
        native.setVideoSnapshot(Date.now() / 1000 - 1);
        await until(() => {
          native.fetchVideoSnapshotFrame(still, 640, 360);
          return drawn(still);
        }, 'the snapshot');
        // A new configuration rebuilds the video session; then everything
        // is taken down again.
        native.setVideoConfig(1280, 720, 2000000, 3);
        await sleep(1500);
        native.clearVideoSnapshot();
        native.clearVideoConfig();
        native.clearMetricsTraceConfig();
        native.clearAdbDevice();
        finish({ samples });
      })();
    `);
    assert.equal(result.status, 0, result.stderr);
    assert.deepEqual(result.logs.errors, []);
    assert.ok(result.logs.info.includes(`Headset ${S}: connected`), result.logs.info.join('\n'));
    assert.equal(result.stderr, '');
  } finally {
    headset.cleanUp(dir);
  }
});
