/*
 * Implements copying, moving, freeing, comparison, hashing, conversion and element access for the
 * tagged value. Most operations switch on type_, which says which member of the payload union is
 * alive, so tag and payload must change together. Object maps find keys through DynamicHasher and
 * DynamicKeyEqual, which lead back to hash() and operator==, so a change to either affects which
 * keys are found. A null map pointer stands for an empty object: lookups read it through
 * objectImpl(), while mutableObject() allocates a map when one is needed. A wrong kind raises
 * TypeError; a tag that names no kind ends the process through CHECK(0).
 */
#include "corval/dynamic.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "corval/Conv.h"
#include "corval/ConversionError.h"
#include "corval/Format.h"
#include "corval/hash/SpookyHashV2.h"
#include "corval/json/JsonWriter.h"

namespace corval {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;

// Each byte is mixed in before the multiplication, which is the FNV-1a order. With n == 0 the
// result is the offset basis.
std::uint64_t fnv1a(const unsigned char* bytes, std::size_t n) noexcept {
  std::uint64_t hash = kFnvOffsetBasis;
  for (std::size_t i = 0; i < n; ++i) {
    hash ^= bytes[i];
    hash *= kFnvPrime;
  }
  return hash;
}

std::uint64_t fnv1aOf64(std::uint64_t bits) noexcept {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) {
    // Taking the lowest byte first makes the hash independent of the machine's byte order: 0x0102
    // is hashed as 02, 01 and six zero bytes.
    bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  return fnv1a(bytes, 8);
}

// The 128-to-64-bit reduction used to combine container hashes.
std::uint64_t hashMix(std::uint64_t upper, std::uint64_t lower) noexcept {
  constexpr std::uint64_t kMul = 0x9DDFEA08EB382D69ULL;
  // The arguments are not interchangeable, because upper enters again in the second round. Array
  // hashing relies on this to tell element orders apart.
  std::uint64_t a = (lower ^ upper) * kMul;
  a ^= (a >> 47);
  std::uint64_t b = (upper ^ a) * kMul;
  b ^= (b >> 47);
  return b * kMul;
}

// Shared by STRING values and plain text views. Both must use the same function and seed, or a
// lookup by text would miss the stored key.
std::uint64_t hashText(std::string_view text) noexcept {
  return hash::SpookyHashV2::Hash64(text.data(), text.size(), 0);
}

// Takes the raw number and not the enum, so that TypeError can pass on the int it was given.
const char* typeNameOf(std::uint32_t type) {
  switch (type) {
    case dynamic::NULL_VALUE:
      return "null";
    case dynamic::ARRAY:
      return "array";
    case dynamic::BOOL:
      return "boolean";
    case dynamic::DOUBLE:
      return "double";
    case dynamic::INT64:
      return "int64";
    case dynamic::OBJECT:
      return "object";
    case dynamic::STRING:
      return "string";
  }
  CHECK(0);
  return "";
}

// The integer as a double when the conversion is exact.
double int64ToDoubleExact(std::int64_t value) {
  const auto d = static_cast<double>(value);
  // 2^63 is the one double that rounds from an in-range integer but does not
  // convert back.
  if (d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != value) {
    throwConversionError(makeConversionError(ConversionCode::ARITH_LOSS_OF_PRECISION,
                                             "(double) " + to<std::string>(value)));
  }
  return d;
}

std::int64_t toInt64Exact(double value) {
  // The range check has to come before the cast, which is undefined outside it. The lower bound is
  // included because -2^63 is itself an int64. NaN fails both comparisons and goes on to the
  // error.
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
    const auto i = static_cast<std::int64_t>(value);
    // Rejects fractions: 2.5 truncates to 2, and 2.0 differs from 2.5, while 3.0 passes as 3.
    if (static_cast<double>(i) == value) {
      return i;
    }
  }
  std::string text = "(long long) ";
  json::appendDouble(value, text, double_conversion::DoubleToStringConverter::SHORTEST, 0);
  throwConversionError(makeConversionError(ConversionCode::ARITH_LOSS_OF_PRECISION, text));
}

}  // namespace

// The type is a plain int because the header declares this struct before dynamic is defined, where
// its nested enum cannot yet be named.
TypeError::TypeError(const std::string& expected, int actualType)
    : std::runtime_error(format("TypeError: expected dynamic type `{}', but had type `{}'",
                                expected, typeNameOf(static_cast<std::uint32_t>(actualType)))) {}

TypeError::TypeError(const std::string& expected, int firstType, int secondType)
    : std::runtime_error(
          format("TypeError: expected dynamic types `{}, but had types `{}' and `{}'", expected,
                 typeNameOf(static_cast<std::uint32_t>(firstType)),
                 typeNameOf(static_cast<std::uint32_t>(secondType)))) {}

namespace detail {

std::size_t DynamicHasher::operator()(const dynamic& value) const noexcept { return value.hash(); }

std::size_t DynamicHasher::operator()(std::string_view key) const noexcept { return hashText(key); }

bool DynamicKeyEqual::operator()(const dynamic& a, const dynamic& b) const { return a == b; }

bool DynamicKeyEqual::operator()(const dynamic& a, std::string_view b) const {
  // The kind is tested first because getString() would throw for a key that is not a string.
  return a.isString() && std::string_view(a.getString()) == b;
}

bool DynamicKeyEqual::operator()(std::string_view a, const dynamic& b) const {
  return b.isString() && std::string_view(b.getString()) == a;
}

}  // namespace detail

void dynamic::throwTypeError(const char* expected, Type actual) {
  throw TypeError(expected, actual);
}

void dynamic::throwWrongType(const char* expected) const { throwTypeError(expected, type_); }

const char* dynamic::typeName(Type type) { return typeNameOf(type); }

const char* dynamic::typeName() const { return typeNameOf(type_); }

// Constructs the payload in place without releasing anything, so this value must not own one
// already. It leaves type_ alone; the caller sets it afterwards.
void dynamic::copyPayloadFrom(const dynamic& other) {
  switch (other.type_) {
    case NULL_VALUE:
      u_.null = nullptr;
      break;
    case ARRAY:
      new (&u_.array) Array(other.u_.array);
      break;
    case BOOL:
      u_.boolean = other.u_.boolean;
      break;
    case DOUBLE:
      u_.doubl = other.u_.doubl;
      break;
    case INT64:
      u_.integer = other.u_.integer;
      break;
    case OBJECT:
      // Copies the whole map, and through it the nested values. A null map stays null, so copying
      // an empty moved-from object allocates nothing.
      u_.object = other.u_.object != nullptr ? new ObjectImpl(*other.u_.object) : nullptr;
      break;
    case STRING:
      new (&u_.string) std::string(other.u_.string);
      break;
    default:
      CHECK(0);
  }
}

void dynamic::failBrokenType() noexcept { CHECK(0); }

dynamic::dynamic(const dynamic& other) : type_(NULL_VALUE) {
  copyPayloadFrom(other);
  type_ = other.type_;
}

dynamic dynamic::object() {
  dynamic result;
  // The tag changes after the allocation: if new throws, result is still null and its destructor
  // has nothing to free.
  result.u_.object = new ObjectImpl();
  result.type_ = OBJECT;
  return result;
}

dynamic dynamic::object(std::initializer_list<std::pair<dynamic, dynamic>> members) {
  dynamic result = object();
  for (const auto& member : members) {
    result.mutableObject()[member.first] = member.second;
  }
  return result;
}

// Freeing a tree is bound by memory latency: each value's heap payload and
// each map's node list is a miss. These request that memory ahead of the
// frees so that the misses overlap.

const void* dynamic::payloadAddress() const noexcept {
  switch (type_) {
    case STRING:
      return u_.string.data();
    case ARRAY:
      return u_.array.data();
    case OBJECT:
      return u_.object;
    default:
      return nullptr;
  }
}

// With six elements, step 0 requests the payload of element 4 and step 2 reads that element's map
// to request its first member, so the map had two steps to arrive. The bounds checks stop the
// look-ahead near the end.
void dynamic::destroyElements(Array& elements) noexcept {
  // Elements lie side by side: request what they hold a few elements
  // ahead, and an object's first member once its map has arrived.
  constexpr std::size_t kPayloadAhead = 4;
  constexpr std::size_t kMemberAhead = 2;
  const std::size_t count = elements.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kPayloadAhead < count) {
      __builtin_prefetch(elements[i + kPayloadAhead].payloadAddress());
    }
    if (i + kMemberAhead < count) {
      const dynamic& ahead = elements[i + kMemberAhead];
      if (ahead.type_ == OBJECT && ahead.u_.object != nullptr && !ahead.u_.object->empty()) {
        __builtin_prefetch(&*ahead.u_.object->begin());
      }
    }
    // Leaves the element null, so the array destructor that runs next in destroy() has no payloads
    // left to free and just releases the buffer.
    elements[i].destroy();
  }
}

// The map must not be null; destroy() checks this before calling. Deleting the map runs the
// members' destructors, which come back to destroy() for nested containers and strings.
void dynamic::destroyObject(ObjectImpl* map) noexcept {
  // One walk down the node list requests every member's payload, so the
  // frees that follow find them loaded.
  for (const auto& member : *map) {
    __builtin_prefetch(member.second.payloadAddress());
  }
  delete map;
}

void dynamic::destroy() noexcept {
  switch (type_) {
    case NULL_VALUE:
    case BOOL:
    case DOUBLE:
    case INT64:
      break;
    case ARRAY:
      destroyElements(u_.array);
      u_.array.~Array();
      break;
    case OBJECT:
      if (u_.object != nullptr) {
        destroyObject(u_.object);
      }
      break;
    case STRING:
      u_.string.~basic_string();
      break;
    default:
      CHECK(0);
  }
  // Resetting the tag makes a second destroy(), or the destructor that follows an explicit one, do
  // nothing.
  type_ = NULL_VALUE;
  u_.null = nullptr;
}

dynamic& dynamic::operator=(const dynamic& other) {
  if (this == &other) {
    return *this;
  }
  // Scalars and strings are assigned in place. A container is copied first
  // and moved in, because `other` may live inside this value (d = d[0]).
  if (type_ == other.type_) {
    switch (type_) {
      case NULL_VALUE:
        return *this;
      case BOOL:
        u_.boolean = other.u_.boolean;
        return *this;
      case DOUBLE:
        u_.doubl = other.u_.doubl;
        return *this;
      case INT64:
        u_.integer = other.u_.integer;
        return *this;
      case STRING:
        u_.string = other.u_.string;
        return *this;
      default:
        break;
    }
  }
  // Also the path for differing kinds. The copy is finished before this value is touched, so if it
  // throws, the old contents remain; the move that follows cannot throw.
  dynamic copy(other);
  *this = std::move(copy);
  return *this;
}

dynamic& dynamic::operator=(dynamic&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  // Moving through a temporary keeps a value that owns `other` (an element
  // of this array, say) alive until the move is complete.
  if (type_ == other.type_) {
    switch (type_) {
      case NULL_VALUE:
        break;
      case ARRAY: {
        // For d = [[1, 2], 3] and d = std::move(d[0]), old takes the outer buffer, which contains
        // other. The inner [1, 2] then moves into d, and the outer elements are freed when old
        // goes out of scope.
        Array old = std::move(u_.array);
        u_.array = std::move(other.u_.array);
        other.u_.array.clear();
        break;
      }
      case BOOL:
        u_.boolean = other.u_.boolean;
        break;
      case DOUBLE:
        u_.doubl = other.u_.doubl;
        break;
      case INT64:
        u_.integer = other.u_.integer;
        break;
      case OBJECT: {
        ObjectImpl* old = u_.object;
        u_.object = other.u_.object;
        // Must be cleared before old is deleted: if other is a member of the old map, deleting
        // that map would otherwise free the one just taken over.
        other.u_.object = nullptr;
        delete old;
        break;
      }
      case STRING:
        u_.string = std::move(other.u_.string);
        other.u_.string.clear();
        break;
      default:
        CHECK(0);
    }
    return *this;
  }
  // Takes the payload out first, because destroy() may free the storage that other lives in.
  dynamic taken(std::move(other));
  destroy();
  movePayloadFrom(taken);
  type_ = taken.type_;
  return *this;
}

bool operator==(const dynamic& a, const dynamic& b) {
  if (a.type_ != b.type_) {
    if (a.type_ == dynamic::INT64 && b.type_ == dynamic::DOUBLE) {
      // The comparison is made in double, so beyond 2^53 different integers can equal the same
      // double: 9007199254740993 == 9007199254740992.0 is true.
      return static_cast<double>(a.u_.integer) == b.u_.doubl;
    }
    if (a.type_ == dynamic::DOUBLE && b.type_ == dynamic::INT64) {
      return a.u_.doubl == static_cast<double>(b.u_.integer);
    }
    return false;
  }
  switch (a.type_) {
    case dynamic::NULL_VALUE:
      return true;
    case dynamic::ARRAY:
      return a.u_.array == b.u_.array;
    case dynamic::BOOL:
      return a.u_.boolean == b.u_.boolean;
    case dynamic::DOUBLE:
      return a.u_.doubl == b.u_.doubl;
    case dynamic::INT64:
      return a.u_.integer == b.u_.integer;
    case dynamic::OBJECT: {
      // Going through objectImpl() makes an object without a map equal to one whose map is empty.
      const auto& left = a.objectImpl();
      const auto& right = b.objectImpl();
      if (left.size() != right.size()) {
        return false;
      }
      // Keys within a map are unique, so with equal sizes it is enough to find each left member on
      // the right with an equal value.
      for (const auto& [key, value] : left) {
        auto it = right.find(key);
        if (it == right.end() || !(it->second == value)) {
          return false;
        }
      }
      return true;
    }
    case dynamic::STRING:
      return a.u_.string == b.u_.string;
  }
  CHECK(0);
  return false;
}

bool operator<(const dynamic& a, const dynamic& b) {
  if (a.type_ == dynamic::OBJECT || b.type_ == dynamic::OBJECT) {
    dynamic::throwTypeError("object", a.type_ == dynamic::OBJECT ? b.type_ : a.type_);
  }
  if (a.type_ != b.type_) {
    // The numeric order of the Type enumerators decides here, so the double 5.0 sorts before the
    // int64 1. Renumbering the enum would change the sort order.
    return a.type_ < b.type_;
  }
  switch (a.type_) {
    case dynamic::NULL_VALUE:
      return false;
    case dynamic::ARRAY:
      // Compares elements with this same operator, so an object inside an array throws TypeError
      // as soon as the comparison reaches it.
      return std::lexicographical_compare(a.u_.array.begin(), a.u_.array.end(), b.u_.array.begin(),
                                          b.u_.array.end());
    case dynamic::BOOL:
      return a.u_.boolean < b.u_.boolean;
    case dynamic::DOUBLE:
      return a.u_.doubl < b.u_.doubl;
    case dynamic::INT64:
      return a.u_.integer < b.u_.integer;
    case dynamic::STRING:
      return a.u_.string < b.u_.string;
    default:
      break;
  }
  CHECK(0);
  return false;
}

std::size_t dynamic::hash() const noexcept {
  switch (type_) {
    case NULL_VALUE:
      return 0xBAAAAAADULL;
    case ARRAY: {
      std::uint64_t h = 0;
      for (const auto& element : u_.array) {
        // Each step feeds in the previous result, so [1, 2] and [2, 1] are hashed differently. An
        // empty array gives 0.
        h = hashMix(h, element.hash());
      }
      return h;
    }
    case BOOL: {
      const unsigned char byte = u_.boolean ? 1 : 0;
      return fnv1a(&byte, 1);
    }
    case DOUBLE: {
      // -0.0 equals 0.0 but has different bits, so both are hashed as 0.0 to keep equal doubles on
      // the same hash.
      const double value = u_.doubl == 0.0 ? 0.0 : u_.doubl;
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      return fnv1aOf64(bits);
    }
    case INT64:
      return fnv1aOf64(static_cast<std::uint64_t>(u_.integer));
    case OBJECT: {
      std::uint64_t h = 0xB1EC7;
      for (const auto& [key, value] : objectImpl()) {
        // Addition does not depend on order, which matters because equal maps may list their
        // members in different orders.
        h += hashMix(key.hash(), value.hash());
      }
      return h;
    }
    case STRING:
      return hashText(u_.string);
  }
  CHECK(0);
  return 0;
}

const std::string& dynamic::getString() const& {
  if (type_ != STRING) {
    throwWrongType("string");
  }
  return u_.string;
}

std::string& dynamic::getString() & {
  if (type_ != STRING) {
    throwWrongType("string");
  }
  return u_.string;
}

std::string dynamic::getString() && {
  if (type_ != STRING) {
    throwWrongType("string");
  }
  // The value remains a STRING after its text has been moved out.
  return std::move(u_.string);
}

double dynamic::getDouble() const {
  if (type_ != DOUBLE) {
    throwWrongType("double");
  }
  return u_.doubl;
}

std::int64_t dynamic::getInt() const {
  if (type_ != INT64) {
    throwWrongType("int64");
  }
  return u_.integer;
}

bool dynamic::getBool() const {
  if (type_ != BOOL) {
    throwWrongType("boolean");
  }
  return u_.boolean;
}

const dynamic::Array& dynamic::getArray() const& {
  if (type_ != ARRAY) {
    throwWrongType("array");
  }
  return u_.array;
}

dynamic::Array& dynamic::getArray() & {
  if (type_ != ARRAY) {
    throwWrongType("array");
  }
  return u_.array;
}

const dynamic::ObjectImpl& dynamic::items() const& {
  if (type_ != OBJECT) {
    throwWrongType("object");
  }
  // An object without a map yields the shared empty map here, so reading never allocates.
  return objectImpl();
}

dynamic::ObjectImpl& dynamic::items() & {
  if (type_ != OBJECT) {
    throwWrongType("object");
  }
  // Gives the object its own map first, so that what the caller inserts stays in this value.
  return mutableObject();
}

dynamic::ObjectImpl& dynamic::mutableObject() {
  if (u_.object == nullptr) {
    u_.object = new ObjectImpl();
  }
  return *u_.object;
}

std::string dynamic::asString() const {
  switch (type_) {
    case STRING:
      return u_.string;
    case INT64:
      return to<std::string>(u_.integer);
    case BOOL:
      // Booleans become digits, not the words true and false.
      return u_.boolean ? "1" : "0";
    case DOUBLE: {
      std::string text;
      json::appendDouble(u_.doubl, text, double_conversion::DoubleToStringConverter::SHORTEST, 0);
      return text;
    }
    default:
      throwWrongType("int/double/bool/string");
  }
}

std::int64_t dynamic::asInt() const {
  switch (type_) {
    case INT64:
      return u_.integer;
    case BOOL:
      return u_.boolean ? 1 : 0;
    case DOUBLE:
      // Only doubles with an exact integer value pass: 3.0 gives 3, while 3.5 throws.
      return toInt64Exact(u_.doubl);
    case STRING:
      return to<std::int64_t>(u_.string);
    default:
      throwWrongType("int/double/bool/string");
  }
}

double dynamic::asDouble() const {
  switch (type_) {
    case DOUBLE:
      return u_.doubl;
    case BOOL:
      return u_.boolean ? 1.0 : 0.0;
    case INT64:
      return int64ToDoubleExact(u_.integer);
    case STRING:
      return to<double>(u_.string);
    default:
      throwWrongType("int/double/bool/string");
  }
}

bool dynamic::asBool() const {
  switch (type_) {
    case BOOL:
      return u_.boolean;
    case INT64:
      return u_.integer != 0;
    case DOUBLE:
      // NaN compares unequal to zero and so counts as true.
      return u_.doubl != 0.0;
    case STRING:
      return to<bool>(u_.string);
    default:
      throwWrongType("int/double/bool/string");
  }
}

std::size_t dynamic::size() const {
  switch (type_) {
    case ARRAY:
      return u_.array.size();
    case OBJECT:
      return objectImpl().size();
    case STRING:
      return u_.string.size();
    default:
      throwWrongType("array/object/string");
  }
}

// Null is tested first because size() throws for it. Numbers and booleans still throw TypeError.
bool dynamic::empty() const { return type_ == NULL_VALUE || size() == 0; }

const dynamic& dynamic::at(const dynamic& key) const& {
  if (type_ == OBJECT) {
    const auto& map = objectImpl();
    auto it = map.find(key);
    if (it == map.end()) {
      throw std::out_of_range(format("couldn't find key {} in dynamic object", key.asString()));
    }
    return it->second;
  }
  if (type_ == ARRAY) {
    // Indexes are not converted: the double 1.0 is refused as a key even though it equals the
    // int64 1.
    if (key.type_ != INT64) {
      throwTypeError("int64", key.type_);
    }
    const std::int64_t index = key.u_.integer;
    // In an array of three elements, 0 to 2 are accepted, while 3 and -1 throw.
    if (index < 0 || static_cast<std::uint64_t>(index) >= u_.array.size()) {
      throw std::out_of_range("out of range in dynamic array");
    }
    return u_.array[static_cast<std::size_t>(index)];
  }
  throwWrongType("object/array");
}

dynamic& dynamic::at(const dynamic& key) & {
  // Casting const away is valid because this overload runs on a non-const value. The shared empty
  // map cannot leak out for writing, since nothing is ever found in it.
  return const_cast<dynamic&>(static_cast<const dynamic&>(*this).at(key));
}

const dynamic& dynamic::at(std::string_view key) const& {
  if (type_ != OBJECT) {
    throwWrongType("object");
  }
  const auto& map = objectImpl();
  auto it = map.find(key);
  if (it == map.end()) {
    throw std::out_of_range(format("couldn't find key {} in dynamic object", key));
  }
  return it->second;
}

dynamic& dynamic::at(std::string_view key) & {
  return const_cast<dynamic&>(static_cast<const dynamic&>(*this).at(key));
}

dynamic& dynamic::operator[](const dynamic& key) & {
  if (type_ == OBJECT) {
    return mutableObject()[key];
  }
  if (type_ == ARRAY) {
    // Arrays do not grow through an index; a position past the end throws as in at().
    return at(key);
  }
  throwWrongType("object/array");
}

dynamic& dynamic::operator[](std::string_view key) & {
  if (type_ != OBJECT) {
    throwWrongType("object");
  }
  auto& map = mutableObject();
  // Searches with the text view first, so a dynamic key is built only when the member has to be
  // inserted.
  auto it = map.find(key);
  if (it == map.end()) {
    it = map.emplace(dynamic(key), dynamic()).first;
  }
  return it->second;
}

const dynamic* dynamic::lookup(const dynamic& key) const {
  if (type_ == OBJECT) {
    const auto& map = objectImpl();
    auto it = map.find(key);
    // The pointer stays valid while the member exists, even if the map grows, because
    // unordered_map does not move its nodes. A pointer to an array element, returned below, is
    // lost when the array reallocates.
    return it == map.end() ? nullptr : &it->second;
  }
  if (type_ == ARRAY) {
    if (key.type_ != INT64) {
      throwTypeError("int64", key.type_);
    }
    const std::int64_t index = key.u_.integer;
    if (index < 0 || static_cast<std::uint64_t>(index) >= u_.array.size()) {
      return nullptr;
    }
    return &u_.array[static_cast<std::size_t>(index)];
  }
  throwWrongType("object/array");
}

dynamic* dynamic::lookup(const dynamic& key) {
  return const_cast<dynamic*>(static_cast<const dynamic&>(*this).lookup(key));
}

const dynamic* dynamic::lookup(std::string_view key) const {
  // Text can name object members only, so an array is a wrong kind here, unlike in the overload
  // that takes a dynamic key.
  if (type_ != OBJECT) {
    throwWrongType("object");
  }
  const auto& map = objectImpl();
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

dynamic* dynamic::lookup(std::string_view key) {
  return const_cast<dynamic*>(static_cast<const dynamic&>(*this).lookup(key));
}

dynamic dynamic::valueOr(std::string_view key, const dynamic& fallback) const& {
  const dynamic* found = lookup(key);
  return found != nullptr ? *found : fallback;
}

dynamic dynamic::valueOr(std::string_view key, dynamic&& fallback) const& {
  const dynamic* found = lookup(key);
  // The fallback is moved from only when the key is absent; otherwise the caller's value is
  // untouched.
  return found != nullptr ? *found : std::move(fallback);
}

dynamic dynamic::valueOr(std::string_view key, const dynamic& fallback) && {
  dynamic* found = lookup(key);
  // Moves the member's contents out but does not erase it: the key stays, with an emptied value of
  // the same kind if that was a string or container.
  return found != nullptr ? std::move(*found) : fallback;
}

dynamic dynamic::valueOr(std::string_view key, dynamic&& fallback) && {
  dynamic* found = lookup(key);
  return found != nullptr ? std::move(*found) : std::move(fallback);
}

std::size_t dynamic::count(const dynamic& key) const { return items().count(key); }

std::size_t dynamic::count(std::string_view key) const { return items().count(key); }

std::size_t dynamic::erase(const dynamic& key) { return items().erase(key); }

std::size_t dynamic::erase(std::string_view key) {
  auto& map = items();
  // Erasing through an iterator avoids building a dynamic from the text, because the standard
  // map's erase accepts other key types only from C++23 on.
  auto it = map.find(key);
  if (it == map.end()) {
    return 0;
  }
  map.erase(it);
  return 1;
}

dynamic::iterator dynamic::erase(const_iterator first, const_iterator last) {
  // Checks the kind before the iterators are used. They must come from this array, and those at or
  // after first are invalid afterwards.
  auto& elements = getArray();
  return elements.erase(first, last);
}

// From {a: 1, b: {x: 1, y: 2}, c: 3} to {a: 1, b: {x: 1, y: 5}, d: 4} the result is {b: {y: 5}, d:
// 4, c: null}. The first pass over target finds b and d, the second over source finds c.
dynamic dynamic::objectDiff(const dynamic& source, const dynamic& target) {
  if (!source.isObject() || !target.isObject()) {
    return target;
  }
  dynamic diff = object();
  const auto& from = source.objectImpl();
  for (const auto& [key, value] : target.objectImpl()) {
    auto it = from.find(key);
    if (it == from.end()) {
      diff.mutableObject()[key] = value;
    } else if (it->second.isObject() && value.isObject()) {
      dynamic nested = objectDiff(it->second, value);
      // Equal nested objects give an empty diff and are left out, so an unchanged member does not
      // appear in the patch.
      if (!nested.empty()) {
        diff.mutableObject()[key] = std::move(nested);
      }
    } else if (!(it->second == value)) {
      // At least one side is not an object here, so the call returns a copy of value at once. An
      // int64 replaced by an equal double, 1 by 1.0, does not get here, because the two compare
      // equal.
      diff.mutableObject()[key] = objectDiff(it->second, value);
    }
  }
  const auto& to = target.objectImpl();
  for (const auto& [key, value] : from) {
    if (to.find(key) == to.end()) {
      diff.mutableObject()[key] = nullptr;
    }
  }
  return diff;
}

}  // namespace corval
