/*
 * Parses JSON text by recursive descent in one forward pass over a single cursor. parseValue
 * guards the depth and picks a parser by the next byte; objects and arrays call back into it for
 * what they hold, and each parser leaves the cursor past what it consumed. Strings are scanned
 * eight bytes at a time, array elements gather on one shared stack, and an error leaves by
 * exception, ending the run. Comment stripping is a separate pass that parsing does not call.
 */
#include "corval/json/JsonReader.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "corval/Conv.h"
#include "corval/Unicode.h"
#include "corval/dynamic.h"

namespace corval {

namespace json {

namespace {

// Multiplying kOnes by a character repeats it in all eight bytes; XOR with that turns matching
// bytes into zero, which zeroBytes flags by their high bit.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// High bit of the zero bytes of `w`; only the lowest flag is exact.
constexpr std::uint64_t zeroBytes(std::uint64_t w) noexcept { return (w - kOnes) & ~w & kHighBits; }

constexpr bool isJsonSpace(char c) noexcept {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The reader's cursor over the text of one parse.
class JsonInput {
 public:
  JsonInput(StringPiece text, const JsonOptions& options, LineMap* lines)
      : p_(text.begin()), e_(text.end()), options_(options), lines_(lines) {}

  dynamic parseDocument() {
    dynamic result = parseValue();
    if (lines_ != nullptr) {
      lines_->emplace(&result, LineInfo{0, 0});
    }
    skipWhitespace();
    // A NUL byte ends the document, so only other leftovers are an error, such as the second
    // number in "1 2".
    if (p_ != e_ && *p_ != '\0') {
      fail(p_, "parsing didn't consume all input");
    }
    return result;
  }

 private:
  // The byte at the cursor as a signed char, or -1 at the end.
  int current() const noexcept { return p_ != e_ ? static_cast<signed char>(*p_) : -1; }

  [[noreturn]] void fail(const char* at, const std::string& message) const {
    std::string text = "json parse error on line ";
    toAppend(line_, &text);
    if (at != e_) {
      const auto shown = std::min<std::size_t>(static_cast<std::size_t>(e_ - at), 16);
      text.append(" near `");
      text.append(at, shown);
      text.push_back('\'');
    }
    text.append(": ");
    text.append(message);
    throw parse_error(text);
  }

  void skipWhitespace() noexcept {
    while (p_ != e_ && isJsonSpace(*p_)) {
      if (*p_ == '\n') {
        ++line_;
      }
      ++p_;
    }
  }

  bool startsWith(const char* word, std::size_t length) const noexcept {
    return static_cast<std::size_t>(e_ - p_) >= length && std::memcmp(p_, word, length) == 0;
  }

  void expect(char c) {
    if (p_ == e_ || *p_ != c) {
      fail(p_, std::string("expected '") + c + "'");
    }
    ++p_;
  }

  dynamic parseValue() {
    // The outermost value is checked at depth 0: with nestingLimit 1, [1] is read, while the
    // innermost value of [[1]] arrives at depth 2 and fails. An exception skips the decrement
    // below, which does not matter because it ends the parse.
    if (depth_ > options_.nestingLimit) {
      fail(p_, "recursion limit exceeded");
    }
    ++depth_;
    skipWhitespace();
    dynamic value = parseValueAfterSpace();
    --depth_;
    return value;
  }

  dynamic parseValueAfterSpace() {
    switch (current()) {
      case '"':
        return dynamic(parseString());
      case '{':
        return parseObject();
      case '[':
        return parseArray();
      case '-':
        if (startsWith("-Infinity", 9)) {
          p_ += 9;
          return options_.numbersAsText ? dynamic("-Infinity")
                                        : dynamic(-std::numeric_limits<double>::infinity());
        }
        return parseNumber();
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return parseNumber();
      default:
        break;
    }
    // The words are matched without a look at what follows: "truex" yields true here, and the x is
    // refused by the caller, which next expects a separator, a closing bracket or the end.
    if (startsWith("true", 4)) {
      p_ += 4;
      return dynamic(true);
    }
    if (startsWith("false", 5)) {
      p_ += 5;
      return dynamic(false);
    }
    if (startsWith("null", 4)) {
      p_ += 4;
      return dynamic();
    }
    if (startsWith("Infinity", 8)) {
      p_ += 8;
      return options_.numbersAsText ? dynamic("Infinity")
                                    : dynamic(std::numeric_limits<double>::infinity());
    }
    if (startsWith("NaN", 3)) {
      p_ += 3;
      return options_.numbersAsText ? dynamic("NaN")
                                    : dynamic(std::numeric_limits<double>::quiet_NaN());
    }
    fail(p_, "expected json value");
  }

  const char* digitRun(const char* p) const noexcept {
    // Bytes below '0' wrap to large unsigned values, so one comparison rejects both sides: '/'
    // gives 255 and ':' gives 10.
    while (p != e_ && static_cast<unsigned char>(*p - '0') < 10) {
      ++p;
    }
    return p;
  }

  // Finds the end of the number first and converts the slice afterwards. Text without a point or
  // exponent takes the integer path; anything else becomes a double, even 1.0, unless
  // numbersAsText keeps the slice.
  dynamic parseNumber() {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    const char* p = digitRun(negative ? p_ + 1 : p_);
    if (negative && p - start < 2) {
      p_ = start + 1;
      fail(p_, "expected digits after `-'");
    }
    if (p == e_ || (*p != '.' && *p != 'e' && *p != 'E')) {
      p_ = p;
      const StringPiece text(start, p);
      if (options_.numbersAsText) {
        return dynamic(text);
      }
      const auto digits = static_cast<std::size_t>(p - start) - (negative ? 1 : 0);
      dynamic result;
      // Eighteen digits reach at most 999999999999999999, below the INT64 maximum of about
      // 9.22e18, so no overflow check is needed. Longer text goes through the checked conversion,
      // or to double when bigIntegersAsDouble is set and fitsInt64 says no.
      if (digits <= 18) {
        result = dynamic(shortIntegerValue(start, p));
      } else if (!options_.bigIntegersAsDouble || fitsInt64(text)) {
        result = dynamic(to<std::int64_t>(text));
      } else {
        result = dynamic(to<double>(text));
      }
      skipWhitespace();
      return result;
    }
    if (*p == '.') {
      p = digitRun(p + 1);
    }
    if (p != e_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != e_ && (*p == '+' || *p == '-')) {
        ++p;
      }
      p = digitRun(p);
    }
    p_ = p;
    const StringPiece text(start, p);
    if (options_.numbersAsText) {
      return dynamic(text);
    }
    return dynamic(textToDouble(text));
  }

  // The double of a number text. Both readers round correctly, so where the
  // standard library's fast one reads the whole text its value is the
  // converter's; the converter reads the rest and words the errors.
  static double textToDouble(StringPiece text) {
    double value;
    // For 1e the fast reader stops before the e, and for 1e999 it reports a range error; both miss
    // the condition below and go to the converter.
    const auto result = std::from_chars(text.begin(), text.end(), value);
    if (result.ec == std::errc() && result.ptr == text.end()) {
      return value;
    }
    return to<double>(text);
  }

  // The value of an integer text of at most 18 digits after an optional
  // minus sign (it cannot overflow).
  static std::int64_t shortIntegerValue(const char* p, const char* e) noexcept {
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    std::int64_t magnitude = 0;
    for (; p != e; ++p) {
      magnitude = magnitude * 10 + (*p - '0');
    }
    return negative ? -magnitude : magnitude;
  }

  // Whether an integer text fits a signed 64-bit integer, decided on the
  // text alone (its length and, at the extreme's length, its bytes).
  static bool fitsInt64(StringPiece text) noexcept {
    const StringPiece extreme = text.front() == '-' ? StringPiece("-9223372036854775808")
                                                    : StringPiece("9223372036854775807");
    // A shorter text always fits. At equal length digit bytes sort in numeric order, so memcmp
    // decides: 9223372036854775808 differs from the extreme only in its last byte, 8 against 7,
    // and does not fit.
    if (text.size() != extreme.size()) {
      return text.size() < extreme.size();
    }
    return std::memcmp(text.data(), extreme.data(), text.size()) <= 0;
  }

  // Length of the run from p_ without a quote, a backslash, a line feed or
  // a NUL byte.
  std::size_t plainRun() const noexcept {
    const char* p = p_;
    while (e_ - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // The first byte in memory must be the lowest in w, because the lowest flag is taken as the
      // first stop byte.
      if constexpr (std::endian::native != std::endian::little) {
        w = __builtin_bswap64(w);
      }
      const std::uint64_t flags = zeroBytes(w) | zeroBytes(w ^ (kOnes * '"')) |
                                  zeroBytes(w ^ (kOnes * '\\')) | zeroBytes(w ^ (kOnes * '\n'));
      if (flags != 0) {
        // Each mask is exact at its lowest flag, hence so is their union. A flag sits in the top
        // bit of its byte: a match in the third byte sets bit 23, and 23 >> 3 is 2, the plain
        // bytes before it.
        return static_cast<std::size_t>(p - p_) + (std::countr_zero(flags) >> 3);
      }
      p += 8;
    }
    while (p != e_ && *p != '"' && *p != '\\' && *p != '\n' && *p != '\0') {
      ++p;
    }
    return static_cast<std::size_t>(p - p_);
  }

  std::string parseString() {
    ++p_;  // the opening quote
    // Most strings are one plain run: build them from it at once.
    const std::size_t firstRun = plainRun();
    if (p_ + firstRun != e_ && p_[firstRun] == '"') {
      std::string result(p_, firstRun);
      p_ += firstRun + 1;
      return result;
    }
    std::string result(p_, firstRun);
    p_ += firstRun;
    // At the top of each round p_ is at the end or at a byte plainRun stops at; the run after the
    // switch restores this. So the default case can only be a backslash.
    for (;;) {
      if (p_ == e_) {
        fail(p_, "unterminated string");
      }
      switch (*p_) {
        case '"':
          ++p_;
          return result;
        case '\n':
          ++line_;
          result.push_back('\n');
          ++p_;
          break;
        case '\0':
          fail(p_, "null byte in string");
        default:  // the backslash
          ++p_;
          parseEscape(result);
      }
      const std::size_t run = plainRun();
      result.append(p_, run);
      p_ += run;
    }
  }

  void parseEscape(std::string& out) {
    const int c = current();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(static_cast<char>(c));
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        ++p_;
        out.append(codePointToUtf8(parseUnicodeEscape()));
        // readHexUnit has already moved past the last digit, so the shared step below must be
        // skipped.
        return;
      default:
        fail(p_, "unknown escape " + std::to_string(c) + " in string");
    }
    ++p_;
  }

  std::uint32_t readHexUnit() {
    if (e_ - p_ < 4) {
      fail(p_, "expected 4 hex digits");
    }
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_;
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        fail(p_, "invalid hex digit");
      }
      unit = unit * 16 + digit;
      ++p_;
    }
    return unit;
  }

  char32_t parseUnicodeEscape() {
    const std::uint32_t unit = readHexUnit();
    // The top six bits mark D800 to DBFF, the first half of a pair, which is valid only with a
    // second escape right after it.
    if ((unit & 0xFC00) == 0xD800) {
      if (e_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        fail(p_, "expected another unicode escape for second half of surrogate pair");
      }
      p_ += 2;
      const std::uint32_t low = readHexUnit();
      if ((low & 0xFC00) != 0xDC00) {
        fail(p_, "second character in surrogate pair is invalid");
      }
      // Each half carries ten bits: D83D gives 0x3D and DE00 gives 0x200, so the result is 0x10000
      // + 0xF400 + 0x200 = 0x1F600.
      return static_cast<char32_t>(0x10000 + ((unit & 0x3FF) << 10) + (low & 0x3FF));
    }
    // First halves have returned or failed above, so this catches only DC00 to DFFF without a
    // first half.
    if ((unit & 0xF800) == 0xD800) {
      fail(p_, "invalid unicode code point (in range [0xdc00,0xdfff])");
    }
    return static_cast<char32_t>(unit);
  }

  void store(dynamic::ObjectImpl& map, dynamic&& key, dynamic&& value, LineInfo info) {
    auto [it, inserted] = map.try_emplace(std::move(key), std::move(value));
    // try_emplace must leave value unmoved when the key exists, as it is moved from again here.
    // The assignment makes the later duplicate win.
    if (!inserted) {
      it->second = std::move(value);
    }
    if (lines_ != nullptr) {
      lines_->emplace(&it->second, info);
    }
  }

  dynamic parseKey() {
    if (current() == '"') {
      return dynamic(parseString());
    }
    if (!options_.nonStringKeys) {
      fail(p_, "expected string for object key name");
    }
    return parseValue();
  }

  dynamic parseObject() {
    ++p_;  // the brace
    dynamic result = dynamic::object();
    auto& map = result.items();
    skipWhitespace();
    if (current() == '}') {
      ++p_;
      return result;
    }
    for (;;) {
      // An empty object has returned already, so a brace seen here follows a comma. Without the
      // option it falls to parseKey, which fails on it.
      if (options_.trailingCommas && current() == '}') {
        break;
      }
      dynamic key = parseKey();
      LineInfo info;
      info.keyLine = line_;
      skipWhitespace();
      expect(':');
      // Skipped before the line is noted so that valueLine is where the value starts: with a line
      // feed after the colon of a first-line key, keyLine is 0 and valueLine 1.
      skipWhitespace();
      info.valueLine = line_;
      dynamic value = parseValue();
      store(map, std::move(key), std::move(value), info);
      skipWhitespace();
      if (current() != ',') {
        break;
      }
      ++p_;
      skipWhitespace();
    }
    expect('}');
    return result;
  }

  dynamic parseArray() {
    ++p_;  // the bracket
    dynamic result = dynamic::array();
    auto& elements = result.getArray();
    skipWhitespace();
    if (current() == ']') {
      ++p_;
      return result;
    }
    // The elements gather on the stack all levels share, so that the array
    // is allocated once at its final size.
    const std::size_t base = pending_.size();
    // Kept apart because map entries need the elements' final addresses, which exist only after
    // the move out of pending_.
    std::vector<std::uint32_t> elementLines;
    for (;;) {
      if (options_.trailingCommas && current() == ']') {
        break;
      }
      // A nested array removes its own elements before it returns, so above base pending_ holds
      // only this level's. For [1,[2,3]] the inner base is 1; 2 and 3 are moved out, leaving the
      // 1, and the finished inner array is pushed as the second entry.
      pending_.push_back(parseValue());
      if (lines_ != nullptr) {
        elementLines.push_back(line_);
      }
      skipWhitespace();
      if (current() != ',') {
        break;
      }
      ++p_;
      skipWhitespace();
    }
    expect(']');
    // Taken only now, as any push_back may have reallocated pending_.
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(base);
    elements.reserve(pending_.size() - base);
    elements.insert(elements.end(), std::make_move_iterator(first),
                    std::make_move_iterator(pending_.end()));
    // The moved-from slots must go, or the enclosing array would take them for its own elements.
    pending_.erase(first, pending_.end());
    if (lines_ != nullptr) {
      for (std::size_t i = 0; i < elements.size(); ++i) {
        lines_->emplace(&elements[i], LineInfo{0, elementLines[i]});
      }
    }
    return result;
  }

  const char* p_;
  const char* const e_;
  const JsonOptions& options_;
  LineMap* const lines_;
  // Elements of the arrays being read, innermost last.
  std::vector<dynamic> pending_;
  // Line feeds passed so far. Only skipWhitespace and parseString step over them; other code that
  // moves p_ past one must count it too, or error lines and LineMap entries drift.
  std::uint32_t line_ = 0;
  std::uint32_t depth_ = 0;
};

}  // namespace

std::string removeJsonComments(StringPiece text) {
  enum class State { NORMAL, STRING, BLOCK_COMMENT, LINE_COMMENT };
  std::string out;
  out.reserve(text.size());
  State state = State::NORMAL;
  const char* p = text.begin();
  const char* const e = text.end();
  const auto next = [&](char c) { return e - p >= 2 && p[1] == c; };
  while (p != e) {
    switch (state) {
      case State::NORMAL:
        if (*p == '/' && next('*')) {
          state = State::BLOCK_COMMENT;
          p += 2;
        } else if (*p == '/' && next('/')) {
          state = State::LINE_COMMENT;
          p += 2;
        } else {
          if (*p == '"') {
            state = State::STRING;
          }
          out.push_back(*p++);
        }
        break;
      case State::STRING:
        // Copied as a pair so that an escaped quote does not end the string; otherwise a // later
        // in the literal would be taken for a comment.
        if (*p == '\\') {
          if (e - p < 2) {
            throw std::logic_error("Invalid JSONC: string is not terminated");
          }
          out.append(p, 2);
          p += 2;
        } else {
          if (*p == '"') {
            state = State::NORMAL;
          }
          out.push_back(*p++);
        }
        break;
      case State::BLOCK_COMMENT:
        if (*p == '*' && next('/')) {
          state = State::NORMAL;
          p += 2;
        } else {
          ++p;
        }
        break;
      case State::LINE_COMMENT:
        if (*p == '\n') {
          state = State::NORMAL;
        }
        ++p;
        break;
    }
  }
  return out;
}

}  // namespace json

dynamic parseJson(StringPiece text) {
  return parseJsonWithLines(text, json::JsonOptions(), nullptr);
}

dynamic parseJson(StringPiece text, const json::JsonOptions& options) {
  return parseJsonWithLines(text, options, nullptr);
}

dynamic parseJsonWithLines(StringPiece text, json::LineMap* lines) {
  return parseJsonWithLines(text, json::JsonOptions(), lines);
}

dynamic parseJsonWithLines(StringPiece text, const json::JsonOptions& options,
                           json::LineMap* lines) {
  json::JsonInput input(text, options, lines);
  return input.parseDocument();
}

}  // namespace corval
