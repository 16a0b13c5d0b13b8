// zstd-file compressing with a dictionary and with long-distance matching.

#include <gtest/gtest.h>

#include <string>

#include "zstd/programs/test/ZstdFileFixture.h"

namespace {

using zstd_file_test::Bytes;
using zstd_file_test::kTextFile;
using zstd_file_test::readPath;

// Gives these tests a suite name of their own while keeping the scratch directory and run() of the
// fixture.
class ZstdFileOptionsTest : public zstd_file_test::ZstdFileTest {};

TEST_F(ZstdFileOptionsTest, CompressesWithADictionaryAndLongMatching) {
  // The dictionary: the first 48 KiB of the text; the input: the text.
  const Bytes text = readPath(kTextFile);
  // The text must hold at least 49152 bytes, or the end iterator would lie past it.
  write("dict", Bytes(text.begin(), text.begin() + 49152));
  std::string err;
  // Ends inside an open quote; each command below adds the output path and the closing quote.
  const std::string in = std::string("'") + kTextFile + "' -o '";
  ASSERT_EQ(run("-3 " + in + path("plain.zst") + "'", &err), 0) << err;
  ASSERT_EQ(run("-3 --dict '" + path("dict") + "' " + in + path("dict.zst") + "'", &err), 0) << err;
  EXPECT_LT(read("dict.zst").size(), read("plain.zst").size());
  ASSERT_EQ(
      run("-d '" + path("dict.zst") + "' -o '" + path("back") + "' --dict '" + path("dict") + "'",
          &err),
      0)
      << err;
  EXPECT_TRUE(read("back") == text);
  // Without its dictionary the frame must be refused, not decoded to other bytes.
  EXPECT_EQ(run("-d '" + path("dict.zst") + "' -o '" + path("back") + "'", &err), 1);
  ASSERT_EQ(run("-3 --long " + in + path("long.zst") + "'", &err), 0) << err;
  ASSERT_EQ(run("-d '" + path("long.zst") + "' -o '" + path("back") + "'", &err), 0) << err;
  EXPECT_TRUE(read("back") == text);
  // run() replaces err each time, so this looks at the last decode only.
  EXPECT_EQ(err, "");
}

}  // namespace
