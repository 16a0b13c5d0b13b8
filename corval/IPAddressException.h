#pragma once

// IPAddressFormatException: thrown for text or bytes that are no IP address.

#include <stdexcept>

namespace corval {

class IPAddressFormatException : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace corval
