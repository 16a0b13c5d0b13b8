/*
 * Splits a four-stream Huffman input by its jump table, opens a bit reader on each stream, and
 * only when all four have opened divides dst into their output segments.
 */
#include "zstd/decompress/HuffmanFourStreams.h"

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"

size_t HUF_openFourStreams(HUF_FourStreams* streams, void* dst, size_t dstSize, const void* src,
                           size_t srcSize) {
  // Six bytes of jump table plus one per stream; this also keeps srcSize - 6 from wrapping below.
  if (srcSize < 10) return ZSTD_ERROR(corruption_detected);
  const size_t seg = (dstSize + 3) / 4;
  // Sizes 1, 2 and 5 would put the third segment's end past dst.
  if (3 * seg > dstSize) return ZSTD_ERROR(corruption_detected);

  const uint8_t* const in = static_cast<const uint8_t*>(src);
  const size_t size1 = MEM_readLE16(in);
  const size_t size2 = MEM_readLE16(in + 2);
  const size_t size3 = MEM_readLE16(in + 4);
  if (size1 + size2 + size3 > srcSize - 6) return ZSTD_ERROR(corruption_detected);
  // The table omits the fourth size: srcSize 100 with sizes 20, 30 and 25 leaves 19.
  const size_t size4 = srcSize - 6 - size1 - size2 - size3;

  const uint8_t* const start1 = in + 6;
  const uint8_t* const start2 = start1 + size1;
  const uint8_t* const start3 = start2 + size2;
  const uint8_t* const start4 = start3 + size3;
  const uint8_t* const starts[4] = {start1, start2, start3, start4};
  const size_t sizes[4] = {size1, size2, size3, size4};
  for (int k = 0; k < 4; ++k) {
    const size_t r = BIT_initDStream(&streams->stream[k], starts[k], sizes[k]);
    if (ERR_isError(r)) return r;
  }

  uint8_t* const out = static_cast<uint8_t*>(dst);
  for (size_t k = 0; k < 4; ++k) {
    streams->segStart[k] = out + k * seg;
    // The last segment takes what remains: dstSize 10 gives lengths 3, 3, 3 and 1.
    streams->segEnd[k] = k < 3 ? out + (k + 1) * seg : out + dstSize;
  }
  return 0;
}
