/*
 * Checks JSON pointers in two stages: splitting text into unescaped tokens, then walking a dynamic
 * document along those tokens. The parsing tests compare token lists, error codes and exact
 * exception texts. The resolving tests also compare addresses inside the document, so the document
 * must stay in place while a result is examined. Failing pointers go through resolvePointer, which
 * returns an error record, and several of them again through lookup, which answers with null or an
 * exception.
 */
#include "corval/json/JsonPointer.h"

#include <gtest/gtest.h>

#include "corval/json/JsonReader.h"

namespace corval {
namespace {

using ParseError = json_pointer::ParseError;

// Returns a copy, because the pointer that owns the tokens is a temporary and is gone once this
// function returns.
std::vector<std::string> tokensOf(const char* text) { return json_pointer::parse(text).tokens(); }

TEST(JsonPointerParse, Tokens) {
  // Empty text means no tokens at all, while each slash opens a token, so "/" holds one empty
  // token and "//" two.
  EXPECT_TRUE(tokensOf("").empty());
  EXPECT_EQ(tokensOf("/"), std::vector<std::string>{""});
  EXPECT_EQ(tokensOf("//"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(tokensOf("/a~1b/m~0n"), (std::vector<std::string>{"a/b", "m~n"}));
  // Unescaping is a single pass: "~0" becomes "~", and the "1" after it must not join that new
  // tilde to form a slash. In the next case "~1" is a complete escape and the "0" is plain text.
  EXPECT_EQ(tokensOf("/~01"), std::vector<std::string>{"~1"});
  EXPECT_EQ(tokensOf("/~10"), std::vector<std::string>{"/0"});
  EXPECT_EQ(tokensOf("/a/"), (std::vector<std::string>{"a", ""}));
}

TEST(JsonPointerParse, Errors) {
  struct Case {
    const char* text;
    ParseError error;
  };
  for (const Case& c :
       {Case{"a", ParseError::BAD_FIRST_CHARACTER}, Case{"#/a", ParseError::BAD_FIRST_CHARACTER},
        Case{"/a~", ParseError::BAD_ESCAPE}, Case{"/a~2", ParseError::BAD_ESCAPE},
        Case{"/~", ParseError::BAD_ESCAPE}, Case{"/ok/~x", ParseError::BAD_ESCAPE}}) {
    const auto result = json_pointer::tryParse(c.text);
    // Stops the test here on an unexpected success, since the next line reads the error of the
    // result.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
  // parse throws where tryParse returns an error. The failure placed right after the call catches
  // the case where nothing is thrown.
  try {
    json_pointer::parse("a");
    ADD_FAILURE();
  } catch (const json_pointer::parse_exception& e) {
    EXPECT_STREQ(e.what(), "non-empty JSON pointer string does not start with '/'");
  }
  try {
    json_pointer::parse("/~2");
    ADD_FAILURE();
  } catch (const json_pointer::parse_exception& e) {
    EXPECT_STREQ(e.what(), "Invalid escape sequence in JSON pointer string");
  }
}

TEST(JsonPointerParse, PrefixAndMove) {
  const auto ab = json_pointer::parse("/a/b");
  EXPECT_TRUE(json_pointer::parse("").isPrefixOf(ab));
  EXPECT_TRUE(json_pointer::parse("/a").isPrefixOf(ab));
  EXPECT_TRUE(ab.isPrefixOf(ab));
  EXPECT_FALSE(json_pointer::parse("/a/b/c").isPrefixOf(ab));
  EXPECT_FALSE(json_pointer::parse("/b").isPrefixOf(ab));
  // Token equality, not text prefix.
  EXPECT_FALSE(json_pointer::parse("/a/bb").isPrefixOf(json_pointer::parse("/a/b")));
  // A move must leave the source with an empty token list, which is the same list that the pointer
  // "" has.
  json_pointer source = json_pointer::parse("/x/y");
  json_pointer target(std::move(source));
  EXPECT_EQ(target.tokens().size(), 2U);
  EXPECT_TRUE(source.tokens().empty());  // NOLINT: the moved-from state is specified
}

// The examples of RFC 6901 section 5.
TEST(JsonPointerResolve, RfcExamples) {
  // The raw literal keeps both backslashes of "i\\j", so the JSON escape decodes to a key with one
  // backslash. The pointer table below uses ordinary literals, where "/i\\j" likewise holds one
  // backslash.
  const dynamic doc = parseJson(R"({
      "foo": ["bar", "baz"],
      "": 0,
      "a/b": 1,
      "c%d": 2,
      "e^f": 3,
      "g|h": 4,
      "i\\j": 5,
      "k\"l": 6,
      " ": 7,
      "m~n": 8
    })");
  EXPECT_EQ(*doc.lookup(json_pointer::parse("")), doc);
  EXPECT_EQ(*doc.lookup(json_pointer::parse("/foo")), dynamic::array("bar", "baz"));
  EXPECT_EQ(*doc.lookup(json_pointer::parse("/foo/0")), dynamic("bar"));
  const std::pair<const char*, int> members[] = {{"/", 0},     {"/a~1b", 1}, {"/c%d", 2},
                                                 {"/e^f", 3},  {"/g|h", 4},  {"/i\\j", 5},
                                                 {"/k\"l", 6}, {"/ ", 7},    {"/m~0n", 8}};
  for (const auto& [text, value] : members) {
    // The pointer must be checked for null before the value behind it is compared.
    const dynamic* found = doc.lookup(json_pointer::parse(text));
    ASSERT_NE(found, nullptr) << text;
    EXPECT_EQ(*found, dynamic(value)) << text;
  }
}

TEST(JsonPointerResolve, ResolvedRecords) {
  const dynamic doc = dynamic::object({{"a", dynamic::array(1)}});
  auto root = doc.resolvePointer(json_pointer::parse(""));
  ASSERT_TRUE(root);
  // The root has no container around it, so its parent is null and the value is the document
  // itself, compared by address.
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->value, &doc);
  auto a = doc.resolvePointer(json_pointer::parse("/a"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->parent, &doc);
  EXPECT_EQ(a->parentKey, "a");
  EXPECT_EQ(a->parentIndex, 0U);
  auto a0 = doc.resolvePointer(json_pointer::parse("/a/0"));
  ASSERT_TRUE(a0);
  // The second step makes the inner array the parent, yet parentKey still reads "a" from the step
  // before. A filled parentKey therefore does not show that the parent is an object, and
  // parentIndex 0 is also what an object member reports.
  EXPECT_EQ(a0->parent, &doc.at("a"));
  EXPECT_EQ(a0->parentKey, "a");
  EXPECT_EQ(a0->parentIndex, 0U);
  EXPECT_EQ(*a0->value, dynamic(1));
  const dynamic array = dynamic::array(10, 20);
  auto second = array.resolvePointer(json_pointer::parse("/1"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second->value, dynamic(20));
  EXPECT_EQ(second->parentIndex, 1U);
  // A digit followed by white space reads like the digit alone.
  auto spaced = array.resolvePointer(json_pointer::parse("/1 "));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced->value, dynamic(20));
  EXPECT_EQ(*array.lookup(json_pointer::parse("/0")), dynamic(10));
}

TEST(JsonPointerResolve, EachPointerError) {
  const dynamic array = dynamic::array(10, 20);
  const dynamic doc = dynamic::object({{"a", 5}, {"list", array}});
  // A failure is described by its code, the position of the token that failed, counted from zero,
  // and the value at which the walk stood.
  struct Case {
    const dynamic* root;
    const char* pointer;
    PointerError code;
    std::size_t index;
    const dynamic* context;
  };
  // In "/a/b" token 0 reaches the 5 and token 1 cannot enter an integer, so the index is 1 and the
  // context is that 5. In "/-/x" the dash stands for the place after the last element, so "x"
  // fails as token 1 while the context stays the array. The 23-digit index is reported as not
  // numeric, not as out of range.
  const Case cases[] = {
      {&doc, "/missing", PointerError::KEY_MISSING, 0, &doc},
      {&array, "/2", PointerError::INDEX_OUT_OF_RANGE, 0, &array},
      {&array, "/-", PointerError::APPEND_POSITION, 0, &array},
      {&array, "/x", PointerError::INDEX_NOT_NUMBER, 0, &array},
      {&array, "/+1", PointerError::INDEX_NOT_NUMBER, 0, &array},
      {&array, "/", PointerError::INDEX_NOT_NUMBER, 0, &array},
      {&array, "/-1", PointerError::INDEX_NOT_NUMBER, 0, &array},
      {&array, "/01", PointerError::INDEX_LEADING_ZERO, 0, &array},
      {&doc, "/a/b", PointerError::NOT_CONTAINER, 1, &doc.at("a")},
      {&array, "/-/x", PointerError::PAST_END, 1, &array},
      {&doc, "/list/99999999999999999999999", PointerError::INDEX_NOT_NUMBER, 1, &doc.at("list")},
  };
  for (const Case& c : cases) {
    const auto result = c.root->resolvePointer(json_pointer::parse(c.pointer));
    ASSERT_FALSE(result) << c.pointer;
    EXPECT_EQ(result.error().code, c.code) << c.pointer;
    EXPECT_EQ(result.error().index, c.index) << c.pointer;
    // This compares addresses, not contents, which is why the "/list/..." case expects the array
    // held inside doc and not the separate variable.
    EXPECT_EQ(result.error().context, c.context) << c.pointer;
  }
  // lookup answers the absent cases with null and throws for the rest.
  EXPECT_EQ(doc.lookup(json_pointer::parse("/missing")), nullptr);
  EXPECT_EQ(array.lookup(json_pointer::parse("/2")), nullptr);
  EXPECT_EQ(array.lookup(json_pointer::parse("/-")), nullptr);
  // Null comes back even when a token follows the append position, so a caller who needs the
  // failing token must use resolvePointer.
  EXPECT_EQ(array.lookup(json_pointer::parse("/-/x")), nullptr);
  try {
    array.lookup(json_pointer::parse("/x"));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "array index is not numeric");
  }
  try {
    array.lookup(json_pointer::parse("/01"));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "leading zero not allowed when indexing arrays");
  }
  try {
    // Stepping into a scalar raises TypeError, not invalid_argument, and the text names the type
    // found, here that of the 5 under "a".
    doc.lookup(json_pointer::parse("/a/b"));
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(), "TypeError: expected dynamic type `object/array', but had type `int64'");
  }
}

}  // namespace
}  // namespace corval
