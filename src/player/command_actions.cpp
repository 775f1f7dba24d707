/*
 * Binds the socket actions to the shared `requests` or to the caller's function; `requests` is
 * captured by reference and must outlive the returned actions.
 */
#include "player/command_actions.h"

#include <utility>

namespace orvanta {

CommandActions commandActions(LoopRequests& requests, const ConfigPaths& config, Orientation displayOption,
                              std::function<void()> startLiveView) {
  CommandActions actions;
  // `config` is copied, since the action runs after this call has returned.
  actions.onReloadDisplay = [&requests, config, displayOption] {
    requests.requestOrientation(readDisplayConfig(config, displayOption).orientation);
  };
  actions.onReloadPlaylist = [&requests] { requests.requestPlaylistReload(); };
  actions.onEnableWebRTC = std::move(startLiveView);
  actions.onCapturePreview = [&requests] { requests.requestPreviewCapture(); };
  return actions;
}

}  // namespace orvanta
