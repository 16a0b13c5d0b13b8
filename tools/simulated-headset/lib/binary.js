'use strict';
// The Binary protocol: fixed-width big-endian integers, a type byte and a
// 16-bit id per field, strict message headers.

const { ByteWriter, ByteReader } = require('./bytes');
const { TTYPE, TTYPE_NAME, ProtocolError, writeValue, readValue, normalizeType } = require('./values');

const VERSION_1 = 0x80010000;

class BinaryWriter {
  constructor(out = new ByteWriter()) {
    this.out = out;
  }

  messageBegin(name, messageType, seqId) {
    this.out.u32((VERSION_1 | (messageType & 0xff)) >>> 0);
    this.binary(Buffer.from(name, 'utf8'));
    this.out.i32(seqId);
  }

  structBegin() {}

  structEnd() {}

  fieldBegin(type, id) {
    this.out.u8(TTYPE[normalizeType(type)]);
    this.out.i16(id);
  }

  boolField(value) {
    this.bool(value);
  }

  fieldStop() {
    this.out.u8(0);
  }

  bool(v) {
    this.out.u8(v ? 1 : 0);
  }

  byte(v) {
    this.out.u8(v & 0xff);
  }

  i16(v) {
    this.out.i16(v);
  }

  i32(v) {
    this.out.i32(v);
  }

  i64(v) {
    this.out.i64(v);
  }

  double(v) {
    this.out.f64(v);
  }

  float(v) {
    this.out.f32(v);
  }

  binary(buf) {
    if (buf.length > 0x7fffffff) throw new ProtocolError(3, `TProtocolException: ${buf.length} exceeds size limit 2147483647`);
    this.out.u32(buf.length);
    this.out.bytes(buf);
  }

  listBegin(elemType, size) {
    this.out.u8(TTYPE[elemType]);
    this.out.u32(size);
  }

  setBegin(elemType, size) {
    this.listBegin(elemType, size);
  }

  mapBegin(keyType, valueType, size) {
    this.out.u8(TTYPE[keyType]);
    this.out.u8(TTYPE[valueType]);
    this.out.u32(size);
  }

  result() {
    return this.out.result();
  }
}

const FIXED_WIDTH = { bool: 1, byte: 1, i16: 2, i32: 4, float: 4, i64: 8, double: 8 };

class BinaryReader {
  constructor(buffer, { stringLimit = 0, containerLimit = 0 } = {}) {
    this.in = buffer instanceof ByteReader ? buffer : new ByteReader(buffer);
    this.stringLimit = stringLimit;
    this.containerLimit = containerLimit;
  }

  get pos() {
    return this.in.pos;
  }

  messageBegin() {
    const w = this.in.i32();
    if (w >= 0) {
      throw new ProtocolError(4, `No version identifier... old protocol client in strict mode? sz=${w}`);
    }
    if (((w & 0xffff0000) >>> 0) !== VERSION_1) throw new ProtocolError(4, `Bad version identifier, sz=${w}`);
    const name = this.binary().toString('utf8');
    const seqId = this.in.i32();
    return { name, type: w & 0xff, seqId };
  }

  structBegin() {}

  structEnd() {}

  typeOf(code) {
    const type = TTYPE_NAME[code];
    if (type === undefined) {
      throw new ProtocolError(1, `Encountered invalid field/element type (${code}) during skipping`);
    }
    return type;
  }

  fieldBegin() {
    const code = this.in.u8();
    if (code === 0) return { type: 'stop', id: 0 };
    const type = this.typeOf(code);
    return { type, id: this.in.i16() };
  }

  bool() {
    const b = this.in.u8();
    if (b > 1) throw new ProtocolError(1, `Attempt to interpret value ${b} as bool, probably the data is corrupted`);
    return b === 1;
  }

  byte() {
    return this.in.i8();
  }

  i16() {
    return this.in.i16();
  }

  i32() {
    return this.in.i32();
  }

  i64() {
    return this.in.i64();
  }

  double() {
    return this.in.f64();
  }

  float() {
    return this.in.f32();
  }

  binary() {
    const n = this.in.i32();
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
    if (size * minBytesEach > this.in.remaining()) {
      throw new ProtocolError(1, 'Not enough bytes to read the entire message, the data appears to be truncated');
    }
  }

  listBegin() {
    const elemType = this.typeOf(this.in.u8());
    const size = this.in.i32();
    this.checkContainer(size, FIXED_WIDTH[elemType] || 1);
    return { elemType, size };
  }

  setBegin() {
    return this.listBegin();
  }

  mapBegin() {
    const keyType = this.typeOf(this.in.u8());
    const valueType = this.typeOf(this.in.u8());
    const size = this.in.i32();
    this.checkContainer(size, (FIXED_WIDTH[keyType] || 1) + (FIXED_WIDTH[valueType] || 1));
    return { keyType, valueType, size };
  }
}

function encode(value) {
  const w = new BinaryWriter();
  writeValue(w, value);
  return w.result();
}

function decode(buf, type = 'struct', options = {}) {
  const r = new BinaryReader(buf, options);
  const value = readValue(r, normalizeType(type));
  return { value, consumed: r.pos };
}

function encodeMessage(header, body) {
  const w = new BinaryWriter();
  w.messageBegin(header.name, header.type, header.seqId ?? 0);
  writeValue(w, body);
  return w.result();
}

function decodeMessage(buf, options = {}) {
  const r = new BinaryReader(buf, options);
  const header = r.messageBegin();
  const headerLength = r.pos;
  const body = readValue(r, 'struct');
  return { header, headerLength, body, consumed: r.pos };
}

module.exports = { BinaryWriter, BinaryReader, encode, decode, encodeMessage, decodeMessage };
