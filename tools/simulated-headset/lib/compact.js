'use strict';
// The Compact protocol: zigzag varints, delta-coded field headers, bools in
// the field header, nibble-packed collection headers.

const { ByteWriter, ByteReader } = require('./bytes');
const { ProtocolError, writeValue, readValue, normalizeType } = require('./values');

const COMPACT_ID = {
  stop: 0, bool: 1, byte: 3, i16: 4, i32: 5, i64: 6, double: 7, string: 8,
  list: 9, set: 10, map: 11, struct: 12, float: 13,
};
// Compact id -> value type; 1 and 2 are both bool (true and false in a field header).
const TYPE_OF_ID = [
  'stop', 'bool', 'bool', 'byte', 'i16', 'i32', 'i64', 'double',
  'string', 'list', 'set', 'map', 'struct', 'float',
];

const PROTOCOL_ID = 0x82;
const VERSION = 2;

function zigzag32(n) {
  return ((n << 1) ^ (n >> 31)) >>> 0;
}

function unzigzag32(u) {
  return (u >>> 1) ^ -(u & 1);
}

function zigzag64(n) {
  return BigInt.asUintN(64, (n << 1n) ^ (n >> 63n));
}

function unzigzag64(u) {
  return BigInt.asIntN(64, (u >> 1n) ^ -(u & 1n));
}

class CompactWriter {
  constructor(out = new ByteWriter()) {
    this.out = out;
    this.lastFieldId = 0;
    this.fieldIdStack = [];
    this.pendingBoolFieldId = null;
  }

  varint32(u) {
    let v = u >>> 0;
    while (v >= 0x80) {
      this.out.u8((v & 0x7f) | 0x80);
      v >>>= 7;
    }
    this.out.u8(v);
  }

  varint64(u) {
    let v = BigInt.asUintN(64, u);
    while (v >= 0x80n) {
      this.out.u8(Number(v & 0x7fn) | 0x80);
      v >>= 7n;
    }
    this.out.u8(Number(v));
  }

  messageBegin(name, messageType, seqId) {
    this.out.u8(PROTOCOL_ID);
    this.out.u8(((messageType & 0x07) << 5) | VERSION);
    this.varint32(seqId);
    this.binary(Buffer.from(name, 'utf8'));
  }

  structBegin() {
    this.fieldIdStack.push(this.lastFieldId);
    this.lastFieldId = 0;
  }

  structEnd() {
    this.lastFieldId = this.fieldIdStack.pop();
  }

  fieldHeader(id, compactId) {
    const delta = id - this.lastFieldId;
    if (id > this.lastFieldId && delta <= 15) {
      this.out.u8((delta << 4) | compactId);
    } else {
      this.out.u8(compactId);
      this.varint32(zigzag32(id));
    }
    this.lastFieldId = id;
  }

  fieldBegin(type, id) {
    type = normalizeType(type);
    if (type === 'bool') {
      this.pendingBoolFieldId = id;
      return;
    }
    this.fieldHeader(id, COMPACT_ID[type]);
  }

  boolField(value) {
    this.fieldHeader(this.pendingBoolFieldId, value ? 1 : 2);
    this.pendingBoolFieldId = null;
  }

  fieldStop() {
    this.out.u8(0);
  }

  bool(v) {
    this.out.u8(v ? 1 : 2);
  }

  byte(v) {
    this.out.u8(v & 0xff);
  }

  i16(v) {
    this.varint32(zigzag32(v));
  }

  i32(v) {
    this.varint32(zigzag32(v));
  }

  i64(v) {
    this.varint64(zigzag64(BigInt(v)));
  }

  double(v) {
    this.out.f64(v);
  }

  float(v) {
    this.out.f32(v);
  }

  binary(buf) {
    if (buf.length > 0x7fffffff) throw new ProtocolError(3, `TProtocolException: ${buf.length} exceeds size limit 2147483647`);
    this.varint32(buf.length);
    this.out.bytes(buf);
  }

  collectionBegin(elemType, size) {
    const id = COMPACT_ID[elemType === 'stop' ? 'stop' : normalizeType(elemType)];
    if (size < 15) {
      this.out.u8((size << 4) | id);
    } else {
      this.out.u8(0xf0 | id);
      this.varint32(size);
    }
  }

  listBegin(elemType, size) {
    this.collectionBegin(elemType, size);
  }

  setBegin(elemType, size) {
    this.collectionBegin(elemType, size);
  }

  mapBegin(keyType, valueType, size) {
    if (size === 0) {
      this.out.u8(0);
      return;
    }
    this.varint32(size);
    this.out.u8((COMPACT_ID[keyType] << 4) | COMPACT_ID[valueType]);
  }

  result() {
    return this.out.result();
  }
}

class CompactReader {
  // Limits follow the usual reader rules: a string limit below 1 and a
  // container limit of 0 mean no limit.
  constructor(buffer, { stringLimit = 0, containerLimit = 0 } = {}) {
    this.in = buffer instanceof ByteReader ? buffer : new ByteReader(buffer);
    this.stringLimit = stringLimit;
    this.containerLimit = containerLimit;
    this.lastFieldId = 0;
    this.fieldIdStack = [];
    this.pendingBool = null;
  }

  get pos() {
    return this.in.pos;
  }

  varint32() {
    let result = 0;
    for (let i = 0; i < 5; i++) {
      const b = this.in.u8();
      if (i === 4) {
        if (b & 0x80) throw new RangeError('invalid varint read');
        return (result | (b << 28)) >>> 0;
      }
      result |= (b & 0x7f) << (7 * i);
      if (!(b & 0x80)) return result >>> 0;
    }
    throw new RangeError('invalid varint read');
  }

  varint64() {
    let result = 0n;
    for (let i = 0; i < 10; i++) {
      const b = this.in.u8();
      if (i === 9) {
        if (b & 0x80) throw new RangeError('invalid varint read');
        return BigInt.asUintN(64, result | (BigInt(b & 1) << 63n));
      }
      result |= BigInt(b & 0x7f) << BigInt(7 * i);
      if (!(b & 0x80)) return result;
    }
    throw new RangeError('invalid varint read');
  }

  messageBegin() {
    if (this.in.u8() !== PROTOCOL_ID) throw new ProtocolError(4, 'Bad protocol identifier');
    const v = this.in.u8();
    if ((v & 0x1f) !== VERSION) throw new ProtocolError(4, 'Bad protocol version');
    const seqId = this.varint32() | 0;
    const name = this.binary().toString('utf8');
    return { name, type: v >> 5, seqId };
  }

  structBegin() {
    this.fieldIdStack.push(this.lastFieldId);
    this.lastFieldId = 0;
  }

  structEnd() {
    this.lastFieldId = this.fieldIdStack.pop();
  }

  typeOf(id) {
    if (id > 13) throw new ProtocolError(0, `don't know what type: ${id}`);
    return TYPE_OF_ID[id];
  }

  fieldBegin() {
    const h = this.in.u8();
    const k = h & 0x0f;
    if (k === 0) return { type: 'stop', id: 0 };
    let id;
    if (h >> 4) {
      id = ((this.lastFieldId + (h >> 4)) << 16) >> 16;
    } else {
      id = (unzigzag32(this.varint32()) << 16) >> 16;
    }
    const type = this.typeOf(k);
    if (k === 1 || k === 2) this.pendingBool = k === 1;
    this.lastFieldId = id;
    return { type, id };
  }

  bool() {
    if (this.pendingBool !== null) {
      const v = this.pendingBool;
      this.pendingBool = null;
      return v;
    }
    return this.in.u8() === 1;
  }

  byte() {
    return this.in.i8();
  }

  i16() {
    return (unzigzag32(this.varint32()) << 16) >> 16;
  }

  i32() {
    return unzigzag32(this.varint32());
  }

  i64() {
    return unzigzag64(this.varint64());
  }

  double() {
    return this.in.f64();
  }

  float() {
    return this.in.f32();
  }

  binary() {
    const n = this.varint32() | 0;
    if (n < 0) throw new ProtocolError(2);
    if (this.stringLimit >= 1 && n > this.stringLimit) {
      throw new ProtocolError(3, `TProtocolException: ${n} exceeds size limit ${this.stringLimit}`);
    }
    if (n > this.in.remaining()) {
      throw new ProtocolError(1, 'Not enough bytes to read the entire message, the data appears to be truncated');
    }
    return this.in.bytes(n);
  }

  checkContainer(size, minBytesEach) {
    if (size < 0) throw new ProtocolError(2);
    if (this.containerLimit !== 0 && size > this.containerLimit) {
      throw new ProtocolError(3, `TProtocolException: ${size} exceeds size limit ${BigInt.asUintN(64, BigInt(this.containerLimit))}`);
    }
    // Every element takes at least one byte, so a larger count is a lie.
    if (size * minBytesEach > this.in.remaining()) {
      throw new ProtocolError(1, 'Not enough bytes to read the entire message, the data appears to be truncated');
    }
  }

  collectionBegin() {
    const h = this.in.u8();
    let size = h >> 4;
    if (size === 15) size = this.varint32() | 0;
    if (size < 0) throw new ProtocolError(2);
    const elemType = this.typeOf(h & 0x0f);
    this.checkContainer(size, 1);
    return { elemType, size };
  }

  listBegin() {
    return this.collectionBegin();
  }

  setBegin() {
    return this.collectionBegin();
  }

  mapBegin() {
    const size = this.varint32() | 0;
    const t = size !== 0 ? this.in.u8() : 0;
    if (size < 0) throw new ProtocolError(2);
    if (t >= 0xe0) throw new ProtocolError(0, `don't know what type: ${t >> 4}`);
    const keyType = this.typeOf(t >> 4);
    const valueType = this.typeOf(t & 0x0f);
    this.checkContainer(size, 2);
    return { keyType, valueType, size };
  }
}

function encode(value) {
  const w = new CompactWriter();
  writeValue(w, value);
  return w.result();
}

// Reads one value of the given type from the start of buf; returns the value
// and the number of bytes it took.
function decode(buf, type = 'struct', options = {}) {
  const r = new CompactReader(buf, options);
  const value = readValue(r, normalizeType(type));
  return { value, consumed: r.pos };
}

function encodeMessage(header, body) {
  const w = new CompactWriter();
  w.messageBegin(header.name, header.type, header.seqId ?? 0);
  writeValue(w, body);
  return w.result();
}

function decodeMessage(buf, options = {}) {
  const r = new CompactReader(buf, options);
  const header = r.messageBegin();
  const headerLength = r.pos;
  const body = readValue(r, 'struct');
  return { header, headerLength, body, consumed: r.pos };
}

module.exports = { CompactWriter, CompactReader, encode, decode, encodeMessage, decodeMessage };
