'use strict';
// Command line of the companion service (bin/VeskarService).

const fs = require('node:fs');
const path = require('node:path');
const { Service } = require('./service');
const { EventLog } = require('./log');
const state = require('./state');

const USAGE = `usage: VeskarService [options]
  --host ADDR               address to listen on (default 127.0.0.1)
  --port N                  port (default $SIMULATED_HEADSET_PORT or 20139; 0 picks a free one)
  --sample FILE             H.264 Annex-B sample (default $SIMULATED_HEADSET_SAMPLE or
                            <repo>/build/simulated-headset/sample.h264)
  --fps N                   video frame rate (default 72)
  --trace-period-ms N       time between trace elements (default 500)
  --log FILE|stdout         event log (default $SIMULATED_HEADSET_LOG or stdout)
  --faults JSON             service faults (also read from the state folder's fault files)
  --no-element-log          do not log the stream elements sent (default $SIMULATED_HEADSET_LOG_ELEMENTS, 1)`;

function parseArgs(argv, env) {
  const o = {
    host: '127.0.0.1',
    port: env.SIMULATED_HEADSET_PORT !== undefined ? Number(env.SIMULATED_HEADSET_PORT) : 20139,
    samplePath: env.SIMULATED_HEADSET_SAMPLE || path.join(state.TOOL_ROOT, '..', '..', 'build', 'simulated-headset', 'sample.h264'),
    fps: 72,
    tracePeriodMs: 500,
    log: env.SIMULATED_HEADSET_LOG || 'stdout',
    faults: {},
    logElements: env.SIMULATED_HEADSET_LOG_ELEMENTS !== '0',
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    switch (a) {
      case '--host': o.host = value(); break;
      case '--port': o.port = Number(value()); break;
      case '--sample': o.samplePath = path.resolve(value()); break;
      case '--fps': o.fps = Number(value()); break;
      case '--trace-period-ms': o.tracePeriodMs = Number(value()); break;
      case '--log': o.log = value(); break;
      case '--faults': o.faults = JSON.parse(value()); break;
      case '--no-element-log': o.logElements = false; break;
      case '--help': console.log(USAGE); process.exit(0); break;
      default: throw new Error(`unknown option ${a}\n${USAGE}`);
    }
  }
  if (!Number.isInteger(o.port) || o.port < 0 || o.port > 65535) throw new Error(`bad port ${o.port}`);
  if (!(o.fps > 0) || !(o.tracePeriodMs > 0)) throw new Error('--fps and --trace-period-ms must be positive');
  return o;
}

// When started through the simulated adb, the headset's serial and state
// folder come in the environment, and its fault files apply.
function faultSource(options, env) {
  const serial = env.SIMULATED_HEADSET_SERIAL;
  return () => {
    let fromFiles = {};
    if (serial) {
      try {
        fromFiles = state.faultsFor(serial).service || {};
      } catch {
        fromFiles = {};
      }
    }
    return { ...options.faults, ...fromFiles };
  };
}

async function main(argv, env = process.env) {
  let options;
  try {
    options = parseArgs(argv, env);
  } catch (e) {
    process.stderr.write(`VeskarService: ${e.message}\n`);
    process.exit(2);
  }
  const faults = faultSource(options, env);
  const log = new EventLog(options.log);
  const startFaults = faults();
  // The simulated adb passes its own start faults through the environment.
  if (env.SIMULATED_HEADSET_FAIL_START) startFaults.failStart = true;
  if (env.SIMULATED_HEADSET_START_DELAY_MS) startFaults.startDelayMs = Number(env.SIMULATED_HEADSET_START_DELAY_MS);
  if (startFaults.failStart) {
    log.write({ event: 'startFailed', reason: 'failStart fault' });
    process.stderr.write('VeskarService: start failed (injected)\n');
    process.exit(1);
  }
  if (startFaults.startDelayMs) await new Promise((r) => setTimeout(r, startFaults.startDelayMs));
  const service = new Service({ ...options, log, faults });
  try {
    await service.start();
  } catch (e) {
    log.write({ event: 'listenFailed', message: e.message });
    process.stderr.write(`VeskarService: cannot listen on ${options.host}:${options.port}: ${e.message}\n`);
    process.exit(1);
  }
  if (options.log !== 'stdout') process.stdout.write(`${JSON.stringify({ event: 'listening', port: service.port, pid: process.pid })}\n`);
  const readyFd = env.SIMULATED_HEADSET_READY_FD;
  if (readyFd !== undefined) {
    try {
      fs.writeSync(Number(readyFd), `ready ${service.port}\n`);
      fs.closeSync(Number(readyFd));
    } catch {
      // whoever started us has gone; keep serving
    }
  }
  const shutdown = (signal) => {
    log.write({ event: 'stopping', signal });
    service.stop().then(() => process.exit(0));
    setTimeout(() => process.exit(0), 500).unref();
  };
  process.on('SIGTERM', () => shutdown('SIGTERM'));
  process.on('SIGINT', () => shutdown('SIGINT'));
}

module.exports = { main, parseArgs };
