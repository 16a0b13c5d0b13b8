/*
 * Defines the switch between executor-run and inline reclamation for the default domain.
 */
#include "corval/synchronization/Hazptr.h"

#include <gflags/gflags.h>

DEFINE_bool(corval_hazptr_use_executor, true,
            "Use an executor for hazptr asynchronous reclamation");
