'use strict';
// The Zstandard frame writer against the hand-checked frames of the format
// notes, and its frames read back block by block.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { writeZstdFrame } = require('../lib/zstd-frame');

const hex = (s) => Buffer.from(s.replace(/\s+/g, ''), 'hex');

// Reads a single-segment frame of raw and RLE blocks as the format describes.
function readFrame(frame) {
  assert.deepEqual(frame.subarray(0, 4), hex('28b52ffd'));
  const fhd = frame[4];
  assert.equal(fhd & 0x3f, 0x20, 'single segment, no checksum, no dictionary');
  const fcsBytes = [1, 2, 4, 8][fhd >> 6];
  let size = fcsBytes === 8 ? Number(frame.readBigUInt64LE(5)) : frame.readUIntLE(5, fcsBytes);
  if (fcsBytes === 2) size += 256;
  const maxBlock = Math.min(size, 128 * 1024);
  let at = 5 + fcsBytes;
  const out = [];
  const blocks = [];
  for (let last = 0; !last; ) {
    const h = frame.readUIntLE(at, 3);
    at += 3;
    last = h & 1;
    const type = (h >> 1) & 3;
    const blockSize = h >>> 3;
    assert.ok(blockSize <= maxBlock, `block of ${blockSize} over ${maxBlock}`);
    assert.ok(type === 0 || type === 1, `block type ${type}`);
    blocks.push(type === 0 ? 'raw' : 'rle');
    if (type === 0) {
      out.push(frame.subarray(at, at + blockSize));
      at += blockSize;
    } else {
      out.push(Buffer.alloc(blockSize, frame[at]));
      at += 1;
    }
  }
  assert.equal(at, frame.length, 'nothing after the last block');
  const content = Buffer.concat(out);
  assert.equal(content.length, size, 'declared size');
  return { content, blocks };
}

test('hand-checked frames of the format notes', () => {
  assert.deepEqual(writeZstdFrame(Buffer.from('abc')), hex('28 B5 2F FD 20 03 19 00 00 61 62 63'));
  assert.deepEqual(writeZstdFrame(Buffer.from('AAAAAAAAAA')), hex('28 B5 2F FD 20 0A 53 00 00 41'));
  // Frame 7 without its checksum.
  assert.deepEqual(writeZstdFrame(Buffer.alloc(0)), hex('28 B5 2F FD 20 00 01 00 00'));
});

test('content sizes in every field width, runs as RLE blocks', () => {
  const text = fs.readFileSync('/usr/include/c++/12/bits/stl_list.h');
  const cases = [
    { name: '255 bytes, 1-byte size', data: text.subarray(0, 255), fhd: 0x20 },
    { name: '256 bytes, 2-byte size', data: text.subarray(0, 256), fhd: 0x60 },
    { name: '65791 bytes, 2-byte size', data: text.subarray(0, 65791), fhd: 0x60 },
    { name: '300 KiB, 4-byte size', data: Buffer.concat([text, text, text, text]).subarray(0, 300 * 1024), fhd: 0xa0 },
    {
      name: 'text around a 200 KiB run',
      data: Buffer.concat([text.subarray(0, 5000), Buffer.alloc(200 * 1024, 0x20), text.subarray(5000, 9000)]),
      fhd: 0xa0,
      blocks: ['raw', 'rle', 'rle', 'raw'],
    },
  ];
  for (const c of cases) {
    const frame = writeZstdFrame(c.data);
    assert.equal(frame[4], c.fhd, c.name);
    const { content, blocks } = readFrame(frame);
    assert.ok(content.equals(c.data), c.name);
    if (c.blocks) assert.deepEqual(blocks, c.blocks, c.name);
  }
});
