'use strict';
// Growable output buffer and bounds-checked input cursor shared by the
// protocol and frame codecs. Every read checks the bytes left first, so a
// peer's lengths can never make us read past the input or allocate more than
// it actually sent.

class ByteWriter {
  constructor(initialSize = 256) {
    this.buffer = Buffer.allocUnsafe(initialSize);
    this.length = 0;
  }

  reserve(n) {
    const needed = this.length + n;
    if (needed <= this.buffer.length) return;
    let size = this.buffer.length * 2;
    while (size < needed) size *= 2;
    const grown = Buffer.allocUnsafe(size);
    this.buffer.copy(grown, 0, 0, this.length);
    this.buffer = grown;
  }

  u8(v) {
    this.reserve(1);
    this.buffer[this.length++] = v & 0xff;
  }

  u16(v) {
    this.reserve(2);
    this.buffer.writeUInt16BE(v & 0xffff, this.length);
    this.length += 2;
  }

  u24(v) {
    if (v < 0 || v > 0xffffff) throw new RangeError(`value ${v} does not fit 24 bits`);
    this.reserve(3);
    this.buffer[this.length] = (v >>> 16) & 0xff;
    this.buffer[this.length + 1] = (v >>> 8) & 0xff;
    this.buffer[this.length + 2] = v & 0xff;
    this.length += 3;
  }

  u32(v) {
    this.reserve(4);
    this.buffer.writeUInt32BE(v >>> 0, this.length);
    this.length += 4;
  }

  i16(v) {
    this.reserve(2);
    this.buffer.writeInt16BE(v, this.length);
    this.length += 2;
  }

  i32(v) {
    this.reserve(4);
    this.buffer.writeInt32BE(v | 0, this.length);
    this.length += 4;
  }

  i64(v) {
    this.reserve(8);
    this.buffer.writeBigInt64BE(BigInt.asIntN(64, BigInt(v)), this.length);
    this.length += 8;
  }

  u64(v) {
    this.reserve(8);
    this.buffer.writeBigUInt64BE(BigInt.asUintN(64, BigInt(v)), this.length);
    this.length += 8;
  }

  f64(v) {
    this.reserve(8);
    this.buffer.writeDoubleBE(v, this.length);
    this.length += 8;
  }

  f32(v) {
    this.reserve(4);
    this.buffer.writeFloatBE(v, this.length);
    this.length += 4;
  }

  bytes(buf) {
    this.reserve(buf.length);
    buf.copy(this.buffer, this.length);
    this.length += buf.length;
  }

  result() {
    return Buffer.from(this.buffer.subarray(0, this.length));
  }
}

class ByteReader {
  constructor(buffer, offset = 0, end = buffer.length) {
    this.buffer = buffer;
    this.pos = offset;
    this.end = end;
  }

  remaining() {
    return this.end - this.pos;
  }

  need(n) {
    if (n > this.end - this.pos) throw new RangeError('underflow');
  }

  u8() {
    this.need(1);
    return this.buffer[this.pos++];
  }

  u16() {
    this.need(2);
    const v = this.buffer.readUInt16BE(this.pos);
    this.pos += 2;
    return v;
  }

  u24() {
    this.need(3);
    const b = this.buffer;
    const v = (b[this.pos] << 16) | (b[this.pos + 1] << 8) | b[this.pos + 2];
    this.pos += 3;
    return v;
  }

  u32() {
    this.need(4);
    const v = this.buffer.readUInt32BE(this.pos);
    this.pos += 4;
    return v;
  }

  i8() {
    this.need(1);
    return this.buffer.readInt8(this.pos++);
  }

  i16() {
    this.need(2);
    const v = this.buffer.readInt16BE(this.pos);
    this.pos += 2;
    return v;
  }

  i32() {
    this.need(4);
    const v = this.buffer.readInt32BE(this.pos);
    this.pos += 4;
    return v;
  }

  i64() {
    this.need(8);
    const v = this.buffer.readBigInt64BE(this.pos);
    this.pos += 8;
    return v;
  }

  u64() {
    this.need(8);
    const v = this.buffer.readBigUInt64BE(this.pos);
    this.pos += 8;
    return v;
  }

  f64() {
    this.need(8);
    const v = this.buffer.readDoubleBE(this.pos);
    this.pos += 8;
    return v;
  }

  f32() {
    this.need(4);
    const v = this.buffer.readFloatBE(this.pos);
    this.pos += 4;
    return v;
  }

  bytes(n) {
    this.need(n);
    const out = Buffer.from(this.buffer.subarray(this.pos, this.pos + n));
    this.pos += n;
    return out;
  }

  rest() {
    return this.bytes(this.remaining());
  }
}

module.exports = { ByteWriter, ByteReader };
