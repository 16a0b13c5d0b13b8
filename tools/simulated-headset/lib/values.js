'use strict';
// The protocol-neutral value model shared by the Compact and Binary codecs.
//
// A typed value is a plain object:
//   { type: 'bool', value: true }
//   { type: 'byte' | 'i16' | 'i32', value: <number> }
//   { type: 'i64', value: <bigint> }
//   { type: 'double' | 'float', value: <number> }
//   { type: 'string', value: <Buffer> }          ('binary' is accepted as an alias)
//   { type: 'struct', fields: [{ id, value: <typed value> }, ...] }
//   { type: 'list' | 'set', elemType, values: [<typed value>, ...] }
//   { type: 'map', keyType, valueType, entries: [[<typed key>, <typed value>], ...] }
// Each protocol supplies a writer and a reader with the same operation names;
// the walkers below drive them.

const TTYPE = {
  stop: 0, bool: 2, byte: 3, double: 4, i16: 6, i32: 8, i64: 10,
  string: 11, struct: 12, map: 13, set: 14, list: 15, float: 19,
};
const TTYPE_NAME = Object.fromEntries(Object.entries(TTYPE).map(([k, v]) => [v, k]));

// Nesting bound for reading untrusted input: deeper input is refused instead
// of recursing without limit.
const MAX_DEPTH = 64;

class ProtocolError extends Error {
  // kind: 0 unknown, 1 invalid data, 2 negative size, 3 size limit, 4 bad version.
  constructor(kind, message) {
    super(message || DEFAULT_TEXT[kind] || 'TProtocolException');
    this.name = 'ProtocolError';
    this.kind = kind;
  }
}
const DEFAULT_TEXT = {
  0: 'TProtocolException: Unknown protocol exception',
  1: 'TProtocolException: Invalid data',
  2: 'TProtocolException: Negative size',
  3: 'TProtocolException: Exceeded size limit',
  4: 'TProtocolException: Invalid version',
};

// Container headers of empty containers may carry no type ('stop').
function headerType(type) {
  return type === 'stop' ? 'stop' : normalizeType(type);
}

function normalizeType(type) {
  if (type === 'binary') return 'string';
  if (!(type in TTYPE) || type === 'stop') throw new TypeError(`unknown value type '${type}'`);
  return type;
}

function writeValue(w, v) {
  const type = normalizeType(v.type);
  switch (type) {
    case 'bool': return w.bool(Boolean(v.value));
    case 'byte': return w.byte(checkInt(v.value, -128, 127));
    case 'i16': return w.i16(checkInt(v.value, -32768, 32767));
    case 'i32': return w.i32(checkInt(v.value, -2147483648, 2147483647));
    case 'i64': return w.i64(checkI64(v.value));
    case 'double': return w.double(Number(v.value));
    case 'float': return w.float(Number(v.value));
    case 'string': return w.binary(asBuffer(v.value));
    case 'struct': {
      w.structBegin();
      for (const f of v.fields || []) {
        const ftype = normalizeType(f.value.type);
        w.fieldBegin(ftype, checkInt(f.id, -32768, 32767));
        if (ftype === 'bool') w.boolField(Boolean(f.value.value));
        else writeValue(w, f.value);
      }
      w.fieldStop();
      return w.structEnd();
    }
    case 'list':
    case 'set': {
      const elemType = headerType(v.elemType);
      const values = v.values || [];
      w[type === 'list' ? 'listBegin' : 'setBegin'](elemType, values.length);
      for (const e of values) writeValue(w, expectType(e, elemType));
      return undefined;
    }
    case 'map': {
      const keyType = headerType(v.keyType);
      const valueType = headerType(v.valueType);
      const entries = v.entries || [];
      w.mapBegin(keyType, valueType, entries.length);
      for (const [k, val] of entries) {
        writeValue(w, expectType(k, keyType));
        writeValue(w, expectType(val, valueType));
      }
      return undefined;
    }
    default:
      throw new TypeError(`cannot write type '${type}'`);
  }
}

function readValue(r, type, depth = 0) {
  if (depth > MAX_DEPTH) throw new ProtocolError(1, `nesting deeper than ${MAX_DEPTH}`);
  switch (type) {
    case 'bool': return { type, value: r.bool() };
    case 'byte': return { type, value: r.byte() };
    case 'i16': return { type, value: r.i16() };
    case 'i32': return { type, value: r.i32() };
    case 'i64': return { type, value: r.i64() };
    case 'double': return { type, value: r.double() };
    case 'float': return { type, value: r.float() };
    case 'string': return { type, value: r.binary() };
    case 'struct': {
      const fields = [];
      r.structBegin();
      for (;;) {
        const h = r.fieldBegin();
        if (h.type === 'stop') break;
        fields.push({ id: h.id, value: readValue(r, h.type, depth + 1) });
      }
      r.structEnd();
      return { type, fields };
    }
    case 'list':
    case 'set': {
      const h = type === 'list' ? r.listBegin() : r.setBegin();
      const values = [];
      for (let i = 0; i < h.size; i++) values.push(readValue(r, h.elemType, depth + 1));
      return { type, elemType: h.elemType, values };
    }
    case 'map': {
      const h = r.mapBegin();
      const entries = [];
      for (let i = 0; i < h.size; i++) {
        const k = readValue(r, h.keyType, depth + 1);
        entries.push([k, readValue(r, h.valueType, depth + 1)]);
      }
      return { type, keyType: h.keyType, valueType: h.valueType, entries };
    }
    default:
      throw new ProtocolError(1, `Encountered invalid field/element type (${TTYPE[type] ?? type}) during skipping`);
  }
}

function expectType(v, type) {
  if (normalizeType(v.type) !== type) {
    throw new TypeError(`element of type '${v.type}' in a container of '${type}'`);
  }
  return v;
}

function checkInt(v, min, max) {
  const n = Number(v);
  if (!Number.isInteger(n) || n < min || n > max) throw new RangeError(`${v} is not an integer in [${min}, ${max}]`);
  return n;
}

function checkI64(v) {
  const n = typeof v === 'bigint' ? v : BigInt(v);
  if (n !== BigInt.asIntN(64, n)) throw new RangeError(`${v} does not fit a signed 64-bit integer`);
  return n;
}

function asBuffer(v) {
  if (Buffer.isBuffer(v)) return v;
  if (typeof v === 'string') return Buffer.from(v, 'utf8');
  if (v instanceof Uint8Array) return Buffer.from(v);
  throw new TypeError('string value must be a Buffer or a text');
}

module.exports = { TTYPE, TTYPE_NAME, ProtocolError, writeValue, readValue, normalizeType, asBuffer };
