'use strict';
// The adb procedure as the simulated headset's adb sees it: the exact
// command lines, in order, for a clean start and for each failing step.
const test = require('node:test');
const assert = require('node:assert/strict');
const headset = require('./support/headset');

const S = 'ADBTEST01';
const killall = `-s ${S} shell killall VeskarService`;
const push = `-s ${S} push ${headset.servicePath} /data/local/tmp/VeskarService`;
const chmod = `-s ${S} shell chmod +x /data/local/tmp/VeskarService`;
const start = `-s ${S} shell /data/local/tmp/VeskarService`;
const rm = `-s ${S} shell rm /data/local/tmp/VeskarService`;
const forward = `-s ${S} forward tcp:20139 tcp:20139`;

// Chooses the headset and waits for `count` adb calls to be over (ended or
// killed); returns them.
async function firstCalls(dir, count) {
  const result = await headset.runScenario(dir, `
    native.setAdbDevice(${JSON.stringify(S)});
    (async () => {
      const over = (c) => c.exitCode !== undefined || calls(${JSON.stringify(S)}).indexOf(c) < calls(${JSON.stringify(S)}).length - 1;
      await until(() => calls(${JSON.stringify(S)}).filter(over).length >= ${count}, '${count} adb calls');
      native.clearAdbDevice();
      finish(calls(${JSON.stringify(S)}).slice(0, ${count}));
    })();
  `);
  assert.equal(result.status, 0, result.stderr);
  return result.value;
}

const cases = [
  { name: 'a clean start', faults: {}, expected: [killall, push, chmod, start, rm, forward] },
  { name: 'push fails', faults: { push: { mode: 'fail' } }, expected: [killall, push, killall, push] },
  { name: 'chmod fails', faults: { chmod: { mode: 'fail' } }, expected: [killall, push, chmod, rm, killall] },
  { name: 'forward fails', faults: { forward: { mode: 'fail' } },
    expected: [killall, push, chmod, start, rm, forward, killall] },
];

for (const c of cases) {
  test(`adb command lines: ${c.name}`, async () => {
    const dir = headset.makeState([S], { [S]: c.faults });
    try {
      const calls = await firstCalls(dir, c.expected.length);
      assert.deepEqual(headset.argvOf(calls), c.expected);
      const failing = Object.keys(c.faults)[0];
      if (failing) {
        const index = c.expected.findIndex((line) => line.includes(` ${failing} `) || line.endsWith(` ${failing}`));
        assert.equal(calls[index].exitCode, 1, `${failing} fails with exit code 1`);
      }
    } finally {
      headset.cleanUp(dir);
    }
  });
}

test('adb command lines: a start that hangs is killed at the limit and the copy removed', async () => {
  const dir = headset.makeState([S], { [S]: { start: { mode: 'hang' } } });
  try {
    const calls = await firstCalls(dir, 5);
    assert.deepEqual(headset.argvOf(calls), [killall, push, chmod, start, rm]);
    const hung = calls[3];
    assert.equal(hung.exitCode, undefined, 'the hanging start never ended by itself');
    // Killed, not left running.
    assert.throws(() => process.kill(hung.pid, 0), { code: 'ESRCH' });
    // Not before the limit of 2 seconds (the removal starts after the kill).
    assert.ok(calls[4].startMs - hung.startMs >= 1500, `${calls[4].startMs - hung.startMs} ms`);
  } finally {
    headset.cleanUp(dir);
  }
});

test('an adb or service that cannot be used is reported once a tick, and the session goes on', async () => {
  const dir = headset.makeState([S]);
  try {
    const result = await headset.runScenario(dir, `
      native.setAdbDevice(${JSON.stringify(S)});
      (async () => {
        const start = Date.now();
        await until(() => drainLogs().errors.length >= 4, 'four error lines');
        finish({ seconds: (Date.now() - start) / 1000 });
      })();
    `, 60000, { NATIVE_TEST_ADB: '/nonexistent/adb', NATIVE_TEST_SERVICE: '/nonexistent/service' });
    assert.equal(result.status, 0, result.stderr);
    const unusable = 'adb /nonexistent/adb cannot be run: No such file or directory; '
      + 'service /nonexistent/service cannot be read: No such file or directory';
    const errors = result.logs.errors;
    // The procedure's own failure is told once; the paths every tick.
    assert.deepEqual(errors.filter((l) => l !== unusable),
      [`Headset ${S}: adb push: cannot start: No such file or directory`]);
    const ticks = errors.filter((l) => l === unusable).length;
    assert.ok(ticks >= 3 && ticks <= Math.ceil(result.value.seconds) + 1, `${ticks} in ${result.value.seconds} s`);
  } finally {
    headset.cleanUp(dir);
  }
});
