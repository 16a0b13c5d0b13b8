'use strict';
// The main job: loads the add-on, initialises it with an adb and a companion
// service (the simulated headset's by default), chooses a headset and shows
// the log lines the module reports.
//   node tools/run.js [--adb PATH] [--service PATH] [--serial SERIAL] [--seconds N]
const path = require('node:path');

const root = path.join(__dirname, '..');
const options = {
  adb: path.join(root, 'tools', 'simulated-headset', 'bin', 'adb'),
  service: path.join(root, 'tools', 'simulated-headset', 'bin', 'VeskarService'),
  serial: 'SIMHEADSET01',
  seconds: 5,
};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const key = argv[i].replace(/^--/, '');
  if (!(key in options) || i + 1 >= argv.length) {
    console.error('usage: run.js [--adb PATH] [--service PATH] [--serial SERIAL] [--seconds N]');
    process.exit(2);
  }
  options[key] = key === 'seconds' ? Number(argv[i + 1]) : argv[i + 1];
}

const native = require(path.join(root, 'build', 'Native.node'));
console.log(`Native loaded: ${Object.keys(native).join(', ')}`);
native.initialize(options.adb, options.service);
native.setAdbDevice(options.serial);
console.log(`adb ${options.adb}, service ${options.service}, headset ${options.serial}`);

const started = Date.now();
const timer = setInterval(() => {
  native.processLogInfo((line) => console.log(`info: ${line}`));
  native.processLogError((line) => console.log(`error: ${line}`));
  if (Date.now() - started >= options.seconds * 1000) {
    clearInterval(timer);
    native.clearAdbDevice();
    console.log('done');
  }
}, 1000);
