/*
 * Refuses an empty output and any input not smaller than the output, then passes the rest to
 * format 6.
 */
#include "zstd/legacy/HufLegacy5.h"

#include "zstd/common/Errors.h"
#include "zstd/legacy/HufLegacy6.h"

size_t HUF_legacy5_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  if (dstSize == 0) {
    return ZSTD_ERROR(dstSize_tooSmall);
  }
  if (srcSize >= dstSize) {
    return ZSTD_ERROR(corruption_detected);
  }
  return HUF_legacy6_decompress(dst, dstSize, src, srcSize);
}
