'use strict';
// Splits an H.264 Annex-B byte stream into access units, each kept with its
// start codes so it can be fed to a decoder on its own.

const NAL = { SLICE: 1, IDR: 5, SEI: 6, SPS: 7, PPS: 8, AUD: 9 };

// Positions where NAL units begin (at the first byte of their start code).
function nalStarts(buf) {
  const starts = [];
  for (let i = 0; i + 2 < buf.length; i++) {
    if (buf[i] === 0 && buf[i + 1] === 0 && buf[i + 2] === 1) {
      starts.push(i > 0 && buf[i - 1] === 0 ? i - 1 : i);
      i += 2;
    }
  }
  return starts;
}

function splitAccessUnits(buf) {
  const starts = nalStarts(buf);
  const units = [];
  let auStart = -1;
  let auHasSlice = false;
  for (let n = 0; n < starts.length; n++) {
    const s = starts[n];
    const header = buf[s + (buf[s + 2] === 1 ? 3 : 4)];
    if (header === undefined) break;
    const type = header & 0x1f;
    const isSlice = type === NAL.SLICE || type === NAL.IDR;
    // first_mb_in_slice is the first ue(v) of the slice header: 0 is coded as a single 1 bit.
    const firstSliceOfPicture = isSlice && (buf[s + (buf[s + 2] === 1 ? 4 : 5)] & 0x80) !== 0;
    const beginsUnit = type === NAL.AUD || type === NAL.SPS || type === NAL.PPS || type === NAL.SEI
      || (type >= 14 && type <= 18) || firstSliceOfPicture;
    if (auStart >= 0 && auHasSlice && beginsUnit) {
      units.push(buf.subarray(auStart, s));
      auStart = s;
      auHasSlice = false;
    }
    if (auStart < 0) auStart = s;
    if (isSlice) auHasSlice = true;
  }
  if (auStart >= 0) units.push(buf.subarray(auStart));
  return units;
}

module.exports = { splitAccessUnits };
