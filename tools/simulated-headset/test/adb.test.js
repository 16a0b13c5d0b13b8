'use strict';
// The simulated adb: the add-on's command lines, errors like the real tool's,
// and injected faults.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { TestClient, tempDir, ensureSample, delay, TOOL } = require('./support/peer');
const { readEventLog } = require('../lib/log');

const ADB = path.join(TOOL, 'bin', 'adb');
const SERVICE = path.join(TOOL, 'bin', 'VeskarService');
const DEVICE_PATH = '/data/local/tmp/VeskarService';
const SERIAL = 'SIMHEADSET01';

function makeState(extraEnv = {}) {
  const dir = tempDir('simulated-headset-state-');
  const env = { ...process.env, SIMULATED_HEADSET_STATE: dir, SIMULATED_HEADSET_PORT: '0', SIMULATED_HEADSET_SAMPLE: ensureSample(), ...extraEnv };
  delete env.SIMULATED_HEADSET_DEVICES;
  delete env.SIMULATED_HEADSET_FAULTS;
  delete env.SIMULATED_HEADSET_LOG;
  Object.assign(env, extraEnv);
  const adb = (...args) => spawnSync(ADB, args, { env, encoding: 'utf8', timeout: 10000 });
  const device = path.join(dir, 'devices', SERIAL);
  return { dir, env, adb, device, file: (p) => path.join(device, 'fs', p) };
}

function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX]/.test(stat);
  } catch {
    return false;
  }
}

function servicePids(s) {
  try {
    return fs.readdirSync(path.join(s.device, 'processes')).map((f) => Number(f.replace('.json', '')));
  } catch {
    return [];
  }
}

function setFaults(s, faults) {
  fs.mkdirSync(s.device, { recursive: true });
  fs.writeFileSync(path.join(s.device, 'faults.json'), JSON.stringify(faults));
}

function killServices(s) {
  for (const pid of servicePids(s)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone
    }
  }
}

test('serials: unknown ones fail like the real tool', () => {
  const s = makeState();
  let r = s.adb('-s', 'NOPE', 'shell', 'killall', 'VeskarService');
  assert.equal(r.status, 1);
  assert.equal(r.stderr, "adb: device 'NOPE' not found\n");
  assert.equal(s.adb('devices').stdout, `List of devices attached\n${SERIAL}\tdevice\n\n`);
  fs.writeFileSync(path.join(s.dir, 'serials'), 'ONE\n# spare\nTWO\n');
  r = s.adb('shell', 'true');
  assert.equal(r.stderr, 'adb: more than one device/emulator\n');
  assert.equal(s.adb('-s', 'TWO', 'shell', 'true').status, 0);
  assert.equal(s.adb('-s', SERIAL, 'shell', 'true').status, 1);
  const byEnv = makeState({ SIMULATED_HEADSET_DEVICES: 'A1,B2' });
  assert.equal(byEnv.adb('devices').stdout, 'List of devices attached\nA1\tdevice\nB2\tdevice\n\n');
});

test("the add-on's procedure: stop, push, chmod, start, remove, forward, then killall", async (t) => {
  const s = makeState();
  t.after(() => killServices(s));
  const steps = [
    [['-s', SERIAL, 'shell', 'killall', 'VeskarService'], 1, 'killall: VeskarService: No such process\n'],
    [['-s', SERIAL, 'push', SERVICE, DEVICE_PATH], 0, ''],
    [['-s', SERIAL, 'shell', 'chmod', '+x', DEVICE_PATH], 0, ''],
    [['-s', SERIAL, 'shell', DEVICE_PATH], 0, ''],
    [['-s', SERIAL, 'shell', 'rm', DEVICE_PATH], 0, ''],
    [['-s', SERIAL, 'forward', 'tcp:20139', 'tcp:20139'], 0, ''],
  ];
  for (const [args, status, stderr] of steps) {
    const r = s.adb(...args);
    assert.equal(r.status, status, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stderr, stderr, args.join(' '));
    if (args[2] === 'push') {
      assert.match(r.stdout, /1 file pushed/);
      assert.deepEqual(fs.readFileSync(s.file(DEVICE_PATH)), fs.readFileSync(SERVICE));
      assert.equal(fs.statSync(s.file(DEVICE_PATH)).mode & 0o777, 0o644, 'pushed without execute permission');
    }
    if (args[3] === 'chmod') assert.equal(fs.statSync(s.file(DEVICE_PATH)).mode & 0o111, 0o111);
  }
  assert.equal(fs.existsSync(s.file(DEVICE_PATH)), false, 'the copy is removed');
  const [pid] = servicePids(s);
  assert.ok(alive(pid), 'the service runs on after its file is removed');

  const listening = readEventLog(path.join(s.device, 'service.jsonl')).find((e) => e.event === 'listening');
  const client = await TestClient.connect(listening.port);
  client.setup();
  await client.next((f) => f.type === 'METADATA_PUSH');
  client.request('REQUEST_RESPONSE', 1, 'heartbeat');
  assert.equal((await client.next((f) => f.streamId === 1)).type, 'PAYLOAD');

  const r = s.adb('-s', SERIAL, 'shell', 'killall', 'VeskarService');
  assert.equal(r.status, 0, r.stderr);
  await client.closed();
  assert.equal(alive(pid), false);
  assert.deepEqual(servicePids(s), []);

  const calls = readEventLog(path.join(s.dir, 'adb-calls.jsonl')).filter((e) => e.argv).map((e) => e.argv);
  assert.deepEqual(calls, [...steps.map(([args]) => args), ['-s', SERIAL, 'shell', 'killall', 'VeskarService']]);
  assert.equal(fs.readFileSync(path.join(s.device, 'forwards.json'), 'utf8').includes('tcp:20139'), true);
});

test('shell and push errors', () => {
  const s = makeState();
  const table = [
    [['shell', 'chmod', '+x', '/data/local/tmp/missing'], 1, 'chmod: /data/local/tmp/missing: No such file or directory\n'],
    [['shell', 'rm', '/data/local/tmp/missing'], 1, 'rm: /data/local/tmp/missing: No such file or directory\n'],
    [['shell', '/data/local/tmp/missing'], 127, '/system/bin/sh: /data/local/tmp/missing: inaccessible or not found\n'],
    [['shell', 'reboot'], 127, '/system/bin/sh: reboot: inaccessible or not found\n'],
    [['push', '/nonexistent/file', DEVICE_PATH], 1, "adb: error: cannot stat '/nonexistent/file': No such file or directory\n"],
    [['forward', 'tcp:1', 'tcp:2'], 1, 'adb: error: the simulated headset forwards only to the same port (tcp:1 -> tcp:2)\n'],
    [['frobnicate'], 1, 'adb: unknown command frobnicate\n'],
  ];
  for (const [args, status, stderr] of table) {
    const r = s.adb('-s', SERIAL, ...args);
    assert.equal(r.status, status, args.join(' '));
    assert.equal(r.stderr, stderr, args.join(' '));
  }
  assert.equal(s.adb('-s', SERIAL, 'push', SERVICE, DEVICE_PATH).status, 0);
  const r = s.adb('-s', SERIAL, 'shell', DEVICE_PATH);
  assert.equal(r.status, 126);
  assert.equal(r.stderr, `/system/bin/sh: ${DEVICE_PATH}: can't execute: Permission denied\n`);

  // Nothing the command line says reaches a shell or leaves the headset's folder.
  const marker = path.join(s.dir, 'marker');
  const inj = s.adb('-s', SERIAL, 'shell', `rm ${DEVICE_PATH}; touch ${marker}`);
  assert.equal(inj.status, 2);
  assert.equal(fs.existsSync(marker), false);
  assert.equal(fs.existsSync(s.file(DEVICE_PATH)), true);
  assert.equal(s.adb('-s', SERIAL, 'push', SERVICE, '/../../../escaped').status, 0);
  assert.equal(fs.existsSync(s.file('/escaped')), true);
  assert.equal(fs.existsSync(path.join(s.dir, '..', 'escaped')), false);
});

test('faults: fail with a count, exit codes, crash and slow start', async (t) => {
  const s = makeState();
  t.after(() => killServices(s));
  setFaults(s, {
    push: { mode: 'fail', times: 1 },
    forward: { mode: 'fail', exitCode: 7, message: 'error: cannot bind listener' },
    chmod: { mode: 'slow', delayMs: 50 },
    start: { mode: 'crash', times: 1 },
  });
  let r = s.adb('-s', SERIAL, 'push', SERVICE, DEVICE_PATH);
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'adb: error: injected failure of push\n');
  assert.equal(fs.existsSync(s.file(DEVICE_PATH)), false);
  assert.equal(s.adb('-s', SERIAL, 'push', SERVICE, DEVICE_PATH).status, 0, 'the fault was for one use');
  assert.equal(s.adb('-s', SERIAL, 'shell', 'chmod', '+x', DEVICE_PATH).status, 0);
  r = s.adb('-s', SERIAL, 'forward', 'tcp:20139', 'tcp:20139');
  assert.deepEqual([r.status, r.stderr], [7, 'error: cannot bind listener\n']);

  r = s.adb('-s', SERIAL, 'shell', DEVICE_PATH);
  assert.equal(r.status, 1, 'the service ends before it listens');
  assert.match(r.stderr, /start failed \(injected\)/);
  assert.deepEqual(servicePids(s), []);

  setFaults(s, { start: { mode: 'slow', delayMs: 300 } });
  r = s.adb('-s', SERIAL, 'shell', DEVICE_PATH);
  assert.equal(r.status, 0, r.stderr);
  const events = readEventLog(path.join(s.device, 'service.jsonl'));
  assert.ok(events.some((e) => e.event === 'listening'), 'returns once the service listens');
  assert.equal(servicePids(s).length, 1);
});

test('faults: a hanging step does not end until killed', async () => {
  const s = makeState();
  setFaults(s, { killall: { mode: 'hang' } });
  const child = spawn(ADB, ['-s', SERIAL, 'shell', 'killall', 'VeskarService'], { env: s.env });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const early = await Promise.race([exited, delay(500).then(() => 'running')]);
  assert.equal(early, 'running');
  child.kill('SIGKILL');
  assert.deepEqual(await exited, { code: null, signal: 'SIGKILL' });
});

test('service faults come from the headset fault file', async (t) => {
  const s = makeState();
  t.after(() => killServices(s));
  setFaults(s, { service: { heartbeat: 'noReply' } });
  assert.equal(s.adb('-s', SERIAL, 'push', SERVICE, DEVICE_PATH).status, 0);
  assert.equal(s.adb('-s', SERIAL, 'shell', 'chmod', '755', DEVICE_PATH).status, 0);
  assert.equal(s.adb('-s', SERIAL, 'shell', DEVICE_PATH).status, 0);
  const { port } = readEventLog(path.join(s.device, 'service.jsonl')).find((e) => e.event === 'listening');
  const client = await TestClient.connect(port);
  client.setup();
  await client.next((f) => f.type === 'METADATA_PUSH');
  client.request('REQUEST_RESPONSE', 1, 'heartbeat');
  await assert.rejects(client.next((f) => f.streamId === 1, 300));
  // Faults apply from the next request on.
  setFaults(s, { service: {} });
  client.request('REQUEST_RESPONSE', 3, 'heartbeat');
  assert.equal((await client.next((f) => f.streamId === 3)).type, 'PAYLOAD');
  client.close();
});
