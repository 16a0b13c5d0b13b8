'use strict';
// Compact protocol byte vectors, written by hand from the encoding rules.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const compact = require('../lib/compact');
const { writeRecord, readRecord } = require('../lib/protocols');
const { ProtocolError } = require('../lib/values');

const hex = (s) => Buffer.from(s.replace(/\s+/g, ''), 'hex');
const struct = (...fields) => ({ type: 'struct', fields: fields.map(([id, value]) => ({ id, value })) });
const i32 = (value) => ({ type: 'i32', value });
const i64 = (value) => ({ type: 'i64', value: BigInt(value) });
const str = (value) => ({ type: 'string', value: Buffer.from(value) });
const bool = (value) => ({ type: 'bool', value });

const VECTORS = [
  ['struct field 1 after the start', struct([1, struct()]), '1c 00 00'],
  ['bool true field', struct([1, bool(true)]), '11 00'],
  ['bool false field', struct([1, bool(false)]), '12 00'],
  ['field id 0 takes the long form', struct([0, i32(0)]), '05 00 00 00'],
  ['field id -1 takes the long form', struct([-1, i32(0)]), '05 01 00 00'],
  ['delta 15 is short', struct([15, i32(0)]), 'f5 00 00'],
  ['delta 16 is long', struct([16, i32(0)]), '05 20 00 00'],
  ['decreasing ids take the long form', struct([5, i32(0)], [2, i32(0)]), '55 00 05 04 00 00'],
  ['i32 0, -1, 1, -64, 64', struct([1, i32(0)], [2, i32(-1)], [3, i32(1)], [4, i32(-64)], [5, i32(64)]), '15 00 15 01 15 02 15 7f 15 80 01 00'],
  ['i32 extremes', struct([1, i32(2147483647)], [2, i32(-2147483648)]), '15 fe ff ff ff 0f 15 ff ff ff ff 0f 00'],
  ['i64 -2^63 takes ten bytes', struct([1, i64('-9223372036854775808')]), '16 ff ff ff ff ff ff ff ff ff 01 00'],
  ['i64 2^63-1', struct([1, i64('9223372036854775807')]), '16 fe ff ff ff ff ff ff ff ff 01 00'],
  ['i16 -2', struct([1, { type: 'i16', value: -2 }]), '14 03 00'],
  ['byte -1', struct([1, { type: 'byte', value: -1 }]), '13 ff 00'],
  ['double 1.0', struct([1, { type: 'double', value: 1 }]), '17 3f f0 00 00 00 00 00 00 00'],
  ['float -2.5', struct([1, { type: 'float', value: -2.5 }]), '1d c0 20 00 00 00'],
  ['string', struct([1, str('abc')]), '18 03 61 62 63 00'],
  ['string of 128 bytes has a two-byte length', struct([1, str('x'.repeat(128))]), `18 80 01 ${'78'.repeat(128)} 00`],
  ['empty map', struct([1, { type: 'map', keyType: 'string', valueType: 'string', entries: [] }]), '1b 00 00'],
  ['string map', struct([1, { type: 'map', keyType: 'string', valueType: 'string', entries: [[str('k'), str('v')]] }]), '1b 01 88 01 6b 01 76 00'],
  ['list of 14 i32', struct([1, { type: 'list', elemType: 'i32', values: Array(14).fill(i32(1)) }]), `19 e5 ${'02'.repeat(14)} 00`],
  ['list of 15 i32', struct([1, { type: 'list', elemType: 'i32', values: Array(15).fill(i32(1)) }]), `19 f5 0f ${'02'.repeat(15)} 00`],
  ['bools in a list are bytes 1 and 2', struct([1, { type: 'list', elemType: 'bool', values: [bool(true), bool(false)] }]), '19 21 01 02 00'],
  ['set of strings', struct([1, { type: 'set', elemType: 'string', values: [str('a')] }]), '1a 18 01 61 00'],
];

test('values encode to the expected bytes and decode back', () => {
  for (const [name, value, bytes] of VECTORS) {
    assert.deepEqual(compact.encode(value).toString('hex'), hex(bytes).toString('hex'), name);
    const back = compact.decode(hex(bytes));
    assert.equal(back.consumed, hex(bytes).length, name);
    assert.deepEqual(compact.encode(back.value), hex(bytes), name);
  }
});

test('message headers', () => {
  assert.deepEqual(compact.encodeMessage({ name: 'x', type: 1, seqId: -1 }, struct()), hex('82 22 ff ff ff ff 0f 01 78 00'));
  const m = compact.decodeMessage(hex('82 42 00 09 686561727462656174 00'));
  assert.deepEqual(m.header, { name: 'heartbeat', type: 2, seqId: 0 });
  assert.throws(() => compact.decodeMessage(hex('82 21 00 00 00')), { message: 'Bad protocol version' });
  assert.throws(() => compact.decodeMessage(hex('81 22 00 00 00')), { message: 'Bad protocol identifier' });
});

test('metadata records', () => {
  const table = [
    ['RequestMetadata', {}, '00'],
    ['RequestMetadata', { protocol: 2, name: 'heartbeat' }, '15 04 18 09 686561727462656174 00'],
    ['RequestMetadata', { protocol: 2, frameworkMetadata: Buffer.alloc(0) }, '15 04 08 28 00 00'],
    ['RequestMetadata', { otherMetadata: {}, crc32c: 1 }, '8b 00 35 02 00'],
    ['ConnectionSetupMetadata', {}, '00'],
    ['ConnectionSetupMetadata', { maxVersion: 8 }, '45 10 00'],
    ['PayloadCompressionInfo', { compression: 2 }, '15 04 00'],
    ['ClientPushMessage', {}, '00'],
    ['ServerPushMessage', { setupResponse: { version: 8, zstdSupported: false } }, '1c 15 10 12 00 00'],
    ['ResponseMetadata', { payloadMetadata: { responseMetadata: {} } }, '7c 1c 00 00 00'],
    ['StreamChunkMetadata', { payloadMetadata: { responseMetadata: {} } }, '3c 1c 00 00 00'],
    ['InteractionOpen', {}, '16 00 18 00 00'],
  ];
  for (const [name, obj, bytes] of table) {
    assert.deepEqual(writeRecord(2, name, obj).toString('hex'), hex(bytes).toString('hex'), `${name} ${JSON.stringify(obj)}`);
  }
  // Readers take fields in any order and skip unknown and mistyped ones.
  const { record } = readRecord(2, 'ErrorCategorization', hex('35 02 05 02 02 18 01 61 35 06 00'));
  assert.deepEqual(record, { safety: 1, kind: 1 });
  assert.deepEqual(record._skipped, [{ id: 2, type: 'string' }, { id: 5, type: 'i32' }]);
  assert.throws(() => readRecord(2, 'ExceptionVariant', hex('1c 00 1c 00 00')), { message: 'missing stop marker to terminate a union' });
});

test('malformed input fails with the protocol errors', () => {
  const table = [
    ['varint32 with a sixth byte', '15 ff ff ff ff ff 00', RangeError, 'invalid varint read'],
    ['varint64 with an eleventh byte', '16 ff ff ff ff ff ff ff ff ff ff 00', RangeError, 'invalid varint read'],
    ['compact type 14', '1e', ProtocolError, "don't know what type: 14"],
    ['compact type 15 in a list', '19 1f', ProtocolError, "don't know what type: 15"],
    ['negative string length', '18 ff ff ff ff 0f', ProtocolError, 'TProtocolException: Negative size'],
    ['string longer than the input', '18 05 61 62', ProtocolError, 'Not enough bytes to read the entire message, the data appears to be truncated'],
    ['list count beyond the input', '19 f5 ff ff ff 07', ProtocolError, 'Not enough bytes to read the entire message, the data appears to be truncated'],
    ['truncated value', '16', RangeError, 'underflow'],
    ['missing stop', '15 02', RangeError, 'underflow'],
  ];
  for (const [name, bytes, type, message] of table) {
    assert.throws(() => compact.decode(hex(bytes)), (e) => e instanceof type && e.message === message, name);
  }
  // A fifth varint byte keeps only its low four bits.
  assert.equal(compact.decode(hex('15 ff ff ff ff 7f 00')).value.fields[0].value.value, -2147483648);
  let deep = '00';
  for (let i = 0; i < 70; i++) deep = `1c ${deep} 00`;
  assert.throws(() => compact.decode(hex(deep)), /nesting deeper than 64/);
});

test('reader limits', () => {
  const ten = hex(`18 0a ${'61'.repeat(10)} 00`);
  const eleven = hex(`18 0b ${'61'.repeat(11)} 00`);
  assert.equal(compact.decode(ten, 'struct', { stringLimit: 10 }).consumed, ten.length);
  assert.throws(() => compact.decode(eleven, 'struct', { stringLimit: 10 }), { message: 'TProtocolException: 11 exceeds size limit 10' });
  assert.equal(compact.decode(eleven, 'struct', { stringLimit: -1 }).consumed, eleven.length);
  assert.throws(() => compact.decode(hex('1b 00 00'), 'struct', { containerLimit: -1 }), /exceeds size limit 18446744073709551615/);
});

test('the command line encodes and decodes records and typed values', () => {
  const cli = path.join(__dirname, '..', 'bin', 'compact-codec.js');
  const run = (args, input) => spawnSync(cli, args, { input, encoding: 'utf8' });
  let r = run(['encode', '--record', 'RequestMetadata'], '{"protocol":2,"name":"heartbeat","otherMetadata":{"b":"2","a":"1"}}');
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), '150418096865617274626561746b0288016101310162013200');
  r = run(['decode', '--record', 'RequestMetadata'], r.stdout);
  assert.deepEqual(JSON.parse(r.stdout), { protocol: 2, name: 'heartbeat', otherMetadata: { a: '1', b: '2' } });
  const typed = { type: 'struct', fields: [{ id: 1, value: { type: 'i64', value: '-9223372036854775808' } }, { id: 2, value: { type: 'double', value: 'NaN' } }, { id: 3, value: { type: 'string', hex: 'ff00' } }] };
  r = run(['encode'], JSON.stringify(typed));
  r = run(['decode'], r.stdout);
  assert.deepEqual(JSON.parse(r.stdout), typed);
  r = run(['encode', '--protocol', 'binary', '--message', '--record', 'heartbeat_args'], '{"name":"heartbeat","type":1,"seqId":1,"body":{}}');
  assert.equal(r.stdout.trim(), '800100010000000968656172746265617400000001' + '00');
  r = run(['decode'], '1500');
  assert.equal(r.status, 1);
  assert.match(r.stderr, /underflow/);
  r = run(['decode'], '0000');
  assert.match(r.stderr, /1 bytes after the value/);
});
