'use strict';
// The simulated headsets' state folder:
//   <state>/serials              serials that exist, one a line (optional)
//   <state>/faults.json          faults for every headset (optional)
//   <state>/adb-calls.jsonl      every adb command line with its exit code
//   <state>/devices/<serial>/fs/...          the headset's files
//   <state>/devices/<serial>/faults.json     faults for this headset (optional)
//   <state>/devices/<serial>/processes/      programs started through adb shell
//   <state>/devices/<serial>/service.jsonl   the companion service's event log
//   <state>/devices/<serial>/service.out     its standard output and error

const fs = require('node:fs');
const path = require('node:path');

const TOOL_ROOT = path.resolve(__dirname, '..');
const DEFAULT_SERIAL = 'SIMHEADSET01';
const SERIAL_PATTERN = /^[A-Za-z0-9._:-]{1,64}$/;

function stateDir() {
  return path.resolve(process.env.SIMULATED_HEADSET_STATE || path.join(TOOL_ROOT, 'state'));
}

function readJsonFile(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw new Error(`${file}: ${e.message}`);
  }
}

function writeJsonFileAtomic(file, value) {
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, `${JSON.stringify(value, null, 2)}\n`);
  fs.renameSync(tmp, file);
}

// Serials that exist: SIMULATED_HEADSET_DEVICES (separated by commas or
// white space) if set, else the lines of <state>/serials, else one default.
function deviceSerials(state = stateDir()) {
  const env = process.env.SIMULATED_HEADSET_DEVICES;
  let list;
  if (env !== undefined) {
    list = env.split(/[\s,]+/);
  } else {
    try {
      list = fs.readFileSync(path.join(state, 'serials'), 'utf8').split('\n').map((l) => l.replace(/#.*/, ''));
    } catch (e) {
      if (e.code !== 'ENOENT') throw e;
      list = [DEFAULT_SERIAL];
    }
  }
  return list.map((s) => s.trim()).filter((s) => s && SERIAL_PATTERN.test(s));
}

function deviceDir(serial, state = stateDir()) {
  if (!SERIAL_PATTERN.test(serial)) throw new Error(`bad serial ${JSON.stringify(serial)}`);
  return path.join(state, 'devices', serial);
}

// Maps an absolute path on the headset to the host file that holds it. Paths
// that are not absolute or that climb out with ".." are refused.
function hostPath(serial, devicePath, state = stateDir()) {
  if (typeof devicePath !== 'string' || !devicePath.startsWith('/') || devicePath.includes('\0')) return null;
  const normal = path.posix.normalize(devicePath);
  if (normal.split('/').includes('..')) return null;
  return path.join(deviceDir(serial, state), 'fs', normal);
}

function prepareDevice(serial, state = stateDir()) {
  const dir = deviceDir(serial, state);
  fs.mkdirSync(path.join(dir, 'fs', 'data', 'local', 'tmp'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'processes'), { recursive: true });
  return dir;
}

// Faults in effect for one headset: SIMULATED_HEADSET_FAULTS (JSON), then
// <state>/faults.json, then the headset's own faults.json, later ones
// replacing the keys of earlier ones.
function faultsFor(serial, state = stateDir()) {
  const merged = {};
  const layers = [];
  if (process.env.SIMULATED_HEADSET_FAULTS) layers.push(JSON.parse(process.env.SIMULATED_HEADSET_FAULTS));
  layers.push(readJsonFile(path.join(state, 'faults.json')));
  if (serial && SERIAL_PATTERN.test(serial)) layers.push(readJsonFile(path.join(deviceDir(serial, state), 'faults.json')));
  for (const layer of layers) {
    if (!layer) continue;
    for (const [k, v] of Object.entries(layer)) {
      merged[k] = k === 'service' && merged.service ? { ...merged.service, ...v } : v;
    }
  }
  return merged;
}

// The fault for one adb step, honouring its "times" count: a fault with
// times N applies to the next N uses of the step, counted per headset.
function takeStepFault(serial, step, state = stateDir()) {
  const fault = faultsFor(serial, state)[step];
  if (!fault) return null;
  if (fault.times === undefined) return fault;
  const file = path.join(deviceDir(serial, state), 'fault-counts.json');
  const counts = readJsonFile(file) || {};
  const used = counts[step] || 0;
  if (used >= fault.times) return null;
  counts[step] = used + 1;
  writeJsonFileAtomic(file, counts);
  return fault;
}

module.exports = {
  TOOL_ROOT, DEFAULT_SERIAL, stateDir, deviceSerials, deviceDir, hostPath, prepareDevice,
  faultsFor, takeStepFault, readJsonFile, writeJsonFileAtomic,
};
