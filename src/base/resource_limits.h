#pragma once

#include "base/error.h"

namespace orvanta {

/// Raises the soft limit on open descriptors to the hard one, so that a burst of connections
/// does not run the process out of descriptors at the default of 1024.
Status raiseOpenFileLimit();

}  // namespace orvanta
