#pragma once

#include <string>

namespace orvanta {

/// The playback agent's socket: ORVANTA_DISPLAY_PLAYBACK_SOCKET, read anew at the end of every
/// item, so the agent may move without a restart of the player; "" means no reports.
[[nodiscard]] std::string playbackSocketPath();

}  // namespace orvanta
