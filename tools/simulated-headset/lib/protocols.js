'use strict';
// Protocol selection by the ids that travel in request metadata, and record
// reading and writing on top of either protocol.

const compact = require('./compact');
const binary = require('./binary');
const { encodeRecord, decodeRecord } = require('./records');

const COMPACT = 2;
const BINARY = 0;

const BY_NAME = { compact, binary };
const BY_ID = { [COMPACT]: compact, [BINARY]: binary };

function protocol(idOrName) {
  const p = typeof idOrName === 'string' ? BY_NAME[idOrName] : BY_ID[idOrName];
  if (!p) throw new TypeError(`unknown protocol ${idOrName}`);
  return p;
}

function writeRecord(proto, name, obj) {
  return protocol(proto).encode(encodeRecord(name, obj));
}

// Returns { record, consumed }. Throws on malformed input.
function readRecord(proto, name, buf, options = {}) {
  const { value, consumed } = protocol(proto).decode(buf, 'struct', options);
  return { record: decodeRecord(name, value), consumed };
}

module.exports = { COMPACT, BINARY, protocol, writeRecord, readRecord };
