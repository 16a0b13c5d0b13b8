'use strict';
// JSON-lines event log: one object per line with a time stamp, so tests can
// read back what the service received and sent.

const fs = require('node:fs');
const { jsonSafe } = require('./records');

class EventLog {
  // target: a file path (appended to), 'stdout', or null for no log.
  constructor(target) {
    this.fd = null;
    this.toStdout = target === 'stdout';
    if (target && !this.toStdout) this.fd = fs.openSync(target, 'a');
  }

  write(event) {
    if (!this.fd && !this.toStdout) return;
    const line = `${JSON.stringify({ time: new Date().toISOString(), ...jsonSafe(event) })}\n`;
    if (this.fd !== null) fs.writeSync(this.fd, line);
    else process.stdout.write(line);
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }
}

// Reads a JSON-lines log back, skipping a torn last line.
function readEventLog(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return [];
    throw e;
  }
  const out = [];
  for (const line of text.split('\n')) {
    if (!line) continue;
    try {
      out.push(JSON.parse(line));
    } catch {
      // a line still being written
    }
  }
  return out;
}

module.exports = { EventLog, readEventLog };
