#include "corval/FormatArg.h"

#include <array>

#include "corval/Conv.h"

namespace corval {

namespace {

constexpr std::array<FormatArg::Align, 256> makeAlignTable() {
  std::array<FormatArg::Align, 256> table{};
  table.fill(FormatArg::Align::INVALID);
  table['<'] = FormatArg::Align::LEFT;
  table['>'] = FormatArg::Align::RIGHT;
  table['='] = FormatArg::Align::PAD_AFTER_SIGN;
  table['^'] = FormatArg::Align::CENTER;
  return table;
}

constexpr std::array<FormatArg::Sign, 256> makeSignTable() {
  std::array<FormatArg::Sign, 256> table{};
  table.fill(FormatArg::Sign::INVALID);
  table['+'] = FormatArg::Sign::PLUS_OR_MINUS;
  table['-'] = FormatArg::Sign::MINUS;
  table[' '] = FormatArg::Sign::SPACE_OR_MINUS;
  return table;
}

constexpr auto kAlignTable = makeAlignTable();
constexpr auto kSignTable = makeSignTable();

FormatArg::Align alignOf(char c) { return kAlignTable[static_cast<unsigned char>(c)]; }
FormatArg::Sign signOf(char c) { return kSignTable[static_cast<unsigned char>(c)]; }

// Reads the digit run at `p` as a signed 32-bit number and moves past it.
int readDigits(const char*& p, const char* end) {
  const char* start = p;
  while (p != end && detail::isAsciiDigit(*p)) {
    ++p;
  }
  return to<int>(StringPiece(start, p));
}

}  // namespace

FormatKeyNotFoundException::FormatKeyNotFoundException(StringPiece key)
    : std::out_of_range("format key not found: " + key.str()) {}

void FormatArg::error(StringPiece message) const {
  std::string text;
  text.reserve(fullArgString.size() + message.size() + 28);
  text += "invalid format argument {";
  text.append(fullArgString.data(), fullArgString.size());
  text += "}: ";
  text.append(message.data(), message.size());
  throw BadFormatArg(text);
}

void FormatArg::parseField() {
  const char* p = fullArgString.begin();
  const char* const end = fullArgString.end();
  while (p != end && *p != ':') {
    ++p;
  }
  key = StringPiece(fullArgString.begin(), p);
  if (p == end) {
    return;
  }
  ++p;
  if (p == end) {
    return;
  }

  if (end - p >= 2 && alignOf(p[1]) != Align::INVALID) {
    fill = p[0];
    align = alignOf(p[1]);
    p += 2;
  } else if (alignOf(*p) != Align::INVALID) {
    align = alignOf(*p);
    ++p;
  }
  if (p == end) {
    return;
  }

  if (signOf(*p) != Sign::INVALID) {
    sign = signOf(*p);
    if (++p == end) {
      return;
    }
  }

  if (*p == '#') {
    basePrefix = true;
    if (++p == end) {
      return;
    }
  }

  if (*p == '0') {
    enforce(align == Align::DEFAULT, "alignment specified twice");
    fill = '0';
    align = Align::PAD_AFTER_SIGN;
    if (++p == end) {
      return;
    }
  }

  if (*p == '*') {
    width = kDynamicWidth;
    ++p;
    if (p != end && detail::isAsciiDigit(*p)) {
      widthIndex = readDigits(p, end);
    }
  } else if (detail::isAsciiDigit(*p)) {
    width = readDigits(p, end);
  }
  if (p == end) {
    return;
  }

  if (*p == ',') {
    thousandsSeparator = true;
    if (++p == end) {
      return;
    }
  }

  if (*p == '.') {
    ++p;
    if (p != end && detail::isAsciiDigit(*p)) {
      precision = readDigits(p, end);
      if (p != end && *p == '.') {
        trailingDot = true;
        ++p;
      }
    } else {
      trailingDot = true;
    }
    if (p == end) {
      return;
    }
  }

  presentation = *p++;
  enforce(p == end, "extra characters in format string");
}

void FormatArg::validate(Type type) const {
  enforce(keyEmpty(), "index not allowed");
  switch (type) {
    case Type::INTEGER:
      enforce(precision == kDefaultPrecision, "precision not allowed on integers");
      break;
    case Type::OTHER:
      enforce(align != Align::PAD_AFTER_SIGN, "'='alignment only allowed on numbers");
      enforce(sign == Sign::DEFAULT, "sign specifier only allowed on numbers");
      [[fallthrough]];
    case Type::FLOAT:
      enforce(!basePrefix, "base prefix ('#') specifier only allowed on integers");
      enforce(!thousandsSeparator, "thousands separator (',') only allowed on integers");
      break;
  }
}

StringPiece FormatArg::splitKey() {
  StringPiece first;
  if (key.endsWith(']')) {
    const auto open = key.find('[');
    enforce(open != StringPiece::npos, "unmatched ']'");
    first = key.subpiece(0, open);
    key = StringPiece(key.begin() + open + 1, key.end() - 1);
  } else {
    const auto dot = key.find('.');
    if (dot == StringPiece::npos) {
      first = key;
      key.clear();
    } else {
      first = key.subpiece(0, dot);
      key.advance(dot + 1);
    }
  }
  return first;
}

int FormatArg::splitIntKey() {
  auto index = tryTo<int>(splitKey());
  enforce(index.hasValue(), "integer key required");
  return *index;
}

}  // namespace corval
