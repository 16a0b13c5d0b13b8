// Putting decoded frames into RGBA buffers supplied by the script side.
//
// A destination buffer holds width x height pixels of 4 bytes (R, G, B, A),
// rows top to bottom with a stride of exactly width x 4 bytes. The caller
// guarantees the buffer holds frameBufferSize(width, height) bytes and that
// nothing writes the frame while it is scaled.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVFrame;

namespace veskar {

// Bytes of an RGBA buffer of the given size; never overflows.
constexpr size_t frameBufferSize(uint16_t width, uint16_t height) {
  return size_t{width} * size_t{height} * 4;
}

// Zeroes the whole buffer; does nothing when either side is 0.
void clearFrameBuffer(uint8_t* buffer, uint16_t width, uint16_t height);

// Scales `frame` into the buffer as RGBA, keeping its aspect ratio and
// centring it; the bars are not written, so they keep what the buffer held.
// An odd leftover pixel goes to the right or bottom bar. Does nothing when the
// frame or the buffer has a zero side or no scaler can be made for the sizes.
// Keeps the calling thread's last scaler for the next call of the same sizes
// and pixel format.
void scaleFrameToRgba(const AVFrame& frame, uint8_t* buffer, uint16_t width, uint16_t height);

}  // namespace veskar
