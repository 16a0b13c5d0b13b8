'use strict';
// Test helpers: start the companion service as a child process on a free
// port, and a hand-written Rocket client that speaks to it frame by frame.

const net = require('node:net');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const rocket = require('../../lib/rocket');
const { writeRecord } = require('../../lib/protocols');
const { readEventLog } = require('../../lib/log');
const { RECORDS } = require('../../lib/records');

const TOOL = path.resolve(__dirname, '..', '..');
const SERVICE = path.join(TOOL, 'bin', 'VeskarService');
const SAMPLE = path.resolve(TOOL, '..', '..', 'build', 'simulated-headset', 'sample.h264');

function ensureSample() {
  if (fs.existsSync(SAMPLE)) return SAMPLE;
  const { spawnSync } = require('node:child_process');
  const r = spawnSync(path.join(TOOL, 'bin', 'make-sample'), [], { stdio: 'inherit' });
  if (r.status !== 0) throw new Error('cannot make the sample video');
  return SAMPLE;
}

const tempDirs = [];
process.on('exit', () => {
  for (const d of tempDirs) fs.rmSync(d, { recursive: true, force: true });
});

// A fresh folder, removed when the test process ends.
function tempDir(prefix = 'simulated-headset-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

// Starts the service; resolves with { port, logFile, child, stop(), exited }.
function startService({ args = [], env = {} } = {}) {
  const dir = tempDir();
  const logFile = path.join(dir, 'service.jsonl');
  const child = spawn(SERVICE, ['--port', '0', '--log', logFile, '--sample', ensureSample(), ...args], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const m = /"port":(\d+)/.exec(out);
      if (m) {
        resolve({
          port: Number(m[1]), logFile, child, exited,
          log: () => readEventLog(logFile),
          stop: () => {
            if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
            return exited;
          },
        });
      }
    });
    child.on('exit', (code) => reject(new Error(`service exited with ${code} before listening: ${err}`)));
  });
}

class TestClient {
  constructor(socket) {
    this.socket = socket;
    this.parser = new rocket.FrameParser();
    this.frames = [];
    this.waiters = [];
    this.ended = false;
    socket.on('data', (chunk) => {
      for (const body of this.parser.push(chunk)) this.frames.push(rocket.decodeFrame(body));
      this.wake();
    });
    socket.on('close', () => {
      this.ended = true;
      this.wake();
    });
    socket.on('error', () => {});
  }

  static connect(port) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1', () => resolve(new TestClient(socket)));
      socket.once('error', reject);
    });
  }

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }

  send(frame) {
    this.socket.write(rocket.encodeFrame(frame));
  }

  sendRaw(bytes) {
    this.socket.write(bytes);
  }

  setup({ minVersion = 6, maxVersion = 8, key = rocket.PROTOCOL_KEY, clientMetadata = { agent: 'RocketClientChannel' } } = {}) {
    const keyBytes = Buffer.alloc(4);
    keyBytes.writeUInt32BE(key);
    const meta = Buffer.concat([keyBytes, writeRecord(2, 'ConnectionSetupMetadata', { minVersion, maxVersion, clientMetadata })]);
    this.send({ type: 'SETUP', streamId: 0, metadata: meta, data: Buffer.alloc(0) });
  }

  request(type, streamId, name, args, { protocolId = 2, kind, initialRequestN } = {}) {
    const kinds = { REQUEST_RESPONSE: 0, REQUEST_FNF: 1, REQUEST_STREAM: 4 };
    const metadata = writeRecord(2, 'RequestMetadata', { protocol: protocolId, name, kind: kind ?? kinds[type], clientTimeoutMs: 60000 });
    const data = RECORDS[`${name}_args`] ? writeRecord(protocolId, `${name}_args`, args || {}) : Buffer.from([0x00]);
    this.send({ type, streamId, metadata, data, initialRequestN });
  }

  // Resolves with the next frame that matches, taking it out of the queue.
  next(match = () => true, timeoutMs = 5000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no matching frame in time')), timeoutMs);
      const check = () => {
        const i = this.frames.findIndex(match);
        if (i >= 0) {
          clearTimeout(timer);
          resolve(this.frames.splice(i, 1)[0]);
        } else if (this.ended) {
          clearTimeout(timer);
          reject(new Error('connection closed'));
        } else {
          this.waiters.push(check);
        }
      };
      check();
    });
  }

  // Waits until the connection is closed by the peer.
  closed(timeoutMs = 5000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('still open')), timeoutMs);
      const check = () => {
        if (this.ended) {
          clearTimeout(timer);
          resolve();
        } else this.waiters.push(check);
      };
      check();
    });
  }

  close() {
    this.socket.destroy();
  }
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

module.exports = { startService, TestClient, tempDir, ensureSample, delay, TOOL, SAMPLE };
