// Fuzz target: sequences sections (header, table descriptions, bitstream)
// decoded and executed by both sequence decoders, which must agree.
//
// Input: one control byte (bit 0: a previous segment of history; bit 1: the
// frame's window rules; bits 2-7: output capacity), a 2-byte literal count
// and the literals, then up to two sections, each behind a 2-byte length, so
// that the second may repeat the first one's tables.

#include <cstdint>
#include <cstring>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/SequenceDecode.h"
#include "zstd/decompress/SequenceTables.h"

namespace {

struct Contexts {
  ZSTD_DCtx* regular = ZSTD_createDCtx();
  ZSTD_DCtx* prefetching = ZSTD_createDCtx();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Contexts contexts;
  if (size < 3) return 0;
  const unsigned control = data[0];
  const size_t litSize = MEM_readLE16(data + 1) % (ZSTD_BLOCKSIZE_MAX + 1);
  data += 3;
  size -= 3;
  if (litSize > size) return 0;
  const uint8_t* const literals = data;
  data += litSize;
  size -= litSize;

  // History before the output: the literals serve as a previous segment.
  const bool previousSegment = control & 1;
  const size_t capacity = static_cast<size_t>(control >> 2) * 2048 + (control & 0x0C) * 3;
  std::vector<uint8_t> outA(capacity), outB(capacity);

  ZSTD_DCtx* const ctx[2] = {contexts.regular, contexts.prefetching};
  uint8_t* const out[2] = {outA.data(), outB.data()};
  for (ZSTD_DCtx* c : ctx) {
    ZSTD_decompressBegin(c);
    c->fParams.windowSize = 1024 + (control & 0xF0) * 64;
    c->decodedSize = 0;
    if (previousSegment) ZSTD_insertBlock(c, literals, litSize);
  }

  size_t position[2] = {0, 0};
  for (int section = 0; section < 2 && size >= 2; ++section) {
    const size_t sectionSize = MEM_readLE16(data) < size - 2 ? MEM_readLE16(data) : size - 2;
    const uint8_t* const src = data + 2;
    data += 2 + sectionSize;
    size -= 2 + sectionSize;

    size_t results[2];
    for (int k = 0; k < 2; ++k) {
      ZSTD_DCtx* const c = ctx[k];
      std::memcpy(c->litBuffer, literals, litSize);
      std::memset(c->litBuffer + litSize, 0, WILDCOPY_OVERLENGTH);
      c->litPtr = c->litBuffer;
      c->litSize = litSize;
      int nbSeq = 0;
      const size_t headerSize = ZSTD_decodeSeqHeaders(c, &nbSeq, src, sectionSize);
      if (ERR_isError(headerSize)) {
        results[k] = headerSize;
        continue;
      }
      uint8_t* const dst = out[k] + position[k];
      ZSTD_checkContinuity(c, dst);
      const int frame = (control >> 1) & 1;
      results[k] =
          k == 0 ? ZSTD_decompressSequences(c, dst, capacity - position[k], src + headerSize,
                                            sectionSize - headerSize, nbSeq, frame)
                 : ZSTD_decompressSequencesLong(c, dst, capacity - position[k], src + headerSize,
                                                sectionSize - headerSize, nbSeq, frame);
      if (!ERR_isError(results[k])) {
        c->previousDstEnd = dst + results[k];
        c->decodedSize += results[k];
        position[k] += results[k];
      }
    }
    if (results[0] != results[1]) __builtin_trap();
    if (std::memcmp(ctx[0]->entropy.rep, ctx[1]->entropy.rep, sizeof ctx[0]->entropy.rep) != 0)
      __builtin_trap();
    if (ERR_isError(results[0])) break;
  }
  if (outA != outB) __builtin_trap();
  return 0;
}
