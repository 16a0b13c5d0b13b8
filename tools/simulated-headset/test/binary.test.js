'use strict';
// Binary protocol byte vectors and the device service's argument records in
// both protocols.

const test = require('node:test');
const assert = require('node:assert/strict');
const binary = require('../lib/binary');
const { writeRecord, readRecord } = require('../lib/protocols');

const hex = (s) => Buffer.from(s.replace(/\s+/g, ''), 'hex');

test('binary values and message headers', () => {
  const msg = binary.encodeMessage({ name: 'heartbeat', type: 1, seqId: 1 }, { type: 'struct', fields: [] });
  assert.equal(msg.toString('hex'), hex('80010001 00000009 686561727462656174 00000001 00').toString('hex'));
  assert.deepEqual(binary.decodeMessage(msg).header, { name: 'heartbeat', type: 1, seqId: 1 });
  const i16 = binary.encode({ type: 'struct', fields: [{ id: 1, value: { type: 'i16', value: -2 } }] });
  assert.deepEqual(i16, hex('06 0001 fffe 00'));
  const emptyMap = binary.encode({ type: 'struct', fields: [{ id: 1, value: { type: 'map', keyType: 'string', valueType: 'i32', entries: [] } }] });
  assert.deepEqual(emptyMap, hex('0d 0001 0b 08 00000000 00'));
  assert.throws(() => binary.decodeMessage(hex('80020001 00000000 00000000 00')), { message: `Bad version identifier, sz=${0x80020001 | 0}` });
  assert.throws(() => binary.decodeMessage(hex('00000009')), { message: 'No version identifier... old protocol client in strict mode? sz=9' });
  assert.throws(() => binary.decode(hex('02 0001 02 00')), { message: 'Attempt to interpret value 2 as bool, probably the data is corrupted' });
  assert.throws(() => binary.decode(hex('0b 0001 00000010 61')), { message: 'Not enough bytes to read the entire message, the data appears to be truncated' });
  assert.throws(() => binary.decode(hex('0f 0001 08 00000004 00000001')), /Not enough bytes/);
  assert.throws(() => binary.decode(hex('0f 0001 08 00000004'), 'struct', { containerLimit: 3 }), { message: 'TProtocolException: 4 exceeds size limit 3' });
  assert.throws(() => binary.decode(hex('07 0001')), { message: 'Encountered invalid field/element type (7) during skipping' });
});

test('argument records of the device service in both protocols', () => {
  const table = [
    ['heartbeat_args', {}, '00', '00'],
    ['subscribeToTrace_args', { traceConfig: '' }, '18 00 00', '0b 0001 00000000 00'],
    ['subscribeToTrace_args', { traceConfig: 'x'.repeat(128) }, `18 80 01 ${'78'.repeat(128)} 00`, `0b 0001 00000080 ${'78'.repeat(128)} 00`],
    ['subscribeToVideo_args', { width: 1280, height: 720, bitRate: 8000000 }, '14 80 14 14 a0 0b 15 80 c8 d0 07 00', '06 0001 0500 06 0002 02d0 08 0003 007a1200 00'],
    ['subscribeToVideo_args', { width: -1, height: 0, bitRate: -1 }, '14 01 14 00 15 01 00', '06 0001 ffff 06 0002 0000 08 0003 ffffffff 00'],
  ];
  for (const [name, args, compactBytes, binaryBytes] of table) {
    assert.equal(writeRecord(2, name, args).toString('hex'), hex(compactBytes).toString('hex'), `${name} compact`);
    assert.equal(writeRecord(0, name, args).toString('hex'), hex(binaryBytes).toString('hex'), `${name} binary`);
    for (const [p, bytes] of [[2, compactBytes], [0, binaryBytes]]) {
      const { record, consumed } = readRecord(p, name, hex(bytes));
      assert.equal(consumed, hex(bytes).length);
      assert.deepEqual(writeRecord(p, name, record), hex(bytes));
    }
  }
  const packet = { timestampInNanoseconds: 1234567890123456789n, data: Buffer.from([0, 0, 0, 1, 0x65]) };
  assert.deepEqual(readRecord(2, 'subscribeToVideo_element', writeRecord(2, 'subscribeToVideo_element', { success: packet })).record.success, packet);
  assert.deepEqual(writeRecord(2, 'subscribeToVideo_element', { success: { timestampInNanoseconds: 1n, data: '' } }), hex('0c 00 16 02 18 00 00 00'));
  assert.deepEqual(writeRecord(0, 'subscribeToVideo_element', { success: { timestampInNanoseconds: 1n, data: '' } }), hex('0c 0000 0a 0001 0000000000000001 0b 0002 00000000 00 00'));
});
