// Small H.264 streams made on the spot for the video tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace veskar::test {

struct TestPacket {
  int64_t timestampNs;
  std::string data;
};

// Fills the planes of a YUV 4:2:0 frame for the frame of the given index.
using FramePainter = std::function<void(AVFrame& frame, int index)>;

// Paints the whole frame with luma `levelOf(index)` and neutral chroma.
FramePainter uniformGray(std::function<int(int)> levelOf);

// Paints every sample with pseudo-random values: content no encoder can
// shrink much.
FramePainter noise();

// A scene as a camera sees it: texture with detail at every scale that pans
// a few pixels a frame, a bright block that moves across it on its own path,
// and fresh sensor-like noise in every frame.
FramePainter detailedScene();

// Encodes `count` frames of width x height with libx264 (no B-frames, a key
// frame every `gop` frames, `bitRate` bits a second), frame i stamped with
// i * intervalNs. Returns one packet per frame, in order.
std::vector<TestPacket> encodeH264(int width, int height, int count, int64_t intervalNs,
                                   const FramePainter& paint, int gop = 30,
                                   int64_t bitRate = 2'000'000);

// The luma level used for frame `index` by the snapshot and fetch tests.
int grayLevelOfFrame(int index);

// The RGBA value that luma `level` (limited range) turns into, roughly.
int rgbOfLuma(int level);

}  // namespace veskar::test
