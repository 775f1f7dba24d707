#pragma once

#include <string>

#include "base/service_notifier.h"
#include "video/mpv_environment.h"

namespace orvanta {

/// The environment variables the player reads at start-up, read once by
/// `readPlayerEnvironment`; nothing below the start-up reads the environment but
/// `playbackSocketPath`.
struct PlayerEnvironment {
  /// ORVANTA_DISPLAY_DEBUG switched on ("1" or "true" in any letter case).
  bool debug = false;
  /// ORVANTA_DISPLAY_TESTMODE switched on.
  bool testMode = false;
  /// ORVANTA_DISPLAY_EMBED_VIDEO switched on: videos drawn by the player itself.
  bool embedVideo = false;
  /// ORVANTA_DISPLAY_CMD_SOCKET, "" when unset.
  std::string commandSocket;
  /// ORVANTA_DISPLAY_PICTURE_MEMORY_MB as written, "" when unset.
  std::string pictureMemoryMb;
  /// ORVANTA_DISPLAY_TEXTURE_MEMORY_MB as written, "" when unset.
  std::string textureMemoryMb;
  /// The ORVANTA_DISPLAY_MPV_ variables.
  MpvEnvironment mpv;
  /// NOTIFY_SOCKET and WATCHDOG_USEC of the service manager.
  ServiceManagerLink serviceManager;
};

/// Reads the player's environment variables.
[[nodiscard]] PlayerEnvironment readPlayerEnvironment();

/// The playback agent's socket: ORVANTA_DISPLAY_PLAYBACK_SOCKET, read anew at the end of every
/// item, so the agent may move without a restart of the player; "" means no reports.
[[nodiscard]] std::string playbackSocketPath();

}  // namespace orvanta
