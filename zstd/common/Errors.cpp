/*
 * Turns a size_t result into an error test, a code or a message. The three exported functions add
 * no logic of their own: they forward to the helpers of Errors.h, which read a result close to
 * 2^64 as a negated code. For a message, the result is first reduced to its code, 0 for an
 * ordinary size, and that number selects a literal in the switch.
 */
#include "zstd/common/Errors.h"

unsigned ZSTD_isError(size_t result) { return ERR_isError(result); }

// Negating the result recovers the code: 2^64 - 20 gives 20, while an ordinary size such as 500
// gives 0.
ZSTD_ErrorCode ZSTD_getErrorCode(size_t result) { return ERR_getErrorCode(result); }

const char* ZSTD_getErrorName(size_t result) { return ERR_getErrorName(result); }

// Each return is a string literal, so the pointer stays valid for the life of the program and must
// not be freed.
const char* ERR_getErrorString(unsigned code) {
  // The switch works on a plain number and has no default, so a code added to the enum without a
  // case here falls through to the last return.
  switch (code) {
    case ZSTD_error_no_error:
      return "No error detected";
    case ZSTD_error_GENERIC:
      return "Error (generic)";
    case ZSTD_error_prefix_unknown:
      return "Unknown frame descriptor";
    case ZSTD_error_version_unsupported:
      return "Version not supported";
    case ZSTD_error_frameParameter_unsupported:
      return "Unsupported frame parameter";
    case ZSTD_error_frameParameter_windowTooLarge:
      return "Frame requires too much memory for decoding";
    case ZSTD_error_corruption_detected:
      return "Corrupted block detected";
    case ZSTD_error_checksum_wrong:
      return "Restored data doesn't match checksum";
    case ZSTD_error_dictionary_corrupted:
      return "Dictionary is corrupted";
    case ZSTD_error_dictionary_wrong:
      return "Dictionary mismatch";
    case ZSTD_error_dictionaryCreation_failed:
      return "Cannot create Dictionary from provided samples";
    case ZSTD_error_parameter_unsupported:
      return "Unsupported parameter";
    case ZSTD_error_parameter_outOfBound:
      return "Parameter is out of bound";
    case ZSTD_error_tableLog_tooLarge:
      return "tableLog requires too much memory : unsupported";
    case ZSTD_error_maxSymbolValue_tooLarge:
      return "Unsupported max Symbol Value : too large";
    case ZSTD_error_maxSymbolValue_tooSmall:
      return "Specified maxSymbolValue is too small";
    case ZSTD_error_stage_wrong:
      return "Operation not authorized at current processing stage";
    case ZSTD_error_init_missing:
      return "Context should be init first";
    case ZSTD_error_memory_allocation:
      return "Allocation error : not enough memory";
    case ZSTD_error_workSpace_tooSmall:
      return "workSpace buffer is not large enough";
    case ZSTD_error_dstSize_tooSmall:
      return "Destination buffer is too small";
    case ZSTD_error_srcSize_wrong:
      return "Src size is incorrect";
    case ZSTD_error_dstBuffer_null:
      return "Operation on NULL destination buffer";
    case ZSTD_error_frameIndex_tooLarge:
      return "Frame index is too large";
    case ZSTD_error_seekableIO:
      return "An I/O error occurred when reading/seeking";
  }
  return "Unspecified error code";
}
