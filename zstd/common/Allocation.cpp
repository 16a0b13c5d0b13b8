/*
 * Sends each request to the matching function of the caller's record, or to the C heap when that
 * function is null.
 */
#include "zstd/common/Allocation.h"

#include <stdlib.h>
#include <string.h>

void* ZSTD_malloc(size_t size, ZSTD_customMem customMem) {
  if (customMem.customAlloc != NULL) {
    return customMem.customAlloc(customMem.opaque, size);
  }
  return malloc(size);
}

void* ZSTD_calloc(size_t size, ZSTD_customMem customMem) {
  if (customMem.customAlloc != NULL) {
    void* const block = customMem.customAlloc(customMem.opaque, size);
    if (block != NULL) {
      // Custom memory may hold old contents, unlike a calloc block.
      memset(block, 0, size);
    }
    return block;
  }
  return calloc(1, size);
}

void ZSTD_free(void* address, ZSTD_customMem customMem) {
  // Checked first so that customFree never receives null.
  if (address == NULL) {
    return;
  }
  if (customMem.customFree != NULL) {
    customMem.customFree(customMem.opaque, address);
  } else {
    free(address);
  }
}
