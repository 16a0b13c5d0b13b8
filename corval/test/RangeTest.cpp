#include "corval/Range.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace corval {
namespace {

TEST(Range, ViewsWithoutCopying) {
  std::string owner = "hello world";
  StringPiece piece(owner);
  EXPECT_EQ(owner.data(), piece.data());
  EXPECT_EQ(11u, piece.size());
  EXPECT_EQ('h', piece.front());
  EXPECT_EQ('d', piece.back());
  EXPECT_EQ("hello world", piece.str());
  EXPECT_EQ(std::string_view("hello world"), static_cast<std::string_view>(piece));

  StringPiece empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(0u, empty.size());
  EXPECT_EQ("", empty.str());
}

TEST(Range, ShrinkAndSearch) {
  StringPiece piece("key=value");
  EXPECT_EQ(3u, piece.find('='));
  EXPECT_EQ(StringPiece::npos, piece.find('#'));
  EXPECT_EQ(StringPiece::npos, piece.find('k', 1));
  EXPECT_EQ("value", piece.subpiece(4).str());
  EXPECT_EQ("ke", piece.subpiece(0, 2).str());
  EXPECT_EQ("", piece.subpiece(100).str()) << "the start is clamped to the end";
  EXPECT_EQ("lue", piece.subpiece(6, 100).str());
  EXPECT_TRUE(piece.startsWith("key"));
  EXPECT_TRUE(piece.startsWith('k'));
  EXPECT_FALSE(piece.startsWith("key=value!"));
  EXPECT_TRUE(piece.endsWith("lue"));
  EXPECT_TRUE(piece.endsWith('e'));
  EXPECT_FALSE(StringPiece().endsWith('e'));

  piece.advance(4);
  piece.subtract(1);
  EXPECT_EQ("valu", piece.str());
  piece.pop_front();
  piece.pop_back();
  EXPECT_EQ("al", piece.str());
  EXPECT_TRUE(piece == StringPiece("al"));
  EXPECT_TRUE(piece != StringPiece("ab"));
}

TEST(Range, MutableAndByteViews) {
  std::string owner = "abc";
  MutableStringPiece mutablePiece(owner);
  mutablePiece[1] = 'X';
  EXPECT_EQ("aXc", owner);
  StringPiece readOnly = mutablePiece;
  EXPECT_EQ("aXc", readOnly.str());

  const unsigned char bytes[] = {1, 2, 3};
  ByteRange range(bytes, sizeof(bytes));
  EXPECT_EQ(3u, range.size());
  EXPECT_EQ(2, range[1]);

  std::ostringstream os;
  os << StringPiece("streamed");
  EXPECT_EQ("streamed", os.str());
}

}  // namespace
}  // namespace corval
