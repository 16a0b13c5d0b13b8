/*
 * Decodes a compressed block in two stages, literals first and then the sequences that combine
 * them with matches, and also parses the block header. ZSTD_decompressBlock_internal runs the
 * stages in stream order, each returning the bytes it consumed or an error code in the same
 * size_t. The literals stage leaves its result in litPtr and litSize of the context, pointing
 * either into the source or into litBuffer. HUFptr and litEntropy outlive the block, so that a
 * later one can reuse its Huffman table. ZSTD_decompressBlock wraps this for blocks decoded
 * without a frame.
 */
#include "zstd/decompress/BlockDecode.h"

#include <cstring>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/HuffmanDecode.h"
#include "zstd/decompress/SequenceDecode.h"
#include "zstd/decompress/SequenceTables.h"

namespace {

// Literals section types.
enum LiteralsType {
  // The values are the low two bits of the section's first byte, so the cast in
  // ZSTD_decodeLiteralsBlock has a name for each possible pattern.
  kRawLiterals = 0,
  kRleLiterals = 1,
  kHuffmanLiterals = 2,
  kTreelessLiterals = 3
};

// Windows up to this size keep their history in cache well enough that the
// regular sequence decoder wins.
constexpr uint64_t kLongDecoderWindowMin = uint64_t{1} << 24;
// Share of long offsets (per 256 table cells) from which prefetching pays.
constexpr uint32_t kLongOffsetShareMin = 7;
// Offsets with more extra bits than this are far enough to miss the cache.
constexpr unsigned kLongOffsetBitsMin = 22;
// Above this many literals a cold Huffman table is worth prefetching.
constexpr size_t kPrefetchLiteralsMin = 768;

// Header size and regenerated size of raw and run-length literals.
struct StoredLiteralsHeader {
  // Zero means the input ended inside the header; otherwise it is 1 to 3.
  size_t headerSize;
  size_t litSize;
};

// The caller has checked that at least one byte is there.
StoredLiteralsHeader readStoredHeader(const uint8_t* istart, size_t srcSize) {
  // Bits 2 and 3 select the format. The longer forms leave 12 or 20 bits for the size, and 20 bits
  // can exceed a block, so the callers check the size themselves.
  switch ((istart[0] >> 2) & 3) {
    case 1:
      if (srcSize < 2) return {0, 0};
      return {2, static_cast<size_t>(MEM_readLE16(istart) >> 4)};
    case 3:
      if (srcSize < 3) return {0, 0};
      return {3, static_cast<size_t>(MEM_readLE24(istart) >> 4)};
    default:  // formats 0 and 2: one byte
      // Here bit 3 already belongs to the size, hence the shift by 3 and a maximum of 31. A first
      // byte of 0x48 has format 2 and gives 0x48 >> 3 = 9 literals.
      return {1, static_cast<size_t>(istart[0] >> 3)};
  }
}

size_t decodeRawLiterals(ZSTD_DCtx* dctx, const uint8_t* istart, size_t srcSize) {
  const StoredLiteralsHeader h = readStoredHeader(istart, srcSize);
  ZSTD_RETURN_ERROR_IF(h.headerSize == 0, corruption_detected);
  // A nonzero headerSize is at most srcSize, so the subtraction cannot wrap.
  ZSTD_RETURN_ERROR_IF(h.litSize > srcSize - h.headerSize, corruption_detected);
  if (srcSize - h.headerSize - h.litSize < WILDCOPY_OVERLENGTH) {
    // Too close to the end of the input for copies that overrun: take a copy
    // followed by the zero margin.
    ZSTD_RETURN_ERROR_IF(h.litSize > ZSTD_BLOCKSIZE_MAX, corruption_detected);
    std::memcpy(dctx->litBuffer, istart + h.headerSize, h.litSize);
    std::memset(dctx->litBuffer + h.litSize, 0, WILDCOPY_OVERLENGTH);
    dctx->litPtr = dctx->litBuffer;
  } else {
    // Nothing is copied: enough input follows the literals to absorb an overrunning copy. The
    // source must stay in place until the block's sequences are done.
    dctx->litPtr = istart + h.headerSize;
  }
  dctx->litSize = h.litSize;
  return h.headerSize + h.litSize;
}

size_t decodeRleLiterals(ZSTD_DCtx* dctx, const uint8_t* istart, size_t srcSize) {
  const StoredLiteralsHeader h = readStoredHeader(istart, srcSize);
  // The size test comes first because a zero headerSize marks a header that could not be read. One
  // more byte must follow for the run value.
  ZSTD_RETURN_ERROR_IF(h.headerSize == 0 || srcSize - h.headerSize < 1, corruption_detected);
  ZSTD_RETURN_ERROR_IF(h.litSize > ZSTD_BLOCKSIZE_MAX, corruption_detected);
  // The margin holds the run byte too, so copies past the end stay in the run.
  std::memset(dctx->litBuffer, istart[h.headerSize], h.litSize + WILDCOPY_OVERLENGTH);
  dctx->litPtr = dctx->litBuffer;
  dctx->litSize = h.litSize;
  // The section's length does not depend on the run: 1000 literals under a two-byte header consume
  // 3 bytes.
  return h.headerSize + 1;
}

// Walks the table in steps of 64 bytes, a common cache line size. The extent is that of a table
// with HufLog bits, whatever the size of the one in use.
void prefetchHuffmanTable(const HUF_DTable* table) {
  constexpr size_t kTableBytes = sizeof(HUF_DTable) * HUF_DTableWords(HufLog);
  const char* const p = reinterpret_cast<const char*>(table);
  for (size_t pos = 0; pos < kTableBytes; pos += 64) __builtin_prefetch(p + pos);
}

size_t decodeHuffmanLiterals(ZSTD_DCtx* dctx, const uint8_t* istart, size_t srcSize,
                             LiteralsType type) {
  // A treeless section carries no table of its own, so one must already be in place; litEntropy is
  // set below once a Huffman section has been decoded.
  ZSTD_RETURN_ERROR_IF(type == kTreelessLiterals && dctx->litEntropy == 0, dictionary_corrupted);
  const unsigned sizeFormat = (istart[0] >> 2) & 3;
  // Formats 0 and 1 take 3 bytes, format 2 takes 4 and format 3 takes 5. Each holds 4 bits of type
  // and format and two sizes of equal width: 4 + 2 * 10 = 24, 4 + 2 * 14 = 32, 4 + 2 * 18 = 40.
  const size_t headerSize = sizeFormat <= 1 ? 3 : sizeFormat + 2;
  ZSTD_RETURN_ERROR_IF(srcSize < headerSize, corruption_detected);
  // The fifth byte is widened before the shift, since shifting a 32-bit value by 32 would be
  // undefined.
  const uint64_t h = headerSize == 3   ? MEM_readLE24(istart)
                     : headerSize == 4 ? MEM_readLE32(istart)
                                       : MEM_readLE32(istart) | uint64_t{istart[4]} << 32;
  const bool singleStream = sizeFormat == 0;
  const unsigned sizeBits = headerSize == 3 ? 10 : headerSize == 4 ? 14 : 18;
  const size_t sizeMask = (size_t{1} << sizeBits) - 1;
  // The regenerated size is the lower field and the compressed size the upper. With 10-bit fields,
  // h = 0x4B1F46 gives (h >> 4) & 1023 = 500 literals from (h >> 14) & 1023 = 300 bytes.
  const size_t litSize = static_cast<size_t>(h >> 4) & sizeMask;
  const size_t litCSize = static_cast<size_t>(h >> (4 + sizeBits)) & sizeMask;
  ZSTD_RETURN_ERROR_IF(litSize > ZSTD_BLOCKSIZE_MAX, corruption_detected);
  ZSTD_RETURN_ERROR_IF(litCSize > srcSize - headerSize, corruption_detected);

  if (litSize > kPrefetchLiteralsMin && dctx->ddictIsCold) prefetchHuffmanTable(dctx->HUFptr);

  const uint8_t* const streams = istart + headerSize;
  size_t result;
  // Treeless literals are decoded through HUFptr, wherever it points. The other branch builds a
  // new table in the context's own entropy.hufTable and decodes with it.
  if (type == kTreelessLiterals) {
    result = singleStream ? HUF_decompress1X_usingDTable_bmi2(dctx->litBuffer, litSize, streams,
                                                              litCSize, dctx->HUFptr, dctx->bmi2)
                          : HUF_decompress4X_usingDTable_bmi2(dctx->litBuffer, litSize, streams,
                                                              litCSize, dctx->HUFptr, dctx->bmi2);
  } else {
    result = singleStream
                 ? HUF_decompress1X1_DCtx_wksp_bmi2(dctx->entropy.hufTable, dctx->litBuffer,
                                                    litSize, streams, litCSize, dctx->workspace,
                                                    sizeof(dctx->workspace), dctx->bmi2)
                 : HUF_decompress4X_hufOnly_wksp_bmi2(dctx->entropy.hufTable, dctx->litBuffer,
                                                      litSize, streams, litCSize, dctx->workspace,
                                                      sizeof(dctx->workspace), dctx->bmi2);
  }
  ZSTD_RETURN_ERROR_IF(ERR_isError(result), corruption_detected);

  // These fields change only after decoding succeeded, so an error return above leaves the
  // previous litPtr, litSize and HUFptr as they were.
  dctx->litPtr = dctx->litBuffer;
  dctx->litSize = litSize;
  dctx->litEntropy = 1;
  // A treeless block skips this and keeps the table it was given for the blocks after it.
  if (type == kHuffmanLiterals) dctx->HUFptr = dctx->entropy.hufTable;
  std::memset(dctx->litBuffer + litSize, 0, WILDCOPY_OVERLENGTH);
  return headerSize + litCSize;
}

}  // namespace

// Splits the 3-byte header into 1 bit for the last block, 2 for the type and 21 for the size, and
// returns how many bytes of content follow. For a run-length block that is 1, while origSize keeps
// the run length: 0x000323 is a last block repeating one byte 100 times.
size_t ZSTD_getcBlockSize(const void* src, size_t srcSize, blockProperties_t* bpPtr) {
  ZSTD_RETURN_ERROR_IF(srcSize < ZSTD_blockHeaderSize, srcSize_wrong);
  const uint32_t cBlockHeader = MEM_readLE24(src);
  const uint32_t cSize = cBlockHeader >> 3;
  bpPtr->lastBlock = cBlockHeader & 1;
  bpPtr->blockType = (cBlockHeader >> 1) & 3;
  bpPtr->origSize = cSize;
  if (bpPtr->blockType == bt_rle) return 1;
  ZSTD_RETURN_ERROR_IF(bpPtr->blockType == bt_reserved, corruption_detected);
  return cSize;
}

size_t ZSTD_decodeLiteralsBlock(ZSTD_DCtx* dctx, const void* src, size_t srcSize) {
  // The type, and the size format in the helpers, are read from the first byte without another
  // check.
  ZSTD_RETURN_ERROR_IF(srcSize < 1, corruption_detected);
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const auto type = static_cast<LiteralsType>(istart[0] & 3);
  switch (type) {
    case kRawLiterals:
      return decodeRawLiterals(dctx, istart, srcSize);
    case kRleLiterals:
      return decodeRleLiterals(dctx, istart, srcSize);
    case kHuffmanLiterals:
    case kTreelessLiterals:
      break;
  }
  return decodeHuffmanLiterals(dctx, istart, srcSize, type);
}

// Chooses between the two sequence decoders, cheapest tests first. A cold dictionary settles it at
// once; then a frame's window of up to 16 MiB, or four sequences or fewer, selects the regular
// decoder. Otherwise the share of far offsets in the offset table decides.
bool ZSTD_preferLongSequenceDecoder(const ZSTD_DCtx* dctx, int nbSeq, int frame, int ddictIsCold) {
  if (ddictIsCold) return true;
  if (frame && dctx->fParams.windowSize <= kLongDecoderWindowMin) return false;
  if (nbSeq <= 4) return false;
  const ZSTD_seqSymbol* const table = dctx->OFTptr;
  const uint32_t tableLog = ZSTD_seqTableLog(table);
  const uint32_t cells = uint32_t{1} << tableLog;
  uint32_t longOffsets = 0;
  // Entry 0 is the table's header, so the cells start at 1.
  for (uint32_t u = 0; u < cells; ++u)
    longOffsets += table[1 + u].nbAdditionalBits > kLongOffsetBitsMin;
  // Scales the count to a table of OffFSELog bits, so that small tables meet the same threshold.
  // With 32 cells one long offset counts as 8 and passes; with 64 cells it counts as 4 and does
  // not.
  return (longOffsets << (OffFSELog - tableLog)) >= kLongOffsetShareMin;
}

size_t ZSTD_decompressBlock_internal(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                     const void* src, size_t srcSize, int frame) {
  ZSTD_RETURN_ERROR_IF(srcSize > ZSTD_BLOCKSIZE_MAX, srcSize_wrong);
  const uint8_t* ip = static_cast<const uint8_t*>(src);

  const size_t litCSize = ZSTD_decodeLiteralsBlock(dctx, ip, srcSize);
  ZSTD_FORWARD_IF_ERROR(litCSize);
  ip += litCSize;
  srcSize -= litCSize;

  // Taken before the sequence headers are read, so the choice of decoder rests on the state the
  // block started with.
  const int ddictIsCold = dctx->ddictIsCold;
  int nbSeq = 0;
  const size_t seqHSize = ZSTD_decodeSeqHeaders(dctx, &nbSeq, ip, srcSize);
  ZSTD_FORWARD_IF_ERROR(seqHSize);
  ip += seqHSize;
  srcSize -= seqHSize;

  const bool useLong = ZSTD_preferLongSequenceDecoder(dctx, nbSeq, frame, ddictIsCold);
  // The dictionary counts as cold for one block; those after it find the flag cleared.
  dctx->ddictIsCold = 0;

  // A block never decodes to more than its frame's block maximum: give the
  // sequence decoder no more room, and call running out of it corruption.
  const size_t blockSizeMax = frame ? dctx->fParams.blockSizeMax : ZSTD_BLOCKSIZE_MAX;
  const bool capped = dstCapacity > blockSizeMax;
  const size_t capacity = capped ? blockSizeMax : dstCapacity;
  const size_t result =
      useLong ? ZSTD_decompressSequencesLong(dctx, dst, capacity, ip, srcSize, nbSeq, frame)
              : ZSTD_decompressSequences(dctx, dst, capacity, ip, srcSize, nbSeq, frame);
  // Running out of room means corruption when the cap set the limit, as with 1 MiB of output and a
  // 128 KiB block maximum. If the caller's buffer was the smaller, dstSize_tooSmall is passed on
  // unchanged.
  if (capped && ERR_getErrorCode(result) == ZSTD_error_dstSize_tooSmall)
    return ZSTD_ERROR(corruption_detected);
  return result;
}

size_t ZSTD_decompressBlock(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                            size_t srcSize) {
  // Must come before decoding, because matches in this block may refer to earlier output and the
  // context has to know whether dst continues it.
  ZSTD_checkContinuity(dctx, dst);
  const size_t dSize = ZSTD_decompressBlock_internal(dctx, dst, dstCapacity, src, srcSize, 0);
  ZSTD_FORWARD_IF_ERROR(dSize);
  // Records where the output ended for the next call's continuity check. A failed block returns
  // before this, so the mark does not advance.
  dctx->previousDstEnd = static_cast<char*>(dst) + dSize;
  return dSize;
}
