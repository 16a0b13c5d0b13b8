'use strict';
// The main job: loads the add-on, initialises it with an adb and a companion
// service (the simulated headset's by default), chooses a headset, asks for
// video and metrics, and shows what the module reports: the connection state
// as it changes, the log lines, a table of the latest metric samples, and
// once a second the latest frame and a snapshot (the picture of a few
// seconds ago, from the module's re-encoded history) as PNG files.
//
//   node tools/run.js [--adb PATH] [--service PATH] [--serial SERIAL]
//                     [--seconds N (0: until interrupted)] [--out DIR]
//                     [--width N] [--height N] [--bit-rate N] [--history N]
//                     [--snapshot-delay SECONDS] [--trace-config FILE]
//
// NATIVE_ADDON names another build of the module.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const defaults = {
  adb: path.join(root, 'tools', 'simulated-headset', 'bin', 'adb'),
  service: path.join(root, 'tools', 'simulated-headset', 'bin', 'VeskarService'),
  serial: 'SIMHEADSET01',
  seconds: 0,
  out: path.join(root, 'build', 'run'),
  width: 1280,
  height: 720,
  'bit-rate': 4000000,
  history: 10,
  'snapshot-delay': 3,
  'trace-config': '',
};
const numeric = new Set(['seconds', 'width', 'height', 'bit-rate', 'history', 'snapshot-delay']);

function usage() {
  const names = Object.keys(defaults).map((k) => `[--${k} ${numeric.has(k) ? 'N' : 'VALUE'}]`);
  console.error(`usage: node tools/run.js ${names.join(' ')}`);
  process.exit(2);
}

function parseOptions(argv) {
  const options = { ...defaults };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!argv[i].startsWith('--') || !(key in defaults) || i + 1 >= argv.length) usage();
    options[key] = numeric.has(key) ? Number(argv[i + 1]) : argv[i + 1];
    if (numeric.has(key) && !(Number.isFinite(options[key]) && options[key] >= 0)) usage();
  }
  return options;
}

// PNG (8-bit RGBA, no interlace) with node's zlib.
const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function encodePng(rgba, width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // colour type: RGBA
  const stride = width * 4;
  const rows = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    rows[y * (stride + 1)] = 0;  // filter: none
    rgba.copy(rows, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(rows, { level: 3 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// Written beside and renamed, so a viewer never sees half a file.
function writeFileAtomic(file, data) {
  const temporary = `${file}.tmp`;
  fs.writeFileSync(temporary, data);
  fs.renameSync(temporary, file);
}

const hasPicture = (rgba) => {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 0) return true;
  return false;
};

function main() {
  const options = parseOptions(process.argv.slice(2));
  const addon = process.env.NATIVE_ADDON || path.join(root, 'build', 'Native.node');
  const native = require(addon);
  const traceConfig = options['trace-config'] ? fs.readFileSync(options['trace-config']) : Buffer.alloc(0);
  fs.mkdirSync(options.out, { recursive: true });

  native.initialize(options.adb, options.service);
  native.setVideoConfig(options.width, options.height, options['bit-rate'], options.history);
  native.setMetricsTraceConfig(traceConfig);
  native.setAdbDevice(options.serial);

  const tty = process.stdout.isTTY;
  const started = Date.now();
  const frame = Buffer.alloc(options.width * options.height * 4);
  const still = Buffer.alloc(options.width * options.height * 4);
  const latest = new Map();  // "track\0process" -> sample
  const recentLines = [];
  let state = 'choosing the headset';
  let files = { frame: 'none yet', snapshot: 'none yet' };

  const say = (line) => {
    recentLines.push(line);
    if (recentLines.length > 12) recentLines.shift();
    if (!tty) console.log(line);
  };
  const onLog = (kind) => (line) => {
    // The module's connection lines are of the form "Headset SERIAL: what".
    const match = /^Headset \S+: (.*)$/.exec(line);
    if (match) state = match[1];
    say(`${new Date().toISOString().slice(11, 23)} ${kind} ${line}`);
  };

  function table() {
    const rows = [...latest.values()].sort((a, b) =>
      (a.processName ?? '').localeCompare(b.processName ?? '') || a.track.localeCompare(b.track));
    const lines = [`${'process'.padEnd(22)} ${'track'.padEnd(14)} ${'value'.padStart(10)}  time`];
    for (const s of rows) {
      lines.push(`${(s.processName ?? '-').padEnd(22)} ${s.track.padEnd(14)} ${String(s.value).padStart(10)}  `
        + `${new Date(s.time * 1000).toISOString().slice(11, 23)}`);
    }
    return lines;
  }

  function tick() {
    native.processLogInfo(onLog('info '));
    native.processLogError(onLog('error'));
    native.processMetrics((time, track, processName, value) => {
      latest.set(`${track}\0${processName}`, { time, track, processName, value });
    });

    native.fetchVideoFrame(frame, options.width, options.height);
    if (hasPicture(frame)) {
      const file = path.join(options.out, 'latest.png');
      writeFileAtomic(file, encodePng(frame, options.width, options.height));
      files.frame = `${file} (${new Date().toISOString().slice(11, 19)})`;
    }
    // The snapshot asked for a second ago has had its second to decode.
    native.fetchVideoSnapshotFrame(still, options.width, options.height);
    if (hasPicture(still)) {
      const file = path.join(options.out, 'snapshot.png');
      writeFileAtomic(file, encodePng(still, options.width, options.height));
      files.snapshot = `${file} (${options['snapshot-delay']} s before ${new Date().toISOString().slice(11, 19)})`;
    }
    native.clearVideoSnapshot();
    native.setVideoSnapshot(Date.now() / 1000 - options['snapshot-delay']);

    if (tty) {
      const screen = [
        `headset ${options.serial} via ${options.adb}`,
        `state: ${state}`,
        '',
        ...table(),
        '',
        `frame:    ${files.frame}`,
        `snapshot: ${files.snapshot}`,
        '',
        'log:',
        ...recentLines,
      ];
      process.stdout.write(`\x1b[H\x1b[2J${screen.join('\n')}\n`);
    } else if (latest.size > 0) {
      console.log(table().map((l) => `  ${l}`).join('\n'));
    }
  }

  const timer = setInterval(() => {
    tick();
    if (options.seconds > 0 && Date.now() - started >= options.seconds * 1000) stop();
  }, 1000);

  function stop() {
    clearInterval(timer);
    native.clearAdbDevice();
    native.processLogInfo(onLog('info '));
    if (options.adb === defaults.adb) {
      // The simulated headset's service runs on this machine: it goes too.
      spawnSync(options.adb, ['-s', options.serial, 'shell', 'killall', 'VeskarService'], { stdio: 'ignore' });
    }
    console.log(`done: ${files.frame === 'none yet' ? 'no frame' : files.frame}`);
  }
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
  if (!tty) console.log(`headset ${options.serial} via ${options.adb}, service ${options.service}`);
}

main();
