#include "VeskarNative/FrameScaling.h"

#include <cstring>

#include "VeskarNative/FFmpegHolders.h"

namespace veskar {
namespace {

struct ScalerKey {
  int sourceWidth, sourceHeight, sourceFormat, scaledWidth, scaledHeight, flags;
  bool operator==(const ScalerKey&) const = default;
};

struct CachedScaler {
  ScalerKey key{};
  SwsContextPtr scaler;
};

}  // namespace

void clearFrameBuffer(uint8_t* buffer, uint16_t width, uint16_t height) {
  if (width == 0 || height == 0) {
    return;
  }
  std::memset(buffer, 0, frameBufferSize(width, height));
}

void scaleFrameToRgba(const AVFrame& frame, uint8_t* buffer, uint16_t width, uint16_t height) {
  if (frame.width <= 0 || frame.height <= 0 || width == 0 || height == 0) {
    return;
  }
  // 64-bit products: a frame side times a buffer side can pass 2^31.
  const int64_t sw = frame.width;
  const int64_t sh = frame.height;
  const int64_t dw = width;
  const int64_t dh = height;
  int64_t scaledWidth;
  int64_t scaledHeight;
  int64_t left = 0;
  int64_t top = 0;
  if (sw * dh > sh * dw) {
    scaledWidth = dw;
    scaledHeight = (sh * dw) / sw;
    top = (dh - scaledHeight) / 2;
  } else {
    scaledHeight = dh;
    scaledWidth = (sw * dh) / sh;
    left = (dw - scaledWidth) / 2;
  }
  // libswscale's vector writers store whole groups of pixels and so run up
  // to a group past the row's end: into the bar, or past the buffer's last
  // byte. Rows of whole groups can take them; other widths take the exact
  // (plain C) writers, at about half the speed.
  constexpr int64_t kWriterGroupPixels = 16;
  const int flags = scaledWidth % kWriterGroupPixels == 0
                        ? SWS_BICUBIC
                        : SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT;
  // A script fetches at the same sizes frame after frame; making a scaler
  // costs about a tenth of a scale, so each thread keeps its last one. The
  // key is compared here: libswscale's own cache takes a full-range format
  // for its limited-range twin.
  const ScalerKey key{frame.width, frame.height, frame.format, static_cast<int>(scaledWidth),
                      static_cast<int>(scaledHeight), flags};
  thread_local CachedScaler cached;
  if (!cached.scaler || cached.key != key) {
    cached.scaler.reset(sws_getContext(key.sourceWidth, key.sourceHeight,
                                       static_cast<AVPixelFormat>(key.sourceFormat),
                                       key.scaledWidth, key.scaledHeight, AV_PIX_FMT_RGBA,
                                       key.flags, nullptr, nullptr, nullptr));
    cached.key = key;
  }
  SwsContext* scaler = cached.scaler.get();
  if (!scaler) {
    return;
  }
  const size_t stride = size_t{width} * 4;
  uint8_t* planes[4] = {buffer + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 4,
                        nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
}

}  // namespace veskar
