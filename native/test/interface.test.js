'use strict';
// The script interface of one process, in the order a host meets it: before
// initialize, initialize itself, then every function's argument checks.
const test = require('node:test');
const assert = require('node:assert/strict');
const addonPath = require('./addonPath');

const native = require(addonPath);

const kExports = [
  'initialize', 'processLogInfo', 'processLogError', 'clearAdbDevice', 'setAdbDevice',
  'clearMetricsTraceConfig', 'setMetricsTraceConfig', 'processMetrics', 'clearVideoConfig',
  'setVideoConfig', 'fetchVideoFrame', 'clearVideoSnapshot', 'setVideoSnapshot',
  'fetchVideoSnapshotFrame',
];

function throwsTypeError(fn, message) {
  assert.throws(fn, (error) => {
    assert.ok(error instanceof TypeError, `expected a TypeError, got ${error}`);
    assert.equal(error.message, message);
    return true;
  });
}

const noop = () => {};
// For every function but initialize: a call with correct arguments, and
// calls with wrong ones, all of which fail with the function's own text.
const kCalls = {
  processLogInfo: {
    good: [noop],
    bad: [[], [noop, noop], ['x'], [1]],
    error: 'Native processLogInfo arguments are incorrect',
  },
  processLogError: {
    good: [noop],
    bad: [[], [noop, 1], [{}]],
    error: 'Native processLogError arguments are incorrect',
  },
  clearAdbDevice: {
    good: [],
    bad: [[1], ['serial']],
    error: 'Native clearAdbDevice() arguments are incorrect',
  },
  setAdbDevice: {
    good: ['emulator-5554'],
    bad: [[], [1], ['a', 'b'], [Buffer.from('a')]],
    error: 'Native setAdbDevice arguments are incorrect',
  },
  clearMetricsTraceConfig: {
    good: [],
    bad: [[1]],
    error: 'Native clearMetricsTraceConfig() arguments are incorrect',
  },
  setMetricsTraceConfig: {
    good: [Buffer.from([0x0a, 0x02, 0x08, 0x01])],
    bad: [[], ['x'], [new ArrayBuffer(4)], [Buffer.alloc(1), 1]],
    error: 'Native setMetricsTraceConfig arguments are incorrect',
  },
  processMetrics: {
    good: [noop],
    bad: [[], [1], [noop, noop]],
    error: 'Native processMetrics arguments are incorrect',
  },
  clearVideoConfig: {
    good: [],
    bad: [[1]],
    error: 'Native clearVideoConfig arguments are incorrect',
  },
  setVideoConfig: {
    good: [1280, 720, 8000000, 10],
    bad: [[1280, 720, 8000000], [1280, 720, 8000000, '10'], ['1280', 720, 8000000, 10],
      [1280, 720, 8000000, 10, 1]],
    error: 'Native setVideoConfig arguments are incorrect',
  },
  fetchVideoFrame: {
    good: [Buffer.alloc(16 * 9 * 4), 16, 9],
    bad: [[Buffer.alloc(16), 2], [new ArrayBuffer(16), 2, 2], [Buffer.alloc(16), '2', 2],
      // Too short for 16 x 9 pixels.
      [Buffer.alloc(16 * 9 * 4 - 1), 16, 9]],
    error: 'Native fetchVideoFrame arguments are incorrect',
  },
  clearVideoSnapshot: {
    good: [],
    bad: [[1]],
    error: 'Native clearVideoSnapshot arguments are incorrect',
  },
  setVideoSnapshot: {
    good: [1.5],
    bad: [[], ['1'], [1, 2], [NaN], [Infinity], [-Infinity], [1e10], [-1e10]],
    error: 'Native setVideoSnapshot arguments are incorrect',
  },
  fetchVideoSnapshotFrame: {
    good: [Buffer.alloc(4), 1, 1],
    bad: [[Buffer.alloc(4), 1], [Buffer.alloc(3), 1, 1], [[0, 0, 0, 0], 1, 1]],
    error: 'Native fetchVideoSnapshotFrame arguments are incorrect',
  },
};

test('the module has the fourteen functions in order', () => {
  assert.deepEqual(Object.keys(native), kExports);
  for (const name of kExports) {
    assert.equal(typeof native[name], 'function', name);
  }
});

test('before initialize every other function reports it, whatever the arguments', () => {
  for (const [name, call] of Object.entries(kCalls)) {
    throwsTypeError(() => native[name](...call.good), 'Native not initialized');
    for (const args of call.bad) {
      throwsTypeError(() => native[name](...args), 'Native not initialized');
    }
  }
});

test('initialize checks its arguments, then succeeds once', () => {
  const message = 'Native initialization arguments are incorrect';
  throwsTypeError(() => native.initialize(), message);
  throwsTypeError(() => native.initialize('/usr/bin/adb'), message);
  throwsTypeError(() => native.initialize('/usr/bin/adb', 1), message);
  throwsTypeError(() => native.initialize(1, '/opt/service'), message);
  throwsTypeError(() => native.initialize('a', 'b', 'c'), message);
  // A failed call leaves the module uninitialised.
  throwsTypeError(() => native.clearAdbDevice(), 'Native not initialized');
  assert.equal(native.initialize('/usr/bin/adb', '/opt/service'), undefined);
  throwsTypeError(() => native.initialize('/usr/bin/adb', '/opt/service'),
    'Native already initialized');
  throwsTypeError(() => native.initialize(), 'Native already initialized');
});

test('every function refuses wrong arguments with its own text', () => {
  for (const [name, call] of Object.entries(kCalls)) {
    for (const args of call.bad) {
      throwsTypeError(() => native[name](...args), call.error);
    }
  }
});

test('every function accepts correct arguments and returns undefined', () => {
  for (const [name, call] of Object.entries(kCalls)) {
    assert.equal(native[name](...call.good), undefined, name);
  }
  // Sizes keep their low 16 bits; an empty configuration is a configuration.
  assert.equal(native.setVideoConfig(65536 + 640, 480, 0xffffffff, 0), undefined);
  assert.equal(native.setMetricsTraceConfig(Buffer.alloc(0)), undefined);
  assert.equal(native.setVideoSnapshot(-0.5), undefined);
  assert.equal(native.setVideoSnapshot(9.2e9), undefined);
});

test('without a device the queues and metrics call nothing', async () => {
  // The device chosen above (with an adb that does not exist) reports its
  // attempts; once it is dropped and has said so, nothing more comes.
  native.clearAdbDevice();
  const lines = [];
  const end = Date.now() + 10000;
  while (!lines.some((line) => line.endsWith(': disconnected')) && Date.now() < end) {
    native.processLogInfo((line) => lines.push(line));
    native.processLogError((line) => lines.push(line));
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.ok(lines.includes('Headset emulator-5554: disconnected'), lines.join('\n'));
  let calls = 0;
  const count = () => { calls += 1; };
  native.processLogInfo(count);
  native.processLogError(count);
  native.processMetrics(count);
  assert.equal(calls, 0);
});

test('fetching without video clears exactly the frame and nothing past it', () => {
  for (const fetch of [native.fetchVideoFrame, native.fetchVideoSnapshotFrame]) {
    const buffer = Buffer.alloc(5 * 3 * 4 + 16, 0xee);
    fetch(buffer, 5, 3);
    assert.ok(buffer.subarray(0, 60).every((b) => b === 0));
    assert.ok(buffer.subarray(60).every((b) => b === 0xee));
    // The sizes keep their low 16 bits: 65536 + 5 is 5.
    buffer.fill(0xee);
    fetch(buffer, 65536 + 5, 3);
    assert.ok(buffer.subarray(0, 60).every((b) => b === 0));
    assert.ok(buffer.subarray(60).every((b) => b === 0xee));
    // A zero side writes nothing.
    buffer.fill(0xee);
    fetch(buffer, 0, 3);
    assert.ok(buffer.every((b) => b === 0xee));
  }
});

test('device and configuration calls can be repeated in any order', () => {
  native.setAdbDevice('serial-1');
  native.setAdbDevice('serial-1');
  native.setAdbDevice('serial-2');
  native.clearAdbDevice();
  native.clearAdbDevice();
  native.setVideoConfig(64, 64, 1000000, 1);
  native.clearVideoConfig();
  native.clearVideoConfig();
  native.clearMetricsTraceConfig();
  native.clearVideoSnapshot();
  native.setVideoSnapshot(0);
  native.setVideoSnapshot(0);
});
