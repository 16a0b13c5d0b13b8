#!/usr/bin/env node
'use strict';
// Encodes and decodes Thrift values and records on the command line, for
// cross-checking another implementation of the protocols. See ../README.md.
//   compact-codec.js encode|decode [--protocol compact|binary] [--record NAME] [--message] [--type TYPE]
// encode reads JSON on stdin and prints hex; decode reads hex and prints JSON.
const { protocol } = require('../lib/protocols');
const { encodeRecord, decodeRecord, jsonSafe } = require('../lib/records');
const { toJson, fromJson } = require('../lib/typed-json');

function parse(argv) {
  const o = { command: argv[0], protocol: 'compact', record: null, message: false, type: 'struct', allowTrailing: false };
  for (let i = 1; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--protocol') o.protocol = argv[++i];
    else if (a === '--record') o.record = argv[++i];
    else if (a === '--type') o.type = argv[++i];
    else if (a === '--message') o.message = true;
    else if (a === '--allow-trailing') o.allowTrailing = true;
    else throw new Error(`unknown option ${a}`);
  }
  if (o.command !== 'encode' && o.command !== 'decode') throw new Error('first argument must be encode or decode');
  return o;
}

function readStdin() {
  return require('node:fs').readFileSync(0, 'utf8');
}

function encodeBody(o, json) {
  return o.record ? encodeRecord(o.record, json) : fromJson(json);
}

function decodeBody(o, typed) {
  return o.record ? jsonSafe(decodeRecord(o.record, typed)) : toJson(typed);
}

function main(argv) {
  const o = parse(argv);
  const p = protocol(o.protocol);
  if (o.command === 'encode') {
    const json = JSON.parse(readStdin());
    const bytes = o.message
      ? p.encodeMessage({ name: json.name, type: json.type, seqId: json.seqId ?? 0 }, encodeBody(o, json.body))
      : p.encode(encodeBody(o, json));
    process.stdout.write(`${bytes.toString('hex')}\n`);
    return 0;
  }
  const hex = readStdin().replace(/\s+/g, '');
  if (!/^([0-9a-fA-F]{2})*$/.test(hex)) throw new Error('input is not hex');
  const bytes = Buffer.from(hex, 'hex');
  let out;
  let consumed;
  if (o.message) {
    const m = p.decodeMessage(bytes);
    consumed = m.consumed;
    out = { ...m.header, body: decodeBody(o, m.body) };
  } else {
    const d = p.decode(bytes, o.record ? 'struct' : o.type);
    consumed = d.consumed;
    out = decodeBody(o, d.value);
  }
  if (consumed !== bytes.length) {
    if (!o.allowTrailing) throw new Error(`${bytes.length - consumed} bytes after the value`);
    out = { value: out, consumed };
  }
  process.stdout.write(`${JSON.stringify(out)}\n`);
  return 0;
}

try {
  process.exitCode = main(process.argv.slice(2));
} catch (e) {
  process.stderr.write(`compact-codec: ${e.name}: ${e.message}\n`);
  process.exitCode = 1;
}
