'use strict';
// A hand-written client against the companion service, frame by frame.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startService, TestClient, delay } = require('./support/peer');
const { FLAGS, ERROR_CODE } = require('../lib/rocket');
const { readRecord } = require('../lib/protocols');
const compact = require('../lib/compact');
const { decodeRecord } = require('../lib/records');

async function openSession(service) {
  const client = await TestClient.connect(service.port);
  client.setup();
  const push = await client.next((f) => f.type === 'METADATA_PUSH');
  return { client, push };
}

const isStreamPayload = (id) => (f) => f.streamId === id && f.type === 'PAYLOAD';

function videoPacket(frame) {
  const { record } = readRecord(2, 'subscribeToVideo_element', frame.data);
  return record.success;
}

test('scripted session: setup, heartbeat, video with exact credits, cancel', async () => {
  const service = await startService();
  try {
    const { client, push } = await openSession(service);
    assert.equal(push.streamId, 0);
    const setupReply = readRecord(2, 'ServerPushMessage', push.metadata).record;
    assert.deepEqual(setupReply, { setupResponse: { version: 8, zstdSupported: false } });

    client.request('REQUEST_RESPONSE', 1, 'heartbeat');
    const reply = await client.next((f) => f.streamId === 1);
    assert.equal(reply.type, 'PAYLOAD');
    assert.equal(reply.flags & (FLAGS.NEXT | FLAGS.COMPLETE), FLAGS.NEXT | FLAGS.COMPLETE);
    assert.deepEqual(readRecord(2, 'ResponseMetadata', reply.metadata).record, { payloadMetadata: { responseMetadata: {} } });
    assert.deepEqual(reply.data, Buffer.from([0x00]));

    // Five element credits: the wire count also covers the first response.
    client.request('REQUEST_STREAM', 3, 'subscribeToVideo', { width: 1280, height: 720, bitRate: 4000000 }, { initialRequestN: 6 });
    const first = await client.next(isStreamPayload(3));
    assert.equal(first.flags & (FLAGS.NEXT | FLAGS.COMPLETE), FLAGS.NEXT);
    assert.deepEqual(readRecord(2, 'ResponseMetadata', first.metadata).record, { payloadMetadata: { responseMetadata: {} } });
    // The bare empty result struct, as for heartbeat: no envelope on Rocket.
    assert.deepEqual(first.data, Buffer.from([0x00]));

    const packets = [];
    for (let i = 0; i < 5; i++) packets.push(videoPacket(await client.next(isStreamPayload(3))));
    // At 72 frames a second, 300 ms is about 20 frame intervals: nothing may come.
    await delay(300);
    assert.equal(client.frames.filter((f) => f.streamId === 3).length, 0);

    assert.deepEqual(packets[0].data.subarray(0, 5), Buffer.from([0, 0, 0, 1, 0x67]), 'starts with a sequence parameter set');
    for (let i = 1; i < packets.length; i++) {
      const step = packets[i].timestampInNanoseconds - packets[i - 1].timestampInNanoseconds;
      assert.ok(step === 13888888n || step === 13888889n, `one frame interval in nanoseconds, got ${step}`);
    }

    client.send({ type: 'REQUEST_N', streamId: 3, requestN: 2 });
    for (let i = 0; i < 2; i++) packets.push(videoPacket(await client.next(isStreamPayload(3))));
    await delay(200);
    assert.equal(client.frames.filter((f) => f.streamId === 3).length, 0);

    client.send({ type: 'REQUEST_N', streamId: 3, requestN: 1000 });
    await client.next(isStreamPayload(3));
    client.send({ type: 'CANCEL', streamId: 3 });
    await delay(200);
    client.frames.length = 0;
    await delay(200);
    assert.equal(client.frames.length, 0, 'nothing after CANCEL');
    client.close();

    await delay(100);
    const log = service.log();
    const received = log.filter((e) => e.event === 'frame' && e.dir === 'in').map((e) => e.frame);
    assert.deepEqual(received.map((f) => f.type), ['SETUP', 'REQUEST_RESPONSE', 'REQUEST_STREAM', 'REQUEST_N', 'REQUEST_N', 'CANCEL']);
    assert.equal(received[2].initialRequestN, 6);
    const request = log.find((e) => e.event === 'request' && e.method === 'subscribeToVideo');
    assert.deepEqual(request.args, { width: 1280, height: 720, bitRate: 4000000 });
    assert.equal(request.metadata.name, 'subscribeToVideo');
    const sentElements = log.filter((e) => e.event === 'frame' && e.dir === 'out' && /subscribeToVideo element/.test(e.note || ''));
    assert.ok(sentElements.length >= 8 && sentElements.length < 1008);
  } finally {
    await service.stop();
  }
});

test('trace stream: serialized traces with track descriptors first', async () => {
  const service = await startService({ args: ['--trace-period-ms', '20'] });
  try {
    const { client } = await openSession(service);
    client.request('REQUEST_STREAM', 1, 'subscribeToTrace', { traceConfig: Buffer.from([0x0a, 0x02, 0x08, 0x01]) }, { initialRequestN: 3 });
    await client.next(isStreamPayload(1));
    const traces = [];
    for (let i = 0; i < 2; i++) {
      const f = await client.next(isStreamPayload(1));
      assert.deepEqual(readRecord(2, 'StreamChunkMetadata', f.metadata).record, { payloadMetadata: { responseMetadata: {} } });
      traces.push(readRecord(2, 'subscribeToTrace_element', f.data).record.success);
    }
    const names = (buf) => [...buf.toString('latin1').matchAll(/CPU Load|GPU Load|Frame Rate|Memory|com\.example\.vrgame/g)].map((m) => m[0]);
    assert.ok(names(traces[0]).includes('com.example.vrgame'), 'first trace describes the processes');
    assert.ok(names(traces[0]).includes('Frame Rate'));
    assert.equal(names(traces[1]).length, 0, 'later traces carry counter events only');
    client.close();
    const request = service.log().find((e) => e.event === 'request' && e.method === 'subscribeToTrace');
    assert.deepEqual(request.args, { traceConfig: { hex: '0a020801' } });
  } finally {
    await service.stop();
  }
});

test('setup is checked before anything else', async (t) => {
  const service = await startService();
  t.after(() => service.stop());
  const cases = [
    { name: 'request before SETUP', send: (c) => c.request('REQUEST_RESPONSE', 1, 'heartbeat'), code: ERROR_CODE.INVALID_SETUP },
    { name: 'unknown protocol key', send: (c) => c.setup({ key: 0x12345678 }), code: ERROR_CODE.INVALID_SETUP },
    { name: 'no common version', send: (c) => c.setup({ minVersion: 9, maxVersion: 10 }), code: ERROR_CODE.UNSUPPORTED_SETUP },
    { name: 'reserved flag bits', send: (c) => c.sendRaw(Buffer.from('00000600000000' + '0401', 'hex')), code: ERROR_CODE.CONNECTION_ERROR },
  ];
  for (const k of cases) {
    const client = await TestClient.connect(service.port);
    k.send(client);
    const err = await client.next((f) => f.type === 'ERROR');
    assert.equal(err.streamId, 0, k.name);
    assert.equal(err.errorCode, k.code, k.name);
    await client.closed();
  }
});

test('request errors carry a failure record', async () => {
  const service = await startService();
  try {
    const { client } = await openSession(service);
    const cases = [
      { id: 1, send: () => client.request('REQUEST_RESPONSE', 1, 'reboot'), code: ERROR_CODE.REJECTED, failure: 10 },
      { id: 3, send: () => client.request('REQUEST_STREAM', 3, 'heartbeat', {}, { initialRequestN: 1 }), code: ERROR_CODE.REJECTED, failure: 9 },
      {
        id: 5,
        send: () => client.send({ type: 'REQUEST_RESPONSE', streamId: 5, metadata: Buffer.from([0x15, 0x04, 0x18, 0x09, ...Buffer.from('heartbeat'), 0x00]), data: Buffer.from([0x0b]) }),
        code: ERROR_CODE.INVALID, failure: 6,
      },
    ];
    for (const k of cases) {
      k.send();
      const err = await client.next((f) => f.streamId === k.id);
      assert.equal(err.type, 'ERROR');
      assert.equal(err.errorCode, k.code);
      assert.equal(readRecord(2, 'ResponseError', err.data).record.code, k.failure);
    }
    client.close();
  } finally {
    await service.stop();
  }
});

test('binary protocol requests get binary replies', async () => {
  const service = await startService();
  try {
    const { client } = await openSession(service);
    client.request('REQUEST_STREAM', 1, 'subscribeToVideo', { width: 640, height: 480, bitRate: 1000000 }, { protocolId: 0, initialRequestN: 2 });
    const first = await client.next(isStreamPayload(1));
    assert.deepEqual(first.data, Buffer.from([0x00]), 'the bare empty result struct');
    const element = await client.next(isStreamPayload(1));
    const packet = readRecord(0, 'subscribeToVideo_element', element.data).record.success;
    assert.ok(packet.data.length > 0);
    client.close();
  } finally {
    await service.stop();
  }
});

test('service faults: heartbeat errors, stream error, crash after N elements', async () => {
  const faults = {
    heartbeat: 'rocketError', streamErrorAfterElements: 2, stream: 'subscribeToTrace', crashAfterElements: 3, crashStream: 'subscribeToVideo',
  };
  const service = await startService({ args: ['--faults', JSON.stringify(faults), '--trace-period-ms', '10'] });
  try {
    const { client } = await openSession(service);
    client.request('REQUEST_RESPONSE', 1, 'heartbeat');
    const hb = await client.next((f) => f.streamId === 1);
    assert.equal(hb.type, 'ERROR');
    assert.equal(hb.errorCode, ERROR_CODE.REJECTED);
    assert.deepEqual(readRecord(2, 'ResponseError', hb.data).record, { what_utf8: Buffer.from('injected heartbeat failure'), code: 5 });

    client.request('REQUEST_STREAM', 3, 'subscribeToTrace', { traceConfig: '' }, { initialRequestN: 100 });
    for (let i = 0; i < 3; i++) await client.next(isStreamPayload(3));
    const end = await client.next((f) => f.streamId === 3);
    assert.equal(end.type, 'ERROR');
    assert.equal(end.errorCode, ERROR_CODE.APPLICATION_ERROR);
    assert.equal(decodeRecord('StreamError', compact.decode(end.data).value).what_utf8.toString(), 'injected subscribeToTrace stream error');

    client.request('REQUEST_STREAM', 5, 'subscribeToVideo', { width: 1, height: 1, bitRate: 1 }, { initialRequestN: 100 });
    await client.closed();
    assert.equal((await service.exited).code, 70);
    const videoElements = service.log().filter((e) => e.dir === 'out' && /subscribeToVideo element/.test(e.note || ''));
    assert.equal(videoElements.length, 3);
  } finally {
    await service.stop();
  }
});

test('first response faults: a legacy envelope in front of the result, an exception', async () => {
  const binary = require('../lib/binary');
  const faults = { firstResponse: 'envelope', stream: 'subscribeToTrace' };
  const service = await startService({ args: ['--faults', JSON.stringify(faults)] });
  try {
    const { client } = await openSession(service);
    const cases = [
      { id: 1, protocolId: 2, codec: compact },
      { id: 3, protocolId: 0, codec: binary },
    ];
    for (const k of cases) {
      client.request('REQUEST_STREAM', k.id, 'subscribeToTrace', { traceConfig: '' }, { protocolId: k.protocolId, initialRequestN: 1 });
      const first = await client.next(isStreamPayload(k.id));
      const message = k.codec.decodeMessage(first.data);
      assert.deepEqual(message.header, { name: 'subscribeToTrace', type: 2, seqId: 0 }, `protocol ${k.protocolId}`);
      assert.deepEqual(message.body, { type: 'struct', fields: [] });
      assert.equal(message.consumed, first.data.length);
    }
    // The fault names one method: the other keeps the bare form.
    client.request('REQUEST_STREAM', 5, 'subscribeToVideo', { width: 1, height: 1, bitRate: 1 }, { initialRequestN: 1 });
    assert.deepEqual((await client.next(isStreamPayload(5))).data, Buffer.from([0x00]));
    client.close();
  } finally {
    await service.stop();
  }

  const failing = await startService({ args: ['--faults', JSON.stringify({ firstResponse: 'appException' })] });
  try {
    const { client } = await openSession(failing);
    client.request('REQUEST_STREAM', 1, 'subscribeToVideo', { width: 1, height: 1, bitRate: 1 }, { initialRequestN: 1 });
    const first = await client.next(isStreamPayload(1));
    assert.equal(first.flags & FLAGS.COMPLETE, FLAGS.COMPLETE);
    const metadata = readRecord(2, 'ResponseMetadata', first.metadata).record;
    assert.equal(metadata.payloadMetadata.exceptionMetadata.what_utf8.toString(), 'injected subscribeToVideo failure');
    // The exception struct itself, bare.
    const { record, consumed } = readRecord(2, 'TApplicationException', first.data);
    assert.equal(record.message.toString(), 'injected subscribeToVideo failure');
    assert.equal(consumed, first.data.length);
    client.close();
  } finally {
    await failing.stop();
  }
});

test('compressed requests are inflated and checksums checked', async () => {
  const zlib = require('node:zlib');
  const { crc32cRaw } = require('../lib/crc32c');
  const { writeRecord } = require('../lib/protocols');
  const service = await startService();
  try {
    const { client } = await openSession(service);
    const body = writeRecord(2, 'subscribeToTrace_args', { traceConfig: 'x'.repeat(300) });
    const send = (streamId, crc32c) => client.send({
      type: 'REQUEST_STREAM', streamId, initialRequestN: 1,
      metadata: writeRecord(2, 'RequestMetadata', { protocol: 2, name: 'subscribeToTrace', kind: 4, compression: 1, crc32c }),
      data: zlib.deflateSync(body),
    });
    send(1, crc32cRaw(body) | 0);
    assert.equal((await client.next((f) => f.streamId === 1)).type, 'PAYLOAD');
    send(3, (crc32cRaw(body) ^ 1) | 0);
    const err = await client.next((f) => f.streamId === 3);
    assert.equal(err.type, 'ERROR');
    assert.equal(readRecord(2, 'ResponseError', err.data).record.code, 11);
    client.close();
    const request = service.log().find((e) => e.event === 'request' && e.streamId === 1);
    assert.equal(request.args.traceConfig, 'x'.repeat(300));
  } finally {
    await service.stop();
  }
});
