/*
 * Moves an interaction id from handle to handle, zeroing the source, and aborts the process if a
 * held id would be lost.
 */
#include "thrift/lib/cpp2/async/Interaction.h"

#include <glog/logging.h>

namespace apache::thrift {

InteractionId& InteractionId::operator=(InteractionId&& other) noexcept {
  if (this != &other) {
    CHECK_EQ(id_, 0) << "Interactions must always be terminated";
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

InteractionId::~InteractionId() { CHECK_EQ(id_, 0) << "Interactions must always be terminated"; }

}  // namespace apache::thrift
