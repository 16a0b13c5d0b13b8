#include "thrift/lib/cpp2/transport/rocket/framing/Flags.h"

#include <fmt/format.h>

#include <stdexcept>

namespace apache::thrift::rocket {

Flags Flags::fromWire(uint16_t bits) {
  bits &= kMask;
  if ((bits & kReservedMask) != 0) {
    throw std::runtime_error(fmt::format("received invalid flags {}", bits));
  }
  return Flags(bits);
}

}  // namespace apache::thrift::rocket
