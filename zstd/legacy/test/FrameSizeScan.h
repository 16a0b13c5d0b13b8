#pragma once

// Shared check of the older-format frame size scans on a frame followed by
// bytes of something else. Test-only; no state.

#include <stddef.h>

#include <gtest/gtest.h>

#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"

namespace legacy_test {

// How each format's decoder reports a frame's size and output bound.
using FindFrameSizeInfo = void (*)(const void* src, size_t srcSize, size_t* compressedSize,
                                   unsigned long long* decompressedBound);

// A frame with three unrelated bytes after it, and the frame's own size.
struct TrailedFrame {
  Bytes bytes;
  size_t frameSize = 0;
};

// Writes a 200000-byte text as one frame of `format` in two 100000-byte
// blocks, adds three bytes after it and checks that `find` stops at the
// frame's end and bounds its output by two whole blocks.
inline TrailedFrame expectTwoBlockFrameScan(unsigned format, FindFrameSizeInfo find) {
  legacy_writer::Options o;
  o.format = format;
  o.blockSizes = {100000};
  TrailedFrame t;
  t.bytes = legacy_writer::FrameWriter(o, nullptr).write(textFile(200000));
  t.frameSize = t.bytes.size();
  t.bytes.insert(t.bytes.end(), {1, 2, 3});
  size_t cSize = 0;
  unsigned long long bound = 0;
  find(t.bytes.data(), t.bytes.size(), &cSize, &bound);
  EXPECT_EQ(cSize, t.frameSize);
  EXPECT_EQ(bound, 262144u);
  return t;
}

}  // namespace legacy_test
