'use strict';
// How the module lives and ends with its host: the environment clean-up, and
// environments other than the one that initialised it (worker threads).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const addonPath = require('./addonPath');

function runNode(source, timeout = 30000) {
  return spawnSync(process.execPath, ['-e', source], {
    encoding: 'utf8',
    env: { ...process.env, NATIVE_ADDON: addonPath },
    // A guard against a hang; the exit itself is checked.
    timeout,
  });
}

// Defines nativeThreads() in a child: the number of this process's threads
// named "Native", waiting a little for ended threads to leave /proc (the
// kernel removes a thread's entry shortly after its join has returned).
const kCountThreads = `
  const fs = require('node:fs');
  function countNamed() {
    let count = 0;
    for (const task of fs.readdirSync('/proc/self/task')) {
      try {
        if (fs.readFileSync('/proc/self/task/' + task + '/comm', 'utf8') === 'Native\\n') {
          count += 1;
        }
      } catch {}
    }
    return count;
  }
  function nativeThreads(expected) {
    const until = Date.now() + 5000;
    let count = countNamed();
    while (count !== expected && Date.now() < until) {
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 10);
      count = countNamed();
    }
    return count;
  }
`;

// Asserts that the child exited by itself with status 0 within the guard.
function assertExited(result) {
  assert.equal(result.error, undefined, `${result.error}\n${result.stderr}`);
  assert.equal(result.signal, null, result.stderr);
  assert.equal(result.status, 0, result.stderr);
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

test('initialize starts one thread named Native; the host still exits promptly', () => {
  // The loop thread must not keep the host alive, and the clean-up must end
  // it quickly: a few seconds is far more than a join needs.
  const result = runNode(`${kCountThreads}
    const before = nativeThreads(0);
    const native = require(process.env.NATIVE_ADDON);
    native.initialize('/nonexistent/adb', '/nonexistent/service');
    console.log(before, nativeThreads(1));
  `, 10000);
  assertExited(result);
  assert.equal(result.stdout.trim(), '0 1');
});

test('process.exit right after initialize ends the host promptly', () => {
  const result = runNode(`
    const native = require(process.env.NATIVE_ADDON);
    native.initialize('/nonexistent/adb', '/nonexistent/service');
    native.setAdbDevice('serial');
    process.exit(0);
  `, 10000);
  assertExited(result);
});

test('workers that initialise and end leave no Native thread behind', () => {
  const result = runNode(`${kCountThreads}
    const { Worker } = require('node:worker_threads');
    const native = require(process.env.NATIVE_ADDON);
    const counts = [];
    function round(left) {
      if (left === 0) {
        native.initialize('adb', 'service');
        counts.push(nativeThreads(1));
        console.log(JSON.stringify(counts));
        return;
      }
      const worker = new Worker(\`
        const { parentPort } = require('node:worker_threads');
        const native = require(process.env.NATIVE_ADDON);
        native.initialize('adb', 'service');
        // Stays until the main thread has counted, then ends by itself.
        parentPort.once('message', () => parentPort.close());
        parentPort.postMessage('initialised');
      \`, { eval: true });
      worker.on('message', () => {
        counts.push(nativeThreads(1));
        worker.postMessage('end');
      });
      worker.on('exit', () => {
        counts.push(nativeThreads(0));
        round(left - 1);
      });
    }
    round(5);
  `, 20000);
  assertExited(result);
  assert.deepEqual(JSON.parse(result.stdout.trim()), [1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1]);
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
