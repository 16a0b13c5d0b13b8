#include "corval/io/compression/ZstdContextPools.h"

#include <gtest/gtest.h>

#include <string>

#include "corval/io/test/CompressionTestUtil.h"
#include "corval/io/test/PinnedThread.h"

namespace corval::io::zstd {
namespace {

using test::allowedCpus;
using test::runOnCpu;

const std::string kText = test::sampleText(50000, 7);

// One whole frame of `text` from `cctx` as it is configured.
std::string compressWith(ZSTD_CCtx* cctx, const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  ZSTD_outBuffer buffer{out.data(), out.size(), 0};
  EXPECT_EQ(0u, ZSTD_compressStream2(cctx, &buffer, &in, ZSTD_e_end));
  out.resize(buffer.pos);
  return out;
}

// A frame of `text` fed in two steps, so that its size is not known when the
// context sizes its tables: they take the level's full size.
void streamWithoutSize(ZSTD_CCtx* cctx, const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  ZSTD_outBuffer buffer{out.data(), out.size(), 0};
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(cctx, &buffer, &in, ZSTD_e_continue)));
  ASSERT_EQ(0u, ZSTD_compressStream2(cctx, &buffer, &in, ZSTD_e_end));
}

// Feeds `frame` to `dctx`; returns the decoder's last result.
size_t decodeWith(ZSTD_DCtx* dctx, const std::string& frame, std::string& out) {
  out.assign(kText.size() + 1, '\0');
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  ZSTD_outBuffer buffer{out.data(), out.size(), 0};
  const size_t result = ZSTD_decompressStream(dctx, &buffer, &in);
  out.resize(buffer.pos);
  return result;
}

std::string freshFrame(const std::string& text) {
  ZSTD_CCtx* fresh = ZSTD_createCCtx();
  std::string frame = compressWith(fresh, text);
  ZSTD_freeCCtx(fresh);
  return frame;
}

TEST(ZstdContextPoolsTest, CompressionContextComesBackWithDefaults) {
  runOnCpu(allowedCpus()[0], [&] {
    ZSTD_CCtx* used;
    {
      auto ref = zstdCCtxPool().get();
      used = ref.get();
      ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(used, ZSTD_c_compressionLevel, 9)));
      ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(used, ZSTD_c_checksumFlag, 1)));
      ASSERT_EQ(0u, ZSTD_CCtx_setPledgedSrcSize(used, 5000));
      // Abandoned in the middle of a frame.
      std::string out(1000, '\0');
      ZSTD_inBuffer in{kText.data(), 3000, 0};
      ZSTD_outBuffer buffer{out.data(), out.size(), 0};
      ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(used, &buffer, &in, ZSTD_e_continue)));
    }
    auto again = zstdCCtxPool().get();
    EXPECT_EQ(used, again.get());
    // Same bytes as a new context: default level, no checksum, no size.
    EXPECT_EQ(freshFrame(kText), compressWith(again.get(), kText));
  });
}

TEST(ZstdContextPoolsTest, DecompressionContextComesBackReadyForANewFrame) {
  const std::string frame = freshFrame(kText);
  runOnCpu(allowedCpus()[0], [&] {
    ZSTD_DCtx* used;
    std::string out;
    {
      auto ref = zstdDCtxPool().get();
      used = ref.get();
      // A window limit below the frame's, then half a frame.
      ASSERT_EQ(0u, ZSTD_DCtx_setMaxWindowSize(used, 1 << 10));
      EXPECT_TRUE(ZSTD_isError(decodeWith(used, frame, out)));
      ASSERT_EQ(0u, ZSTD_DCtx_reset(used, ZSTD_reset_session_and_parameters));
      ASSERT_FALSE(ZSTD_isError(decodeWith(used, frame.substr(0, frame.size() / 2), out)));
    }
    auto again = zstdDCtxPool().get();
    EXPECT_EQ(used, again.get());
    EXPECT_EQ(0u, decodeWith(again.get(), frame, out));
    EXPECT_EQ(kText, out);
  });
}

TEST(ZstdContextPoolsTest, ContextGrownByALargeStreamIsReleased) {
  runOnCpu(allowedCpus()[0], [&] {
    const struct {
      int level;
      bool kept;
    } cases[] = {{3, true}, {9, true}, {10, false}, {15, false}, {1, true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.level);
      auto ref = zstdCCtxPool().get();
      const size_t idle = zstdCCtxPool().idleCount();
      ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(ref.get(), ZSTD_c_compressionLevel, c.level)));
      streamWithoutSize(ref.get(), kText.substr(0, 1000));
      EXPECT_EQ(!c.kept, ZSTD_sizeof_CCtx(ref.get()) > kMaxIdleZstdContextBytes);
      ref.reset();
      EXPECT_EQ(idle + (c.kept ? 1 : 0), zstdCCtxPool().idleCount());
    }
  });
}

}  // namespace
}  // namespace corval::io::zstd
