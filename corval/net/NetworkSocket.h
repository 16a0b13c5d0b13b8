#pragma once

// NetworkSocket: the handle of one socket as the socket operations of
// corval::netops take it. On Linux the handle is the file descriptor; the
// invalid value is -1.
//
// A plain value: copying it does not duplicate the socket, and nothing closes
// it automatically (netops::close does).

#include <functional>

namespace corval {

struct NetworkSocket {
  using native_handle_type = int;
  static constexpr native_handle_type invalid_handle_value = -1;

  constexpr NetworkSocket() noexcept = default;
  constexpr explicit NetworkSocket(native_handle_type handle) noexcept : data(handle) {}

  static constexpr NetworkSocket fromFd(int fd) noexcept { return NetworkSocket(fd); }
  constexpr int toFd() const noexcept { return data; }

  constexpr bool valid() const noexcept { return data != invalid_handle_value; }

  friend constexpr bool operator==(NetworkSocket a, NetworkSocket b) noexcept {
    return a.data == b.data;
  }
  friend constexpr bool operator!=(NetworkSocket a, NetworkSocket b) noexcept {
    return a.data != b.data;
  }

  native_handle_type data = invalid_handle_value;
};

}  // namespace corval

template <>
struct std::hash<corval::NetworkSocket> {
  std::size_t operator()(corval::NetworkSocket s) const noexcept {
    return std::hash<int>()(s.data);
  }
};
