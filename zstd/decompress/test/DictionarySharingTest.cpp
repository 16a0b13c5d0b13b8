// One prepared dictionary used at once by contexts on several threads, in
// one-shot and streaming decoding (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "zstd/decompress/test/DictionaryTestCases.h"
#include "zstd/zstd.h"

namespace {

using stream_test::Bytes;

// Decodes `frame` with `ddict` through a context of its own, alternately in
// one call and streamed in pieces of a few bytes; counts the right results.
int decodeRepeatedly(const ZSTD_DDict* ddict, const Bytes& frame, const Bytes& content,
                     int rounds) {
  // Each call has its own context, so the prepared dictionary is the only decoding state the
  // threads share.
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  int good = 0;
  Bytes out(content.size());
  for (int round = 0; round < rounds; ++round) {
    // Clears the last round's output, which would otherwise let a round that wrote nothing pass
    // the comparison.
    std::fill(out.begin(), out.end(), 0);
    if (round % 2 == 0) {
      const size_t r = ZSTD_decompress_usingDDict(dctx, out.data(), out.size(), frame.data(),
                                                  frame.size(), ddict);
      good += r == content.size() && out == content;
      continue;
    }
    ZSTD_initDStream_usingDDict(dctx, ddict);
    ZSTD_inBuffer in = {frame.data(), 0, 0};
    ZSTD_outBuffer o = {out.data(), 0, 0};
    size_t r = 1;
    while (r != 0 && !ZSTD_isError(r)) {
      // Opens 1 to 7 more input bytes and, below, 1 to 5 more output bytes. In round 1 at position
      // 0 both sizes become 0 + 1 + 1 = 2.
      in.size = std::min(frame.size(), in.pos + 1 + (round + in.pos) % 7);
      o.size = std::min(out.size(), o.pos + 1 + (round + o.pos) % 5);
      r = ZSTD_decompressStream(dctx, &o, &in);
    }
    good += r == 0 && o.pos == content.size() && out == content;
  }
  ZSTD_freeDCtx(dctx);
  return good;
}

TEST(DictionarySharingTest, ContextsOnSeveralThreadsShareOnePreparedDictionary) {
  const stream_test::FormattedCase formatted;
  const stream_test::RawCase raw;
  struct Shared {
    const ZSTD_DDict* ddict;
    const Bytes* frame;
    const Bytes* content;
  };
  ZSTD_DDict* byCopy = ZSTD_createDDict(formatted.dict.bytes.data(), formatted.dict.bytes.size());
  // raw must outlive byRef, which refers to its bytes.
  ZSTD_DDict* byRef = ZSTD_createDDict_byReference(raw.dict.data(), raw.dict.size());
  ASSERT_NE(byCopy, nullptr);
  ASSERT_NE(byRef, nullptr);
  const Shared cases[2] = {{byCopy, &formatted.frame, &formatted.content},
                           {byRef, &raw.frame, &raw.content}};

  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 take the copied dictionary, 1 and 3 the referenced one, so each is used by
      // two threads.
      const Shared& c = cases[t % 2];
      // Each thread writes only its own element, so no lock is needed.
      good[t] = decodeRepeatedly(c.ddict, *c.frame, *c.content, kRounds);
    });
  }
  // Joining comes before reading the counts and freeing the dictionaries the threads use.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds) << "thread " << t;
  ZSTD_freeDDict(byCopy);
  ZSTD_freeDDict(byRef);
}

}  // namespace
