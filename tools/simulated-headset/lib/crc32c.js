'use strict';
// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78). The request
// metadata carries the raw register: started at 0xFFFFFFFF, no final
// inversion, which is the complement of the conventional checksum.

const TABLE = new Uint32Array(256);
for (let i = 0; i < 256; i++) {
  let c = i;
  for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0x82f63b78 : c >>> 1;
  TABLE[i] = c >>> 0;
}

function crc32cRaw(buf, register = 0xffffffff) {
  let c = register >>> 0;
  for (let i = 0; i < buf.length; i++) c = TABLE[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return c >>> 0;
}

function crc32c(buf) {
  return ~crc32cRaw(buf) >>> 0;
}

module.exports = { crc32c, crc32cRaw };
