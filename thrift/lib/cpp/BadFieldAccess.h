#pragma once

// Raised by generated records when the value of an unset optional field is
// read.

#include <stdexcept>

namespace apache::thrift {

class bad_field_access : public std::runtime_error {
 public:
  // "accessing unset optional value".
  bad_field_access();
  ~bad_field_access() override;
};

// Throws bad_field_access.
[[noreturn]] void throw_bad_field_access();

}  // namespace apache::thrift
