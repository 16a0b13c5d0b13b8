'use strict';
// JSON form of typed values (see values.js), for the codec command line and
// the service log. It differs from the in-memory form only where JSON cannot
// carry the value exactly:
//   i64 values are decimal strings (numbers are accepted on input);
//   strings are {"value": <text>} when the bytes are printable UTF-8, otherwise
//   {"hex": <hex digits>} ({"base64": ...} is accepted on input);
//   non-finite doubles and floats are "NaN", "Infinity", "-Infinity", and
//   negative zero is "-0".

const { normalizeType } = require('./values');

const headerType = (t) => (t === 'stop' ? 'stop' : normalizeType(t));

function isUtf8(buf) {
  return Buffer.from(buf.toString('utf8'), 'utf8').equals(buf);
}

// Text when the bytes are UTF-8 without control characters (other than tab
// and line ends), hex otherwise.
function bytesToJson(buf) {
  // eslint-disable-next-line no-control-regex
  return isUtf8(buf) && !/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/.test(buf.toString('utf8'))
    ? { value: buf.toString('utf8') }
    : { hex: buf.toString('hex') };
}

function bytesFromJson(j, what = 'string') {
  if (typeof j.value === 'string') return Buffer.from(j.value, 'utf8');
  if (typeof j.hex === 'string') {
    if (!/^([0-9a-fA-F]{2})*$/.test(j.hex)) throw new TypeError(`${what}: bad hex digits`);
    return Buffer.from(j.hex, 'hex');
  }
  if (typeof j.base64 === 'string') return Buffer.from(j.base64, 'base64');
  throw new TypeError(`${what}: needs "value", "hex" or "base64"`);
}

function numberToJson(n) {
  if (Number.isNaN(n)) return 'NaN';
  if (n === Infinity) return 'Infinity';
  if (n === -Infinity) return '-Infinity';
  if (Object.is(n, -0)) return '-0';
  return n;
}

function numberFromJson(v) {
  if (typeof v === 'number') return v;
  if (v === 'NaN') return NaN;
  if (v === 'Infinity') return Infinity;
  if (v === '-Infinity') return -Infinity;
  if (v === '-0') return -0;
  const n = Number(v);
  if (typeof v !== 'string' || Number.isNaN(n)) throw new TypeError(`not a number: ${JSON.stringify(v)}`);
  return n;
}

function toJson(v) {
  switch (v.type) {
    case 'bool':
    case 'byte':
    case 'i16':
    case 'i32':
      return { type: v.type, value: v.value };
    case 'i64':
      return { type: 'i64', value: v.value.toString() };
    case 'double':
    case 'float':
      return { type: v.type, value: numberToJson(v.value) };
    case 'string':
      return { type: 'string', ...bytesToJson(v.value) };
    case 'struct':
      return { type: 'struct', fields: v.fields.map((f) => ({ id: f.id, value: toJson(f.value) })) };
    case 'list':
    case 'set':
      return { type: v.type, elemType: v.elemType, values: v.values.map(toJson) };
    case 'map':
      return {
        type: 'map', keyType: v.keyType, valueType: v.valueType,
        entries: v.entries.map(([k, val]) => [toJson(k), toJson(val)]),
      };
    default:
      throw new TypeError(`unknown type ${v.type}`);
  }
}

function fromJson(j) {
  if (j === null || typeof j !== 'object') throw new TypeError(`typed value expected, got ${JSON.stringify(j)}`);
  const type = normalizeType(j.type);
  switch (type) {
    case 'bool':
      if (typeof j.value !== 'boolean') throw new TypeError('bool value must be true or false');
      return { type, value: j.value };
    case 'byte':
    case 'i16':
    case 'i32':
      return { type, value: Number(j.value) };
    case 'i64':
      return { type, value: BigInt(j.value) };
    case 'double':
    case 'float':
      return { type, value: numberFromJson(j.value) };
    case 'string':
      return { type, value: bytesFromJson(j) };
    case 'struct':
      return {
        type,
        fields: (j.fields || []).map((f) => ({ id: Number(f.id), value: fromJson(f.value) })),
      };
    case 'list':
    case 'set':
      return { type, elemType: headerType(j.elemType), values: (j.values || []).map(fromJson) };
    case 'map':
      return {
        type, keyType: headerType(j.keyType), valueType: headerType(j.valueType),
        entries: (j.entries || []).map(([k, v]) => [fromJson(k), fromJson(v)]),
      };
    default:
      throw new TypeError(`unknown type ${j.type}`);
  }
}

module.exports = { toJson, fromJson, bytesToJson, bytesFromJson };
