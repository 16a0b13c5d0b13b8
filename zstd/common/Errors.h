#pragma once

// Internal side of the result convention of zstd.h: building error values,
// testing them, and the one message table.
//
// An operation returns a size_t that is either its result or the error value
// 2^64 - N of an error code N. Inside the library an error is made with
// ZSTD_ERROR(name), where name is the part after "ZSTD_error_" in
// ZSTD_ErrorCode, e.g. `return ZSTD_ERROR(corruption_detected);`. A callee's
// failed result is passed up unchanged with ZSTD_FORWARD_IF_ERROR.
//
// Thread: pure functions; the message texts are constants.

#include <stddef.h>

#include "zstd/zstd.h"

// The error value of code c.
constexpr size_t ZSTD_errorResult(ZSTD_ErrorCode c) {
  return static_cast<size_t>(0) - static_cast<size_t>(c);
}

// 1 when r is an error value.
constexpr unsigned ERR_isError(size_t r) {
  return r > ZSTD_errorResult(ZSTD_error_maxCode) ? 1u : 0u;
}

// The code of the error value r, 0 for an ordinary result.
constexpr ZSTD_ErrorCode ERR_getErrorCode(size_t r) {
  return ERR_isError(r) ? static_cast<ZSTD_ErrorCode>(static_cast<size_t>(0) - r)
                        : ZSTD_error_no_error;
}

// The message of code number `code`: the table's text, or "Unspecified error
// code" for a number the table does not list. Never null. It takes a number,
// not a ZSTD_ErrorCode, which holds only the values of its constants' range.
const char* ERR_getErrorString(unsigned code);

// The message of the error in r ("No error detected" for an ordinary result).
inline const char* ERR_getErrorName(size_t r) { return ERR_getErrorString(ERR_getErrorCode(r)); }

#define ZSTD_ERROR(name) ZSTD_errorResult(ZSTD_error_##name)

// Returns error `name` from the enclosing function when cond holds.
#define ZSTD_RETURN_ERROR_IF(cond, name) \
  do {                                   \
    if (cond) {                          \
      return ZSTD_ERROR(name);           \
    }                                    \
  } while (0)

// Evaluates expr once and returns its value from the enclosing function when
// it is an error.
#define ZSTD_FORWARD_IF_ERROR(expr)           \
  do {                                        \
    const size_t zstdForwardResult_ = (expr); \
    if (ERR_isError(zstdForwardResult_)) {    \
      return zstdForwardResult_;              \
    }                                         \
  } while (0)
