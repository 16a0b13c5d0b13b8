'use strict';
// The companion service: a Rocket server for VeskarService (heartbeat,
// subscribeToTrace, subscribeToVideo). Every frame received is written to the
// event log, and every frame sent (stream elements unless turned off).

const net = require('node:net');
const fs = require('node:fs');
const zlib = require('node:zlib');
const rocket = require('./rocket');
const { FLAGS, ERROR_CODE } = rocket;
const { protocol, writeRecord, readRecord, COMPACT } = require('./protocols');
const { crc32cRaw } = require('./crc32c');
const { writeZstdFrame } = require('./zstd-frame');
const { encodeRecord } = require('./records');
const { splitAccessUnits } = require('./h264');
const { buildTrace } = require('./trace');

const SERVER_MAX_VERSION = 8;
const SERVER_MIN_VERSION = 6;
const MAX_CREDITS = 0x7fffffff;
const MAX_REQUEST_BYTES = 64 * 1024 * 1024;
// CompressionKind of the response metadata.
const COMPRESSION_ZSTD = 2;
const LOGGED_BYTES_IN = 4096;
const LOGGED_BYTES_OUT = 256;

// Codes of the failure record that an ERROR frame carries for a request.
const FAILURE = {
  UNKNOWN: 0, INJECTED_FAILURE: 5, REQUEST_PARSING_FAILURE: 6, WRONG_RPC_KIND: 9, UNKNOWN_METHOD: 10,
  CHECKSUM_MISMATCH: 11,
};
const KIND = { 0: 'REQUEST_RESPONSE', 1: 'REQUEST_FNF', 4: 'REQUEST_STREAM', 6: 'REQUEST_CHANNEL' };
const METHODS = {
  heartbeat: { frame: 'REQUEST_RESPONSE' },
  subscribeToTrace: { frame: 'REQUEST_STREAM' },
  subscribeToVideo: { frame: 'REQUEST_STREAM' },
};
const MESSAGE_REPLY = 2;

function hexHead(buf, limit) {
  if (!buf) return undefined;
  return buf.length > limit ? `${buf.subarray(0, limit).toString('hex')}...` : buf.toString('hex');
}

function frameSummary(frame, limit) {
  const s = { type: frame.type, streamId: frame.streamId, flags: rocket.flagNames(frame.type, frame.flags || 0) };
  for (const k of ['initialRequestN', 'requestN', 'extFrameType', 'majorVersion', 'minorVersion', 'keepaliveTime', 'maxLifetime']) {
    if (frame[k] !== undefined) s[k] = frame[k];
  }
  if (frame.errorCode !== undefined) {
    s.errorCode = frame.errorCode;
    s.errorName = rocket.rocketErrorCodeName(frame.errorCode);
  }
  if (frame.metadata) {
    s.metadataLength = frame.metadata.length;
    s.metadataHex = hexHead(frame.metadata, limit);
  }
  if (frame.data) {
    s.dataLength = frame.data.length;
    s.dataHex = hexHead(frame.data, limit);
  }
  return s;
}

class VideoSource {
  constructor(samplePath, fps) {
    this.samplePath = samplePath;
    this.fps = fps;
    this.units = null;
  }

  load() {
    if (!this.units) {
      this.units = splitAccessUnits(fs.readFileSync(this.samplePath));
      if (this.units.length === 0) throw new Error(`${this.samplePath} holds no access units`);
    }
    return this.units;
  }
}

class Service {
  // options: host, port, samplePath, fps, tracePeriodMs, log (EventLog),
  // faults (function returning the current service faults).
  constructor(options) {
    this.options = { host: '127.0.0.1', port: 20139, fps: 72, tracePeriodMs: 500, ...options };
    this.log = options.log;
    this.faults = options.faults || (() => ({}));
    this.video = new VideoSource(this.options.samplePath, this.options.fps);
    this.connections = new Set();
    this.nextConnectionId = 1;
    this.elementsSent = {};
  }

  start() {
    return new Promise((resolve, reject) => {
      this.server = net.createServer((socket) => this.accept(socket));
      this.server.once('error', reject);
      this.server.listen(this.options.port, this.options.host, () => {
        this.server.off('error', reject);
        this.port = this.server.address().port;
        this.log.write({ event: 'listening', host: this.options.host, port: this.port, pid: process.pid });
        resolve(this.port);
      });
    });
  }

  stop() {
    for (const c of this.connections) c.close('service stopping');
    return new Promise((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }

  accept(socket) {
    const conn = new Connection(this, socket, this.nextConnectionId++);
    this.connections.add(conn);
    socket.on('close', () => this.connections.delete(conn));
  }

  // Called for every element sent, to apply the crash fault.
  // With crashStream set only that method's elements count.
  countElement(method) {
    this.elementsSent[method] = (this.elementsSent[method] || 0) + 1;
    this.elementsSent.all = (this.elementsSent.all || 0) + 1;
    const f = this.faults();
    const count = this.elementsSent[f.crashStream || 'all'] || 0;
    if (f.crashAfterElements !== undefined && count >= f.crashAfterElements) {
      this.log.write({ event: 'crash', reason: 'crashAfterElements', elements: count });
      process.exit(70);
    }
  }
}

class Connection {
  constructor(service, socket, id) {
    this.service = service;
    this.socket = socket;
    this.id = id;
    this.log = service.log;
    this.parser = new rocket.FrameParser();
    this.assembler = new rocket.FragmentAssembler();
    this.setupDone = false;
    this.version = null;
    this.streams = new Map();
    this.closed = false;
    socket.setNoDelay(true);
    this.log.write({ event: 'connection', conn: id, remotePort: socket.remotePort });
    socket.on('data', (chunk) => this.onData(chunk));
    socket.on('error', (e) => this.log.write({ event: 'socketError', conn: id, message: e.message }));
    socket.on('close', () => {
      this.closed = true;
      for (const s of this.streams.values()) s.stop();
      this.streams.clear();
      this.log.write({ event: 'disconnect', conn: id });
    });
  }

  onData(chunk) {
    let bodies;
    try {
      bodies = this.parser.push(chunk);
    } catch (e) {
      this.connectionError(ERROR_CODE.CONNECTION_ERROR, e.message);
      return;
    }
    for (const body of bodies) {
      if (this.closed) return;
      let frame;
      try {
        frame = rocket.decodeFrame(body);
      } catch (e) {
        this.log.write({ event: 'badFrame', conn: this.id, message: e.message, bytesHex: hexHead(body, LOGGED_BYTES_IN) });
        this.connectionError(ERROR_CODE.CONNECTION_ERROR, e.message);
        return;
      }
      this.log.write({ event: 'frame', dir: 'in', conn: this.id, frame: frameSummary(frame, LOGGED_BYTES_IN) });
      try {
        const whole = this.assembler.add(frame);
        if (whole) this.handle(whole);
      } catch (e) {
        this.connectionError(ERROR_CODE.CONNECTION_ERROR, e.message);
        return;
      }
    }
  }

  send(frame, note, isElement = false) {
    if (this.closed) return;
    const bytes = rocket.encodeFrame(frame);
    if (!(isElement && this.service.options.logElements === false)) this.log.write({ event: 'frame', dir: 'out', conn: this.id, frame: frameSummary(frame, LOGGED_BYTES_OUT), ...(note ? { note } : {}) });
    this.socket.write(bytes);
  }

  close(reason) {
    if (this.closed) return;
    this.closed = true;
    this.log.write({ event: 'closing', conn: this.id, reason });
    for (const s of this.streams.values()) s.stop();
    this.streams.clear();
    this.socket.end();
  }

  connectionError(code, message) {
    this.log.write({ event: 'connectionError', conn: this.id, code, message });
    this.send({ type: 'ERROR', streamId: 0, errorCode: code, data: Buffer.from(message) });
    this.close(message);
  }

  handle(frame) {
    if (!this.setupDone) {
      if (frame.type !== 'SETUP') {
        this.connectionError(ERROR_CODE.INVALID_SETUP, `expected SETUP as the first frame, got ${frame.type}`);
        return;
      }
      this.onSetup(frame);
      return;
    }
    switch (frame.type) {
      case 'SETUP':
        this.connectionError(ERROR_CODE.INVALID_SETUP, 'second SETUP frame on one connection');
        return;
      case 'REQUEST_RESPONSE':
      case 'REQUEST_FNF':
      case 'REQUEST_STREAM':
      case 'REQUEST_CHANNEL':
        this.onRequest(frame);
        return;
      case 'REQUEST_N': {
        const s = this.streams.get(frame.streamId);
        if (s) s.grant(frame.requestN);
        else this.log.write({ event: 'ignored', conn: this.id, reason: 'REQUEST_N for no open stream', streamId: frame.streamId });
        return;
      }
      case 'CANCEL': {
        const s = this.streams.get(frame.streamId);
        if (s) {
          s.stop();
          this.streams.delete(frame.streamId);
          this.log.write({ event: 'streamCancelled', conn: this.id, streamId: frame.streamId, elementsSent: s.sent });
        } else {
          this.log.write({ event: 'ignored', conn: this.id, reason: 'CANCEL for no open stream', streamId: frame.streamId });
        }
        return;
      }
      case 'KEEPALIVE':
        if (frame.flags & 0x80) this.send({ type: 'KEEPALIVE', streamId: 0, flags: 0, position: 0n, data: frame.data });
        return;
      case 'METADATA_PUSH':
        this.onMetadataPush(frame);
        return;
      case 'ERROR': {
        const s = this.streams.get(frame.streamId);
        if (s) {
          s.stop();
          this.streams.delete(frame.streamId);
        }
        return;
      }
      default:
        this.log.write({ event: 'ignored', conn: this.id, reason: `${frame.type} frame not served`, streamId: frame.streamId });
    }
  }

  onSetup(frame) {
    const meta = frame.metadata;
    if (!meta || meta.length < 4) {
      this.connectionError(ERROR_CODE.INVALID_SETUP, 'SETUP without connection setup metadata');
      return;
    }
    const key = meta.readUInt32BE(0);
    if (key !== rocket.PROTOCOL_KEY && key !== rocket.LEGACY_PROTOCOL_KEY) {
      this.connectionError(ERROR_CODE.INVALID_SETUP, `unknown protocol key 0x${key.toString(16)}`);
      return;
    }
    let setup;
    try {
      const { record, consumed } = readRecord(COMPACT, 'ConnectionSetupMetadata', meta.subarray(4));
      if (consumed !== meta.length - 4) throw new Error(`${meta.length - 4 - consumed} bytes after the setup record`);
      setup = record;
    } catch (e) {
      this.connectionError(ERROR_CODE.INVALID_SETUP, `bad connection setup metadata: ${e.message}`);
      return;
    }
    const checks = {
      mimeTypes: frame.metadataMimeType.toString() === 'text/plain' && frame.dataMimeType.toString() === 'text/plain',
      emptyData: frame.data.length === 0,
      noResumeToken: frame.resumeToken === null,
      hostnameSent: setup.clientMetadata !== undefined && setup.clientMetadata.hostname !== undefined,
    };
    this.log.write({ event: 'setup', conn: this.id, protocolKey: `0x${key.toString(16)}`, setup, checks });
    if (setup.minVersion === undefined || setup.maxVersion === undefined) {
      this.connectionError(ERROR_CODE.INVALID_SETUP, 'SETUP metadata without minVersion and maxVersion');
      return;
    }
    const version = Math.min(setup.maxVersion, SERVER_MAX_VERSION);
    if (version < setup.minVersion || version < SERVER_MIN_VERSION) {
      this.connectionError(ERROR_CODE.UNSUPPORTED_SETUP, `no common protocol version in ${setup.minVersion}..${setup.maxVersion}`);
      return;
    }
    this.setupDone = true;
    this.version = version;
    const push = writeRecord(COMPACT, 'ServerPushMessage', { setupResponse: { version, zstdSupported: false } });
    this.send({ type: 'METADATA_PUSH', streamId: 0, metadata: push }, 'setupResponse');
  }

  onMetadataPush(frame) {
    try {
      const { record } = readRecord(COMPACT, 'ClientPushMessage', frame.metadata);
      this.log.write({ event: 'clientPush', conn: this.id, message: record });
    } catch (e) {
      this.log.write({ event: 'badClientPush', conn: this.id, message: e.message });
    }
  }

  // Sends an ERROR frame for a request, carrying a failure record.
  failRequest(streamId, code, failureCode, what) {
    const data = writeRecord(COMPACT, 'ResponseError', { what_utf8: what, code: failureCode });
    this.send({ type: 'ERROR', streamId, errorCode: code, data }, what);
  }

  onRequest(frame) {
    const { streamId } = frame;
    if (streamId === 0 || streamId % 2 === 0 || this.streams.has(streamId)) {
      this.connectionError(ERROR_CODE.CONNECTION_ERROR, `request on stream ${streamId}, which is not a free client stream id`);
      return;
    }
    let md;
    try {
      if (!frame.metadata) throw new Error('request without metadata');
      const { record, consumed } = readRecord(COMPACT, 'RequestMetadata', frame.metadata);
      if (consumed !== frame.metadata.length) throw new Error('bytes after the request metadata record');
      md = record;
    } catch (e) {
      this.log.write({ event: 'badRequest', conn: this.id, streamId, message: e.message });
      if (frame.type !== 'REQUEST_FNF') this.failRequest(streamId, ERROR_CODE.INVALID, FAILURE.REQUEST_PARSING_FAILURE, `bad request metadata: ${e.message}`);
      return;
    }
    const name = md.name ? md.name.toString('utf8') : '';
    const event = { event: 'request', conn: this.id, streamId, frameType: frame.type, metadata: md };
    const reply = frame.type !== 'REQUEST_FNF';
    const fail = (code, failureCode, what) => {
      event.rejected = what;
      this.log.write(event);
      if (reply) this.failRequest(streamId, code, failureCode, what);
    };
    if (md.protocol !== 0 && md.protocol !== 2) {
      fail(ERROR_CODE.INVALID, FAILURE.REQUEST_PARSING_FAILURE, `unknown protocol ${md.protocol}`);
      return;
    }
    if (md.kind !== undefined && KIND[md.kind] !== frame.type) event.kindMismatch = true;
    let data = frame.data;
    if (md.compression !== undefined && md.compression !== 0) {
      if (md.compression !== 1) {
        fail(ERROR_CODE.INVALID, FAILURE.REQUEST_PARSING_FAILURE, `compression ${md.compression} is not supported by this service`);
        return;
      }
      try {
        data = zlib.inflateSync(data, { maxOutputLength: MAX_REQUEST_BYTES });
      } catch (e) {
        fail(ERROR_CODE.INVALID, FAILURE.REQUEST_PARSING_FAILURE, `cannot inflate request: ${e.message}`);
        return;
      }
    }
    if (md.crc32c !== undefined) {
      const actual = crc32cRaw(data) | 0;
      event.crc32c = { sent: md.crc32c, computed: actual };
      if (actual !== md.crc32c) {
        fail(ERROR_CODE.INVALID, FAILURE.CHECKSUM_MISMATCH, 'checksum mismatch');
        return;
      }
    }
    const method = METHODS[name];
    if (!method) {
      fail(ERROR_CODE.REJECTED, FAILURE.UNKNOWN_METHOD, `Method name ${name} not found`);
      return;
    }
    if (method.frame !== frame.type) {
      fail(ERROR_CODE.REJECTED, FAILURE.WRONG_RPC_KIND, `${name} cannot be called with ${frame.type}`);
      return;
    }
    let args;
    try {
      const { record, consumed } = readRecord(md.protocol, `${name}_args`, data);
      if (consumed !== data.length) throw new Error(`${data.length - consumed} bytes after the arguments`);
      args = record;
    } catch (e) {
      fail(ERROR_CODE.INVALID, FAILURE.REQUEST_PARSING_FAILURE, `cannot read ${name} arguments: ${e.message}`);
      return;
    }
    event.method = name;
    event.args = args;
    this.log.write(event);
    if (name === 'heartbeat') this.onHeartbeat(streamId, md.protocol);
    else this.openStream(frame, name, md.protocol, args);
  }

  onHeartbeat(streamId, protocolId) {
    const fault = this.service.faults().heartbeat;
    switch (fault) {
      case 'noReply':
        return;
      case 'close':
        this.close('heartbeat fault: close');
        return;
      case 'rocketError':
        this.failRequest(streamId, ERROR_CODE.REJECTED, FAILURE.INJECTED_FAILURE, 'injected heartbeat failure');
        return;
      case 'appException':
        this.send({
          type: 'PAYLOAD', streamId, flags: FLAGS.NEXT | FLAGS.COMPLETE,
          metadata: writeRecord(COMPACT, 'ResponseMetadata', { payloadMetadata: exceptionDescriptor('injected heartbeat failure') }),
          data: writeRecord(protocolId, 'TApplicationException', { message: 'injected heartbeat failure', type: 0 }),
        }, 'heartbeat exception');
        return;
      default: {
        const result = writeRecord(protocolId, 'heartbeat_result', {});
        const metadata = { payloadMetadata: { responseMetadata: {} } };
        let data = result;
        if (this.service.faults().replyCompression === 'zstd') {
          metadata.compression = COMPRESSION_ZSTD;
          data = writeZstdFrame(result);
        }
        this.send({
          type: 'PAYLOAD', streamId, flags: FLAGS.NEXT | FLAGS.COMPLETE,
          metadata: writeRecord(COMPACT, 'ResponseMetadata', metadata),
          data,
        }, 'heartbeat reply');
      }
    }
  }

  openStream(frame, method, protocolId, args) {
    let source;
    if (method === 'subscribeToVideo') {
      try {
        source = new VideoStreamSource(this.service.video);
      } catch (e) {
        this.failRequest(frame.streamId, ERROR_CODE.REJECTED, FAILURE.UNKNOWN, `video sample is not available: ${e.message}`);
        return;
      }
    } else {
      source = new TraceStreamSource(this.service.options.tracePeriodMs);
    }
    const stream = new ServerStream(this, frame.streamId, method, protocolId, source, frame.initialRequestN);
    this.streams.set(frame.streamId, stream);
    this.log.write({ event: 'streamOpened', conn: this.id, streamId: frame.streamId, method, args, initialRequestN: frame.initialRequestN });
    stream.pump();
  }
}

function exceptionDescriptor(what) {
  return { exceptionMetadata: { name_utf8: 'VeskarServiceError', what_utf8: what, metadata: { appUnknownException: {} } } };
}

// Produces the elements of one video stream: the sample's access units in a
// loop, with time stamps one frame interval apart.
class VideoStreamSource {
  constructor(video) {
    this.units = video.load();
    this.intervalMs = 1000 / video.fps;
    this.intervalNs = 1e9 / video.fps;
    this.startNs = BigInt(Date.now()) * 1000000n;
    this.index = 0;
  }

  next() {
    const data = this.units[this.index % this.units.length];
    const timestampInNanoseconds = this.startNs + BigInt(Math.round(this.index * this.intervalNs));
    this.index++;
    return { record: 'subscribeToVideo_element', value: { success: { timestampInNanoseconds, data } } };
  }
}

// Produces the elements of one trace stream: one serialized trace per
// period, with the track descriptors in the first and every tenth.
class TraceStreamSource {
  constructor(periodMs) {
    this.intervalMs = periodMs;
    this.index = 0;
    this.start = Date.now();
  }

  next() {
    const now = Date.now();
    const trace = buildTrace({
      timestampNs: BigInt(now) * 1000000n,
      seconds: (now - this.start) / 1000,
      index: this.index,
      withDescriptors: this.index % 10 === 0,
    });
    this.index++;
    return { record: 'subscribeToTrace_element', value: { success: trace } };
  }
}

// One server stream: its credits, the first response, paced elements.
class ServerStream {
  constructor(conn, streamId, method, protocolId, source, initialRequestN) {
    this.conn = conn;
    this.streamId = streamId;
    this.method = method;
    this.protocolId = protocolId;
    this.source = source;
    this.credits = Math.min(initialRequestN, MAX_CREDITS);
    this.firstResponseSent = false;
    this.sent = 0;
    this.timer = null;
    this.stopped = false;
    this.nextDue = 0;
  }

  grant(n) {
    this.credits = Math.min(this.credits + n, MAX_CREDITS);
    this.pump();
  }

  stop() {
    this.stopped = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  finish() {
    this.stop();
    this.conn.streams.delete(this.streamId);
  }

  // Sends what the credits allow: the first response (which takes one
  // credit), then one element per interval.
  pump() {
    if (this.stopped || this.timer || this.credits <= 0) return;
    if (!this.firstResponseSent) {
      this.credits--;
      this.firstResponseSent = true;
      if (!this.sendFirstResponse()) return;
      this.nextDue = Date.now();
      this.pump();
      return;
    }
    const wait = Math.max(0, this.nextDue - Date.now());
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.stopped || this.credits <= 0) return;
      this.nextDue = Math.max(this.nextDue, Date.now()) + this.source.intervalMs;
      this.credits--;
      this.sendElement();
      this.pump();
    }, wait);
  }

  sendFirstResponse() {
    const faults = this.conn.service.faults();
    const fault = faults.stream && faults.stream !== this.method ? undefined : faults.firstResponse;
    const id = this.streamId;
    if (fault === 'rocketError') {
      this.conn.failRequest(id, ERROR_CODE.REJECTED, FAILURE.INJECTED_FAILURE, `injected ${this.method} failure`);
      this.finish();
      return false;
    }
    if (fault === 'appException') {
      this.conn.send({
        type: 'PAYLOAD', streamId: id, flags: FLAGS.NEXT | FLAGS.COMPLETE,
        metadata: writeRecord(COMPACT, 'ResponseMetadata', { payloadMetadata: exceptionDescriptor(`injected ${this.method} failure`) }),
        data: writeRecord(this.protocolId, 'TApplicationException', { message: `injected ${this.method} failure`, type: 0 }),
      }, 'first response exception');
      this.finish();
      return false;
    }
    // On Rocket the first response is the bare result struct, as every
    // response is: the method name travels in the request metadata. The
    // "envelope" fault puts a legacy reply envelope in front of it, as a
    // service that confuses the two forms would.
    const result = encodeRecord(`${this.method}_result`, {});
    const data = fault === 'envelope'
      ? protocol(this.protocolId).encodeMessage({ name: this.method, type: MESSAGE_REPLY, seqId: 0 }, result)
      : protocol(this.protocolId).encode(result);
    this.conn.send({
      type: 'PAYLOAD', streamId: id, flags: FLAGS.NEXT,
      metadata: writeRecord(COMPACT, 'ResponseMetadata', { payloadMetadata: { responseMetadata: {} } }),
      data,
    }, `${this.method} first response`);
    return true;
  }

  sendElement() {
    const faults = this.conn.service.faults();
    const applies = !faults.stream || faults.stream === this.method;
    if (applies && faults.streamErrorAfterElements !== undefined && this.sent >= faults.streamErrorAfterElements) {
      const what = `injected ${this.method} stream error`;
      if (faults.streamErrorAs === 'payload') {
        // An element whose metadata declares it an exception ends the stream too.
        this.conn.send({
          type: 'PAYLOAD', streamId: this.streamId, flags: FLAGS.NEXT,
          metadata: writeRecord(COMPACT, 'StreamChunkMetadata', { payloadMetadata: exceptionDescriptor(what) }),
          data: writeRecord(this.protocolId, 'TApplicationException', { message: what, type: 0 }),
        }, 'stream error');
      } else {
        const data = writeRecord(COMPACT, 'StreamError', { what_utf8: what, code: 0 });
        this.conn.send({ type: 'ERROR', streamId: this.streamId, errorCode: ERROR_CODE.APPLICATION_ERROR, data }, 'stream error');
      }
      this.finish();
      return;
    }
    if (applies && faults.completeAfterElements !== undefined && this.sent >= faults.completeAfterElements) {
      this.conn.send({ type: 'PAYLOAD', streamId: this.streamId, flags: FLAGS.COMPLETE, data: Buffer.alloc(0) }, 'stream complete');
      this.finish();
      return;
    }
    const { record, value } = this.source.next();
    this.conn.send({
      type: 'PAYLOAD', streamId: this.streamId, flags: FLAGS.NEXT,
      metadata: writeRecord(COMPACT, 'StreamChunkMetadata', { payloadMetadata: { responseMetadata: {} } }),
      data: writeRecord(this.protocolId, record, value),
    }, `${this.method} element ${this.sent}`, true);
    this.sent++;
    this.conn.service.countElement(this.method);
  }
}

module.exports = { Service };
