#include "VeskarNative/FrameScaling.h"

#include <gtest/gtest.h>

#include <vector>

#include "VeskarNative/FFmpegHolders.h"

namespace veskar {
namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

AVFramePtr makeWhiteFrame(int width, int height) {
  AVFramePtr frame(av_frame_alloc());
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_YUV420P;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < height; ++y) {
    std::fill_n(frame->data[0] + y * frame->linesize[0], width, 235);
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < (height + 1) / 2; ++y) {
      std::fill_n(frame->data[plane] + y * frame->linesize[plane], (width + 1) / 2, 128);
    }
  }
  return frame;
}

struct LetterboxCase {
  int frameWidth, frameHeight;
  uint16_t width, height;
  int left, top, scaledWidth, scaledHeight;
};

class LetterboxTest : public testing::TestWithParam<LetterboxCase> {};

// The picture covers exactly the expected rectangle (alpha 255), the bars stay
// zero, and nothing is written past the buffer.
TEST_P(LetterboxTest, FillsExactlyTheCentredRectangle) {
  const LetterboxCase& c = GetParam();
  AVFramePtr frame = makeWhiteFrame(c.frameWidth, c.frameHeight);
  const size_t size = frameBufferSize(c.width, c.height);
  std::vector<uint8_t> buffer(size + kGuard, kGuardByte);
  clearFrameBuffer(buffer.data(), c.width, c.height);
  scaleFrameToRgba(*frame.get(), buffer.data(), c.width, c.height);

  int wrongInside = 0, wrongOutside = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const uint8_t* pixel = &buffer[(size_t(y) * c.width + x) * 4];
      const bool inside =
          x >= c.left && x < c.left + c.scaledWidth && y >= c.top && y < c.top + c.scaledHeight;
      if (inside) {
        wrongInside += pixel[3] != 255 || pixel[0] < 250;
      } else {
        wrongOutside += pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0 || pixel[3] != 0;
      }
    }
  }
  EXPECT_EQ(wrongInside, 0);
  EXPECT_EQ(wrongOutside, 0);
  for (size_t i = size; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], kGuardByte) << "written past the buffer at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LetterboxTest,
                         testing::Values(
                             // Wider than the buffer: bars on top and bottom (rows 0-139, 500-639).
                             LetterboxCase{1920, 1080, 640, 640, 0, 140, 640, 360},
                             // Taller than the buffer: bars left and right.
                             LetterboxCase{1080, 1920, 640, 480, 185, 0, 270, 480},
                             // Same shape: no bars.
                             LetterboxCase{1280, 720, 640, 360, 0, 0, 640, 360},
                             // One spare column goes to the right bar.
                             LetterboxCase{640, 480, 641, 480, 0, 0, 640, 480},
                             // Odd leftover row goes to the bottom bar.
                             LetterboxCase{64, 32, 64, 33, 0, 0, 64, 32},
                             // A frame height times the buffer width passes 2^31; the picture
                             // would be 0 pixels wide, so nothing is drawn.
                             LetterboxCase{16, 40000, 65535, 16, 0, 0, 0, 0}),
                         [](const testing::TestParamInfo<LetterboxCase>& info) {
                           const LetterboxCase& c = info.param;
                           return std::to_string(c.frameWidth) + "x" +
                                  std::to_string(c.frameHeight) + "_into_" +
                                  std::to_string(c.width) + "x" + std::to_string(c.height);
                         });

// The scaler kept from one call must not serve a call of other sizes or
// another pixel format: going back and forth gives the same bytes each time.
TEST(FrameScaling, AlternatingSizesAndFormatsGiveTheSameBytesEachTime) {
  AVFramePtr wide = makeWhiteFrame(320, 180);
  AVFramePtr tall = makeWhiteFrame(90, 160);
  AVFramePtr fullRange = makeWhiteFrame(320, 180);
  fullRange->format = AV_PIX_FMT_YUVJ420P;
  struct Call {
    const AVFrame* frame;
    uint16_t width, height;
  };
  const Call calls[] = {{wide.get(), 64, 64}, {tall.get(), 64, 64}, {wide.get(), 48, 96},
                        {fullRange.get(), 64, 64}};
  std::vector<std::vector<uint8_t>> first;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(calls); ++i) {
      std::vector<uint8_t> buffer(frameBufferSize(calls[i].width, calls[i].height));
      scaleFrameToRgba(*calls[i].frame, buffer.data(), calls[i].width, calls[i].height);
      if (round == 0) {
        first.push_back(std::move(buffer));
      } else {
        EXPECT_EQ(buffer, first[i]) << "call " << i << " of round " << round;
      }
    }
  }
  // Full-range white is brighter than limited-range white once converted.
  EXPECT_NE(first[3], first[0]);
}

TEST(FrameScaling, NothingIsDrawnWithoutAPicture) {
  std::vector<uint8_t> buffer(frameBufferSize(64, 64), 7);
  // A frame that was never filled.
  AVFramePtr empty(av_frame_alloc());
  scaleFrameToRgba(*empty.get(), buffer.data(), 64, 64);
  // A frame so flat that its scaled height is 0.
  AVFramePtr flat = makeWhiteFrame(4000, 2);
  scaleFrameToRgba(*flat.get(), buffer.data(), 64, 64);
  // A zero destination side.
  AVFramePtr frame = makeWhiteFrame(64, 64);
  scaleFrameToRgba(*frame.get(), buffer.data(), 0, 64);
  scaleFrameToRgba(*frame.get(), buffer.data(), 64, 0);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 7), static_cast<long>(buffer.size()));
}

TEST(FrameScaling, ClearWritesExactlyTheBufferAndNothingForAZeroSide) {
  std::vector<uint8_t> buffer(frameBufferSize(3, 5) + kGuard, kGuardByte);
  clearFrameBuffer(buffer.data(), 0, 5);
  clearFrameBuffer(buffer.data(), 3, 0);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kGuardByte), static_cast<long>(buffer.size()));
  clearFrameBuffer(buffer.data(), 3, 5);
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 60, 0), 60);
  EXPECT_EQ(std::count(buffer.begin() + 60, buffer.end(), kGuardByte), static_cast<long>(kGuard));
}

TEST(FrameScaling, BufferSizeDoesNotOverflow) {
  EXPECT_EQ(frameBufferSize(65535, 65535), size_t{65535} * 65535 * 4);
}

}  // namespace
}  // namespace veskar
