'use strict';
// Serialized trace packets in the published protobuf trace format: track
// descriptors for a few processes and their counter tracks, and counter
// events with the current values of CPU and GPU load, frame rate and memory.

// Field numbers of the trace messages used here.
const TRACE_PACKET = 1;
const PACKET = { timestamp: 8, trustedPacketSequenceId: 10, trackEvent: 11, trackDescriptor: 60 };
const TRACK_DESCRIPTOR = { uuid: 1, name: 2, process: 3, parentUuid: 5, counter: 8 };
const PROCESS_DESCRIPTOR = { pid: 1, processName: 6 };
const TRACK_EVENT = { type: 9, trackUuid: 11, counterValue: 30 };
const TYPE_COUNTER = 4;
const SEQUENCE_ID = 7;

class ProtoWriter {
  constructor() {
    this.parts = [];
  }

  varint(v) {
    let n = BigInt.asUintN(64, BigInt(v));
    const bytes = [];
    while (n >= 0x80n) {
      bytes.push(Number(n & 0x7fn) | 0x80);
      n >>= 7n;
    }
    bytes.push(Number(n));
    this.parts.push(Buffer.from(bytes));
    return this;
  }

  key(field, wireType) {
    return this.varint((field << 3) | wireType);
  }

  uint(field, v) {
    return this.key(field, 0).varint(v);
  }

  bytes(field, buf) {
    const b = Buffer.isBuffer(buf) ? buf : Buffer.from(buf, 'utf8');
    this.key(field, 2).varint(b.length);
    this.parts.push(b);
    return this;
  }

  message(field, build) {
    const inner = new ProtoWriter();
    build(inner);
    return this.bytes(field, inner.result());
  }

  result() {
    return Buffer.concat(this.parts);
  }
}

const PROCESSES = [
  { uuid: 1001, pid: 4242, name: 'com.example.vrgame' },
  { uuid: 1002, pid: 1337, name: 'com.example.vrhome' },
  { uuid: 1003, pid: 612, name: 'surfaceflinger' },
];

// Counter tracks; `parent` names a process track. Values are integers.
const COUNTERS = [
  { uuid: 2001, name: 'CPU Load', value: (t) => 45 + 20 * Math.sin(t / 2) },
  { uuid: 2002, name: 'GPU Load', value: (t) => 60 + 25 * Math.sin(t / 3 + 1) },
  { uuid: 2003, name: 'Frame Rate', parent: 1001, value: (t, k) => (k % 10 === 9 ? 68 : 72) },
  { uuid: 2004, name: 'CPU Load', parent: 1001, value: (t) => 30 + 15 * Math.sin(t / 2 + 0.5) },
  { uuid: 2005, name: 'CPU Load', parent: 1002, value: (t) => 8 + 4 * Math.sin(t + 2) },
  { uuid: 2006, name: 'Memory', parent: 1001, value: (t) => 734003200 + 1048576 * Math.floor(t % 60) },
  { uuid: 2007, name: 'Memory', parent: 1002, value: () => 268435456 },
  { uuid: 2008, name: 'Memory', parent: 1003, value: (t) => 125829120 + 524288 * Math.round(Math.sin(t)) },
];

function descriptorPackets(w, timestampNs) {
  for (const p of PROCESSES) {
    w.message(TRACE_PACKET, (packet) => {
      packet.uint(PACKET.timestamp, timestampNs).uint(PACKET.trustedPacketSequenceId, SEQUENCE_ID);
      packet.message(PACKET.trackDescriptor, (d) => {
        d.uint(TRACK_DESCRIPTOR.uuid, p.uuid);
        d.message(TRACK_DESCRIPTOR.process, (pd) => pd.uint(PROCESS_DESCRIPTOR.pid, p.pid).bytes(PROCESS_DESCRIPTOR.processName, p.name));
      });
    });
  }
  for (const c of COUNTERS) {
    w.message(TRACE_PACKET, (packet) => {
      packet.uint(PACKET.timestamp, timestampNs).uint(PACKET.trustedPacketSequenceId, SEQUENCE_ID);
      packet.message(PACKET.trackDescriptor, (d) => {
        d.uint(TRACK_DESCRIPTOR.uuid, c.uuid).bytes(TRACK_DESCRIPTOR.name, c.name);
        if (c.parent) d.uint(TRACK_DESCRIPTOR.parentUuid, c.parent);
        d.bytes(TRACK_DESCRIPTOR.counter, Buffer.alloc(0));
      });
    });
  }
}

// One serialized Trace: the descriptors when asked, then one counter event
// per counter track at `timestampNs` (a bigint). `index` counts the traces of
// one subscription; `seconds` is the time the values are computed for.
function buildTrace({ timestampNs, seconds, index, withDescriptors }) {
  const w = new ProtoWriter();
  if (withDescriptors) descriptorPackets(w, timestampNs);
  for (const c of COUNTERS) {
    const value = Math.round(c.value(seconds, index));
    w.message(TRACE_PACKET, (packet) => {
      packet.uint(PACKET.timestamp, timestampNs).uint(PACKET.trustedPacketSequenceId, SEQUENCE_ID);
      packet.message(PACKET.trackEvent, (e) => {
        e.uint(TRACK_EVENT.type, TYPE_COUNTER).uint(TRACK_EVENT.trackUuid, c.uuid).uint(TRACK_EVENT.counterValue, value);
      });
    });
  }
  return w.result();
}

module.exports = { buildTrace, PROCESSES, COUNTERS };
