/*
 * Defines the controller interface's virtual destructor out of line, as defaulted.
 */
#include "corval/fibers/LoopController.h"

namespace corval::fibers {

LoopController::~LoopController() = default;

}  // namespace corval::fibers
