'use strict';
// The simulated adb: the command lines the add-on runs against a headset,
// acting on the headsets kept in the state folder (state.js).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const state = require('./state');

class Exit extends Error {
  constructor(code, stderr = '', stdout = '') {
    super(stderr || `exit ${code}`);
    this.code = code;
    this.stderr = stderr;
    this.stdout = stdout;
  }
}

const fail = (message, code = 1) => new Exit(code, `${message}\n`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function logCall(dir, entry) {
  try {
    fs.mkdirSync(dir, { recursive: true });
    fs.appendFileSync(path.join(dir, 'adb-calls.jsonl'), `${JSON.stringify({ time: new Date().toISOString(), pid: process.pid, ...entry })}\n`);
  } catch {
    // the log is a convenience; never fail a command over it
  }
}

function selectDevice(serial, dir) {
  const serials = state.deviceSerials(dir);
  if (serial !== undefined) {
    if (!serials.includes(serial)) throw fail(`adb: device '${serial}' not found`);
    return serial;
  }
  if (serials.length === 0) throw fail('adb: no devices/emulators found');
  if (serials.length > 1) throw fail('adb: more than one device/emulator');
  return serials[0];
}

function stepOf(command, args) {
  if (command === 'push') return 'push';
  if (command === 'forward') return 'forward';
  if (command !== 'shell') return null;
  const word = args[0];
  if (word === 'killall' || word === 'chmod' || word === 'rm') return word;
  if (word && word.startsWith('/')) return 'start';
  return null;
}

// Applies the fault of a step before the step runs. Returns the fault for
// steps that pass part of it on (start).
async function applyFault(serial, step, dir) {
  if (!step) return null;
  const fault = state.takeStepFault(serial, step, dir);
  if (!fault) return null;
  switch (fault.mode) {
    case 'fail':
      throw fail(fault.message || `adb: error: injected failure of ${step}`, fault.exitCode ?? 1);
    case 'hang':
      await new Promise(() => setInterval(() => {}, 60000));
      return null;
    case 'slow':
      if (step !== 'start') await sleep(fault.delayMs ?? 1000);
      return fault;
    case 'crash':
      if (step !== 'start') throw fail(`adb: fault mode "crash" applies to start only, not ${step}`);
      return fault;
    default:
      throw fail(`adb: unknown fault mode ${JSON.stringify(fault.mode)} for ${step}`);
  }
}

// ---------------------------------------------------------------------------
// Processes started through `adb shell <program>`

function processDir(serial, dir) {
  return path.join(state.deviceDir(serial, dir), 'processes');
}

function isRunning(pid, hostPath) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The state letter follows the parenthesised command name; Z and X are gone.
    const st = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    if (st === 'Z' || st === 'X') return false;
    const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    return cmdline.includes(hostPath);
  } catch {
    return false;
  }
}

function listProcesses(serial, dir) {
  const pdir = processDir(serial, dir);
  let files = [];
  try {
    files = fs.readdirSync(pdir).filter((f) => f.endsWith('.json'));
  } catch {
    return [];
  }
  const out = [];
  for (const f of files) {
    const rec = state.readJsonFile(path.join(pdir, f));
    if (rec && isRunning(rec.pid, rec.hostPath)) out.push(rec);
    else fs.rmSync(path.join(pdir, f), { force: true });
  }
  return out;
}

async function killall(serial, dir, args) {
  let signal = 'SIGTERM';
  const names = [];
  for (const a of args) {
    if (a.startsWith('-')) signal = /^-\d+$/.test(a) ? Number(a.slice(1)) : `SIG${a.slice(1).replace(/^SIG/, '')}`;
    else names.push(a);
  }
  if (names.length === 0) throw fail('usage: killall [-SIGNAL] PROCESS_NAME...');
  let missing = '';
  for (const name of names) {
    const victims = listProcesses(serial, dir).filter((p) => p.name === name);
    if (victims.length === 0) {
      missing += `killall: ${name}: No such process\n`;
      continue;
    }
    for (const p of victims) {
      try {
        process.kill(-p.pid, signal);
      } catch {
        try {
          process.kill(p.pid, signal);
        } catch {
          // already gone
        }
      }
    }
    const deadline = Date.now() + 1000;
    while (victims.some((p) => isRunning(p.pid, p.hostPath)) && Date.now() < deadline) await sleep(20);
    for (const p of victims) {
      if (isRunning(p.pid, p.hostPath)) {
        try {
          process.kill(-p.pid, 'SIGKILL');
        } catch {
          // gone meanwhile
        }
      }
      fs.rmSync(path.join(processDir(serial, dir), `${p.pid}.json`), { force: true });
    }
  }
  if (missing) throw new Exit(1, missing);
  return '';
}

async function startProgram(serial, dir, devicePath, args, fault) {
  const host = state.hostPath(serial, devicePath, dir);
  let st;
  try {
    st = host && fs.statSync(host);
  } catch {
    st = null;
  }
  if (!st) throw fail(`/system/bin/sh: ${devicePath}: inaccessible or not found`, 127);
  if (st.isDirectory()) throw fail(`/system/bin/sh: ${devicePath}: can't execute: Is a directory`, 126);
  if ((st.mode & 0o111) === 0) throw fail(`/system/bin/sh: ${devicePath}: can't execute: Permission denied`, 126);

  const ddir = state.deviceDir(serial, dir);
  const outFile = path.join(ddir, 'service.out');
  const outStart = fs.existsSync(outFile) ? fs.statSync(outFile).size : 0;
  const out = fs.openSync(outFile, 'a');
  const env = {
    ...process.env,
    SIMULATED_HEADSET_ROOT: state.TOOL_ROOT,
    SIMULATED_HEADSET_STATE: dir,
    SIMULATED_HEADSET_SERIAL: serial,
    SIMULATED_HEADSET_READY_FD: '3',
    SIMULATED_HEADSET_LOG: process.env.SIMULATED_HEADSET_LOG || path.join(ddir, 'service.jsonl'),
  };
  if (fault && fault.mode === 'slow') env.SIMULATED_HEADSET_START_DELAY_MS = String(fault.delayMs ?? 1000);
  if (fault && fault.mode === 'crash') env.SIMULATED_HEADSET_FAIL_START = '1';
  const child = spawn(host, args, {
    detached: true,
    cwd: path.dirname(host),
    env,
    stdio: ['ignore', out, out, 'pipe'],
  });
  fs.closeSync(out);
  const name = path.posix.basename(devicePath);
  const record = path.join(processDir(serial, dir), `${child.pid}.json`);
  if (child.pid) {
    state.writeJsonFileAtomic(record, { pid: child.pid, name, devicePath, hostPath: host, started: new Date().toISOString() });
  }
  return new Promise((resolve, reject) => {
    let text = '';
    const pipe = child.stdio[3];
    pipe.on('data', (d) => {
      text += d.toString();
      if (/^ready\b/m.test(text)) {
        pipe.destroy();
        child.unref();
        resolve('');
      }
    });
    pipe.on('error', () => {});
    child.on('error', (e) => {
      fs.rmSync(record, { force: true });
      reject(fail(`/system/bin/sh: ${devicePath}: ${e.message}`, 126));
    });
    child.on('exit', (code, signal) => {
      fs.rmSync(record, { force: true });
      let output = '';
      try {
        const all = fs.readFileSync(outFile);
        output = all.subarray(outStart).toString();
      } catch {
        // no output
      }
      const status = code ?? 128 + (os.constants.signals[signal] || 0);
      if (status === 0) resolve(output);
      else reject(new Exit(status, output));
    });
  });
}

// ---------------------------------------------------------------------------
// Shell commands

function chmod(serial, dir, args) {
  if (args.length < 2) throw fail('usage: chmod MODE FILE...');
  const [mode, ...files] = args;
  let errors = '';
  for (const f of files) {
    const host = state.hostPath(serial, f, dir);
    let st;
    try {
      st = host && fs.statSync(host);
    } catch {
      st = null;
    }
    if (!st) {
      errors += `chmod: ${f}: No such file or directory\n`;
      continue;
    }
    let m = st.mode & 0o7777;
    const symbolic = /^([ugoa]*)([+-])([rwx]+)$/.exec(mode);
    if (/^[0-7]{3,4}$/.test(mode)) {
      m = parseInt(mode, 8);
    } else if (symbolic) {
      const who = symbolic[1] === '' || symbolic[1].includes('a') ? 'ugo' : symbolic[1];
      let bits = 0;
      for (const w of who) {
        const shift = { u: 6, g: 3, o: 0 }[w];
        for (const p of symbolic[3]) bits |= { r: 4, w: 2, x: 1 }[p] << shift;
      }
      m = symbolic[2] === '+' ? m | bits : m & ~bits;
    } else {
      throw fail(`chmod: bad mode '${mode}'`);
    }
    fs.chmodSync(host, m);
  }
  if (errors) throw new Exit(1, errors);
  return '';
}

function rm(serial, dir, args) {
  const force = args.includes('-f') || args.includes('-rf') || args.includes('-fr');
  const files = args.filter((a) => !a.startsWith('-'));
  if (files.length === 0) throw fail('usage: rm [-f] FILE...');
  let errors = '';
  for (const f of files) {
    const host = state.hostPath(serial, f, dir);
    let st;
    try {
      st = host && fs.lstatSync(host);
    } catch {
      st = null;
    }
    if (!st) {
      if (!force) errors += `rm: ${f}: No such file or directory\n`;
      continue;
    }
    if (st.isDirectory()) {
      errors += `rm: ${f}: Is a directory\n`;
      continue;
    }
    fs.rmSync(host);
  }
  if (errors) throw new Exit(1, errors);
  return '';
}

async function shell(serial, dir, args, fault) {
  if (args.length === 0) throw fail('adb: the simulated headset has no interactive shell');
  const line = args.join(' ');
  // Only simple commands: no shell syntax reaches anything.
  if (/[;&|`$<>(){}"'\\*?\n]/.test(line)) throw fail(`/system/bin/sh: unsupported shell syntax in: ${line}`, 2);
  const words = line.split(/\s+/).filter(Boolean);
  const [cmd, ...rest] = words;
  switch (cmd) {
    case 'killall': return killall(serial, dir, rest);
    case 'chmod': return chmod(serial, dir, rest);
    case 'rm': return rm(serial, dir, rest);
    case 'true': return '';
    default:
      if (cmd.startsWith('/')) return startProgram(serial, dir, cmd, rest, fault);
      throw fail(`/system/bin/sh: ${cmd}: inaccessible or not found`, 127);
  }
}

function push(serial, dir, args) {
  if (args.length !== 2) throw fail('adb: push requires SRC and DEST (one file)');
  const [src, dest] = args;
  let st;
  try {
    st = fs.statSync(src);
  } catch {
    throw fail(`adb: error: cannot stat '${src}': No such file or directory`);
  }
  if (!st.isFile()) throw fail(`adb: error: the simulated headset only takes single files: '${src}'`);
  let target = dest.endsWith('/') ? `${dest}${path.basename(src)}` : dest;
  let host = state.hostPath(serial, target, dir);
  if (!host) throw fail(`adb: error: failed to copy '${src}' to '${dest}': remote path must be absolute`);
  if (fs.existsSync(host) && fs.statSync(host).isDirectory()) {
    target = path.posix.join(target, path.basename(src));
    host = state.hostPath(serial, target, dir);
  }
  const began = process.hrtime.bigint();
  fs.mkdirSync(path.dirname(host), { recursive: true });
  // Copy, then rename, so a program running from the old file is not disturbed.
  const tmp = `${host}.push-${process.pid}`;
  fs.copyFileSync(src, tmp);
  // Pushed files arrive without execute permission: only chmod gives it.
  fs.chmodSync(tmp, 0o644);
  fs.renameSync(tmp, host);
  const seconds = Number(process.hrtime.bigint() - began) / 1e9;
  const rate = st.size / 1048576 / Math.max(seconds, 1e-6);
  return `${src}: 1 file pushed, 0 skipped. ${rate.toFixed(1)} MB/s (${st.size} bytes in ${seconds.toFixed(3)}s)\n`;
}

function forward(serial, dir, args) {
  const file = path.join(state.deviceDir(serial, dir), 'forwards.json');
  const forwards = state.readJsonFile(file) || [];
  if (args[0] === '--list') return forwards.map((f) => `${serial} ${f.local} ${f.remote}\n`).join('');
  if (args[0] === '--remove-all') {
    state.writeJsonFileAtomic(file, []);
    return '';
  }
  if (args.length !== 2) throw fail('adb: usage: adb forward LOCAL REMOTE');
  const [local, remote] = args;
  const l = /^tcp:(\d{1,5})$/.exec(local);
  const r = /^tcp:(\d{1,5})$/.exec(remote);
  if (!l || !r) throw fail(`adb: error: cannot bind listener: unsupported forward '${local}' '${remote}'`);
  // The simulated headset's ports are the host's own ports, so only the
  // identity forward can be honoured.
  if (l[1] !== r[1]) throw fail(`adb: error: the simulated headset forwards only to the same port (${local} -> ${remote})`);
  const rest = forwards.filter((f) => f.local !== local);
  rest.push({ local, remote });
  state.writeJsonFileAtomic(file, rest);
  return '';
}

// Runs one adb command line. Resolves with { code, stdout, stderr }.
async function run(argv) {
  const dir = state.stateDir();
  let serial;
  const rest = [...argv];
  while (rest.length && rest[0].startsWith('-')) {
    const opt = rest.shift();
    if (opt === '-s') {
      if (!rest.length) return { code: 1, stdout: '', stderr: 'adb: -s requires an argument\n' };
      serial = rest.shift();
    } else if (opt === '-d' || opt === '-e') {
      // any simulated headset will do
    } else {
      return { code: 1, stdout: '', stderr: `adb: unknown option ${opt}\n` };
    }
  }
  const [command, ...args] = rest;
  try {
    if (command === undefined) throw fail('adb: no command given');
    if (command === 'devices') {
      return { code: 0, stdout: `List of devices attached\n${state.deviceSerials(dir).map((s) => `${s}\tdevice\n`).join('')}\n`, stderr: '' };
    }
    if (command === 'start-server' || command === 'kill-server') return { code: 0, stdout: '', stderr: '' };
    if (!['shell', 'push', 'forward', 'get-state', 'get-serialno'].includes(command)) throw fail(`adb: unknown command ${command}`);
    const device = selectDevice(serial, dir);
    if (command === 'get-state') return { code: 0, stdout: 'device\n', stderr: '' };
    if (command === 'get-serialno') return { code: 0, stdout: `${device}\n`, stderr: '' };
    state.prepareDevice(device, dir);
    const fault = await applyFault(device, stepOf(command, args), dir);
    let stdout;
    if (command === 'push') stdout = push(device, dir, args);
    else if (command === 'forward') stdout = forward(device, dir, args);
    else stdout = await shell(device, dir, args, fault);
    return { code: 0, stdout, stderr: '' };
  } catch (e) {
    if (e instanceof Exit) return { code: e.code, stdout: e.stdout, stderr: e.stderr };
    return { code: 1, stdout: '', stderr: `adb: error: ${e.message}\n` };
  }
}

async function main(argv) {
  const dir = state.stateDir();
  logCall(dir, { argv });
  const { code, stdout, stderr } = await run(argv);
  logCall(dir, { exitCode: code });
  if (stdout) process.stdout.write(stdout);
  if (stderr) process.stderr.write(stderr);
  process.exitCode = code;
}

module.exports = { main, run };
