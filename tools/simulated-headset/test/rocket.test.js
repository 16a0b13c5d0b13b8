'use strict';
// Rocket frame byte vectors, the stream parser and fragment reassembly.

const test = require('node:test');
const assert = require('node:assert/strict');
const rocket = require('../lib/rocket');

const { FLAGS } = rocket;
const hex = (s) => Buffer.from(s.replace(/\s+/g, ''), 'hex');
const MIME = '0a 746578742f706c61696e';

test('frames encode to the expected bytes and decode back', () => {
  const table = [
    ['SETUP without resume', { type: 'SETUP', streamId: 0 }, `000028 00000000 0400 0001 0000 7fffffff 7fffffff ${MIME} ${MIME}`],
    ['SETUP with an empty resume token', { type: 'SETUP', streamId: 0, resumeToken: Buffer.alloc(0) }, `00002a 00000000 0480 0001 0000 7fffffff 7fffffff 0000 ${MIME} ${MIME}`],
    ['SETUP with metadata', { type: 'SETUP', streamId: 0, metadata: hex('f09f9a80 00'), data: Buffer.alloc(0) }, `000030 00000000 0500 0001 0000 7fffffff 7fffffff ${MIME} ${MIME} 000005 f09f9a8000`],
    ['CANCEL', { type: 'CANCEL', streamId: 1 }, '000006 00000001 2400'],
    ['REQUEST_N', { type: 'REQUEST_N', streamId: 3, requestN: 50 }, '00000a 00000003 2000 00000032'],
    ['REQUEST_RESPONSE', { type: 'REQUEST_RESPONSE', streamId: 1, metadata: hex('00'), data: hex('00') }, '00000b 00000001 1100 000001 00 00'],
    ['REQUEST_STREAM', { type: 'REQUEST_STREAM', streamId: 5, initialRequestN: 101, metadata: hex('00'), data: hex('00') }, '00000f 00000005 1900 00000065 000001 00 00'],
    ['REQUEST_FNF without metadata', { type: 'REQUEST_FNF', streamId: 7, data: hex('00') }, '000007 00000007 1400 00'],
    ['PAYLOAD NEXT|COMPLETE', { type: 'PAYLOAD', streamId: 1, flags: FLAGS.NEXT | FLAGS.COMPLETE, metadata: hex('ab'), data: hex('cd') }, '00000b 00000001 2960 000001 ab cd'],
    ['PAYLOAD COMPLETE only', { type: 'PAYLOAD', streamId: 9, flags: FLAGS.COMPLETE, data: Buffer.alloc(0) }, '000006 00000009 2840'],
    ['ERROR', { type: 'ERROR', streamId: 0, errorCode: 0x201, data: hex('6869') }, '00000c 00000000 2c00 00000201 6869'],
    ['METADATA_PUSH', { type: 'METADATA_PUSH', streamId: 0, metadata: hex('1c00') }, '000008 00000000 3100 1c00'],
    ['KEEPALIVE', { type: 'KEEPALIVE', streamId: 0, flags: 0x80, position: 0n, data: hex('01') }, '00000f 00000000 0c80 0000000000000000 01'],
    ['EXT with IGNORE', { type: 'EXT', streamId: 3, flags: FLAGS.IGNORE, extFrameType: 0xfb0, data: hex('00') }, '00000b 00000003 fe00 00000fb0 00'],
  ];
  for (const [name, frame, bytes] of table) {
    const encoded = rocket.encodeFrame(frame);
    assert.equal(encoded.toString('hex'), hex(bytes).toString('hex'), name);
    const decoded = rocket.decodeFrame(encoded.subarray(3));
    assert.deepEqual(rocket.encodeFrame(decoded), encoded, name);
  }
});

test('frame readers', () => {
  const cancel = rocket.decodeFrame(hex('00000001 2400'));
  assert.deepEqual(cancel, { type: 'CANCEL', streamId: 1, flags: 0 });
  const empty = rocket.decodeFrame(hex('00000001 2800'));
  assert.equal(empty.metadata, null);
  assert.equal(empty.data.length, 0);
  const zeroMeta = rocket.decodeFrame(hex('00000001 2920 000000 61'));
  assert.deepEqual(zeroMeta.metadata, Buffer.alloc(0));
  assert.deepEqual(zeroMeta.data, hex('61'));
  const errorWithMetadataFlag = rocket.decodeFrame(hex('00000001 2d00 00000203 000001 ff'));
  assert.deepEqual(errorWithMetadataFlag.data, hex('000001ff'), 'ERROR frames have data only');
  assert.equal(rocket.decodeFrame(hex('00000001 fc00 00000fb4')).extFrameType, 0);
  assert.equal(rocket.decodeFrame(hex('00000001 fc00 00000faf')).extFrameType, 0);
  assert.equal(rocket.decodeFrame(hex('00000001 fc00 00000fb3')).extFrameType, 0xfb3);

  const failures = [
    ['0401', '00000000 0401', 'received invalid flags 1'],
    ['0x0021 flags', '00000001 2821', 'received invalid flags 33'],
    ['LEASE', '00000000 0800', 'Parsed unexpected frame type: 2'],
    ['type 13', '00000000 3400', 'Parsed unexpected frame type: 13'],
    ['SETUP on stream 3', `00000003 0400 0001 0000 7fffffff 7fffffff ${MIME} ${MIME}`, 'SETUP frame has non zero stream id 3'],
    ['SETUP 1.1', `00000000 0400 0001 0001 7fffffff 7fffffff ${MIME} ${MIME}`, 'SETUP frame received with unsupported version 1.1'],
    ['metadata beyond the frame', '00000001 2900 000009 00', 'metadata length 9 exceeds the 1 bytes left in the frame'],
    ['REQUEST_N cut short', '00000001 2000 0000', 'underflow'],
    ['too short', '000000', 'frame of 3 bytes is shorter than its 6-byte header'],
  ];
  for (const [name, bytes, message] of failures) {
    assert.throws(() => rocket.decodeFrame(hex(bytes)), { message }, name);
  }
  assert.doesNotThrow(() => rocket.decodeFrame(hex('00000001 2be0 000000')), 'flags 0x3E0 are valid');
});

test('names and recognition', () => {
  assert.equal(rocket.rocketErrorCodeName(0x205), 'UNKNOWN');
  assert.equal(rocket.rocketErrorCodeName(0xffffffff), 'RESERVED_EXT');
  assert.equal(rocket.rocketErrorCodeName(0xfb000001), 'EXCEEDED_INGRESS_MEM_LIMIT');
  const table = [
    ['000006 00000001 2400', true],
    ['000006 00000002 2400', false],
    ['000006 00000001 2401', false],
    ['000007 00000001 2400', false],
    [`000028 00000003 0400 0001 0000 7fffffff 7fffffff ${MIME} ${MIME}`, false],
    ['00000a 00000000 fc00 00000fb0', true],
    ['00000a 00000005 fc00 00000fb0', true],
    ['0000', false],
  ];
  for (const [bytes, expected] of table) assert.equal(rocket.isMaybeRocketFrame(hex(bytes)), expected, bytes);
});

test('large payloads are fragmented with metadata first', () => {
  const one = rocket.encodeFrame({ type: 'REQUEST_RESPONSE', streamId: 1, data: Buffer.alloc(0xfffdff) });
  assert.equal(one.length, 3 + 6 + 0xfffdff);
  const two = new rocket.FrameParser().push(rocket.encodeFrame({ type: 'REQUEST_RESPONSE', streamId: 1, data: Buffer.alloc(0xfffe00) })).map(rocket.decodeFrame);
  assert.deepEqual(two.map((f) => [f.type, f.flags, f.data.length]), [['REQUEST_RESPONSE', FLAGS.FOLLOWS, 0xfffdff], ['PAYLOAD', 0, 1]]);

  const big = rocket.encodeFrame({ type: 'PAYLOAD', streamId: 3, flags: FLAGS.NEXT | FLAGS.COMPLETE, data: Buffer.alloc(20000000, 7) });
  const frames = new rocket.FrameParser().push(big).map(rocket.decodeFrame);
  assert.deepEqual(frames.map((f) => f.flags), [FLAGS.NEXT | FLAGS.COMPLETE | FLAGS.FOLLOWS, FLAGS.NEXT | FLAGS.COMPLETE]);

  const meta = Buffer.alloc(0xfffdff + 10, 1);
  const split = new rocket.FrameParser().push(rocket.encodeFrame({ type: 'REQUEST_STREAM', streamId: 5, initialRequestN: 1, metadata: meta, data: hex('0203') })).map(rocket.decodeFrame);
  assert.equal(split[0].metadata.length, 0xfffdff);
  assert.equal(split[0].data.length, 0);
  assert.deepEqual([split[1].metadata.length, split[1].data.length], [10, 2]);

  const asm = new rocket.FragmentAssembler();
  assert.equal(asm.add(split[0]), null);
  const whole = asm.add(split[1]);
  assert.equal(whole.type, 'REQUEST_STREAM');
  assert.deepEqual(whole.metadata, meta);
  assert.deepEqual(whole.data, hex('0203'));
  assert.throws(() => rocket.encodeFrame({ type: 'EXT', streamId: 1, extFrameType: 0xfb0, data: Buffer.alloc(0xfffdff) }), { message: 'EXT frame payload too large.' });
  assert.doesNotThrow(() => rocket.encodeFrame({ type: 'EXT', streamId: 1, extFrameType: 0xfb0, data: Buffer.alloc(0xfffdfe - 3), metadata: Buffer.alloc(0) }));

  const capped = new rocket.FragmentAssembler(100);
  assert.throws(() => capped.add({ type: 'PAYLOAD', streamId: 1, flags: FLAGS.FOLLOWS, metadata: null, data: Buffer.alloc(101) }), /exceeds 100 bytes/);
});

test('the parser cuts frames out of any read pattern', () => {
  const frames = [
    { type: 'REQUEST_N', streamId: 1, requestN: 1 },
    { type: 'PAYLOAD', streamId: 1, flags: FLAGS.NEXT, metadata: hex('00'), data: Buffer.alloc(100000, 9) },
    { type: 'CANCEL', streamId: 1 },
  ];
  const stream = Buffer.concat(frames.map(rocket.encodeFrame));
  for (const size of [1, 7, 4096, stream.length]) {
    const parser = new rocket.FrameParser();
    const out = [];
    for (let i = 0; i < stream.length; i += size) out.push(...parser.push(stream.subarray(i, i + size)));
    assert.deepEqual(out.map(rocket.decodeFrame).map((f) => f.type), ['REQUEST_N', 'PAYLOAD', 'CANCEL'], `reads of ${size}`);
  }
  assert.throws(() => new rocket.FrameParser().push(hex('000005 0000000124')), /shorter than the 6-byte header/);
});
