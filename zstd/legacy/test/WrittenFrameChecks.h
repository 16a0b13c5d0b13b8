#pragma once

// Checks that the older-format frame tests share, on frames written by the
// test frame writer. Test-only; no state.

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

// A 60000-byte text in 4 KiB blocks under a 4 KiB window decodes; parsed
// with offsets up to 64 KiB it is refused one-shot, step by step and
// buffered. Returns the text.
inline Bytes expectOffsetsStayWithinTheWindow(unsigned format) {
  const Bytes data = textFile(60000);
  legacy_writer::Options o;
  o.format = format;
  o.windowLog = 12;
  o.blockSizes = {4096};
  const Bytes fits = legacy_writer::FrameWriter(o, nullptr).write(data);
  EXPECT_EQ(oneShotAndStepwise(format, fits, data.size()).out, data);
  o.parseWindow = 65536;
  const Bytes far = legacy_writer::FrameWriter(o, nullptr).write(data);
  EXPECT_EQ(oneShotAndStepwise(format, far, data.size()).code(), ZSTD_error_corruption_detected);
  EXPECT_FALSE(buffered(format, far, fixed(777), fixed(999)).ok());
  return data;
}

}  // namespace legacy_test
