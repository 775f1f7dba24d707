/*
 * Gathers the process environment into one settings struct for the start-up: switches become
 * booleans here, while paths, sizes and mpv settings stay text. The playback socket has a lookup
 * of its own that stores nothing.
 */
#include "player/environment.h"

#include "base/env.h"

namespace orvanta {

PlayerEnvironment readPlayerEnvironment() {
  PlayerEnvironment environment;
  environment.debug = envSwitchOn(getEnv("ORVANTA_DISPLAY_DEBUG"));
  environment.testMode = envSwitchOn(getEnv("ORVANTA_DISPLAY_TESTMODE"));
  environment.embedVideo = envSwitchOn(getEnv("ORVANTA_DISPLAY_EMBED_VIDEO"));
  environment.commandSocket = getEnv("ORVANTA_DISPLAY_CMD_SOCKET");
  // A value that is not a number passes through here unchanged, so whoever uses the text has to
  // cope with it.
  environment.pictureMemoryMb = getEnv("ORVANTA_DISPLAY_PICTURE_MEMORY_MB");
  environment.textureMemoryMb = getEnv("ORVANTA_DISPLAY_TEXTURE_MEMORY_MB");
  environment.mpv.hwdec = getEnv("ORVANTA_DISPLAY_MPV_HWDEC");
  environment.mpv.vo = getEnv("ORVANTA_DISPLAY_MPV_VO");
  environment.mpv.probe = getEnv("ORVANTA_DISPLAY_MPV_PROBE");
  environment.mpv.videoSync = getEnv("ORVANTA_DISPLAY_MPV_VIDEO_SYNC");
  environment.mpv.drmMode = getEnv("ORVANTA_DISPLAY_MPV_DRM_MODE");
  environment.serviceManager = readServiceManagerLink();
  return environment;
}

std::string playbackSocketPath() { return getEnv("ORVANTA_DISPLAY_PLAYBACK_SOCKET"); }

}  // namespace orvanta
