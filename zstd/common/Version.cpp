/*
 * Exports the version macros of zstd.h as compiled into the library.
 */
#include "zstd/zstd.h"

unsigned ZSTD_versionNumber(void) { return ZSTD_VERSION_NUMBER; }

const char* ZSTD_versionString(void) { return ZSTD_VERSION_STRING; }
