#include "corval/ExceptionPtr.h"

#include <cstring>

namespace corval {

namespace {

// libstdc++'s std::exception_ptr is one pointer: the address of the thrown
// object, preceded in memory by the runtime's exception header.
void* thrownObject(const std::exception_ptr& ptr) noexcept {
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  void* object = nullptr;
  std::memcpy(&object, static_cast<const void*>(&ptr), sizeof(object));
  return object;
}

}  // namespace

const std::type_info* exception_ptr_get_type(const std::exception_ptr& ptr) noexcept {
  return ptr ? ptr.__cxa_exception_type() : nullptr;
}

void* exception_ptr_get_object(const std::exception_ptr& ptr,
                               const std::type_info* target) noexcept {
  if (!ptr) {
    return nullptr;
  }
  void* object = thrownObject(ptr);
  if (target == nullptr) {
    return object;
  }
  const std::type_info* type = ptr.__cxa_exception_type();
  return type == nullptr ? nullptr : detail::exceptionObjectAs(*type, object, *target);
}

namespace detail {

void* exceptionObjectAs(const std::type_info& type, void* object,
                        const std::type_info& target) noexcept {
  if (type == target) {
    return object;
  }
  // A thrown pointer has no bases; matching pointer conversions would need
  // the pointer's value, not the address of the object holding it.
  if (type.__is_pointer_p()) {
    return nullptr;
  }
  // The runtime's catch test: adjusts the address to the base when the
  // handler's type is an accessible, unambiguous base of the object's type.
  void* adjusted = object;
  return target.__do_catch(&type, &adjusted, 1) ? adjusted : nullptr;
}

}  // namespace detail

}  // namespace corval
