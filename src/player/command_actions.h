#pragma once

#include <functional>

#include "control/command_socket.h"
#include "geometry/orientation.h"
#include "player/config.h"
#include "player/loop_requests.h"

namespace orvanta {

/// The command-socket actions of a running slideshow. They run on the connection threads and
/// change nothing of the loop's own: the orientation (read from `config`, `displayOption` when
/// it gives none), the playlist reload and the preview capture are posted to `requests`;
/// "enable_webrtc" runs `startLiveView` on the connection thread, since the set-up may block.
[[nodiscard]] CommandActions commandActions(LoopRequests& requests, const ConfigPaths& config,
                                            Orientation displayOption, std::function<void()> startLiveView);

}  // namespace orvanta
