#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <gst/gst.h>

#include "base/error.h"
#include "webrtc/glib_ptr.h"

namespace orvanta::testing {

/// The size of the pictures a viewer decoded.
struct DecodedSize {
  int width = 0;
  int height = 0;
};

/// The far end for the peer connection tests: a receive-only webrtcbin in a pipeline of its
/// own that answers an offer and decodes the VP8 it gets. Candidates travel in the SDP only.
class TestViewer {
 public:
  /// Builds and starts the viewer's pipeline; a missing element aborts the test binary.
  TestViewer();
  TestViewer(const TestViewer&) = delete;
  TestViewer& operator=(const TestViewer&) = delete;
  /// Stops the pipeline.
  ~TestViewer();

  /// Takes `offerSdp`, makes and sets the answer, waits (bounded) for its ICE candidates and
  /// returns the answer's SDP with them; fails with webrtcbin's text.
  Result<std::string> answer(const std::string& offerSdp);

  /// Frames decoded so far.
  [[nodiscard]] std::uint64_t framesDecoded() const { return framesDecoded_->load(); }
  /// The size of the last decoded frame; zeros before the first.
  [[nodiscard]] DecodedSize decodedSize() const;

  /// Makes the viewer send an RTCP BYE with each of its next reports, as a browser does when
  /// its peer connection closes.
  void sayGoodbye();

 private:
  GstObjectPtr<GstElement> pipeline_;
  GstElement* webrtc_ = nullptr;  // owned by pipeline_
  // Updated on GStreamer's threads by the pad-added handler, the decoder probe and the RTCP
  // handler, which hold their own shares.
  std::shared_ptr<std::atomic<std::uint64_t>> framesDecoded_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> decodedSize_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> leaving_ = std::make_shared<std::atomic<bool>>(false);
};

/// Whether the machine has a network address besides loopback; libnice ignores loopback, so
/// without one two peers on this machine cannot connect.
[[nodiscard]] bool hasNonLoopbackAddress();

}  // namespace orvanta::testing
