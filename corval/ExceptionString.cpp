/*
 * Describes an exception as text, reading a captured one in place.
 */
#include "corval/ExceptionString.h"

#include <typeinfo>

#include "corval/Demangle.h"
#include "corval/ExceptionPtr.h"
#include "corval/ExceptionWrapper.h"

namespace corval {

cvstring exceptionStr(const std::exception& ex) {
  // typeid on a polymorphic reference yields the dynamic type, so a std::runtime_error is named as
  // itself.
  cvstring text = demangle(typeid(ex));
  text.append(": ").append(ex.what());
  return text;
}

cvstring exceptionStr(const std::exception_ptr& ptr) {
  if (const auto* ex = exception_ptr_get_object<std::exception>(ptr)) {
    return exceptionStr(*ex);
  }
  // Reached for a thrown int, say, which has a type but no message.
  if (const std::type_info* type = exception_ptr_get_type(ptr)) {
    return demangle(*type);
  }
  return cvstring("<unknown exception>");
}

cvstring exceptionStr(const exception_wrapper& ew) { return ew.what(); }

}  // namespace corval
