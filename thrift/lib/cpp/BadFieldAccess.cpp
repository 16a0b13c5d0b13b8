/*
 * Defines the unset-optional exception with its fixed message and the function that throws it.
 */
#include "thrift/lib/cpp/BadFieldAccess.h"

namespace apache::thrift {

bad_field_access::bad_field_access() : std::runtime_error("accessing unset optional value") {}

bad_field_access::~bad_field_access() = default;

void throw_bad_field_access() { throw bad_field_access(); }

}  // namespace apache::thrift
