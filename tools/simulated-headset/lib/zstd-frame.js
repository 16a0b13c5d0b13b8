'use strict';
// Writes Zstandard frames (RFC 8878) that hold only raw and RLE blocks: no
// entropy coding, so the frames are as large as their content apart from
// byte runs, but every Zstandard decoder reads them. The service uses it to
// answer with Zstandard-compressed replies.
//
// Layout: magic 28 B5 2F FD; a single-segment header with the content size
// in the smallest field that holds it (1 byte up to 255, 2 bytes storing
// size - 256 up to 65791, else 4 or 8 bytes), so the window is the content
// and no window descriptor follows; then blocks of at most
// min(content size, 128 KiB) bytes, the last one flagged; no checksum.

const MAGIC = Buffer.from([0x28, 0xb5, 0x2f, 0xfd]);
const MAX_BLOCK = 128 * 1024;
// Runs shorter than this stay inside raw blocks (a block header costs 3
// bytes), unless the run is the whole content.
const MIN_RUN = 16;
const RAW = 0;
const RLE = 1;

function frameHeader(size) {
  if (size <= 255) return Buffer.from([0x20, size]);
  if (size <= 65791) {
    const b = Buffer.alloc(3);
    b[0] = 0x60;
    b.writeUInt16LE(size - 256, 1);
    return b;
  }
  if (size <= 0xffffffff) {
    const b = Buffer.alloc(5);
    b[0] = 0xa0;
    b.writeUInt32LE(size, 1);
    return b;
  }
  const b = Buffer.alloc(9);
  b[0] = 0xe0;
  b.writeBigUInt64LE(BigInt(size), 1);
  return b;
}

function blockHeader(type, size, last) {
  const h = (last ? 1 : 0) | (type << 1) | (size << 3);
  return Buffer.from([h & 0xff, (h >>> 8) & 0xff, (h >>> 16) & 0xff]);
}

// Length of the run of equal bytes starting at `at`, at most `limit`.
function runLength(data, at, limit) {
  let end = at + 1;
  while (end < data.length && end - at < limit && data[end] === data[at]) end++;
  return end - at;
}

// One frame holding `data` (a Buffer) as raw and RLE blocks.
function writeZstdFrame(data) {
  const maxBlock = Math.min(data.length, MAX_BLOCK);
  const blocks = []; // [type, start, size]
  let rawStart = 0;
  const flushRaw = (end) => {
    for (let at = rawStart; at < end; at += maxBlock) blocks.push([RAW, at, Math.min(maxBlock, end - at)]);
  };
  let at = 0;
  while (at < data.length) {
    const run = runLength(data, at, maxBlock);
    if (run >= MIN_RUN || run === data.length) {
      flushRaw(at);
      blocks.push([RLE, at, run]);
      at += run;
      rawStart = at;
    } else {
      at += run;
    }
  }
  flushRaw(data.length);
  if (blocks.length === 0) blocks.push([RAW, 0, 0]);
  const parts = [MAGIC, frameHeader(data.length)];
  blocks.forEach(([type, start, size], i) => {
    parts.push(blockHeader(type, size, i === blocks.length - 1));
    parts.push(type === RLE ? data.subarray(start, start + 1) : data.subarray(start, start + size));
  });
  return Buffer.concat(parts);
}

module.exports = { writeZstdFrame };
