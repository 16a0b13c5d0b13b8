// Unique owners of FFmpeg objects.
//
// Each holder owns one object through a single pointer, can be moved but not
// copied, and releases the object when destroyed, reset or assigned over. A
// moved-from holder is empty; releasing an empty holder is a no-op.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <utility>

namespace veskar {

template <typename T, void (*Release)(T*)>
class FFmpegHolder {
 public:
  FFmpegHolder() noexcept = default;
  explicit FFmpegHolder(T* object) noexcept : object_(object) {}
  FFmpegHolder(FFmpegHolder&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  FFmpegHolder& operator=(FFmpegHolder&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.object_, nullptr));
    }
    return *this;
  }
  FFmpegHolder(const FFmpegHolder&) = delete;
  FFmpegHolder& operator=(const FFmpegHolder&) = delete;
  ~FFmpegHolder() { reset(); }

  // Releases the owned object (if any) and takes `object` instead.
  void reset(T* object = nullptr) noexcept {
    T* old = std::exchange(object_, object);
    if (old != nullptr) {
      Release(old);
    }
  }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

namespace detail {
void releaseCodecContext(AVCodecContext* context);
void releaseParser(AVCodecParserContext* parser);
void releaseFrame(AVFrame* frame);
void releasePacket(AVPacket* packet);
void releaseScaler(SwsContext* scaler);
}  // namespace detail

using AVCodecContextPtr = FFmpegHolder<AVCodecContext, detail::releaseCodecContext>;
using AVCodecParserContextPtr = FFmpegHolder<AVCodecParserContext, detail::releaseParser>;
using AVPacketPtr = FFmpegHolder<AVPacket, detail::releasePacket>;
using SwsContextPtr = FFmpegHolder<SwsContext, detail::releaseScaler>;

// Owner of an AVFrame that can also share another frame's decoded buffers.
class AVFramePtr : public FFmpegHolder<AVFrame, detail::releaseFrame> {
 public:
  using FFmpegHolder::FFmpegHolder;

  // Drops this frame's buffers and makes it refer to the buffers of `other`.
  // Both holders must be non-empty.
  void ref(const AVFramePtr& other) noexcept;
};

}  // namespace veskar
