#pragma once

// dynamic: the tagged value that holds a JSON document in memory.
//
// A value is null, an array of values, a boolean, a double, a signed 64-bit
// integer, an object (an unordered hash map from values to values) or a
// byte string. Values own their contents: copying copies the whole tree.
//
// Ordering, equality and hashing decide how objects find their keys:
//   - `<` orders first by kind (null < array < boolean < double < int64 <
//     string) and then by value; objects cannot be ordered (TypeError).
//   - `==` compares by value; an int64 equals a double when the integer
//     converted to double equals it (1 == 1.0). Other mixed kinds differ.
//   - `hash()` is FNV-1a for scalars, SpookyHash V2 for strings and a
//     combination for containers; equal int64 and double values do not, in
//     general, hash alike, so an object with the key 1 does not find 1.0.
// Every operation applied to a value of the wrong kind throws TypeError and
// leaves the value unchanged.
//
// Threads: no internal locking. Concurrent reads of one value are safe; any
// write needs outside synchronisation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corval/Expected.h"
#include "corval/Range.h"

namespace corval {

class dynamic;
class json_pointer;
struct json_pointer_resolved_value;
struct json_pointer_resolution_error;

// The error of an operation applied to a value of the wrong kind.
struct TypeError : std::runtime_error {
  // "TypeError: expected dynamic type `<expected>', but had type `<actual>'"
  TypeError(const std::string& expected, int actualType);
  // "TypeError: expected dynamic types `<expected>, but had types `<first>'
  // and `<second>'"
  TypeError(const std::string& expected, int firstType, int secondType);
};

namespace detail {

// Hash and key equality of object maps. Both are transparent: a text view
// finds exactly the STRING keys with its bytes, hashed as such a key.
struct DynamicHasher {
  using is_transparent = void;
  std::size_t operator()(const dynamic& value) const noexcept;
  std::size_t operator()(std::string_view key) const noexcept;
};

struct DynamicKeyEqual {
  using is_transparent = void;
  bool operator()(const dynamic& a, const dynamic& b) const;
  bool operator()(const dynamic& a, std::string_view b) const;
  bool operator()(std::string_view a, const dynamic& b) const;
};

template <class T>
inline constexpr bool kDynamicInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

}  // namespace detail

class dynamic {
 public:
  enum Type : std::uint32_t {
    NULL_VALUE = 0,
    ARRAY = 1,
    BOOL = 2,
    DOUBLE = 3,
    INT64 = 4,
    OBJECT = 5,
    STRING = 6,
  };

  using Array = std::vector<dynamic>;
  struct ObjectImpl;

  // The resolution result of a JSON pointer (see corval/json/JsonPointer.h).
  using resolved_json_pointer = json_pointer_resolved_value;
  using json_pointer_resolution_result =
      Expected<json_pointer_resolved_value, json_pointer_resolution_error>;

  // Construction from each kind. Integers of any width become INT64.
  dynamic() noexcept : type_(NULL_VALUE) { u_.null = nullptr; }
  dynamic(std::nullptr_t) noexcept : dynamic() {}                     // NOLINT: implicit by design
  dynamic(bool value) noexcept : type_(BOOL) { u_.boolean = value; }  // NOLINT
  dynamic(double value) noexcept : type_(DOUBLE) { u_.doubl = value; }    // NOLINT
  dynamic(float value) noexcept : dynamic(static_cast<double>(value)) {}  // NOLINT
  template <class T, std::enable_if_t<detail::kDynamicInteger<T>, int> = 0>
  dynamic(T value) noexcept : type_(INT64) {  // NOLINT: implicit by design
    u_.integer = static_cast<std::int64_t>(value);
  }
  dynamic(const char* text) : type_(STRING) {  // NOLINT: implicit by design
    new (&u_.string) std::string(text);
  }
  dynamic(std::string text) noexcept : type_(STRING) {  // NOLINT: implicit by design
    new (&u_.string) std::string(std::move(text));
  }
  dynamic(std::string_view text) : type_(STRING) {  // NOLINT: implicit by design
    new (&u_.string) std::string(text);
  }
  dynamic(StringPiece text) : dynamic(std::string_view(text)) {}  // NOLINT
  dynamic(Array elements) noexcept : type_(ARRAY) {               // NOLINT: implicit by design
    new (&u_.array) Array(std::move(elements));
  }

  dynamic(const dynamic& other);
  // Leaves `other` with its kind and an empty payload. Inline: the reader
  // moves every value it builds.
  dynamic(dynamic&& other) noexcept : type_(other.type_) { movePayloadFrom(other); }
  ~dynamic() {
    if (type_ != NULL_VALUE && type_ != BOOL && type_ != DOUBLE && type_ != INT64) {
      destroy();
    }
  }

  // An array of the given values.
  template <class... Args>
  static dynamic array(Args&&... values) {
    Array elements;
    elements.reserve(sizeof...(Args));
    (elements.emplace_back(std::forward<Args>(values)), ...);
    return dynamic(std::move(elements));
  }
  // An empty object, or one with the given members (a later duplicate key
  // replaces the earlier value).
  static dynamic object();
  static dynamic object(std::initializer_list<std::pair<dynamic, dynamic>> members);

  dynamic& operator=(const dynamic& other);
  dynamic& operator=(dynamic&& other) noexcept;

  // Releases the payload and leaves the value null.
  void destroy() noexcept;

  Type type() const noexcept { return type_; }
  const char* typeName() const;
  static const char* typeName(Type type);

  bool isNull() const noexcept { return type_ == NULL_VALUE; }
  bool isArray() const noexcept { return type_ == ARRAY; }
  bool isBool() const noexcept { return type_ == BOOL; }
  bool isDouble() const noexcept { return type_ == DOUBLE; }
  bool isInt() const noexcept { return type_ == INT64; }
  bool isNumber() const noexcept { return type_ == DOUBLE || type_ == INT64; }
  bool isObject() const noexcept { return type_ == OBJECT; }
  bool isString() const noexcept { return type_ == STRING; }

  // Access to the payload of one kind; TypeError for any other kind.
  const std::string& getString() const&;
  std::string& getString() &;
  std::string getString() &&;
  double getDouble() const;
  std::int64_t getInt() const;
  bool getBool() const;
  const Array& getArray() const&;
  Array& getArray() &;
  const ObjectImpl& items() const&;
  ObjectImpl& items() &;

  // Conversions between the scalar kinds (see the notes at each).
  // STRING: a copy; INT64: decimal; BOOL: "1"/"0"; DOUBLE: shortest
  // round-trip text. TypeError "int/double/bool/string" otherwise.
  std::string asString() const;
  // DOUBLE must convert exactly (ConversionError ARITH_LOSS_OF_PRECISION);
  // STRING is read as a whole signed 64-bit number.
  std::int64_t asInt() const;
  // INT64 must convert exactly; STRING is read as a double.
  double asDouble() const;
  bool asBool() const;

  // Element count (ARRAY), entry count (OBJECT) or byte length (STRING);
  // TypeError "array/object/string" otherwise.
  std::size_t size() const;
  // True for null, else size() == 0.
  bool empty() const;

  // Element access. Objects: a missing key throws std::out_of_range
  // "couldn't find key <key> in dynamic object". Arrays: the key must be an
  // INT64 (TypeError "int64"); an index outside [0, size) throws
  // std::out_of_range "out of range in dynamic array". TypeError
  // "object/array" for other kinds.
  const dynamic& at(const dynamic& key) const&;
  dynamic& at(const dynamic& key) &;
  const dynamic& at(std::string_view key) const&;
  dynamic& at(std::string_view key) &;
  const dynamic& at(const char* key) const& { return at(std::string_view(key)); }
  dynamic& at(const char* key) & { return at(std::string_view(key)); }
  template <class T, std::enable_if_t<detail::kDynamicInteger<T>, int> = 0>
  const dynamic& at(T index) const& {
    return at(dynamic(index));
  }
  template <class T, std::enable_if_t<detail::kDynamicInteger<T>, int> = 0>
  dynamic& at(T index) & {
    return at(dynamic(index));
  }

  // Arrays: as at(). Objects: a missing key is inserted with a null value.
  dynamic& operator[](const dynamic& key) &;
  dynamic& operator[](std::string_view key) &;
  dynamic& operator[](const char* key) & { return (*this)[std::string_view(key)]; }
  template <class T, std::enable_if_t<detail::kDynamicInteger<T>, int> = 0>
  dynamic& operator[](T index) & {
    return (*this)[dynamic(index)];
  }
  const dynamic& operator[](const dynamic& key) const& { return at(key); }
  const dynamic& operator[](std::string_view key) const& { return at(key); }
  const dynamic& operator[](const char* key) const& { return at(std::string_view(key)); }
  template <class T, std::enable_if_t<detail::kDynamicInteger<T>, int> = 0>
  const dynamic& operator[](T index) const& {
    return at(dynamic(index));
  }

  // The element or null. Arrays need an INT64 key (TypeError "int64"); an
  // index outside [0, size) gives null. TypeError "object/array" otherwise.
  const dynamic* lookup(const dynamic& key) const;
  dynamic* lookup(const dynamic& key);
  const dynamic* lookup(std::string_view key) const;
  dynamic* lookup(std::string_view key);
  const dynamic* lookup(const char* key) const { return lookup(std::string_view(key)); }
  dynamic* lookup(const char* key) { return lookup(std::string_view(key)); }
  template <class T, std::enable_if_t<detail::kDynamicInteger<T>, int> = 0>
  const dynamic* lookup(T index) const {
    return lookup(dynamic(index));
  }
  template <class T, std::enable_if_t<detail::kDynamicInteger<T>, int> = 0>
  dynamic* lookup(T index) {
    return lookup(dynamic(index));
  }
  // The value a JSON pointer names, or null when it names nothing present;
  // see corval/json/JsonPointer.h for what throws.
  const dynamic* lookup(const json_pointer& pointer) const;
  dynamic* lookup(const json_pointer& pointer);

  // Resolves a JSON pointer step by step; never throws.
  json_pointer_resolution_result resolvePointer(const json_pointer& pointer) const;

  // The stored value of an object member, or the default (OBJECT only).
  // From an rvalue object the stored value is moved out.
  dynamic valueOr(std::string_view key, const dynamic& fallback) const&;
  dynamic valueOr(std::string_view key, dynamic&& fallback) const&;
  dynamic valueOr(std::string_view key, const dynamic& fallback) &&;
  dynamic valueOr(std::string_view key, dynamic&& fallback) &&;

  // Number of entries with the key (0 or 1; OBJECT only).
  std::size_t count(const dynamic& key) const;
  std::size_t count(std::string_view key) const;
  std::size_t count(const char* key) const { return count(std::string_view(key)); }

  // Object insertion: inserts the key when absent, then assigns the value.
  template <class K, class V>
  dynamic& insert(K&& key, V&& value);
  // Removes an object member; returns the number removed.
  std::size_t erase(const dynamic& key);
  std::size_t erase(std::string_view key);
  std::size_t erase(const char* key) { return erase(std::string_view(key)); }

  // Array operations (TypeError "array" for other kinds).
  using iterator = Array::iterator;
  using const_iterator = Array::const_iterator;
  const_iterator begin() const { return getArray().begin(); }
  const_iterator end() const { return getArray().end(); }
  iterator begin() { return getArray().begin(); }
  iterator end() { return getArray().end(); }
  void push_back(const dynamic& value) { getArray().push_back(value); }
  void push_back(dynamic&& value) { getArray().push_back(std::move(value)); }
  void resize(std::size_t count, const dynamic& fill = dynamic()) {
    getArray().resize(count, fill);
  }
  void reserve(std::size_t count) { getArray().reserve(count); }
  // Removes [first, last), moving the later elements down; returns first.
  iterator erase(const_iterator first, const_iterator last);

  // The patch that turns the object `source` into the object `target`:
  // added and changed members with their new values, removed ones as null,
  // nested objects diffed recursively. A copy of `target` when either is
  // not an object.
  static dynamic objectDiff(const dynamic& source, const dynamic& target);

  std::size_t hash() const noexcept;

  // Throws TypeError with `expected` and the type `actual`.
  [[noreturn]] static void throwTypeError(const char* expected, Type actual);

  friend bool operator==(const dynamic& a, const dynamic& b);
  friend bool operator<(const dynamic& a, const dynamic& b);
  friend bool operator>(const dynamic& a, const dynamic& b) { return b < a; }
  friend bool operator<=(const dynamic& a, const dynamic& b) { return !(b < a); }
  friend bool operator>=(const dynamic& a, const dynamic& b) { return !(a < b); }

 private:
  // An OBJECT holds its map on the heap, so that moving a value only moves
  // a pointer. A null map is an empty object (what a move leaves behind);
  // mutableObject() gives it a map of its own.
  const ObjectImpl& objectImpl() const noexcept;
  ObjectImpl& mutableObject();
  void copyPayloadFrom(const dynamic& other);
  // Takes `other`'s payload, leaving it empty but of its kind; the payload
  // of this value must hold nothing.
  void movePayloadFrom(dynamic& other) noexcept;
  // The fatal check on a kind tag that names no kind.
  [[noreturn]] static void failBrokenType() noexcept;
  // The heap memory a string, array or object value holds, else null.
  const void* payloadAddress() const noexcept;
  static void destroyElements(Array& elements) noexcept;
  static void destroyObject(ObjectImpl* map) noexcept;
  [[noreturn]] void throwWrongType(const char* expected) const;

  union Payload {
    Payload() noexcept {}
    ~Payload() {}
    std::nullptr_t null;
    Array array;
    bool boolean;
    double doubl;
    std::int64_t integer;
    std::string string;
    ObjectImpl* object;
  };

  Type type_;
  Payload u_;
};

struct dynamic::ObjectImpl
    : std::unordered_map<dynamic, dynamic, detail::DynamicHasher, detail::DynamicKeyEqual> {
  using Base = std::unordered_map<dynamic, dynamic, detail::DynamicHasher, detail::DynamicKeyEqual>;
  // Starts with 8 buckets and a maximum load factor of 1.0.
  ObjectImpl() : Base(8) { max_load_factor(1.0F); }
  ObjectImpl(const ObjectImpl&) = default;
  ObjectImpl(ObjectImpl&&) noexcept = default;
  ObjectImpl& operator=(const ObjectImpl&) = default;
  ObjectImpl& operator=(ObjectImpl&&) noexcept = default;
};

inline void dynamic::movePayloadFrom(dynamic& other) noexcept {
  switch (other.type_) {
    case NULL_VALUE:
      u_.null = nullptr;
      break;
    case ARRAY:
      new (&u_.array) Array(std::move(other.u_.array));
      other.u_.array.clear();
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
      // The source is left an empty object without a map of its own.
      u_.object = other.u_.object;
      other.u_.object = nullptr;
      break;
    case STRING:
      new (&u_.string) std::string(std::move(other.u_.string));
      other.u_.string.clear();
      break;
    default:
      failBrokenType();
  }
}

inline const dynamic::ObjectImpl& dynamic::objectImpl() const noexcept {
  static const ObjectImpl kEmpty;
  return u_.object != nullptr ? *u_.object : kEmpty;
}

template <class K, class V>
dynamic& dynamic::insert(K&& key, V&& value) {
  if (type_ != OBJECT) {
    throwWrongType("object");
  }
  auto& map = mutableObject();
  if constexpr (std::is_convertible_v<K&&, std::string_view> &&
                !std::is_same_v<std::decay_t<K>, dynamic>) {
    const std::string_view text(key);
    auto it = map.find(text);
    if (it == map.end()) {
      it = map.emplace(dynamic(text), dynamic()).first;
    }
    it->second = std::forward<V>(value);
    return it->second;
  } else {
    auto& slot = map[dynamic(std::forward<K>(key))];
    slot = std::forward<V>(value);
    return slot;
  }
}

}  // namespace corval

template <>
struct std::hash<corval::dynamic> {
  std::size_t operator()(const corval::dynamic& value) const { return value.hash(); }
};
