#pragma once

// A minimal frame writer for the entropy stage and match finder tests: a
// block compressor (the fast one over the writer's own match state, or one
// given with a match state set up by the caller, such as one with a
// dictionary attached) parses each block, ZSTD_encodeBlockBody codes it, and
// the block goes out compressed or, when that does not pay, raw, with the
// entropy tables and repeat offsets carried from block to block as a
// compressor does. The frame is then decoded by our decoder and must give
// the input back.
//
// The frame header names a window large enough for the whole input and no
// content size; there is no checksum.

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/EntropyTables.h"
#include "zstd/compress/FastMatchFinder.h"
#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequencesEncode.h"
#include "zstd/compress/test/SequenceReplay.h"
#include "zstd/zstd.h"

struct BlockBodyStats {
  size_t compressedBlocks = 0;
  size_t rawBlocks = 0;
  std::map<int, size_t> literalTypes;  // literals section type -> blocks
  // Per code kind (0 literal lengths, 1 offsets, 2 match lengths): mode -> blocks.
  std::map<int, size_t> modes[3];
  std::vector<int> longLengthKinds;
};

class BlockBodyFrame {
 public:
  static constexpr size_t kBlockMax = 128 * 1024;
  static constexpr unsigned kWindowLog = 23;

  // strategy: what the entropy stage is told (the parse is the fast one).
  explicit BlockBodyFrame(ZSTD_strategy strategy, int literalsDisabled = 0)
      : BlockBodyFrame(strategy, literalsDisabled, &ownState_, ZSTD_compressBlock_fast) {
    ownState_.cParams = ZSTD_getCParams(1, ZSTD_CONTENTSIZE_UNKNOWN, 0);
    ownState_.cParams.windowLog = kWindowLog;
    hashTable_.assign(size_t{1} << ownState_.cParams.hashLog, 0);
    ownState_.hashTable = hashTable_.data();
    ZSTD_window_init(&ownState_.window);
  }

  // Parses with `compressor` over ms, whose window already holds the whole
  // input (compress then leaves it alone); ms must outlive the writer.
  BlockBodyFrame(ZSTD_matchState_t* ms, ZSTD_blockCompressor compressor)
      : BlockBodyFrame(ms->cParams.strategy, 0, ms, compressor) {}

 private:
  BlockBodyFrame(ZSTD_strategy strategy, int literalsDisabled, ZSTD_matchState_t* ms,
                 ZSTD_blockCompressor compressor)
      : strategy_(strategy),
        literalsDisabled_(literalsDisabled),
        ms_(ms),
        compressor_(compressor),
        store_(kBlockMax) {
    ZSTD_resetEntropyTables(&prev_);
    ZSTD_resetEntropyTables(&next_);
    const uint8_t header[6] = {0x28, 0xB5, 0x2F,
                               0xFD, 0x00, static_cast<uint8_t>((kWindowLog - 10) << 3)};
    frame_.assign(header, header + sizeof header);
  }

 public:
  // Compresses data (at most 2^kWindowLog bytes in all) as blocks of up to
  // blockSize bytes. Returns the frame.
  const std::vector<uint8_t>& compress(const uint8_t* data, size_t size,
                                       size_t blockSize = kBlockMax) {
    EXPECT_LE(size, size_t{1} << kWindowLog);
    if (ms_ == &ownState_ && ZSTD_window_update(&ms_->window, data, size) == 0) {
      ms_->nextToUpdate = ms_->window.dictLimit;
    }
    size_t done = 0;
    do {
      const size_t n = std::min(blockSize, size - done);
      writeBlock(data + done, n, done + n == size);
      done += n;
    } while (done < size);
    return frame_;
  }

  const BlockBodyStats& stats() const { return stats_; }
  const std::vector<uint8_t>& frame() const { return frame_; }

 private:
  void writeBlock(const uint8_t* src, size_t size, bool last) {
    std::vector<uint8_t> body(size + 64);
    size_t bodySize = 0;
    uint32_t rep[ZSTD_REP_NUM];
    memcpy(rep, rep_, sizeof rep);
    if (size >= 7) {
      seqStore_t* const store = store_.get();
      ZSTD_resetSeqStore(store);
      const size_t lastLiterals = compressor_(ms_, store, rep, src, size);
      memcpy(store->nextLiteral, src + size - lastLiterals, lastLiterals);
      store->nextLiteral += lastLiterals;
      if (store->longLengthKind != ZSTD_llk_none) {
        stats_.longLengthKinds.push_back(static_cast<int>(store->longLengthKind));
      }
      alignas(4) uint8_t workspace[ZSTD_ENTROPY_WORKSPACE_SIZE];
      // Room for at most the block itself, as a compressor gives it.
      const size_t r = ZSTD_encodeBlockBody(store, &prev_, &next_, strategy_, literalsDisabled_,
                                            body.data(), size, workspace, sizeof workspace, 0);
      const size_t minGain = (size >> (strategy_ >= ZSTD_btultra ? strategy_ - 1 : 6)) + 2;
      if (ZSTD_isError(r)) {
        EXPECT_EQ(ZSTD_getErrorCode(r), ZSTD_error_dstSize_tooSmall) << ZSTD_getErrorName(r);
      } else if (r != 0 && r + minGain < size) {
        bodySize = r;
      }
    }
    if (bodySize == 0) {
      appendHeader(size, 0, last);
      frame_.insert(frame_.end(), src, src + size);
      ++stats_.rawBlocks;
    } else {
      appendHeader(bodySize, 2, last);
      frame_.insert(frame_.end(), body.begin(), body.begin() + static_cast<long>(bodySize));
      ++stats_.compressedBlocks;
      record(body.data());
      std::swap(prev_, next_);
      memcpy(rep_, rep, sizeof rep);
    }
    // A table trusted for one block only.
    if (prev_.fse.offcodeRepeatMode == FSE_repeat_valid)
      prev_.fse.offcodeRepeatMode = FSE_repeat_check;
  }

  void appendHeader(size_t size, uint32_t type, bool last) {
    const uint32_t h = static_cast<uint32_t>(size << 3) | (type << 1) | (last ? 1u : 0u);
    const uint8_t b[3] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                          static_cast<uint8_t>(h >> 16)};
    frame_.insert(frame_.end(), b, b + 3);
  }

  // Notes the literals type and the table modes of a compressed body.
  void record(const uint8_t* body) {
    const int litType = body[0] & 3;
    ++stats_.literalTypes[litType];
    size_t at;
    if (litType <= 1) {
      const unsigned format = (body[0] >> 2) & 3;
      const size_t header = format == 1 ? 2 : format == 3 ? 3 : 1;
      const size_t litSize = format == 1   ? MEM_readLE16(body) >> 4
                             : format == 3 ? MEM_readLE24(body) >> 4
                                           : body[0] >> 3;
      at = header + (litType == 0 ? litSize : 1);
    } else {
      const unsigned format = (body[0] >> 2) & 3;
      const size_t header = format <= 1 ? 3 : format + 2;
      const unsigned bits = header == 3 ? 10 : header == 4 ? 14 : 18;
      uint64_t h = 0;
      for (size_t i = 0; i < header; ++i) h |= uint64_t{body[i]} << (8 * i);
      at = header + static_cast<size_t>((h >> (4 + bits)) & ((uint64_t{1} << bits) - 1));
    }
    const uint8_t* p = body + at;
    if (p[0] == 0) return;
    p += p[0] < 128 ? 1 : p[0] < 255 ? 2 : 3;
    ++stats_.modes[0][p[0] >> 6];
    ++stats_.modes[1][(p[0] >> 4) & 3];
    ++stats_.modes[2][(p[0] >> 2) & 3];
  }

  ZSTD_strategy strategy_;
  int literalsDisabled_;
  std::vector<uint32_t> hashTable_;
  ZSTD_matchState_t ownState_{};
  ZSTD_matchState_t* ms_;
  ZSTD_blockCompressor compressor_;
  BlockSequenceStore store_;
  ZSTD_entropyCTables_t prev_;
  ZSTD_entropyCTables_t next_;
  uint32_t rep_[ZSTD_REP_NUM] = {1, 4, 8};
  std::vector<uint8_t> frame_;
  BlockBodyStats stats_;
};

// Decodes a frame with our decoder, after raw dictionary content when one is
// given; the error name on failure.
inline std::string decodeFrame(const std::vector<uint8_t>& frame, size_t expectedSize,
                               std::vector<uint8_t>* out, const std::string& dictionary = "") {
  out->assign(expectedSize + 1, 0);
  ZSTD_DCtx* const dctx = ZSTD_createDCtx();
  const size_t r = ZSTD_decompress_usingDict(dctx, out->data(), out->size(), frame.data(),
                                             frame.size(), dictionary.data(), dictionary.size());
  ZSTD_freeDCtx(dctx);
  if (ZSTD_isError(r)) return ZSTD_getErrorName(r);
  out->resize(r);
  return "";
}
