#include "webrtc/gst_stream_options.h"

#include <memory>
#include <utility>

#include "webrtc/gst_peer_connection.h"
#include "webrtc/sdp_endpoint.h"
#include "webrtc/signalling_server.h"
#include "webrtc/viewer_slot.h"

namespace orvanta {
namespace {

// Starts the signalling endpoint of `peer` on `port`. The server holds the slot through its
// handler, so it stops answering before the slot goes.
Result<std::shared_ptr<void>> startSignalling(std::shared_ptr<PeerConnection> peer, int port) {
  Result<std::shared_ptr<ViewerSlot>> slot = ViewerSlot::create(std::move(peer));
  if (!slot) return fail(slot.error());
  SignallingServerOptions options;
  options.port = port;
  auto server = std::make_shared<SignallingServer>(
      [slot = std::move(*slot)](const HttpRequest& request) { return handleSignallingRequest(*slot, request); },
      options);
  if (Status started = server->start(); !started) return fail(started.error());
  return std::shared_ptr<void>(std::move(server));
}

}  // namespace

WebRTCStreamOptions gstStreamOptions() {
  return WebRTCStreamOptions{
      .createPeerConnection = []() -> Result<std::shared_ptr<PeerConnection>> {
        Result<std::shared_ptr<GstPeerConnection>> made = createGstPeerConnection();
        if (!made) return fail(made.error());
        return std::shared_ptr<PeerConnection>(std::move(*made));
      },
      .startServer = startSignalling,
  };
}

}  // namespace orvanta
