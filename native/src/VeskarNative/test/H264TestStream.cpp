#include "H264TestStream.h"

#include <algorithm>
#include <memory>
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

FramePainter detailedScene() {
  // The texture is made once per frame size, twice as wide as the frame so
  // that it can pan, as value noise: random levels on grids of 64 down to 2
  // pixels, smoothly interpolated and summed with the finer grids weaker.
  struct Texture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;
  };
  auto texture = std::make_shared<Texture>();
  auto make = [](int width, int height) {
    Texture t{width, height, std::vector<uint8_t>(size_t(width) * height)};
    std::vector<float> sum(t.luma.size(), 0.0f);
    uint32_t seed = 0x9e3779b9u;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed;
    };
    float amplitude = 1.0f;
    for (int cell = 64; cell >= 2; cell /= 2, amplitude *= 0.8f) {
      const int columns = width / cell + 2;
      const int rows = height / cell + 2;
      std::vector<float> lattice(size_t(columns) * rows);
      for (float& value : lattice) {
        value = float(next() % 1024) / 1023.0f - 0.5f;
      }
      for (int y = 0; y < height; ++y) {
        const int gy = y / cell;
        const float fy = float(y % cell) / float(cell);
        const float wy = fy * fy * (3 - 2 * fy);
        for (int x = 0; x < width; ++x) {
          const int gx = x / cell;
          const float fx = float(x % cell) / float(cell);
          const float wx = fx * fx * (3 - 2 * fx);
          const float* row0 = &lattice[size_t(gy) * columns + gx];
          const float* row1 = row0 + columns;
          const float top = row0[0] + (row0[1] - row0[0]) * wx;
          const float bottom = row1[0] + (row1[1] - row1[0]) * wx;
          sum[size_t(y) * width + x] += amplitude * (top + (bottom - top) * wy);
        }
      }
    }
    for (size_t i = 0; i < sum.size(); ++i) {
      t.luma[i] = static_cast<uint8_t>(std::clamp(128.0f + 110.0f * sum[i], 16.0f, 235.0f));
    }
    return t;
  };
  return [texture, make](AVFrame& frame, int index) {
    if (texture->height != frame.height || texture->width != 2 * frame.width) {
      *texture = make(2 * frame.width, frame.height);
    }
    const int pan = (index * 3) % frame.width;
    const int blockSize = std::max(8, frame.height / 6);
    const int blockX = (index * 7) % std::max(1, frame.width - blockSize);
    const int blockY = (index * 2) % std::max(1, frame.height - blockSize);
    uint32_t seed = 2463534242u + static_cast<uint32_t>(index) * 7919u;
    auto grain = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return static_cast<int>(seed % 17) - 8;
    };
    for (int y = 0; y < frame.height; ++y) {
      const uint8_t* source = &texture->luma[size_t(y) * texture->width + pan];
      uint8_t* row = frame.data[0] + y * frame.linesize[0];
      const bool blockRow = y >= blockY && y < blockY + blockSize;
      for (int x = 0; x < frame.width; ++x) {
        const bool inBlock = blockRow && x >= blockX && x < blockX + blockSize;
        const int level = inBlock ? 200 + (source[x] >> 4) : source[x];
        row[x] = static_cast<uint8_t>(std::clamp(level + grain(), 16, 235));
      }
    }
    // Colour that follows the texture at a coarser scale, the second plane
    // upside down so that the two differ.
    for (int plane = 1; plane < 3; ++plane) {
      for (int y = 0; y < frame.height / 2; ++y) {
        const int sourceY = plane == 1 ? 2 * y : frame.height - 1 - 2 * y;
        const uint8_t* source = &texture->luma[size_t(sourceY) * texture->width + pan];
        uint8_t* row = frame.data[plane] + y * frame.linesize[plane];
        for (int x = 0; x < frame.width / 2; ++x) {
          row[x] = static_cast<uint8_t>(128 + (source[2 * x] - 128) / 3);
        }
      }
    }
  };
}

std::vector<TestPacket> encodeH264(int width, int height, int count, int64_t intervalNs,
                                   const FramePainter& paint, int gop, int64_t bitRate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    throw std::runtime_error("libx264 is missing");
  }
  AVCodecContext* context = avcodec_alloc_context3(codec);
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av_opt_set(context->priv_data, "x264-params", "log=1", 0);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 1'000'000'000};
  context->framerate = AVRational{static_cast<int>(1'000'000'000 / intervalNs), 1};
  context->gop_size = gop;
  context->max_b_frames = 0;
  context->bit_rate = bitRate;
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
