// The process-wide screen stream with its real parts: GStreamer's webrtcbin and the HTTP
// signalling server. Lives until the process ends; nothing tears it down.
#include <system_error>
#include <thread>

#include "base/log.h"
#include "webrtc/gst_peer_connection.h"
#include "webrtc/signalling_server.h"
#include "webrtc/webrtc_stream.h"

namespace orvanta {
namespace {

WebRTCStream& processStream() {
  static auto* stream = new WebRTCStream(WebRTCStreamOptions{
      .createPeerConnection = [] { return createGstPeerConnection(); },
      .buildServer = [](std::shared_ptr<PeerConnection> peer, int port) -> ServeFunction {
        auto server = std::make_shared<SignallingServer>(std::move(peer), port);
        return [server] { return server->listenAndServe(); };
      },
      .startThread =
          [](std::function<void()> task) {
            try {
              std::thread(std::move(task)).detach();
            } catch (const std::system_error& e) {
              logf("WebRTC HTTP: {}", e.what());  // no thread, so the server never serves
            }
          },
      .port = kSignallingPort,
  });
  return *stream;
}

}  // namespace

void startWebRTC(int width, int height) { processStream().startWebRTC(width, height); }

void pumpWebRTCFrame(SDL_Renderer* renderer, int width) { processStream().pumpWebRTCFrame(renderer, width); }

}  // namespace orvanta
