'use strict';
// Runs the module in a child node process against the simulated headset:
// its adb and companion service, with a private state folder per test.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const addonPath = require('../addonPath');

const root = path.join(__dirname, '..', '..', '..');
const toolDir = path.join(root, 'tools', 'simulated-headset');
const adbPath = path.join(toolDir, 'bin', 'adb');
const servicePath = path.join(toolDir, 'bin', 'VeskarService');

// A fresh state folder with these serials and, per serial, these faults.
function makeState(serials, faults = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-headset-'));
  fs.writeFileSync(path.join(dir, 'serials'), `${serials.join('\n')}\n`);
  for (const [serial, fault] of Object.entries(faults)) {
    setFaults(dir, serial, fault);
  }
  return dir;
}

function setFaults(dir, serial, faults) {
  const deviceDir = path.join(dir, 'devices', serial);
  fs.mkdirSync(deviceDir, { recursive: true });
  fs.writeFileSync(path.join(deviceDir, 'faults.json'), JSON.stringify(faults));
}

// The adb calls in the order they started: {pid, argv, exitCode, startMs,
// endMs}; exitCode is undefined for a call that never ended by itself.
function adbCalls(dir) {
  let text = '';
  try {
    text = fs.readFileSync(path.join(dir, 'adb-calls.jsonl'), 'utf8');
  } catch {
    return [];
  }
  const calls = [];
  const byPid = new Map();
  for (const line of text.split('\n')) {
    if (!line) continue;
    let entry;
    try {
      entry = JSON.parse(line);
    } catch {
      continue;  // a line still being written
    }
    if (entry.argv) {
      const call = { pid: entry.pid, argv: entry.argv, startMs: Date.parse(entry.time) };
      calls.push(call);
      byPid.set(entry.pid, call);
    } else if (byPid.has(entry.pid)) {
      Object.assign(byPid.get(entry.pid), { exitCode: entry.exitCode, endMs: Date.parse(entry.time) });
    }
  }
  return calls;
}

// Stops every service started on the simulated headsets of `dir` and
// removes the folder.
function cleanUp(dir) {
  let serials = [];
  try {
    serials = fs.readdirSync(path.join(dir, 'devices'));
  } catch {}
  for (const serial of serials) {
    const processes = path.join(dir, 'devices', serial, 'processes');
    let files = [];
    try {
      files = fs.readdirSync(processes);
    } catch {}
    for (const file of files) {
      const pid = Number.parseInt(file, 10);
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {}
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

// The module is initialised with the simulated headset's adb and service,
// or NATIVE_TEST_ADB and NATIVE_TEST_SERVICE. Helpers the child's script can use: `native`, `sleep`, `until`, `calls`,
// `drainLogs` (returns {info, errors} gathered so far), `finish(value)`
// (prints the result as the last line and leaves the host to exit by
// itself).
const kPreamble = `
  const native = require(process.env.NATIVE_ADDON);
  const support = require(${JSON.stringify(__filename)});
  const stateDir = process.env.SIMULATED_HEADSET_STATE;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const logs = { info: [], errors: [] };
  function drainLogs() {
    native.processLogInfo((line) => logs.info.push(line));
    native.processLogError((line) => logs.errors.push(line));
    return logs;
  }
  async function until(predicate, what, ms = 20000) {
    const end = Date.now() + ms;
    while (!(await predicate())) {
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(20);
    }
  }
  const calls = (serial) => support.adbCalls(stateDir)
      .filter((c) => serial === undefined || c.argv[1] === serial);
  function finish(value) {
    drainLogs();
    process.stdout.write('\\n' + JSON.stringify({ value, logs }) + '\\n');
  }
  process.on('unhandledRejection', (e) => { console.error(e, JSON.stringify(drainLogs())); process.exit(3); });
  native.initialize(process.env.NATIVE_TEST_ADB || support.adbPath,
                    process.env.NATIVE_TEST_SERVICE || support.servicePath);
`;

// Runs `source` (after the preamble) in a child node process with the state
// folder `dir` and `env` added to the environment. Resolves with {status, signal, stderr, value, logs,
// exitedMs (from the 'finish' line to the exit)}.
function runScenario(dir, source, timeoutMs = 60000, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', kPreamble + source], {
      env: { ...process.env, ...env, NATIVE_ADDON: addonPath, SIMULATED_HEADSET_STATE: dir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let finishedAt;
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      if (finishedAt === undefined && /\n\{"value".*\n/.test(stdout)) finishedAt = Date.now();
    });
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    const guard = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('close', (status, signal) => {
      clearTimeout(guard);
      const line = stdout.split('\n').reverse().find((l) => l.startsWith('{"value"'));
      const result = line ? JSON.parse(line) : {};
      resolve({
        status,
        signal,
        stderr,
        stdout,
        value: result.value,
        logs: result.logs,
        exitedMs: finishedAt === undefined ? undefined : Date.now() - finishedAt,
      });
    });
  });
}

function argvOf(calls) {
  return calls.map((c) => c.argv.join(' '));
}

module.exports = {
  adbPath, servicePath, makeState, setFaults, adbCalls, cleanUp, runScenario, argvOf, spawnSync,
};

// The pids of the companion services running on `serial`.
function servicePids(dir, serial) {
  try {
    return fs.readdirSync(path.join(dir, 'devices', serial, 'processes'))
      .filter((f) => f.endsWith('.json'))
      .map((f) => Number.parseInt(f, 10));
  } catch {
    return [];
  }
}

// The events of the companion service's log on `serial`.
function serviceEvents(dir, serial) {
  let text = '';
  try {
    text = fs.readFileSync(path.join(dir, 'devices', serial, 'service.jsonl'), 'utf8');
  } catch {
    return [];
  }
  const events = [];
  for (const line of text.split('\n')) {
    try {
      if (line) events.push(JSON.parse(line));
    } catch {}
  }
  return events;
}

// The test pattern of the sample video (SMPTE bars, 1280x720): colours of
// row 100 at these columns, and the left edge of the white square on rows
// 560..659 for frame `index` of the stream (the sample loops every 720).
const kBarPoints = [
  { x: 80, rgb: [102, 102, 102] }, { x: 229, rgb: [191, 191, 191] }, { x: 366, rgb: [191, 191, 0] },
  { x: 503, rgb: [0, 191, 191] }, { x: 640, rgb: [0, 191, 0] }, { x: 777, rgb: [191, 0, 191] },
  { x: 914, rgb: [191, 0, 0] }, { x: 1051, rgb: [0, 0, 191] }, { x: 1200, rgb: [102, 102, 102] },
];
const squareLeft = (index) => (((index % 720) / 72) * 300) % 1180;

Object.assign(module.exports, { servicePids, serviceEvents, kBarPoints, squareLeft });
