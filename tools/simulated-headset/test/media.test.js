'use strict';
// Access-unit splitting of the sample and the trace packets' field layout.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { splitAccessUnits } = require('../lib/h264');
const { buildTrace, COUNTERS, PROCESSES } = require('../lib/trace');
const { ensureSample } = require('./support/peer');

// A minimal protobuf field scanner for checking what the trace holds.
function fields(buf) {
  const out = [];
  let i = 0;
  const varint = () => {
    let v = 0n;
    let shift = 0n;
    for (;;) {
      const b = buf[i++];
      v |= BigInt(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
      shift += 7n;
    }
  };
  while (i < buf.length) {
    const key = Number(varint());
    const wire = key & 7;
    if (wire === 0) out.push({ field: key >> 3, value: varint() });
    else if (wire === 2) {
      const n = Number(varint());
      out.push({ field: key >> 3, bytes: buf.subarray(i, i + n) });
      i += n;
    } else throw new Error(`wire type ${wire}`);
  }
  return out;
}
const get = (fs_, n) => fs_.find((f) => f.field === n);

test('access units: parameter sets join the first picture, one picture each', () => {
  const sc = (type, extra) => Buffer.from([0, 0, 0, 1, type, ...extra]);
  const stream = Buffer.concat([
    sc(0x67, [0x42, 0x00]), sc(0x68, [0xce]), sc(0x65, [0x88, 0x84]),
    Buffer.from([0, 0, 1, 0x41, 0x9a, 0x01]), Buffer.from([0, 0, 1, 0x41, 0x40, 0x02]),
    sc(0x41, [0x9a, 0x03]),
  ]);
  const units = splitAccessUnits(stream);
  assert.equal(units.length, 3);
  assert.deepEqual(units[0], stream.subarray(0, 20));
  assert.equal(units[1].length, 12, 'a slice with first_mb_in_slice > 0 stays with its picture');
  assert.deepEqual(Buffer.concat(units), stream);

  const sample = fs.readFileSync(ensureSample());
  const au = splitAccessUnits(sample);
  assert.equal(au.length, 720);
  assert.ok(au.every((u) => u.length <= 32256));
  assert.equal(au[0][4] & 0x1f, 7, 'the stream starts with a sequence parameter set');
  assert.equal(au.filter((u) => u.includes(Buffer.from([0, 0, 0, 1, 0x65])) || u.includes(Buffer.from([0, 0, 1, 0x65]))).length, 10, 'one IDR a second');
});

test('traces describe processes and counter tracks, then carry counter events', () => {
  const trace = buildTrace({ timestampNs: 5000000000n, seconds: 1, index: 0, withDescriptors: true });
  const packets = fields(trace).map((p) => {
    assert.equal(p.field, 1);
    return fields(p.bytes);
  });
  assert.equal(packets.length, PROCESSES.length + 2 * COUNTERS.length);
  for (const p of packets) assert.equal(get(p, 8).value, 5000000000n);
  const descriptors = packets.filter((p) => get(p, 60)).map((p) => fields(get(p, 60).bytes));
  const processNames = descriptors.filter((d) => get(d, 3)).map((d) => get(fields(get(d, 3).bytes), 6).bytes.toString());
  assert.deepEqual(processNames, PROCESSES.map((p) => p.name));
  const memory = descriptors.filter((d) => get(d, 2) && get(d, 2).bytes.toString() === 'Memory');
  assert.deepEqual(memory.map((d) => Number(get(d, 5).value)), [1001, 1002, 1003]);
  const events = packets.filter((p) => get(p, 11)).map((p) => fields(get(p, 11).bytes));
  for (const e of events) {
    assert.equal(get(e, 9).value, 4n, 'counter events');
    assert.ok(COUNTERS.some((c) => BigInt(c.uuid) === get(e, 11).value));
    assert.ok(get(e, 30).value >= 0n);
  }
  const later = fields(buildTrace({ timestampNs: 1n, seconds: 2, index: 1, withDescriptors: false }));
  assert.equal(later.length, COUNTERS.length);
});
