'use strict';
// Rocket frames: a 24-bit length, a 32-bit stream id, a 16-bit word of frame
// type (top 6 bits) and flags (low 10 bits), type-specific fields, then the
// payload (an optional 24-bit metadata length and metadata, then data).
//
// A frame in memory is a plain object:
//   { type: 'PAYLOAD', streamId, flags, metadata: Buffer|null, data: Buffer, ... }
// with the type-specific fields initialRequestN, requestN, errorCode,
// extFrameType, position (KEEPALIVE), and for SETUP majorVersion,
// minorVersion, keepaliveTime, maxLifetime, resumeToken, metadataMimeType,
// dataMimeType. `flags` holds the raw flag bits; the METADATA bit is derived
// from whether `metadata` is present.

const { ByteWriter, ByteReader } = require('./bytes');

const FRAME_TYPE = {
  RESERVED: 0, SETUP: 1, LEASE: 2, KEEPALIVE: 3, REQUEST_RESPONSE: 4, REQUEST_FNF: 5,
  REQUEST_STREAM: 6, REQUEST_CHANNEL: 7, REQUEST_N: 8, CANCEL: 9, PAYLOAD: 10, ERROR: 11,
  METADATA_PUSH: 12, EXT: 63,
};
const FRAME_TYPE_NAME = Object.fromEntries(Object.entries(FRAME_TYPE).map(([k, v]) => [v, k]));

const FLAGS = {
  IGNORE: 0x200, METADATA: 0x100, FOLLOWS: 0x80, RESUME_ENABLE: 0x80, COMPLETE: 0x40, NEXT: 0x20,
};
const RESERVED_FLAG_BITS = 0x1f;

const ERROR_CODE = {
  RESERVED: 0x00000000, INVALID_SETUP: 0x00000001, UNSUPPORTED_SETUP: 0x00000002,
  REJECTED_SETUP: 0x00000003, REJECTED_RESUME: 0x00000004, CONNECTION_ERROR: 0x00000101,
  CONNECTION_CLOSE: 0x00000102, APPLICATION_ERROR: 0x00000201, REJECTED: 0x00000202,
  CANCELED: 0x00000203, INVALID: 0x00000204, CONNECTION_DRAIN_COMPLETE: 0xfb000000,
  EXCEEDED_INGRESS_MEM_LIMIT: 0xfb000001, RESERVED_EXT: 0xffffffff,
};
const ERROR_CODE_NAME = Object.fromEntries(Object.entries(ERROR_CODE).map(([k, v]) => [v, k]));

const EXT_FRAME_TYPE = { UNKNOWN: 0, HEADERS_PUSH: 0xfb0, ALIGNED_PAGE: 0xfb1, INTERACTION_TERMINATE: 0xfb2, CUSTOM_ALLOC: 0xfb3 };

const MAX_FRAME_LENGTH = 0xffffff;
const MAX_FRAGMENT_SIZE = 0xfffdff;
const MAX_EXT_PAYLOAD_SIZE = 0xfffdfe;
const MIME_TYPE = Buffer.from('text/plain');
const PROTOCOL_KEY = 0xf09f9a80;
const LEGACY_PROTOCOL_KEY = 1;

class FrameError extends Error {
  constructor(message) {
    super(message);
    this.name = 'FrameError';
  }
}

function rocketErrorCodeName(code) {
  return ERROR_CODE_NAME[code >>> 0] ?? 'UNKNOWN';
}

function extFrameTypeOf(value) {
  return (value >>> 2) === (0xfb0 >>> 2) ? value : EXT_FRAME_TYPE.UNKNOWN;
}

function flagNames(type, flags) {
  const names = [];
  if (flags & FLAGS.IGNORE) names.push('IGNORE');
  if (flags & FLAGS.METADATA) names.push('METADATA');
  if (flags & FLAGS.FOLLOWS) names.push(type === 'SETUP' ? 'RESUME_ENABLE' : 'FOLLOWS');
  if (flags & FLAGS.COMPLETE) names.push('COMPLETE');
  if (flags & FLAGS.NEXT) names.push('NEXT');
  return names;
}

// ---------------------------------------------------------------------------
// Writing

function payloadSize(frame) {
  const meta = frame.metadata ? 3 + frame.metadata.length : 0;
  return meta + (frame.data ? frame.data.length : 0);
}

function writePayload(w, frame) {
  if (frame.metadata) {
    w.u24(frame.metadata.length);
    w.bytes(frame.metadata);
  }
  if (frame.data) w.bytes(frame.data);
}

function typeWord(type, flags) {
  return (FRAME_TYPE[type] << 10) | (flags & 0x3ff);
}

// Writes one frame, without fragmenting; the caller has checked the sizes.
function writeOneFrame(w, frame) {
  const type = frame.type;
  const streamId = frame.streamId >>> 0;
  const meta = frame.metadata ? FLAGS.METADATA : 0;
  const start = w.length;
  w.u24(0);
  w.u32(streamId);
  switch (type) {
    case 'SETUP': {
      const resume = frame.resumeToken != null ? FLAGS.RESUME_ENABLE : 0;
      w.u16(typeWord(type, meta | resume));
      w.u16(frame.majorVersion ?? 1);
      w.u16(frame.minorVersion ?? 0);
      w.u32(frame.keepaliveTime ?? 0x7fffffff);
      w.u32(frame.maxLifetime ?? 0x7fffffff);
      if (resume) {
        w.u16(frame.resumeToken.length);
        w.bytes(frame.resumeToken);
      }
      const metaMime = frame.metadataMimeType ?? MIME_TYPE;
      const dataMime = frame.dataMimeType ?? MIME_TYPE;
      w.u8(metaMime.length);
      w.bytes(metaMime);
      w.u8(dataMime.length);
      w.bytes(dataMime);
      writePayload(w, frame);
      break;
    }
    case 'KEEPALIVE':
      w.u16(typeWord(type, frame.flags ?? 0));
      w.u64(frame.position ?? 0n);
      if (frame.data) w.bytes(frame.data);
      break;
    case 'REQUEST_RESPONSE':
    case 'REQUEST_FNF':
      w.u16(typeWord(type, meta | ((frame.flags ?? 0) & FLAGS.FOLLOWS)));
      writePayload(w, frame);
      break;
    case 'REQUEST_STREAM':
    case 'REQUEST_CHANNEL': {
      const keep = type === 'REQUEST_CHANNEL' ? FLAGS.FOLLOWS | FLAGS.COMPLETE : FLAGS.FOLLOWS;
      w.u16(typeWord(type, meta | ((frame.flags ?? 0) & keep)));
      w.u32(frame.initialRequestN >>> 0);
      writePayload(w, frame);
      break;
    }
    case 'REQUEST_N':
      w.u16(typeWord(type, 0));
      w.u32(frame.requestN >>> 0);
      break;
    case 'CANCEL':
      w.u16(typeWord(type, 0));
      break;
    case 'PAYLOAD':
      w.u16(typeWord(type, meta | ((frame.flags ?? 0) & (FLAGS.FOLLOWS | FLAGS.COMPLETE | FLAGS.NEXT))));
      writePayload(w, frame);
      break;
    case 'ERROR':
      w.u16(typeWord(type, 0));
      w.u32(frame.errorCode >>> 0);
      if (frame.data) w.bytes(frame.data);
      break;
    case 'METADATA_PUSH':
      w.u16(typeWord(type, FLAGS.METADATA));
      if (frame.metadata) w.bytes(frame.metadata);
      break;
    case 'EXT':
      w.u16(typeWord(type, (meta | (frame.flags ?? 0)) & ~(frame.metadata ? 0 : FLAGS.METADATA)));
      w.u32(frame.extFrameType >>> 0);
      writePayload(w, frame);
      break;
    default:
      throw new FrameError(`cannot write frame type ${type}`);
  }
  const length = w.length - start - 3;
  if (length > MAX_FRAME_LENGTH) throw new FrameError(`${type} frame of ${length} bytes does not fit the length field`);
  w.buffer[start] = (length >>> 16) & 0xff;
  w.buffer[start + 1] = (length >>> 8) & 0xff;
  w.buffer[start + 2] = length & 0xff;
}

const FRAGMENTABLE = new Set(['REQUEST_RESPONSE', 'REQUEST_FNF', 'REQUEST_STREAM', 'REQUEST_CHANNEL', 'PAYLOAD']);

// Encodes a frame into bytes, length field included. Payload-carrying request
// and PAYLOAD frames larger than one fragment become a run of frames:
// metadata first, FOLLOWS on all but the last, PAYLOAD continuations that
// keep the NEXT/COMPLETE bits of a PAYLOAD (COMPLETE of a REQUEST_CHANNEL).
function encodeFrame(frame) {
  const w = new ByteWriter(64 + payloadSize(frame));
  const metadata = frame.metadata || null;
  const data = frame.data || Buffer.alloc(0);
  const total = (metadata ? metadata.length : 0) + data.length;
  if (frame.type === 'EXT' && total > MAX_EXT_PAYLOAD_SIZE) throw new FrameError('EXT frame payload too large.');
  if (!FRAGMENTABLE.has(frame.type) || total <= MAX_FRAGMENT_SIZE) {
    writeOneFrame(w, frame);
    return w.result();
  }
  const all = metadata ? Buffer.concat([metadata, data]) : data;
  let metaLeft = metadata ? metadata.length : 0;
  let inherited = 0;
  if (frame.type === 'PAYLOAD') inherited = (frame.flags ?? 0) & (FLAGS.NEXT | FLAGS.COMPLETE);
  if (frame.type === 'REQUEST_CHANNEL') inherited = (frame.flags ?? 0) & FLAGS.COMPLETE;
  for (let off = 0, first = true; off < all.length; first = false) {
    const size = Math.min(MAX_FRAGMENT_SIZE, all.length - off);
    const last = off + size === all.length;
    const metaHere = Math.min(metaLeft, size);
    const piece = all.subarray(off, off + size);
    const fragment = {
      metadata: metaHere > 0 ? piece.subarray(0, metaHere) : null,
      data: piece.subarray(metaHere),
    };
    if (first) {
      writeOneFrame(w, { ...frame, ...fragment, flags: ((frame.flags ?? 0) & ~FLAGS.FOLLOWS) | (last ? 0 : FLAGS.FOLLOWS) });
    } else {
      writeOneFrame(w, { type: 'PAYLOAD', streamId: frame.streamId, ...fragment, flags: inherited | (last ? 0 : FLAGS.FOLLOWS) });
    }
    metaLeft -= metaHere;
    off += size;
  }
  return w.result();
}

// ---------------------------------------------------------------------------
// Reading

function readTypeAndFlags(r, checked = true) {
  const word = r.u16();
  const flags = word & 0x3ff;
  if (flags & RESERVED_FLAG_BITS) throw new FrameError(`received invalid flags ${flags}`);
  const code = word >> 10;
  const type = FRAME_TYPE_NAME[code];
  if (checked && (type === undefined || type === 'RESERVED' || type === 'LEASE')) {
    throw new FrameError(`Parsed unexpected frame type: ${code}`);
  }
  return { type, code, flags };
}

function readPayload(r, flags) {
  let metadata = null;
  if (flags & FLAGS.METADATA) {
    const n = r.u24();
    // A metadata length beyond the frame is a malformed frame.
    if (n > r.remaining()) throw new FrameError(`metadata length ${n} exceeds the ${r.remaining()} bytes left in the frame`);
    metadata = r.bytes(n);
  }
  return { metadata, data: r.rest() };
}

// Decodes one frame from `body`, the bytes after the length field.
function decodeFrame(body) {
  if (body.length < 6) throw new FrameError(`frame of ${body.length} bytes is shorter than its 6-byte header`);
  const r = new ByteReader(body);
  const streamId = r.u32();
  const { type, flags } = readTypeAndFlags(r);
  const frame = { type, streamId, flags };
  switch (type) {
    case 'SETUP': {
      if (streamId !== 0) throw new FrameError(`SETUP frame has non zero stream id ${streamId}`);
      frame.majorVersion = r.u16();
      frame.minorVersion = r.u16();
      if (frame.majorVersion !== 1 || frame.minorVersion !== 0) {
        throw new FrameError(`SETUP frame received with unsupported version ${frame.majorVersion}.${frame.minorVersion}`);
      }
      frame.keepaliveTime = r.u32();
      frame.maxLifetime = r.u32();
      frame.resumeToken = flags & FLAGS.RESUME_ENABLE ? r.bytes(r.u16()) : null;
      frame.metadataMimeType = r.bytes(r.u8());
      frame.dataMimeType = r.bytes(r.u8());
      Object.assign(frame, readPayload(r, flags));
      break;
    }
    case 'KEEPALIVE':
      frame.position = r.u64();
      frame.data = r.rest();
      break;
    case 'REQUEST_RESPONSE':
    case 'REQUEST_FNF':
    case 'PAYLOAD':
      Object.assign(frame, readPayload(r, flags));
      break;
    case 'REQUEST_STREAM':
    case 'REQUEST_CHANNEL':
      frame.initialRequestN = r.u32();
      Object.assign(frame, readPayload(r, flags));
      break;
    case 'REQUEST_N':
      frame.requestN = r.u32();
      break;
    case 'CANCEL':
      break;
    case 'ERROR':
      frame.errorCode = r.u32();
      frame.data = r.rest();
      break;
    case 'METADATA_PUSH':
      frame.metadata = r.rest();
      break;
    case 'EXT':
      frame.extFrameType = extFrameTypeOf(r.u32());
      Object.assign(frame, readPayload(r, flags));
      break;
    default:
      throw new FrameError(`Parsed unexpected frame type: ${FRAME_TYPE[type]}`);
  }
  return frame;
}

// Whether a buffer that starts with a length field looks like one Rocket frame.
function isMaybeRocketFrame(buf) {
  try {
    if (buf.length < 3) return false;
    const r = new ByteReader(buf);
    const length = r.u24();
    if (length < 6 || length + 3 !== buf.length) return false;
    const streamId = r.u32();
    if (streamId !== 0 && streamId % 2 === 0) return false;
    const word = r.u16();
    const flags = word & 0x3ff;
    if (flags >= 1 && flags <= 31) return false;
    const code = word >> 10;
    if (code >= 4 && code <= 10) return streamId !== 0;
    if (code === 1 || code === 3 || code === 12) return streamId === 0;
    return code === 11 || code === 63;
  } catch {
    return false;
  }
}

// Cuts whole frames out of a byte stream. Bytes are kept in one growing
// buffer, so reads of any size cost time in proportion to their length.
class FrameParser {
  constructor() {
    this.buffer = Buffer.alloc(0);
    this.start = 0;
    this.end = 0;
  }

  append(chunk) {
    if (this.end + chunk.length > this.buffer.length) {
      const live = this.end - this.start;
      let size = Math.max(4096, this.buffer.length);
      while (size < live + chunk.length) size *= 2;
      const grown = size > this.buffer.length ? Buffer.allocUnsafe(size) : this.buffer;
      this.buffer.copy(grown, 0, this.start, this.end);
      this.buffer = grown;
      this.start = 0;
      this.end = live;
    }
    chunk.copy(this.buffer, this.end);
    this.end += chunk.length;
  }

  // Returns the frame bodies (bytes after the length field) completed by
  // `chunk`, as copies. Throws FrameError on a frame too short to hold its
  // header.
  push(chunk) {
    this.append(chunk);
    const out = [];
    while (this.end - this.start >= 3) {
      const b = this.buffer;
      const length = (b[this.start] << 16) | (b[this.start + 1] << 8) | b[this.start + 2];
      if (length < 6) throw new FrameError(`frame length ${length} is shorter than the 6-byte header`);
      if (this.end - this.start < 3 + length) break;
      out.push(Buffer.from(b.subarray(this.start + 3, this.start + 3 + length)));
      this.start += 3 + length;
    }
    if (this.start === this.end) {
      this.start = 0;
      this.end = 0;
    }
    return out;
  }
}

// Joins fragments (FOLLOWS) of request and PAYLOAD frames per stream, with a
// cap on the bytes held for one payload.
class FragmentAssembler {
  constructor(maxBytes = 64 * 1024 * 1024) {
    this.maxBytes = maxBytes;
    this.pending = new Map();
  }

  // Returns the whole frame once its last fragment has arrived, else null.
  // The first fragment decides the frame's type and type-specific fields;
  // the last one decides its flags.
  add(frame) {
    const open = this.pending.get(frame.streamId);
    if (!open && !(frame.flags & FLAGS.FOLLOWS)) return frame;
    if (open && frame.type !== 'PAYLOAD') throw new FrameError(`${frame.type} frame on stream ${frame.streamId} inside a fragmented payload`);
    const state = open || { first: frame, metadata: [], data: [], bytes: 0 };
    if (frame.metadata) state.metadata.push(frame.metadata);
    state.data.push(frame.data || Buffer.alloc(0));
    state.bytes += payloadSize(frame);
    if (state.bytes > this.maxBytes) {
      this.pending.delete(frame.streamId);
      throw new FrameError(`fragmented payload on stream ${frame.streamId} exceeds ${this.maxBytes} bytes`);
    }
    if (frame.flags & FLAGS.FOLLOWS) {
      this.pending.set(frame.streamId, state);
      return null;
    }
    this.pending.delete(frame.streamId);
    const whole = { ...state.first };
    whole.metadata = state.metadata.length ? Buffer.concat(state.metadata) : null;
    whole.data = Buffer.concat(state.data);
    const lastBits = frame.flags & (FLAGS.NEXT | FLAGS.COMPLETE);
    whole.flags = (state.first.flags & ~FLAGS.FOLLOWS & ~(FLAGS.NEXT | FLAGS.COMPLETE)) | lastBits;
    return whole;
  }

  forget(streamId) {
    this.pending.delete(streamId);
  }
}

module.exports = {
  FRAME_TYPE, FLAGS, ERROR_CODE, EXT_FRAME_TYPE, MAX_FRAGMENT_SIZE, MAX_EXT_PAYLOAD_SIZE,
  PROTOCOL_KEY, LEGACY_PROTOCOL_KEY, FrameError, rocketErrorCodeName, extFrameTypeOf, flagNames,
  encodeFrame, decodeFrame, isMaybeRocketFrame, FrameParser, FragmentAssembler,
};
