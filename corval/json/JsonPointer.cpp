/*
 * Turns JSON Pointer text into reference tokens and walks a dynamic value along them. Parsing
 * splits first and unescapes each token afterwards; resolvePointer then takes one token per step
 * and stops at the first that cannot be followed, and the lookup overloads reduce its outcome to a
 * pointer, null or an exception. Nothing is copied out of the document: results point into it.
 */
#include "corval/json/JsonPointer.h"

#include "corval/Conv.h"
#include "corval/String.h"

namespace corval {

Expected<json_pointer, json_pointer::ParseError> json_pointer::tryParse(StringPiece text) {
  if (text.empty()) {
    return json_pointer();
  }
  if (text.front() != '/') {
    return makeUnexpected(ParseError::BAD_FIRST_CHARACTER);
  }
  std::vector<std::string> tokens;
  // Splitting comes before unescaping, so a slash written as ~1 never separates tokens. The empty
  // text before the leading '/' becomes a first token, which is dropped: /a/b~1c splits into "",
  // "a" and "b~1c" and ends as "a" and "b/c".
  split('/', text, tokens);
  tokens.erase(tokens.begin());
  for (auto& token : tokens) {
    if (!unescape(token)) {
      return makeUnexpected(ParseError::BAD_ESCAPE);
    }
  }
  return json_pointer(std::move(tokens));
}

json_pointer json_pointer::parse(StringPiece text) {
  auto result = tryParse(text);
  if (!result) {
    // Both error codes throw, so the return below is reached only with a value.
    switch (result.error()) {
      case ParseError::BAD_FIRST_CHARACTER:
        throw parse_exception("non-empty JSON pointer string does not start with '/'");
      case ParseError::BAD_ESCAPE:
        throw parse_exception("Invalid escape sequence in JSON pointer string");
    }
  }
  return std::move(result.value());
}

bool json_pointer::unescape(std::string& token) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < token.size(); ++in) {
    char c = token[in];
    if (c == '~') {
      if (in + 1 == token.size()) {
        return false;
      }
      const char next = token[++in];
      if (next == '1') {
        c = '/';
      } else if (next != '0') {
        return false;
      }
    }
    // out never passes in, so the write cannot clobber unread bytes. Output is not scanned again:
    // ~01 becomes ~1, not a slash.
    token[out++] = c;
  }
  token.resize(out);
  return true;
}

bool json_pointer::isPrefixOf(const json_pointer& other) const noexcept {
  if (tokens_.size() > other.tokens_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    if (tokens_[i] != other.tokens_[i]) {
      return false;
    }
  }
  return true;
}

dynamic::json_pointer_resolution_result dynamic::resolvePointer(const json_pointer& pointer) const {
  using Error = json_pointer_resolution_error;
  const auto& tokens = pointer.tokens();
  json_pointer_resolved_value resolved;
  resolved.value = this;
  const dynamic* current = this;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    // current is null only after a "-" that was not the last token, so the token after it always
    // lands here; resolved.parent is then the array of that "-".
    if (current == nullptr) {
      return makeUnexpected(Error{PointerError::PAST_END, i, resolved.parent});
    }
    if (current->isObject()) {
      const auto& members = current->items();
      const auto found = members.find(std::string_view(token));
      if (found == members.end()) {
        return makeUnexpected(Error{PointerError::KEY_MISSING, i, current});
      }
      resolved.parent = current;
      // The document's own key, which lives as long as the document.
      resolved.parentKey = found->first.getString();
      current = &found->second;
    } else if (current->isArray()) {
      // Runs before the number conversion so that 01 is reported as a leading zero; a lone 0
      // passes.
      if (token.size() >= 2 && token.front() == '0') {
        return makeUnexpected(Error{PointerError::INDEX_LEADING_ZERO, i, current});
      }
      if (token == "-") {
        if (i + 1 == tokens.size()) {
          return makeUnexpected(Error{PointerError::APPEND_POSITION, i, current});
        }
        resolved.parent = current;
        current = nullptr;
        continue;
      }
      const auto index = tryTo<std::uint64_t>(token);
      if (!index) {
        return makeUnexpected(Error{PointerError::INDEX_NOT_NUMBER, i, current});
      }
      const auto& elements = current->getArray();
      // Compared at 64 bits, so the cast to size_t below cannot cut off a larger index.
      if (*index >= elements.size()) {
        return makeUnexpected(Error{PointerError::INDEX_OUT_OF_RANGE, i, current});
      }
      resolved.parent = current;
      resolved.parentIndex = static_cast<std::size_t>(*index);
      current = &elements[resolved.parentIndex];
    } else {
      return makeUnexpected(Error{PointerError::NOT_CONTAINER, i, current});
    }
  }
  resolved.value = current;
  return resolved;
}

const dynamic* dynamic::lookup(const json_pointer& pointer) const {
  auto result = resolvePointer(pointer);
  if (result) {
    return result->value;
  }
  switch (result.error().code) {
    case PointerError::INDEX_NOT_NUMBER:
      throw std::invalid_argument("array index is not numeric");
    case PointerError::INDEX_LEADING_ZERO:
      throw std::invalid_argument("leading zero not allowed when indexing arrays");
    case PointerError::NOT_CONTAINER:
      throwTypeError("object/array", result.error().context->type());
    // A missing key, an index past the end and both "-" cases count as absent, not as misuse.
    default:
      return nullptr;
  }
}

dynamic* dynamic::lookup(const json_pointer& pointer) {
  return const_cast<dynamic*>(static_cast<const dynamic&>(*this).lookup(pointer));
}

}  // namespace corval
