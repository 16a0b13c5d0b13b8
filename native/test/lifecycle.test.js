'use strict';
// How the module lives and ends with its host: the environment clean-up, and
// environments other than the one that initialised it (worker threads).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const addonPath = require('./addonPath');

function runNode(source) {
  return spawnSync(process.execPath, ['-e', source], {
    encoding: 'utf8',
    env: { ...process.env, NATIVE_ADDON: addonPath },
    // Only a guard against a hang; the exit itself is checked.
    timeout: 30000,
  });
}

test('a host that initialised the module exits cleanly', () => {
  const result = runNode(`
    const native = require(process.env.NATIVE_ADDON);
    native.initialize('/nonexistent/adb', '/nonexistent/service');
    native.setVideoConfig(64, 64, 1000000, 1);
    native.setMetricsTraceConfig(Buffer.from([1, 2, 3]));
    native.setAdbDevice('serial');
    console.log('done');
  `);
  assert.equal(result.signal, null, result.stderr);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout.trim(), 'done');
});

test('worker threads neither use nor tear down the context of the main thread', () => {
  const result = runNode(`
    const { Worker } = require('node:worker_threads');
    const native = require(process.env.NATIVE_ADDON);
    native.initialize('adb', 'service');
    const worker = new Worker(\`
      const { parentPort } = require('node:worker_threads');
      const native = require(process.env.NATIVE_ADDON);
      const seen = [];
      for (const call of [() => native.initialize('adb', 'service'),
                          () => native.clearAdbDevice()]) {
        try { call(); seen.push('ok'); } catch (e) { seen.push(e.message); }
      }
      parentPort.postMessage(seen);
    \`, { eval: true });
    worker.on('message', (seen) => console.log(JSON.stringify(seen)));
    worker.on('exit', () => {
      // The worker's clean-up has run; the main thread's context is intact.
      native.clearAdbDevice();
      native.fetchVideoFrame(Buffer.alloc(4), 1, 1);
      console.log('main ok');
    });
  `);
  assert.equal(result.status, 0, result.stderr);
  const lines = result.stdout.trim().split('\n');
  assert.deepEqual(JSON.parse(lines[0]), ['Native already initialized', 'Native not initialized']);
  assert.equal(lines[1], 'main ok');
});

test('a worker that initialised the module frees it when it ends', () => {
  const result = runNode(`
    const { Worker } = require('node:worker_threads');
    const native = require(process.env.NATIVE_ADDON);
    const worker = new Worker(\`
      const native = require(process.env.NATIVE_ADDON);
      native.initialize('adb', 'service');
      native.clearAdbDevice();
    \`, { eval: true });
    worker.on('exit', () => {
      native.initialize('adb', 'service');
      native.clearAdbDevice();
      console.log('main initialised after the worker');
    });
  `);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout.trim(), 'main initialised after the worker');
});
