#pragma once

// The built-in parameters of every compression level, per source-size class.
//
// Class 0 serves sources above 256 KiB or of unknown size, class 1 sources
// above 128 KiB, class 2 above 16 KiB, class 3 the rest. Row r serves level r
// for r >= 1; row 0 serves every negative level (whose acceleration replaces
// targetLength). Constant data, shared by every thread.

#include "zstd/compress/CompressionParameters.h"

inline constexpr int ZSTD_LEVEL_SIZE_CLASSES = 4;

extern const ZSTD_compressionParameters ZSTD_defaultCParameters[ZSTD_LEVEL_SIZE_CLASSES]
                                                               [ZSTD_MAX_CLEVEL + 1];

// The size class of an estimated source size (ZSTD_SIZE_UNKNOWN: class 0).
constexpr int ZSTD_levelSizeClass(unsigned long long estimatedSize) {
  return (estimatedSize <= 256 * 1024) + (estimatedSize <= 128 * 1024) +
         (estimatedSize <= 16 * 1024);
}
