#pragma once

// Standard base64 (the RFC 4648 alphabet with "=" padding), used to carry a
// serialized record inside a text header value.

#include <memory>
#include <string>

#include "corval/Range.h"
#include "corval/io/IOBuf.h"

namespace apache::thrift {

// 4 * ceil(n / 3) characters for n bytes, padded with "=".
std::string base64Encode(corval::ByteRange bytes);

// The bytes of `text`. Every trailing "=" is dropped first, however many.
// Characters are not validated: one outside the alphabet contributes the bits
// of 0xFF, so malformed text gives unspecified bytes but never fails.
std::unique_ptr<corval::IOBuf> base64Decode(corval::StringPiece text);

}  // namespace apache::thrift
