#pragma once

// A benchmark fixture, not the library's compressor: writes frames of real
// sequences so that the decoder can be timed on what a fast-level compressor
// sends, from the compressor's pieces that exist.
//
// Per block of at most 128 KiB: the fast match finder's sequences; literals
// Huffman-coded with a new table or the previous one (one stream below 256
// bytes, else four), or raw or as a run when that is smaller; literal-length,
// offset and match-length codes with FSE tables built from the block's own
// codes (a run table when one code fills the block); a raw or run block when
// the compressed one would not be smaller. The frame carries a window
// descriptor, the content size and the checksum.
//
// The writer keeps what the decoder keeps between blocks (the finder's
// repeat offsets, the Huffman table) and rolls it back for blocks that go
// out raw or as a run.
//
// Thread: no state outside a call; calls may run on several threads.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/common/Xxhash.h"
#include "zstd/compress/BitWriter.h"
#include "zstd/compress/FastMatchFinder.h"
#include "zstd/compress/FseCompress.h"
#include "zstd/compress/HuffmanCompress.h"
#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"
#include "zstd/decompress/SequenceTables.h"
#include "zstd/zstd.h"

namespace zstd_bench {

using Bytes = std::vector<uint8_t>;

namespace frame_writer_detail {

inline constexpr size_t kBlockMax = 128 * 1024;
inline constexpr size_t kMinHuffmanLiterals = 64;      // below: raw literals
inline constexpr size_t kMinFourStreamLiterals = 256;  // below: one stream

inline void check(size_t result, const char* what) {
  if (ERR_isError(result)) throw std::runtime_error(what);
}

inline void putLE(Bytes& out, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The Huffman table the decoder holds from one block to the next.
struct CarriedState {
  std::array<HUF_codeEntry, HUF_CTABLE_SIZE> huffman{};
  bool haveHuffman = false;
};

inline void writeLiteralsHeader(Bytes& out, unsigned type, size_t regenerated) {
  if (regenerated <= 31) {
    out.push_back(static_cast<uint8_t>(regenerated << 3 | type));
  } else if (regenerated <= 4095) {
    putLE(out, regenerated << 4 | 1u << 2 | type, 2);
  } else {
    putLE(out, regenerated << 4 | 3u << 2 | type, 3);
  }
}

// The literals section of `size` bytes; a new Huffman table goes to *state.
inline void writeLiterals(Bytes& out, const uint8_t* literals, size_t size, CarriedState* state) {
  auto raw = [&] {
    writeLiteralsHeader(out, 0, size);
    out.insert(out.end(), literals, literals + size);
  };
  if (size < kMinHuffmanLiterals) return raw();

  alignas(4) uint8_t workspace[HUF_WORKSPACE_SIZE];
  std::array<HUF_codeEntry, HUF_CTABLE_SIZE> table = state->huffman;
  HUF_repeat repeat = state->haveHuffman ? HUF_repeat_check : HUF_repeat_none;
  const bool fourStreams = size >= kMinFourStreamLiterals;
  Bytes coded(HUF_compressBound(size));
  const size_t codedSize = (fourStreams ? HUF_compress4X_repeat : HUF_compress1X_repeat)(
      coded.data(), coded.size(), literals, size, HUF_SYMBOLVALUE_MAX, HUF_TABLELOG_DEFAULT,
      workspace, sizeof workspace, table.data(), &repeat, 0, 0);
  check(codedSize, "Huffman coding");
  if (codedSize == 1) {
    writeLiteralsHeader(out, 1, size);
    out.push_back(coded[0]);
    return;
  }
  const size_t headerSize = !fourStreams || (size <= 1023 && codedSize <= 1023) ? 3
                            : size <= 16383 && codedSize <= 16383               ? 4
                                                                                : 5;
  if (codedSize == 0 || codedSize + headerSize >= size + (size > 4095 ? 3 : 2)) return raw();

  const bool reused = repeat != HUF_repeat_none;
  const uint64_t type = reused ? 3 : 2;
  const uint64_t sizeFormat = !fourStreams ? 0 : headerSize == 3 ? 1 : headerSize == 4 ? 2 : 3;
  const unsigned fieldBits = headerSize == 3 ? 10 : headerSize == 4 ? 14 : 18;
  putLE(out, type | sizeFormat << 2 | uint64_t{size} << 4 | uint64_t{codedSize} << (4 + fieldBits),
        static_cast<unsigned>(headerSize));
  out.insert(out.end(), coded.begin(), coded.begin() + static_cast<long>(codedSize));
  if (!reused) {
    state->huffman = table;
    state->haveHuffman = true;
  }
}

// The encoding table of one kind of code: a run table for a single code,
// else an FSE table of the block's own counts, whose description is
// appended to out. Returns the mode.
inline unsigned buildCodeTable(std::vector<FSE_CTable>* table, Bytes& out, const uint8_t* codes,
                               size_t count, unsigned maxCode, unsigned maxLog) {
  unsigned histogram[MaxSeq + 1] = {};
  for (size_t i = 0; i < count; ++i) ++histogram[codes[i]];
  unsigned maxSymbol = maxCode;
  while (histogram[maxSymbol] == 0) --maxSymbol;
  if (histogram[maxSymbol] == count) {
    table->assign(FSE_CTABLE_SIZE_U32(0, maxSymbol), 0);
    check(FSE_buildCTable_rle(table->data(), static_cast<uint8_t>(maxSymbol)), "run table");
    out.push_back(static_cast<uint8_t>(maxSymbol));
    return set_rle;
  }
  const unsigned tableLog = FSE_chooseTableLog(maxLog, count, maxSymbol, 2);
  short normalized[MaxSeq + 1];
  check(FSE_normalizeCount(normalized, tableLog, histogram, count, maxSymbol), "normalization");
  Bytes description(FSE_NCountWriteBound(maxSymbol, tableLog));
  const size_t descriptionSize =
      FSE_writeNCount(description.data(), description.size(), normalized, maxSymbol, tableLog);
  check(descriptionSize, "table description");
  out.insert(out.end(), description.begin(),
             description.begin() + static_cast<long>(descriptionSize));
  table->assign(FSE_CTABLE_SIZE_U32(tableLog, maxSymbol), 0);
  check(FSE_buildCTable(table->data(), normalized, maxSymbol, tableLog), "FSE table");
  return set_compressed;
}

// The sequences section of the store, codes filled. False when the
// bitstream did not fit (the block then goes out raw).
inline bool writeSequences(Bytes& out, const seqStore_t& store) {
  const size_t count = static_cast<size_t>(store.nextSequence - store.firstSequence);
  if (count < 128) {
    out.push_back(static_cast<uint8_t>(count));
  } else if (count < 0x7F00) {
    out.push_back(static_cast<uint8_t>(0x80 | count >> 8));
    out.push_back(static_cast<uint8_t>(count));
  } else {
    out.push_back(0xFF);
    putLE(out, count - 0x7F00, 2);
  }
  if (count == 0) return true;

  const uint8_t* const llCodes = store.litLengthCodes;
  const uint8_t* const ofCodes = store.offsetCodes;
  const uint8_t* const mlCodes = store.matchLengthCodes;
  const size_t modesAt = out.size();
  out.push_back(0);
  std::vector<FSE_CTable> llTable, ofTable, mlTable;
  const unsigned llMode = buildCodeTable(&llTable, out, llCodes, count, MaxLL, LLFSELog);
  const unsigned ofMode = buildCodeTable(&ofTable, out, ofCodes, count, MaxOff, OffFSELog);
  const unsigned mlMode = buildCodeTable(&mlTable, out, mlCodes, count, MaxML, MLFSELog);
  out[modesAt] = static_cast<uint8_t>(llMode << 6 | ofMode << 4 | mlMode << 2);

  // At most 26 state bits and 59 extra bits per sequence.
  Bytes stream(count * 11 + 32);
  BIT_CStream_t bits;
  check(BIT_initCStream(&bits, stream.data(), stream.size()), "bit stream");
  auto addExtraBits = [&](size_t i) {
    const seqEntry_t& s = store.firstSequence[i];
    const bool longIndex = store.longLengthIndex == i;
    const uint32_t litLength =
        s.litLength + (longIndex && store.longLengthKind == ZSTD_llk_literalLength ? 0x10000 : 0);
    const uint32_t matchLength =
        s.matchLength + ZSTD_MINMATCH +
        (longIndex && store.longLengthKind == ZSTD_llk_matchLength ? 0x10000 : 0);
    BIT_addBits(&bits, litLength - LL_base[llCodes[i]], LL_bits[llCodes[i]]);
    BIT_addBits(&bits, matchLength - ML_base[mlCodes[i]], ML_bits[mlCodes[i]]);
    BIT_flushBits(&bits);
    BIT_addBits(&bits, s.offset - (uint32_t{1} << ofCodes[i]), ofCodes[i]);
    BIT_flushBits(&bits);
  };
  const size_t last = count - 1;
  FSE_CState_t llState, ofState, mlState;
  FSE_initCState2(&mlState, mlTable.data(), mlCodes[last]);
  FSE_initCState2(&ofState, ofTable.data(), ofCodes[last]);
  FSE_initCState2(&llState, llTable.data(), llCodes[last]);
  addExtraBits(last);
  for (size_t i = last; i-- > 0;) {
    FSE_encodeSymbol(&bits, &ofState, ofCodes[i]);
    FSE_encodeSymbol(&bits, &mlState, mlCodes[i]);
    FSE_encodeSymbol(&bits, &llState, llCodes[i]);
    BIT_flushBits(&bits);
    addExtraBits(i);
  }
  FSE_flushCState(&bits, &mlState);
  FSE_flushCState(&bits, &ofState);
  FSE_flushCState(&bits, &llState);
  const size_t streamSize = BIT_closeCStream(&bits);
  if (streamSize == 0) return false;
  out.insert(out.end(), stream.begin(), stream.begin() + static_cast<long>(streamSize));
  return true;
}

inline void writeBlockHeader(Bytes& out, bool last, unsigned type, size_t size) {
  putLE(out, (last ? 1u : 0u) | type << 1 | size << 3, 3);
}

}  // namespace frame_writer_detail

// One frame of [src, src + size) with the match-finder parameters of
// `level`, which must be a level of the fast strategy.
inline Bytes writeFrame(const uint8_t* src, size_t size, int level) {
  namespace d = frame_writer_detail;
  const ZSTD_compressionParameters cParams = ZSTD_getCParams(level, size, 0);
  if (cParams.strategy != ZSTD_fast) throw std::invalid_argument("not a fast level");

  std::vector<uint32_t> hashTable(size_t{1} << cParams.hashLog);
  ZSTD_matchState_t ms{};
  ms.cParams = cParams;
  ms.hashTable = hashTable.data();
  ZSTD_window_init(&ms.window);
  ZSTD_window_update(&ms.window, src, size);
  ms.nextToUpdate = ms.window.dictLimit;

  const size_t maxSequences = ZSTD_seqStore_maxSequences(d::kBlockMax, cParams.minMatch) + 1;
  std::vector<seqEntry_t> sequences(maxSequences);
  Bytes literals(d::kBlockMax + ZSTD_SEQSTORE_LITERAL_SLACK);
  Bytes codes(3 * maxSequences);
  seqStore_t store{};
  store.firstSequence = sequences.data();
  store.literalsStart = literals.data();
  store.litLengthCodes = codes.data();
  store.matchLengthCodes = codes.data() + maxSequences;
  store.offsetCodes = codes.data() + 2 * maxSequences;
  store.maxSequences = maxSequences;
  store.maxLiterals = d::kBlockMax;

  Bytes out;
  d::putLE(out, ZSTD_MAGICNUMBER, 4);
  const bool wideSize = size > 0xFFFFFFFFu;
  out.push_back(static_cast<uint8_t>((wideSize ? 3u : 2u) << 6 | 1u << 2));
  out.push_back(static_cast<uint8_t>((cParams.windowLog - 10) << 3));
  d::putLE(out, size, wideSize ? 8 : 4);

  // A block holds at most the window.
  const size_t blockMax = std::min(d::kBlockMax, size_t{1} << cParams.windowLog);
  d::CarriedState carried;
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  size_t done = 0;
  do {
    const size_t n = std::min(blockMax, size - done);
    const uint8_t* const block = src + done;
    const bool lastBlock = done + n == size;
    done += n;
    if (n == 0) {  // empty content: one empty raw block
      d::writeBlockHeader(out, lastBlock, 0, 0);
      break;
    }
    if (std::all_of(block, block + n, [&](uint8_t b) { return b == block[0]; })) {
      d::writeBlockHeader(out, lastBlock, 1, n);
      out.push_back(block[0]);
      continue;
    }
    uint32_t rep[ZSTD_REP_NUM];
    std::copy(finderRep, finderRep + ZSTD_REP_NUM, rep);
    ZSTD_resetSeqStore(&store);
    const size_t trailing = ZSTD_compressBlock_fast(&ms, &store, rep, block, n);
    memcpy(store.nextLiteral, block + n - trailing, trailing);
    const size_t literalCount =
        static_cast<size_t>(store.nextLiteral - store.literalsStart) + trailing;
    ZSTD_sequencesToCodes(&store);

    d::CarriedState next = carried;
    Bytes content;
    d::writeLiterals(content, store.literalsStart, literalCount, &next);
    if (d::writeSequences(content, store) && content.size() < n) {
      d::writeBlockHeader(out, lastBlock, 2, content.size());
      out.insert(out.end(), content.begin(), content.end());
      carried = next;
      std::copy(rep, rep + ZSTD_REP_NUM, finderRep);
    } else {
      d::writeBlockHeader(out, lastBlock, 0, n);
      out.insert(out.end(), block, block + n);
    }
  } while (done < size);

  d::putLE(out, static_cast<uint32_t>(XXH64(src, size, 0)), 4);
  return out;
}

}  // namespace zstd_bench
