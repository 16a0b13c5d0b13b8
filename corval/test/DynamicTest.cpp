/*
 * Pins down the observable behaviour of dynamic: ordering, equality, hashing, element access,
 * diffs, conversions, and the state left behind by moves and self-assignment. Failure cases run a
 * lambda through errorText and compare the complete exception message, so wording, quotes and type
 * names belong to the tested contract. Expected scalar hashes are computed independently, with the
 * local fnv1a or directly with SpookyHashV2. Each test builds its own values, so the tests share
 * no state and may run in any order.
 */
#include "corval/dynamic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corval/ConversionError.h"
#include "corval/hash/SpookyHashV2.h"

namespace corval {
namespace {

using ::testing::EndsWith;

// Runs f and returns the message of the E it throws. E is named by the caller and F is deduced. An
// exception of another type is not caught here and reaches gtest, which fails the test; a normal
// return records a failure of its own.
template <class E, class F>
std::string errorText(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return "";
}

TEST(DynamicOrder, NullAndCrossKind) {
  EXPECT_FALSE(dynamic() < dynamic());
  EXPECT_TRUE(dynamic() == dynamic());
  // Kinds order by tag first: every double before every int64.
  EXPECT_TRUE(dynamic(2.5) < dynamic(1));
  // Less-than does not convert between kinds, so 1 is not below 2.5. Equality does convert between
  // int64 and double.
  EXPECT_FALSE(dynamic(1) < dynamic(2.5));
  EXPECT_TRUE(dynamic(1) == dynamic(1.0));
  EXPECT_TRUE(dynamic(1.0) == dynamic(1));
  // The values are listed in ascending order: null, array, bools, doubles, int64s, strings.
  // Comparing each pair with i < j also covers i == j, where nothing may be less than itself. For
  // example 3.5 at index 5 must be less than -7 at index 6, because the kind decides before the
  // value.
  const std::vector<dynamic> ascending = {
      nullptr, dynamic::array(5), false, true, -1e300, 3.5, -7, 100, "", "a", "b"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
    }
  }
}

TEST(DynamicOrder, SameKind) {
  // Arrays lexicographically, a proper prefix first.
  EXPECT_TRUE(dynamic::array(1, 2) < dynamic::array(1, 3));
  // The common element ties, so the shorter array comes first even though the extra element is
  // only 0.
  EXPECT_TRUE(dynamic::array(1) < dynamic::array(1, 0));
  EXPECT_FALSE(dynamic::array(1, 0) < dynamic::array(1));
  // Bytes compare unsigned.
  EXPECT_TRUE(dynamic("a") < dynamic("\x80"));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is less in neither direction, so code that orders by this operator would take NaN and 1.0
  // for equivalent.
  EXPECT_FALSE(dynamic(nan) < dynamic(1.0));
  EXPECT_FALSE(dynamic(1.0) < dynamic(nan));
}

TEST(DynamicOrder, ObjectsThrow) {
  // The message names the operand that is not an object, whichever side it stands on. Two objects
  // have no order either, so that comparison throws too.
  EXPECT_EQ(errorText<TypeError>([] { (void)(dynamic(1) < dynamic::object()); }),
            "TypeError: expected dynamic type `object', but had type `int64'");
  EXPECT_EQ(errorText<TypeError>([] { (void)(dynamic::object() < dynamic("x")); }),
            "TypeError: expected dynamic type `object', but had type `string'");
  EXPECT_EQ(errorText<TypeError>([] { (void)(dynamic::object() < dynamic::object()); }),
            "TypeError: expected dynamic type `object', but had type `object'");
}

TEST(DynamicEquality, Kinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Doubles keep IEEE equality: NaN differs even from itself, and the two zeros are equal. In the
  // large integer case below, 2^53 + 1 has no exact double and rounds to 2^53.
  EXPECT_FALSE(dynamic(nan) == dynamic(nan));
  EXPECT_TRUE(dynamic(-0.0) == dynamic(0.0));
  // Large integers compare after rounding to double.
  EXPECT_TRUE(dynamic((std::int64_t(1) << 53) + 1) == dynamic(9007199254740992.0));
  // Conversion in equality stops at int64 and double: a bool, a string or a null does not equal a
  // number or bool that looks alike.
  EXPECT_FALSE(dynamic(true) == dynamic(1));
  EXPECT_FALSE(dynamic("1") == dynamic(1));
  EXPECT_FALSE(dynamic() == dynamic(false));
  // Elements are compared by the same rules, so 1 matches 1.0 inside arrays and objects as well.
  // Objects ignore the order in which the pairs were given.
  EXPECT_TRUE(dynamic::array(1, "a") == dynamic::array(1.0, "a"));
  EXPECT_FALSE(dynamic::array(1) == dynamic::array(1, 2));
  EXPECT_TRUE(dynamic::object({{"a", 1}, {"b", 2}}) == dynamic::object({{"b", 2}, {"a", 1.0}}));
  EXPECT_FALSE(dynamic::object({{"a", 1}}) == dynamic::object({{"a", 1}, {"b", 2}}));
  EXPECT_FALSE(dynamic::object({{"a", 1}}) == dynamic::object({{"b", 1}}));
}

// Computes the 64-bit FNV-1a hash of n bytes as an independent reference for the scalar hashes.
// Each byte is xored in before the multiplication; the other order would be a different hash.
// Unsigned overflow wraps and is part of the algorithm.
std::uint64_t fnv1a(const void* data, std::size_t n) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (std::size_t i = 0; i < n; ++i) {
    // Reading through unsigned char keeps bytes of 0x80 and above from being sign-extended into
    // the upper bits of h.
    h ^= static_cast<const unsigned char*>(data)[i];
    h *= 0x100000001B3ULL;
  }
  return h;
}

TEST(DynamicHash, Scalars) {
  EXPECT_EQ(dynamic().hash(), 0xBAAAAAADULL);
  const unsigned char one = 1;
  // A bool hashes as a single byte, while int64 and double hash their eight bytes as they lie in
  // memory. Those expected values therefore depend on the byte order of the machine.
  EXPECT_EQ(dynamic(true).hash(), fnv1a(&one, 1));
  const std::int64_t i = -5;
  EXPECT_EQ(dynamic(i).hash(), fnv1a(&i, 8));
  const double d = 2.5;
  EXPECT_EQ(dynamic(d).hash(), fnv1a(&d, 8));
  // The two zeros are equal and so must hash alike, although their bytes differ in the sign bit.
  // Hashing the raw bytes of -0.0 would break this.
  EXPECT_EQ(dynamic(-0.0).hash(), dynamic(0.0).hash());
  // The length of 5 leaves out the terminating null, and the seed is 0.
  EXPECT_EQ(dynamic("hello").hash(), hash::SpookyHashV2::Hash64("hello", 5, 0));
}

TEST(DynamicHash, Containers) {
  EXPECT_EQ(dynamic::array().hash(), 0U);
  EXPECT_EQ(dynamic::object().hash(), 0xB1EC7U);
  EXPECT_NE(dynamic::array(1, 2).hash(), dynamic::array(2, 1).hash());
  // Object hashes do not depend on insertion (or iteration) order.
  dynamic forward = dynamic::object();
  dynamic backward = dynamic::object();
  // Both objects end up with keys 0 to 49, each mapped to three times the key, but filled from
  // opposite ends: at k = 0 forward gets key 0 and backward gets key 49 with value 147.
  for (int k = 0; k < 50; ++k) {
    forward[dynamic(k)] = k * 3;
    backward[dynamic(49 - k)] = (49 - k) * 3;
  }
  EXPECT_EQ(forward.hash(), backward.hash());
  EXPECT_TRUE(forward == backward);
}

TEST(DynamicAccess, ArrayAt) {
  dynamic a = dynamic::array(10, 20);
  EXPECT_EQ(a.at(1), dynamic(20));
  // An array index must be an int64. The double 1.0 is rejected rather than converted, even though
  // it compares equal to 1.
  EXPECT_EQ(errorText<TypeError>([&] { a.at(dynamic(1.0)); }),
            "TypeError: expected dynamic type `int64', but had type `double'");
  // With two elements the valid indexes are 0 and 1. A negative index does not count from the end.
  EXPECT_EQ(errorText<std::out_of_range>([&] { a.at(-1); }), "out of range in dynamic array");
  EXPECT_EQ(errorText<std::out_of_range>([&] { a.at(2); }), "out of range in dynamic array");
  EXPECT_EQ(errorText<std::out_of_range>([&] { a[2]; }), "out of range in dynamic array");
  // lookup reports a missing position with nullptr instead of throwing, but an index of the wrong
  // kind still throws.
  EXPECT_EQ(a.lookup(-1), nullptr);
  EXPECT_EQ(a.lookup(2), nullptr);
  EXPECT_EQ(*a.lookup(0), dynamic(10));
  EXPECT_EQ(errorText<TypeError>([&] { a.lookup(dynamic(1.0)); }),
            "TypeError: expected dynamic type `int64', but had type `double'");
  // A text key asks for an object, so here the error is about the array and not about the key.
  EXPECT_EQ(errorText<TypeError>([&] { a.at("x"); }),
            "TypeError: expected dynamic type `object', but had type `array'");
}

TEST(DynamicAccess, ObjectAt) {
  dynamic o = dynamic::object({{"a", 1}, {dynamic(1), "int key"}});
  EXPECT_EQ(o.at("a"), dynamic(1));
  // The key is printed as plain text, without quotes even when it is a string.
  EXPECT_EQ(errorText<std::out_of_range>([&] { o.at(dynamic(42)); }),
            "couldn't find key 42 in dynamic object");
  EXPECT_EQ(errorText<std::out_of_range>([&] { o.at("zz"); }),
            "couldn't find key zz in dynamic object");
  // A null key raises TypeError with the list of kinds that asString reports, not the out_of_range
  // error of other absent keys.
  EXPECT_EQ(errorText<TypeError>([&] { o.at(dynamic()); }),
            "TypeError: expected dynamic type `int/double/bool/string', but had type `null'");
  // The integer key 1 is not found through the double 1.0.
  EXPECT_EQ(o.lookup(dynamic(1.0)), nullptr);
  EXPECT_EQ(*o.lookup(dynamic(1)), dynamic("int key"));
  // A text view finds only STRING keys.
  EXPECT_EQ(o.lookup("1"), nullptr);
  // The expected kinds in these messages depend on the call: a text key asks for `object', a
  // dynamic key for `object/array'.
  EXPECT_EQ(errorText<TypeError>([] { dynamic(true).size(); }),
            "TypeError: expected dynamic type `array/object/string', but had type `boolean'");
  EXPECT_EQ(errorText<TypeError>([] { dynamic(3).at(0); }),
            "TypeError: expected dynamic type `object/array', but had type `int64'");
  EXPECT_EQ(errorText<TypeError>([] {
              dynamic s = "s";
              s["k"];
            }),
            "TypeError: expected dynamic type `object', but had type `string'");
  EXPECT_EQ(errorText<TypeError>([] {
              dynamic s = 1.5;
              s[dynamic(0)];
            }),
            "TypeError: expected dynamic type `object/array', but had type `double'");
}

TEST(DynamicAccess, InsertionAndErase) {
  dynamic o = dynamic::object();
  // operator[] inserts a null for an absent key, so merely reading o["new"] makes the size 1.
  EXPECT_TRUE(o["new"].isNull());
  EXPECT_EQ(o.size(), 1U);
  o[dynamic(7)] = "seven";
  EXPECT_EQ(o.at(7), dynamic("seven"));
  // insert overwrites the value of a key that is already there, unlike std::map::insert; the null
  // becomes 3.
  o.insert("new", 3);
  EXPECT_EQ(o["new"], dynamic(3));
  EXPECT_EQ(o.erase("new"), 1U);
  EXPECT_EQ(o.count("new"), 0U);
  dynamic a = dynamic::array(0, 1, 2, 3, 4);
  // The range is half-open, so indexes 1 and 2 go. The returned iterator stands on the element
  // that followed them, the 3 now at index 1.
  auto it = a.erase(a.getArray().begin() + 1, a.getArray().begin() + 3);
  EXPECT_EQ(*it, dynamic(3));
  EXPECT_EQ(a, dynamic::array(0, 3, 4));
  // The kind is checked even for an empty range: erasing by this iterator pair is for arrays only.
  EXPECT_EQ(errorText<TypeError>([&] { o.erase(o.end(), o.end()); }),
            "TypeError: expected dynamic type `array', but had type `object'");
  // Null counts as empty, but a number has no notion of emptiness and throws.
  EXPECT_TRUE(dynamic().empty());
  EXPECT_TRUE(dynamic("").empty());
  EXPECT_THROW(dynamic(0).empty(), TypeError);
}

TEST(DynamicTypeError, TwoTypeForm) {
  EXPECT_STREQ(TypeError("int64", dynamic::STRING, dynamic::ARRAY).what(),
               "TypeError: expected dynamic types `int64, but had types `string' and `array'");
  EXPECT_STREQ(dynamic::typeName(dynamic::BOOL), "boolean");
  EXPECT_STREQ(dynamic(1.5).typeName(), "double");
}

TEST(DynamicDiff, Examples) {
  const dynamic source = dynamic::object({{"a", 1}, {"b", dynamic::object({{"c", 1}})}});
  const dynamic target = dynamic::object({{"b", dynamic::object({{"c", 2}})}, {"d", 3}});
  // "a" is gone from the target and becomes null, "b" is an object on both sides and is diffed
  // recursively down to the changed "c", and "d" is new and copied. Equal objects give an empty
  // object.
  EXPECT_EQ(dynamic::objectDiff(source, target),
            dynamic::object({{"a", nullptr}, {"b", dynamic::object({{"c", 2}})}, {"d", 3}}));
  EXPECT_EQ(dynamic::objectDiff(source, source), dynamic::object());
  // When either side is not an object there is nothing to merge, so the result is the whole
  // target.
  EXPECT_EQ(dynamic::objectDiff(source, dynamic(5)), dynamic(5));
  EXPECT_EQ(dynamic::objectDiff(dynamic(5), source), source);
  // An unchanged nested object is left out; a changed scalar kind is kept.
  EXPECT_EQ(dynamic::objectDiff(dynamic::object({{"x", dynamic::object({{"y", 1}})}, {"z", 1}}),
                                dynamic::object({{"x", dynamic::object({{"y", 1}})}, {"z", "1"}})),
            dynamic::object({{"z", "1"}}));
}

TEST(DynamicConvert, AsIntAsDouble) {
  // Runs f, checks that it fails with the loss of precision code and returns the message. The
  // callers match only the end, which shows the target type and the value.
  const auto loss = [](auto f) {
    try {
      f();
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.errorCode(), ConversionCode::ARITH_LOSS_OF_PRECISION);
      return std::string(e.what());
    }
    ADD_FAILURE() << "no ConversionError";
    return std::string();
  };
  // 1.5 has a fraction and 1e19 exceeds the int64 maximum of about 9.22e18. Both count as loss of
  // precision, with no separate code for the range.
  EXPECT_THAT(loss([] { dynamic(1.5).asInt(); }), EndsWith("(long long) 1.5"));
  EXPECT_THAT(loss([] { dynamic(1e19).asInt(); }), EndsWith("(long long) 10000000000000000000"));
  EXPECT_THAT(loss([] { dynamic((std::int64_t(1) << 53) + 1).asDouble(); }),
              EndsWith("(double) 9007199254740993"));
  // The maximum is 2^63 - 1 and would round up to 2^63, which no longer fits int64, so a check
  // that simply casts back would be undefined here.
  EXPECT_THAT(loss([] { dynamic(std::numeric_limits<std::int64_t>::max()).asDouble(); }),
              EndsWith("(double) 9223372036854775807"));
  // The minimum is -2^63, a power of two, so it converts exactly. It is written as a subtraction
  // because 9223372036854775808 does not fit a long long literal.
  EXPECT_EQ(dynamic(-9223372036854775807LL - 1).asDouble(), -9223372036854775808.0);
  EXPECT_EQ(dynamic(-3.0).asInt(), -3);
  EXPECT_EQ(dynamic(true).asInt(), 1);
  // Blanks around the number are skipped, but other trailing text is an error.
  EXPECT_EQ(dynamic("  -12  ").asInt(), -12);
  EXPECT_THROW(dynamic("12x").asInt(), ConversionError);
  EXPECT_EQ(dynamic("2.5").asDouble(), 2.5);
  EXPECT_EQ(dynamic(false).asDouble(), 0.0);
  // Kinds without a numeric form fail with TypeError, not ConversionError, since no conversion is
  // attempted.
  EXPECT_THROW(dynamic::array().asInt(), TypeError);
  EXPECT_THROW(dynamic().asDouble(), TypeError);
}

TEST(DynamicConvert, AsString) {
  EXPECT_EQ(dynamic(-42).asString(), "-42");
  EXPECT_EQ(dynamic(true).asString(), "1");
  EXPECT_EQ(dynamic(false).asString(), "0");
  EXPECT_EQ(dynamic(0.5).asString(), "0.5");
  // These pairs fix where the notation changes: 1e20 is still written out and 1e21 gets an
  // exponent, 1e-6 is still written out and 1e-7 is not.
  EXPECT_EQ(dynamic(1e20).asString(), "100000000000000000000");
  EXPECT_EQ(dynamic(1e21).asString(), "1E21");
  EXPECT_EQ(dynamic(1e-6).asString(), "0.000001");
  EXPECT_EQ(dynamic(1e-7).asString(), "1E-7");
  EXPECT_EQ(dynamic(std::numeric_limits<double>::quiet_NaN()).asString(), "NaN");
  EXPECT_EQ(dynamic(-std::numeric_limits<double>::infinity()).asString(), "-Infinity");
  EXPECT_EQ(errorText<TypeError>([] { dynamic::object().asString(); }),
            "TypeError: expected dynamic type `int/double/bool/string', but had type `object'");
}

TEST(DynamicValue, CopyMoveAndAliasing) {
  dynamic tree = dynamic::object({{"list", dynamic::array(1, "two", dynamic::object({{"k", 3}}))}});
  dynamic copy = tree;
  // The copy is deep: a write three levels down must not show through in tree.
  copy["list"][2]["k"] = 4;
  EXPECT_EQ(tree["list"][2]["k"], dynamic(3));

  dynamic moved = std::move(copy);
  // A moved-from value keeps its kind and loses its contents: an object becomes an empty object,
  // not null.
  EXPECT_TRUE(copy.isObject());  // NOLINT: the moved-from state is specified
  EXPECT_TRUE(copy.empty());     // NOLINT
  EXPECT_EQ(moved["list"][2]["k"], dynamic(4));

  dynamic s = "text";
  dynamic t = std::move(s);
  EXPECT_TRUE(s.isString());  // NOLINT
  EXPECT_EQ(s.getString(), "");

  dynamic& self = tree;
  // Copying or moving a value onto itself must keep the contents, which is checked after both.
  tree = self;
  tree = std::move(self);
  EXPECT_EQ(tree["list"][1], dynamic("two"));

  // Assigning a value from inside the target itself.
  dynamic nested = dynamic::array(dynamic::array("inner", 2), 3);
  // The source lives inside the target, so it has to be taken out before the old contents are
  // destroyed; otherwise the assignment would read freed storage.
  nested = nested[0];
  EXPECT_EQ(nested, dynamic::array("inner", 2));
  nested = std::move(nested[0]);
  EXPECT_EQ(nested, dynamic("inner"));
  dynamic holder = dynamic::object({{"x", dynamic::object({{"y", 1}})}});
  holder = holder["x"];
  EXPECT_EQ(holder, dynamic::object({{"y", 1}}));

  tree.destroy();
  EXPECT_TRUE(tree.isNull());
}

TEST(DynamicValue, ValueOr) {
  const dynamic o = dynamic::object({{"a", "stored"}});
  EXPECT_EQ(o.valueOr("a", dynamic("fallback")), dynamic("stored"));
  EXPECT_EQ(o.valueOr("b", dynamic("fallback")), dynamic("fallback"));
  dynamic fallback = "moved fallback";
  EXPECT_EQ(o.valueOr("b", std::move(fallback)), dynamic("moved fallback"));

  dynamic m = dynamic::object({{"a", "stored"}});
  // Called on an rvalue, valueOr moves the stored value out instead of copying it.
  EXPECT_EQ(std::move(m).valueOr("a", dynamic()), dynamic("stored"));
  // The stored value stays in the object, moved from.
  EXPECT_EQ(m.at("a"), dynamic(""));  // NOLINT
  // The fallback covers an absent key only; a value that is not an object still throws.
  EXPECT_EQ(errorText<TypeError>([] { dynamic::array().valueOr("a", dynamic()); }),
            "TypeError: expected dynamic type `object', but had type `array'");
}

}  // namespace
}  // namespace corval
