/*
 * Pins the error codes, their numbers and their messages, and the way a size_t result carries
 * either a size or an error. One table of expected rows drives the checks of the listed codes and,
 * through a lookup, the sweep over the numbers between them. Further tests cover the border
 * between ordinary results and errors, the macros that return or forward errors, and the version
 * values. The numbers are written out as literals, so renumbering an enumerator fails here.
 */
#include "zstd/common/Errors.h"

#include <gtest/gtest.h>

#include <string>

#include "zstd/common/EntropyCommon.h"
#include "zstd/zstd.h"

namespace {

// Builds the expected result without the library's own macros: the code is subtracted from zero
// and wraps, so code 1 is the largest size_t value.
constexpr size_t errorValue(unsigned code) { return static_cast<size_t>(0) - code; }

// The number stands beside the enumerator so that the two can be compared with each other.
struct ErrorRow {
  ZSTD_ErrorCode code;
  unsigned number;
  const char* message;
};

// Every code of the library with its fixed number and message.
const ErrorRow kErrors[] = {
    {ZSTD_error_GENERIC, 1, "Error (generic)"},
    {ZSTD_error_prefix_unknown, 10, "Unknown frame descriptor"},
    {ZSTD_error_version_unsupported, 12, "Version not supported"},
    {ZSTD_error_frameParameter_unsupported, 14, "Unsupported frame parameter"},
    {ZSTD_error_frameParameter_windowTooLarge, 16, "Frame requires too much memory for decoding"},
    {ZSTD_error_corruption_detected, 20, "Corrupted block detected"},
    {ZSTD_error_checksum_wrong, 22, "Restored data doesn't match checksum"},
    {ZSTD_error_dictionary_corrupted, 30, "Dictionary is corrupted"},
    {ZSTD_error_dictionary_wrong, 32, "Dictionary mismatch"},
    {ZSTD_error_dictionaryCreation_failed, 34, "Cannot create Dictionary from provided samples"},
    {ZSTD_error_parameter_unsupported, 40, "Unsupported parameter"},
    {ZSTD_error_parameter_outOfBound, 42, "Parameter is out of bound"},
    {ZSTD_error_tableLog_tooLarge, 44, "tableLog requires too much memory : unsupported"},
    {ZSTD_error_maxSymbolValue_tooLarge, 46, "Unsupported max Symbol Value : too large"},
    {ZSTD_error_maxSymbolValue_tooSmall, 48, "Specified maxSymbolValue is too small"},
    {ZSTD_error_stage_wrong, 60, "Operation not authorized at current processing stage"},
    {ZSTD_error_init_missing, 62, "Context should be init first"},
    {ZSTD_error_memory_allocation, 64, "Allocation error : not enough memory"},
    {ZSTD_error_workSpace_tooSmall, 66, "workSpace buffer is not large enough"},
    {ZSTD_error_dstSize_tooSmall, 70, "Destination buffer is too small"},
    {ZSTD_error_srcSize_wrong, 72, "Src size is incorrect"},
    {ZSTD_error_dstBuffer_null, 74, "Operation on NULL destination buffer"},
    {ZSTD_error_frameIndex_tooLarge, 100, "Frame index is too large"},
    {ZSTD_error_seekableIO, 102, "An I/O error occurred when reading/seeking"},
};

// Returns the row of a listed number, or null for one that has no row, which the sweep below takes
// to mean the unspecified message.
const ErrorRow* findRow(unsigned number) {
  for (const ErrorRow& row : kErrors) {
    if (row.number == number) {
      return &row;
    }
  }
  return nullptr;
}

TEST(ErrorsTest, EveryCodeHasItsNumberMessageAndRoundTrips) {
  for (const ErrorRow& row : kErrors) {
    SCOPED_TRACE(row.number);
    const size_t result = errorValue(row.number);
    EXPECT_EQ(static_cast<unsigned>(row.code), row.number);
    EXPECT_EQ(ZSTD_errorResult(row.code), result);
    EXPECT_EQ(ZSTD_isError(result), 1u);
    // The way back from result to code must give the same enumerator, so a caller can switch on
    // it.
    EXPECT_EQ(ZSTD_getErrorCode(result), row.code);
    EXPECT_STREQ(ZSTD_getErrorName(result), row.message);
    EXPECT_STREQ(ERR_getErrorString(row.code), row.message);
    // The entropy modules answer from the same table.
    EXPECT_EQ(FSE_isError(result), 1u);
    EXPECT_EQ(HUF_isError(result), 1u);
    EXPECT_STREQ(FSE_getErrorName(result), row.message);
    EXPECT_STREQ(HUF_getErrorName(result), row.message);
  }
}

// Codes run from 1 to 119. A number without a row is still an error and keeps its number; only its
// message is the general one.
TEST(ErrorsTest, WholeCodeSpace) {
  // Every number of the code space: listed ones by their message, the rest unspecified.
  for (unsigned n = 1; n < 120; ++n) {
    SCOPED_TRACE(n);
    const size_t result = errorValue(n);
    EXPECT_EQ(ZSTD_isError(result), 1u);
    EXPECT_EQ(static_cast<unsigned>(ZSTD_getErrorCode(result)), n);
    const ErrorRow* row = findRow(n);
    EXPECT_STREQ(ZSTD_getErrorName(result), row ? row->message : "Unspecified error code");
  }
  // This function takes the code itself and not a result, so numbers of 120 and more can be
  // passed, which as results would count as ordinary sizes.
  for (unsigned n : {103u, 110u, 119u, 120u, 127u, 1000u}) {
    EXPECT_STREQ(ERR_getErrorString(n), "Unspecified error code");
  }
}

// A raw result with what the three query functions must say of it; code 0 goes with results that
// are not errors.
struct EdgeRow {
  size_t result;
  unsigned isError;
  unsigned code;
  const char* name;
};

// The border lies between errorValue(120), still an ordinary size, and errorValue(119), the
// smallest value that counts as an error. A shift by one either way changes one of these two rows.
TEST(ErrorsTest, EdgesOfTheResultSpace) {
  const EdgeRow rows[] = {
      {0, 0, 0, "No error detected"},
      {5, 0, 0, "No error detected"},
      {errorValue(120), 0, 0, "No error detected"},  // the largest ordinary result
      {errorValue(119), 1, 119, "Unspecified error code"},
      {errorValue(103), 1, 103, "Unspecified error code"},
      {errorValue(72), 1, 72, "Src size is incorrect"},
      {errorValue(20), 1, 20, "Corrupted block detected"},
      {errorValue(2), 1, 2, "Unspecified error code"},
      {errorValue(1), 1, 1, "Error (generic)"},
  };
  for (const EdgeRow& row : rows) {
    SCOPED_TRACE(row.result);
    EXPECT_EQ(ZSTD_isError(row.result), row.isError);
    EXPECT_EQ(static_cast<unsigned>(ZSTD_getErrorCode(row.result)), row.code);
    EXPECT_STREQ(ZSTD_getErrorName(row.result), row.name);
  }
}

// The macro returns from this function when the result is an error; the 7 shows that execution
// went on past it.
size_t failsWith(size_t result) {
  ZSTD_FORWARD_IF_ERROR(result);
  return 7;
}

// The macro takes the code name without its ZSTD_error_ prefix. For 3 the remainder is 1 and code
// 42 comes back; for 4 it is 0 and the value itself is returned.
size_t refusesOdd(int value) {
  ZSTD_RETURN_ERROR_IF(value % 2 != 0, parameter_outOfBound);
  return static_cast<size_t>(value);
}

TEST(ErrorsTest, MacrosReturnAndForward) {
  EXPECT_EQ(ZSTD_ERROR(GENERIC), errorValue(1));
  EXPECT_EQ(ZSTD_ERROR(srcSize_wrong), errorValue(72));
  EXPECT_EQ(failsWith(errorValue(64)), errorValue(64));
  // Code 120 lies just outside the error range, so it is not forwarded and the function reaches
  // its 7.
  EXPECT_EQ(failsWith(errorValue(120)), 7u);
  EXPECT_EQ(failsWith(0), 7u);
  EXPECT_EQ(refusesOdd(3), errorValue(42));
  EXPECT_EQ(refusesOdd(4), 4u);
}

// The number and the string must change together: 1 * 10000 + 4 * 100 + 4 = 10404 stands for
// 1.4.4.
TEST(ErrorsTest, Versions) {
  EXPECT_EQ(ZSTD_versionNumber(), 10404u);
  EXPECT_STREQ(ZSTD_versionString(), "1.4.4");
  EXPECT_EQ(FSE_versionNumber(), 900u);
}

}  // namespace
