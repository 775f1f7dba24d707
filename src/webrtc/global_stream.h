#pragma once

#include <functional>

#include <SDL2/SDL.h>

#include "geometry/orientation.h"
#include "webrtc/video_fit.h"

namespace orvanta {

/// Sets up the process's one screen stream (GStreamer, signalling on port 8080); see
/// `WebRTCStream::startWebRTC`.
void startWebRTC();

/// The frame pump of the process's one screen stream; see `WebRTCStream::pumpWebRTCFrame`.
void pumpWebRTCFrame(SDL_Renderer* renderer, PixelSize screen, Orientation orientation,
                     const std::function<void()>& drawAgain);

}  // namespace orvanta
