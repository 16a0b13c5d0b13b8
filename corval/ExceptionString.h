#pragma once

// Texts that describe a captured exception, for messages and logs. Type
// names are demangled.

#include <exception>

#include "corval/CvString.h"

namespace corval {

class exception_wrapper;

// The exception's class name, ": " and its what(); an empty what() leaves
// the text ending in ": ".
cvstring exceptionStr(const std::exception& ex);

// As above when the held object is a std::exception; otherwise the name of
// the held object's type; "<unknown exception>" for an empty pointer.
cvstring exceptionStr(const std::exception_ptr& ptr);

// The same text as exception_wrapper::what (empty for an empty wrapper).
cvstring exceptionStr(const exception_wrapper& ew);

}  // namespace corval
