#include "H264TestStream.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace veskar::test {

FramePainter uniformGray(std::function<int(int)> levelOf) {
  return [levelOf](AVFrame& frame, int index) {
    const int level = levelOf(index);
    for (int y = 0; y < frame.height; ++y) {
      std::fill_n(frame.data[0] + y * frame.linesize[0], frame.width, level);
    }
    for (int plane = 1; plane < 3; ++plane) {
      for (int y = 0; y < frame.height / 2; ++y) {
        std::fill_n(frame.data[plane] + y * frame.linesize[plane], frame.width / 2, 128);
      }
    }
  };
}

FramePainter noise() {
  return [](AVFrame& frame, int index) {
    uint32_t seed = 2463534242u + static_cast<uint32_t>(index) * 7919u;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return static_cast<uint8_t>(seed);
    };
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane == 0 ? frame.width : frame.width / 2;
      const int h = plane == 0 ? frame.height : frame.height / 2;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          frame.data[plane][y * frame.linesize[plane] + x] = next();
        }
      }
    }
  };
}

std::vector<TestPacket> encodeH264(int width, int height, int count, int64_t intervalNs,
                                   const FramePainter& paint, int gop) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    throw std::runtime_error("libx264 is missing");
  }
  AVCodecContext* context = avcodec_alloc_context3(codec);
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 1'000'000'000};
  context->framerate = AVRational{static_cast<int>(1'000'000'000 / intervalNs), 1};
  context->gop_size = gop;
  context->max_b_frames = 0;
  context->bit_rate = 2'000'000;
  if (avcodec_open2(context, codec, nullptr) != 0) {
    throw std::runtime_error("cannot open libx264");
  }
  AVFrame* frame = av_frame_alloc();
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  std::vector<TestPacket> packets;
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      packets.push_back(
          TestPacket{packet->pts, std::string(reinterpret_cast<const char*>(packet->data),
                                              static_cast<size_t>(packet->size))});
      av_packet_unref(packet);
    }
  };
  for (int i = 0; i < count; ++i) {
    av_frame_make_writable(frame);
    paint(*frame, i);
    frame->pts = i * intervalNs;
    avcodec_send_frame(context, frame);
    drain();
  }
  avcodec_send_frame(context, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return packets;
}

int grayLevelOfFrame(int index) { return 24 + (index % 24) * 8; }

int rgbOfLuma(int level) {
  const int value = (level - 16) * 255 / 219;
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

}  // namespace veskar::test
