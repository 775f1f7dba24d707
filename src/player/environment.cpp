#include "player/environment.h"

#include "base/env.h"

namespace orvanta {

std::string playbackSocketPath() { return getEnv("ORVANTA_DISPLAY_PLAYBACK_SOCKET"); }

}  // namespace orvanta
