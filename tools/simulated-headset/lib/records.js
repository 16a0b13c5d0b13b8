'use strict';
// Named records: the RPC metadata records that travel in Rocket frames, the
// device service's argument, result and element records, and the conversion
// between a record as a plain object ({fieldName: value}) and a typed value
// (values.js) that either protocol can write.
//
// In a plain object, i64 fields hold bigints (numbers and decimal strings are
// accepted), string and binary fields hold Buffers (texts are accepted, and
// {hex}/{base64} objects), maps are plain objects, lists are arrays, nested
// records are objects and a union is an object with at most one key.
// jsonSafe() turns such an object into something JSON.stringify can print.

const { ProtocolError, normalizeType, asBuffer } = require('./values');
const { bytesToJson, bytesFromJson } = require('./typed-json');

const S = (id, name, type, extra = {}) => ({ id, name, type, ...extra });
const PLAIN = (dflt) => ({ plain: true, default: dflt });

const RECORDS = {
  // Request side.
  ZlibCodecSettings: { fields: [] },
  ZstdCodecSettings: { fields: [] },
  CodecSettings: { union: true, fields: [S(1, 'zlibConfig', 'ZlibCodecSettings'), S(2, 'zstdConfig', 'ZstdCodecSettings')] },
  CompressionSettings: { fields: [S(1, 'codecConfig', 'CodecSettings'), S(2, 'compressionSizeLimit', 'i64')] },
  InteractionOpen: { fields: [S(1, 'interactionId', 'i64', PLAIN(0n)), S(2, 'interactionName', 'string', PLAIN(''))] },
  InteractionClose: { fields: [S(1, 'interactionId', 'i64', PLAIN(0n))] },
  RequestMetadata: {
    fields: [
      S(1, 'protocol', 'i32'), S(2, 'name', 'string'), S(3, 'kind', 'i32'),
      S(5, 'clientTimeoutMs', 'i32'), S(6, 'queueTimeoutMs', 'i32'), S(7, 'priority', 'i32'),
      S(8, 'otherMetadata', { map: ['string', 'string'] }), S(11, 'crc32c', 'i32'),
      S(13, 'loadMetric', 'string'), S(14, 'compression', 'i32'),
      S(15, 'compressionConfig', 'CompressionSettings'), S(16, 'interactionId', 'i64'),
      S(17, 'interactionCreate', 'InteractionOpen'), S(18, 'clientId', 'string'),
      S(19, 'serviceTraceMeta', 'string'), S(20, 'frameworkMetadata', 'binary'),
    ],
  },
  ErrorCategorization: { fields: [S(1, 'kind', 'i32'), S(2, 'blame', 'i32'), S(3, 'safety', 'i32')] },
  DeclaredExceptionInfo: { fields: [S(1, 'errorClassification', 'ErrorCategorization')] },
  ProxyExceptionInfo: { fields: [] },
  AppClientExceptionInfo: { fields: [] },
  AppServerExceptionInfo: { fields: [] },
  AppUnknownExceptionInfo: { fields: [S(1, 'errorClassification', 'ErrorCategorization')] },
  ExceptionVariant: {
    union: true,
    fields: [
      S(1, 'declaredException', 'DeclaredExceptionInfo'), S(2, 'proxyException', 'ProxyExceptionInfo'),
      S(4, 'DEPRECATED_appClientException', 'AppClientExceptionInfo'),
      S(5, 'DEPRECATED_appServerException', 'AppServerExceptionInfo'),
      S(6, 'appUnknownException', 'AppUnknownExceptionInfo'),
    ],
  },
  ExceptionDescription: { fields: [S(1, 'name_utf8', 'string'), S(2, 'what_utf8', 'string'), S(3, 'metadata', 'ExceptionVariant')] },
  PlainResponseInfo: { fields: [] },
  PayloadDescriptor: { union: true, fields: [S(1, 'responseMetadata', 'PlainResponseInfo'), S(2, 'exceptionMetadata', 'ExceptionDescription')] },

  // Response, stream, setup and push side.
  ProxiedPayloadInfo: { fields: [] },
  QueueTimes: { fields: [S(1, 'queueingTimeMs', 'i32', PLAIN(0)), S(2, 'queueTimeoutMs', 'i32')] },
  ResponseMetadata: {
    fields: [
      S(3, 'otherMetadata', { map: ['string', 'string'] }), S(4, 'load', 'i64'), S(5, 'crc32c', 'i32'),
      S(6, 'compression', 'i32'), S(7, 'payloadMetadata', 'PayloadDescriptor'),
      S(8, 'proxiedPayloadMetadata', 'ProxiedPayloadInfo'), S(9, 'streamId', 'i32'),
      S(10, 'queueMetadata', 'QueueTimes'),
    ],
  },
  ResponseError: {
    fields: [S(1, 'name_utf8', 'string'), S(2, 'what_utf8', 'string'), S(3, 'category', 'i32'), S(4, 'code', 'i32'), S(5, 'load', 'i64')],
  },
  StreamError: { fields: [S(1, 'name_utf8', 'string'), S(2, 'what_utf8', 'string'), S(4, 'code', 'i32')] },
  StreamChunkMetadata: {
    fields: [S(1, 'compression', 'i32'), S(2, 'otherMetadata', { map: ['string', 'string'] }), S(3, 'payloadMetadata', 'PayloadDescriptor')],
  },
  ClientInfo: { fields: [S(1, 'agent', 'string'), S(2, 'hostname', 'string'), S(3, 'otherMetadata', { map: ['string', 'string'] })] },
  ConnectionSetupMetadata: {
    fields: [
      S(1, 'opaque', { map: ['string', 'binary'] }), S(2, 'interfaceKind', 'i32'), S(3, 'minVersion', 'i32'),
      S(4, 'maxVersion', 'i32'), S(5, 'dscpToReflect', 'i32'), S(6, 'markToReflect', 'i32'),
      S(9, 'clientMetadata', 'ClientInfo'),
    ],
  },
  SetupReply: { fields: [S(1, 'version', 'i32'), S(2, 'zstdSupported', 'bool')] },
  HeadersPushContent: { fields: [S(1, 'otherMetadata', { map: ['string', 'string'] })] },
  StreamHeadersUpdate: { fields: [S(1, 'streamId', 'i32'), S(2, 'headersPayloadContent', 'HeadersPushContent')] },
  DrainNotice: { fields: [S(1, 'drainCompleteCode', 'i32')] },
  ServerPushMessage: {
    union: true,
    fields: [S(1, 'setupResponse', 'SetupReply'), S(2, 'streamHeadersPush', 'StreamHeadersUpdate'), S(3, 'drainCompletePush', 'DrainNotice')],
  },
  ClientPushMessage: { union: true, fields: [S(1, 'interactionTerminate', 'InteractionClose'), S(2, 'streamHeadersPush', 'StreamHeadersUpdate')] },
  PayloadCompressionInfo: { fields: [S(1, 'compression', 'i32')] },

  // Error record that stands in for a result.
  TApplicationException: { fields: [S(1, 'message', 'string'), S(2, 'type', 'i32')] },

  // The device service.
  VideoPacket: { fields: [S(1, 'timestampInNanoseconds', 'i64'), S(2, 'data', 'binary')] },
  heartbeat_args: { fields: [] },
  heartbeat_result: { fields: [] },
  subscribeToTrace_args: { fields: [S(1, 'traceConfig', 'binary')] },
  subscribeToTrace_result: { fields: [] },
  subscribeToTrace_element: { fields: [S(0, 'success', 'binary')] },
  subscribeToVideo_args: { fields: [S(1, 'width', 'i16'), S(2, 'height', 'i16'), S(3, 'bitRate', 'i32')] },
  subscribeToVideo_result: { fields: [] },
  subscribeToVideo_element: { fields: [S(0, 'success', 'VideoPacket')] },
};

const PRIMITIVES = new Set(['bool', 'byte', 'i16', 'i32', 'i64', 'double', 'float', 'string', 'binary']);

function recordOf(name) {
  const r = RECORDS[name];
  if (!r) throw new TypeError(`unknown record '${name}'`);
  return r;
}

// The value type that a field type spec is written as.
function wireType(spec) {
  if (typeof spec === 'string') return PRIMITIVES.has(spec) ? normalizeType(spec) : (recordOf(spec), 'struct');
  if (spec.list) return 'list';
  if (spec.set) return 'set';
  if (spec.map) return 'map';
  throw new TypeError(`bad type spec ${JSON.stringify(spec)}`);
}

function toTypedValue(spec, v) {
  const type = wireType(spec);
  switch (type) {
    case 'bool': return { type, value: Boolean(v) };
    case 'byte':
    case 'i16':
    case 'i32': return { type, value: Number(v) };
    case 'i64': return { type, value: BigInt(v) };
    case 'double':
    case 'float': return { type, value: Number(v) };
    case 'string':
      return { type, value: typeof v === 'object' && !Buffer.isBuffer(v) && !(v instanceof Uint8Array) ? bytesFromJson(v) : asBuffer(v) };
    case 'struct': return encodeRecord(spec, v);
    case 'list':
    case 'set': {
      const elem = spec.list || spec.set;
      return { type, elemType: wireType(elem), values: [...v].map((e) => toTypedValue(elem, e)) };
    }
    case 'map': {
      const [ks, vs] = spec.map;
      const entries = Object.entries(v).sort(([a], [b]) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
      return { type, keyType: wireType(ks), valueType: wireType(vs), entries: entries.map(([k, val]) => [toTypedValue(ks, k), toTypedValue(vs, val)]) };
    }
    default:
      throw new TypeError(`cannot convert ${type}`);
  }
}

// Plain object -> typed struct value. Optional fields are written when their
// key is present; plain fields always, with their default when absent.
function encodeRecord(name, obj = {}) {
  const rec = recordOf(name);
  const keys = Object.keys(obj).filter((k) => obj[k] !== undefined);
  for (const k of keys) {
    if (!rec.fields.some((f) => f.name === k)) throw new TypeError(`${name} has no field '${k}'`);
  }
  if (rec.union && keys.length > 1) throw new TypeError(`${name} is a union: at most one member`);
  const fields = [];
  for (const f of rec.fields) {
    if (obj[f.name] !== undefined) fields.push({ id: f.id, value: toTypedValue(f.type, obj[f.name]) });
    else if (f.plain) fields.push({ id: f.id, value: toTypedValue(f.type, f.default) });
  }
  return { type: 'struct', fields };
}

function fromTypedValue(spec, v) {
  switch (v.type) {
    case 'struct': return decodeRecord(spec, v);
    case 'list':
    case 'set': return v.values.map((e) => fromTypedValue(spec.list || spec.set, e));
    case 'map': {
      const out = {};
      for (const [k, val] of v.entries) out[k.value.toString('utf8')] = fromTypedValue(spec.map[1], val);
      return out;
    }
    default: return v.value;
  }
}

function matches(spec, v) {
  if (wireType(spec) !== v.type) return false;
  if (v.type === 'list' || v.type === 'set') return v.values.length === 0 || v.elemType === wireType(spec.list || spec.set);
  if (v.type === 'map') {
    return v.entries.length === 0 || (v.keyType === wireType(spec.map[0]) && v.valueType === wireType(spec.map[1]));
  }
  return true;
}

// Typed struct value -> plain object. Unknown ids and known ids with another
// type are skipped, as generated readers do, and listed under `_skipped`.
function decodeRecord(name, typed) {
  const rec = recordOf(name);
  if (typed.type !== 'struct') throw new ProtocolError(1, `${name}: struct expected, got ${typed.type}`);
  const out = {};
  const skipped = [];
  let members = 0;
  for (const field of typed.fields) {
    const f = rec.fields.find((x) => x.id === field.id);
    if (!f || !matches(f.type, field.value)) {
      skipped.push({ id: field.id, type: field.value.type });
      continue;
    }
    out[f.name] = fromTypedValue(f.type, field.value);
    members++;
  }
  if (rec.union && members > 1) throw new ProtocolError(1, 'missing stop marker to terminate a union');
  if (skipped.length) Object.defineProperty(out, '_skipped', { value: skipped, enumerable: false });
  return out;
}

// Plain record object -> JSON-printable object (bigints as decimal strings,
// bytes as text or {hex}).
function jsonSafe(v) {
  if (typeof v === 'bigint') return v.toString();
  if (Buffer.isBuffer(v)) {
    const j = bytesToJson(v);
    return j.value !== undefined ? j.value : { hex: j.hex };
  }
  if (Array.isArray(v)) return v.map(jsonSafe);
  if (v && typeof v === 'object') {
    const out = {};
    for (const [k, val] of Object.entries(v)) out[k] = jsonSafe(val);
    if (v._skipped) out._skipped = v._skipped;
    return out;
  }
  return v;
}

module.exports = { RECORDS, encodeRecord, decodeRecord, jsonSafe };
