/*
 * Plays the receiving browser inside the test process. The constructor starts a pipeline around
 * webrtcbin, and answering an offer then runs as a chain of promises, each awaited before the next
 * step, because the answer depends on the remote description already being applied. When media
 * arrives, webrtcbin's new pad is extended with a decoding chain whose probe writes into shared
 * atomics that the test thread reads. The goodbye flag goes the other way, from the test thread to
 * the handler for outgoing RTCP reports.
 */
#include "webrtc/testing/gst_test_viewer.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "webrtc/gst_runtime.h"

namespace orvanta::testing {
namespace {

using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

// What the viewer's pad-added handler and decoder probe update.
struct DecodeCounters {
  Counter frames;
  Counter size;  // width << 32 | height of the last frame
};

// Runs on the streaming thread for each decoded buffer. The size is stored before the count goes
// up, so a test that has seen the count rise also finds a size, provided the pad had caps.
GstPadProbeReturn countDecoded(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  const auto& counters = *static_cast<DecodeCounters*>(data);
  if (GstCapsPtr caps{gst_pad_get_current_caps(pad)}) {
    int width = 0;
    int height = 0;
    const GstStructure* structure = gst_caps_get_structure(caps.get(), 0);
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    // Both sides share one atomic so that a reader never pairs the width of one frame with the
    // height of another. The height goes through uint32 first to stay within the low half.
    counters.size->store((static_cast<std::uint64_t>(width) << 32) | static_cast<std::uint32_t>(height));
  }
  counters.frames->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

using Flag = std::shared_ptr<std::atomic<bool>>;

// Once the viewer is leaving (`data`, a Flag), appends a BYE for its SSRC (taken from the first
// report, bytes 4–7) to each outgoing RTCP report, as a browser does when it closes.
gboolean onSendingReport(GObject*, GstBuffer* report, gboolean, gpointer data) {
  std::uint8_t ssrc[4];
  // A report too short to hold bytes 4–7 yields fewer than four copied bytes and is left as it is,
  // since a BYE without the right SSRC would name no known sender.
  if (!(*static_cast<Flag*>(data))->load() || gst_buffer_extract(report, 4, ssrc, sizeof ssrc) != sizeof ssrc) {
    return FALSE;
  }
  // Version 2, one SSRC; packet type 203 (BYE); length 1 (two 32-bit words less one).
  const std::uint8_t bye[8] = {0x81, 203, 0, 1, ssrc[0], ssrc[1], ssrc[2], ssrc[3]};
  gst_buffer_append_memory(report, gst_memory_new_wrapped(GstMemoryFlags{}, g_memdup2(bye, sizeof bye), sizeof bye, 0,
                                                          sizeof bye, nullptr, nullptr));
  return FALSE;
}

// The caller gets the reference and must drop it once a bin holds the element, as the constructor
// and onPadAdded do.
GstElement* make(const char* name) {
  Result<GstObjectPtr<GstElement>> element = makeGstElement(name);
  if (!element) std::abort();
  return element->release();
}

// Decodes a new RTP pad of the viewer's webrtcbin into a fakesink, counting the frames.
void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
  // webrtcbin also announces sink pads; only source pads carry received media.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  // The parent comes with a reference of its own, given back at the end of the function.
  auto* pipeline = GST_BIN(gst_element_get_parent(webrtc));
  GstElement* depayloader = make("rtpvp8depay");
  GstElement* decoder = make("vp8dec");
  GstElement* sink = make("fakesink");
  // Without sync, frames are counted as they arrive instead of at their clock time; without async,
  // the late-added sink does not make the running pipeline wait for a preroll.
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add_many(pipeline, depayloader, decoder, sink, nullptr);
  gst_element_link_many(depayloader, decoder, sink, nullptr);
  GstObjectPtr<GstPad> decoded(gst_element_get_static_pad(decoder, "src"));
  // The probe gets its own copy of the shares, freed with the probe, so the counters stay valid
  // for as long as it can run.
  gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_BUFFER, countDecoded,
                    new DecodeCounters(*static_cast<DecodeCounters*>(data)),
                    [](gpointer counters) { delete static_cast<DecodeCounters*>(counters); });
  // Started from the sink upwards, so that no element pushes data into one that is still stopped.
  // The bin's references keep the pointers usable after the unref.
  for (GstElement* element : {sink, decoder, depayloader}) {
    gst_element_sync_state_with_parent(element);
    gst_object_unref(element);
  }
  // Linked last: from here on RTP can flow, and the whole chain behind the pad is already running.
  GstObjectPtr<GstPad> depayloaderSink(gst_element_get_static_pad(depayloader, "sink"));
  gst_pad_link(pad, depayloaderSink.get());
  gst_object_unref(pipeline);
}

// The returned description is a copy the caller must free. A missing reply and a reply without
// `field` both end as the same error.
Result<GstWebRTCSessionDescription*> replyDescription(GstPromise* promise, const char* what, const char* field) {
  Result<const GstStructure*> reply = awaitPromise(promise, what);
  if (!reply) return fail(reply.error());
  GstWebRTCSessionDescription* description = nullptr;
  if (*reply != nullptr) gst_structure_get(*reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  if (description == nullptr) return fail(fmt::format("{}: no description", what));
  return description;
}

}  // namespace

TestViewer::TestViewer() {
  if (!initGstreamer()) std::abort();
  // A new pipeline has a floating reference; sinking it gives pipeline_ a real one to release.
  pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("test-viewer"))));
  webrtc_ = make("webrtcbin");
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  gst_bin_add(GST_BIN(pipeline_.get()), webrtc_);
  gst_object_unref(webrtc_);
  g_signal_connect_data(webrtc_, "pad-added", G_CALLBACK(onPadAdded), new DecodeCounters{framesDecoded_, decodedSize_},
                        [](gpointer data, GClosure*) { delete static_cast<DecodeCounters*>(data); }, GConnectFlags{});
  GstCapsPtr codec(gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000"));
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  // The transceiver exists before any offer, so the offered video finds a receive-only VP8
  // counterpart. The signal hands back a reference that is not needed here.
  g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, codec.get(),
                        &transceiver);
  if (transceiver != nullptr) gst_object_unref(transceiver);
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

// Runs before the members are destroyed, so streaming stops while the pipeline still exists.
TestViewer::~TestViewer() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }

void TestViewer::sayGoodbye() { leaving_->store(true); }

Result<std::string> TestViewer::answer(const std::string& offerSdp) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(offerSdp.c_str(), &message) != GST_SDP_OK) return fail("offer is no SDP");
  // The description takes over `message`, which therefore needs no free of its own.
  GOwned<GstWebRTCSessionDescription, gst_webrtc_session_description_free> offer(
      gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message));
  GstPromisePtr remote(gst_promise_new());
  g_signal_emit_by_name(webrtc_, "set-remote-description", offer.get(), remote.get());
  if (Result<const GstStructure*> applied = awaitPromise(remote.get(), "viewer set remote"); !applied) {
    return fail(applied.error());
  }
  GstPromisePtr created(gst_promise_new());
  g_signal_emit_by_name(webrtc_, "create-answer", nullptr, created.get());
  Result<GstWebRTCSessionDescription*> answer = replyDescription(created.get(), "viewer create answer", "answer");
  if (!answer) return fail(answer.error());
  GOwned<GstWebRTCSessionDescription, gst_webrtc_session_description_free> owned(*answer);
  GstPromisePtr local(gst_promise_new());
  g_signal_emit_by_name(webrtc_, "set-local-description", owned.get(), local.get());
  if (Result<const GstStructure*> set = awaitPromise(local.get(), "viewer set local"); !set) return fail(set.error());
  // Receiver reports every second, as browsers send them for video, rather than every five, so
  // that a goodbye goes out soon.
  if (GstObjectPtr<GstElement> rtpBin = findChildElement(webrtc_, "rtpbin")) {
    GstElement* session = nullptr;
    // With everything bundled, the video runs in RTP session 0. This signal gives the element that
    // has the interval property; the one below gives the inner object that emits on-sending-rtcp.
    g_signal_emit_by_name(rtpBin.get(), "get-session", 0u, &session);
    if (session != nullptr) {
      g_object_set(session, "rtcp-min-interval", static_cast<guint64>(GST_SECOND), nullptr);
      gst_object_unref(session);
    }
    GObject* internal = nullptr;
    g_signal_emit_by_name(rtpBin.get(), "get-internal-session", 0u, &internal);
    if (internal != nullptr) {
      g_signal_connect_data(internal, "on-sending-rtcp", G_CALLBACK(onSendingReport), new Flag(leaving_),
                            [](gpointer data, GClosure*) { delete static_cast<Flag*>(data); }, GConnectFlags{});
      g_object_unref(internal);
    }
  }
  // Bounded poll for the end of gathering; the description then carries the candidates.
  for (int i = 0; i < 500; ++i) {
    GstWebRTCICEGatheringState state{};
    g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  GstWebRTCSessionDescription* description = nullptr;
  // Read anew because the answer created above was made before gathering and lacks the candidates.
  g_object_get(webrtc_, "local-description", &description, nullptr);
  GOwned<GstWebRTCSessionDescription, gst_webrtc_session_description_free> withCandidates(description);
  if (!withCandidates) return fail("viewer has no local description");
  GCharPtr text(gst_sdp_message_as_text(withCandidates->sdp));
  return std::string(text.get());
}

DecodedSize TestViewer::decodedSize() const {
  // Loaded once so that both halves belong to the same frame: 0x00000280000001E0 splits into 640
  // and 480.
  std::uint64_t size = decodedSize_->load();
  return {static_cast<int>(size >> 32), static_cast<int>(size & 0xffffffffu)};
}

bool hasNonLoopbackAddress() {
  ifaddrs* addresses = nullptr;
  // A failed query counts as having no address.
  if (::getifaddrs(&addresses) != 0) return false;
  bool found = false;
  for (ifaddrs* entry = addresses; entry != nullptr && !found; entry = entry->ifa_next) {
    // Interfaces can be listed without an address, so the null check must come before the family
    // is read below.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) continue;
    found = entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6;
  }
  ::freeifaddrs(addresses);
  return found;
}

}  // namespace orvanta::testing
