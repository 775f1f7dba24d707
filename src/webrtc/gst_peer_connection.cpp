#include "webrtc/gst_peer_connection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include "base/cpu_count.h"
#include "base/log.h"
#include "webrtc/dtls_fingerprint.h"
#include "webrtc/glib_ptr.h"
#include "webrtc/gst_runtime.h"
#include "webrtc/gst_video_track.h"
#include "webrtc/playout_delay.h"
#include "webrtc/video_answer.h"

namespace orvanta {
namespace {

// The application messages that the signal handlers and the destructor post on the bus.
constexpr const char* kViewerEventMessage = "orvanta-viewer-event";
constexpr const char* kStopMessage = "orvanta-bus-stop";

constexpr int kPayloadType = 96;

// The track's branch from its appsrc to the webrtcbin, in link order.
constexpr std::array<const char*, 5> kBranchElements = {"valve", "videoconvert", "capsfilter", "vp8enc", "rtpvp8pay"};

// The elements of the branch, made from `kBranchElements`, found by factory name.
class BranchElements {
 public:
  Status make() {
    for (const char* name : kBranchElements) {
      Result<GstObjectPtr<GstElement>> element = makeGstElement(name);
      if (!element) return fail(element.error());
      elements_.push_back(std::move(*element));
    }
    return {};
  }
  // The element made from the factory `name` of `kBranchElements`.
  GstElement* operator[](std::string_view name) const {
    auto found = std::find_if(kBranchElements.begin(), kBranchElements.end(),
                              [name](const char* candidate) { return name == candidate; });
    return elements_.at(static_cast<size_t>(found - kBranchElements.begin())).get();
  }
  // All of them, in link order.
  const std::vector<GstObjectPtr<GstElement>>& inOrder() const { return elements_; }

 private:
  std::vector<GstObjectPtr<GstElement>> elements_;
};

using GstSessionDescriptionPtr = GOwned<GstWebRTCSessionDescription, gst_webrtc_session_description_free>;

// Wakes the thread that waits for the end of ICE gathering: the gathering-state handler counts
// every change.
struct GatheringSignal {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t changes = 0;  // guarded by mutex

  void notify() {
    {
      std::lock_guard lock(mutex);
      ++changes;
    }
    changed.notify_all();
  }
};

// What the signal handlers of one webrtcbin may use. They run on GStreamer's threads and never
// touch the connection: they post viewer events on the pipeline's bus, tagged with the
// generation of their webrtcbin so that events of a replaced one are ignored.
struct HandlerContext {
  GstObjectPtr<GstBus> bus;
  unsigned generation = 0;
  std::shared_ptr<GatheringSignal> gathering;
};

using HandlerData = std::shared_ptr<const HandlerContext>;

const HandlerContext& handlerContext(gpointer data) { return **static_cast<HandlerData*>(data); }

// Connects `callback` to `signal` of `instance`; the handler holds `context` until it is
// disconnected or the instance goes.
void connectHandler(gpointer instance, const char* signal, GCallback callback, const HandlerData& context) {
  g_signal_connect_data(
      instance, signal, callback, new HandlerData(context),
      [](gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); }, GConnectFlags{});
}

// What a viewer event reports.
enum class ViewerEvent {
  kStateChanged,  // a connection or transport state changed
  kSourceLeft,    // the viewer's RTP source timed out or said goodbye
};

// Posts a viewer event on the bus.
void postViewerEvent(const HandlerContext& context, ViewerEvent what) {
  const gboolean left = what == ViewerEvent::kSourceLeft;
  GstStructure* event = gst_structure_new(kViewerEventMessage, "generation", G_TYPE_UINT, context.generation,
                                          "left", G_TYPE_BOOLEAN, left, nullptr);
  gst_bus_post(context.bus.get(), gst_message_new_application(nullptr, event));
}

void onGatheringStateChanged(GObject*, GParamSpec*, gpointer data) { handlerContext(data).gathering->notify(); }

void onStateChanged(GObject*, GParamSpec*, gpointer data) { postViewerEvent(handlerContext(data), ViewerEvent::kStateChanged); }

void onRemoteSourceLeft(GstElement*, guint /*session*/, guint /*ssrc*/, gpointer data) {
  postViewerEvent(handlerContext(data), ViewerEvent::kSourceLeft);
}

using SharedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// Counts the buffers that pass a pad into `data`, a SharedCounter the probe owns.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
  (*static_cast<SharedCounter*>(data))->fetch_add(1, std::memory_order_relaxed);
  return GST_PAD_PROBE_OK;
}

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Raises `data`, a SharedFlag the probe owns, for every key frame asked of the encoder: a
// viewer's PLI or FIR through the payloader, or the request for a new viewer. The request goes
// on to the encoder.
GstPadProbeReturn noteKeyFrameRequest(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event != nullptr && gst_video_event_is_force_key_unit(event)) {
    (*static_cast<SharedFlag*>(data))->store(true, std::memory_order_relaxed);
  }
  return GST_PAD_PROBE_OK;
}

// The internal rtpbin of a webrtcbin: it reports the viewer's RTP source timing out or
// saying goodbye.
GstObjectPtr<GstElement> findRtpBin(GstElement* webrtc) { return findChildElement(webrtc, "rtpbin"); }

Result<GstSessionDescriptionPtr> toGstDescription(const SessionDescription& description) {
  std::optional<GstWebRTCSDPType> type;
  for (GstWebRTCSDPType candidate : {GST_WEBRTC_SDP_TYPE_OFFER, GST_WEBRTC_SDP_TYPE_PRANSWER,
                                     GST_WEBRTC_SDP_TYPE_ANSWER, GST_WEBRTC_SDP_TYPE_ROLLBACK}) {
    if (description.type == gst_webrtc_sdp_type_to_string(candidate)) type = candidate;
  }
  if (!type) return fail(fmt::format("unknown session description type \"{}\"", description.type));
  if (description.sdp.empty()) return fail("invalid SDP: empty");
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(description.sdp.c_str(), &message) != GST_SDP_OK) {
    if (message != nullptr) gst_sdp_message_free(message);
    return fail("invalid SDP");
  }
  return GstSessionDescriptionPtr(gst_webrtc_session_description_new(*type, message));
}

SessionDescription fromGstDescription(const GstWebRTCSessionDescription& description) {
  GCharPtr text(gst_sdp_message_as_text(description.sdp));
  return {gst_webrtc_sdp_type_to_string(description.type), text ? text.get() : ""};
}

template <typename T>
T enumProperty(gpointer object, const char* name) {
  T value{};
  g_object_get(object, name, &value, nullptr);
  return value;
}

GstSessionDescriptionPtr descriptionProperty(GstElement* webrtc, const char* name) {
  GstWebRTCSessionDescription* description = nullptr;
  g_object_get(webrtc, name, &description, nullptr);
  return GstSessionDescriptionPtr(description);
}

// The connection on a webrtcbin. The pipeline runs from creation until close; the track's
// branch joins it in addTrack:
//   appsrc → valve → videoconvert → capsfilter → vp8enc → rtpvp8pay → webrtcbin
// The valve drops every frame until a viewer is connected and its certificate checked, so
// without a viewer a frame costs only its copy and push.
class GstPeerConnectionImpl final : public GstPeerConnection {
 public:
  static Result<std::shared_ptr<GstPeerConnectionImpl>> create(const GstPeerConnectionOptions& options) {
    if (options.iceGatheringWait.count() < 0 || options.bitrate <= 0 || options.keyFrameSpacing <= 0) {
      return fail("invalid stream options");
    }
    if (Status ready = initGstreamer(); !ready) return fail(ready.error());
    for (const char* element : {"webrtcbin", "appsrc"}) {
      if (Status found = requireGstElement(element); !found) return fail(found.error());
    }
    for (const char* element : kBranchElements) {
      if (Status found = requireGstElement(element); !found) return fail(found.error());
    }
    auto connection = std::shared_ptr<GstPeerConnectionImpl>(new GstPeerConnectionImpl(options));
    if (Status started = connection->start(); !started) return fail(started.error());
    return connection;
  }

  GstPeerConnectionImpl(const GstPeerConnectionImpl&) = delete;
  GstPeerConnectionImpl& operator=(const GstPeerConnectionImpl&) = delete;

  ~GstPeerConnectionImpl() override {
    {
      std::lock_guard lock(mutex_);
      closeLocked();
    }
    if (busThread_.joinable()) {
      gst_bus_post(bus_.get(), gst_message_new_application(nullptr, gst_structure_new_empty(kStopMessage)));
      busThread_.join();
    }
  }

  Result<std::shared_ptr<VideoTrack>> createTrack(const VideoTrackOptions& options) override {
    if (std::lock_guard lock(mutex_); closed_) return fail("the connection is closed");
    Result<std::shared_ptr<GstVideoTrack>> track = GstVideoTrack::create(options, this);
    if (!track) return fail(track.error());
    return std::shared_ptr<VideoTrack>(std::move(*track));
  }

  Status addTrack(const std::shared_ptr<VideoTrack>& track) override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("the connection is closed");
    if (track_) return fail("the connection sends a track already");
    auto video = std::dynamic_pointer_cast<GstVideoTrack>(track);
    if (!video || video->owner() != this) return fail("the track was not made by this connection");
    Status built = buildBranch(*video);
    if (!built) {
      closeLocked();
      return built;
    }
    track_ = std::move(video);
    return {};
  }

  Result<SessionDescription> createOffer() override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("the connection is closed");
    if (!track_) return fail("the connection has no track to offer");
    return createOfferLocked();
  }

  Status setLocalDescription(const SessionDescription& description) override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("the connection is closed");
    return setLocalDescriptionLocked(description);
  }

  Result<SessionDescription> localDescription() override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("the connection is closed");
    GstSessionDescriptionPtr description = descriptionProperty(webrtc_.get(), "local-description");
    if (!description) return fail("no local description yet");
    return fromGstDescription(*description);
  }

  Status setRemoteDescription(const SessionDescription& description) override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("the connection is closed");
    if (viewer_ == ViewerState::kRefused) return fail("the offer is spent; a fresh one is needed");
    Result<GstSessionDescriptionPtr> remote = toGstDescription(description);
    if (!remote) return fail(remote.error());
    if (description.type == "answer" || description.type == "pranswer") {
      if (Status takesVideo = checkVideoAnswer(description.sdp); !takesVideo) return takesVideo;
    }
    const auto before = enumProperty<GstWebRTCSignalingState>(webrtc_.get(), "signaling-state");
    GstPromisePtr promise(gst_promise_new());
    g_signal_emit_by_name(webrtc_.get(), "set-remote-description", remote->get(), promise.get());
    Result<const GstStructure*> applied = awaitPromise(promise.get(), "set remote description");
    if (applied) {
      appliedAnswer_ = description.sdp;
      updateViewer(false);
      return {};
    }
    // A failed answer can leave webrtcbin half-way: past the offer state or with the remote
    // description stored. Only a fresh webrtcbin with a new offer then takes a correct answer.
    if (before == GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER && spoiled()) setViewer(ViewerState::kRefused);
    return fail(applied.error());
  }

  void setViewerListener(ViewerListener listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }

  Status renewOffer() override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("the connection is closed");
    if (!track_) return fail("the connection has no track to offer");
    if (Status rebuilt = rebuild(); !rebuilt) {
      closeLocked();
      return rebuilt;
    }
    return {};
  }

  void close() override {
    std::lock_guard lock(mutex_);
    closeLocked();
  }

  GstStreamStatus status() const override {
    VideoTrackCounters track;
    std::lock_guard lock(mutex_);
    if (track_) track = track_->counters();
    return {.viewer = viewer_,
            .framesPushed = track.framesPushed,
            .framesDropped = track.framesDropped,
            .mostQueuedFrames = track.mostQueuedFrames,
            .framesEncoded = framesEncoded_->load(std::memory_order_relaxed),
            .rebuilds = rebuilds_,
            .refusedViewers = refusedViewers_};
  }

 private:
  explicit GstPeerConnectionImpl(const GstPeerConnectionOptions& options)
      : options_(options),
        pipeline_(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("orvanta-webrtc")))),
        bus_(gst_element_get_bus(pipeline_.get())) {
    // The bus keeps working after the pipeline stopped, so the stop message always arrives.
    gst_pipeline_set_auto_flush_bus(GST_PIPELINE(pipeline_.get()), FALSE);
  }

  // Puts a webrtcbin into the pipeline, starts it and the bus thread.
  Status start() {
    std::lock_guard lock(mutex_);
    if (Status built = buildWebrtc(); !built) return built;
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
      return fail("the WebRTC pipeline does not start");
    }
    busThread_ = std::thread([this] { runBus(); });
    return {};
  }

  // Makes a webrtcbin of the next generation with its handlers and adds it to the pipeline.
  // It starts with the pipeline (start) or in attachWebrtcSink (rebuild). mutex_ held.
  Status buildWebrtc() {
    Result<GstObjectPtr<GstElement>> webrtc = makeGstElement("webrtcbin");
    if (!webrtc) return fail(webrtc.error());
    g_object_set(webrtc->get(), "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    ++generation_;
    context_ = std::make_shared<const HandlerContext>(HandlerContext{
        GstObjectPtr<GstBus>(GST_BUS(gst_object_ref(bus_.get()))), generation_, gathering_});
    connectHandler(webrtc->get(), "notify::ice-gathering-state", G_CALLBACK(onGatheringStateChanged), context_);
    connectHandler(webrtc->get(), "notify::connection-state", G_CALLBACK(onStateChanged), context_);
    if (GstObjectPtr<GstElement> rtpBin = findRtpBin(webrtc->get())) {
      connectHandler(rtpBin.get(), "on-timeout", G_CALLBACK(onRemoteSourceLeft), context_);
      connectHandler(rtpBin.get(), "on-bye-ssrc", G_CALLBACK(onRemoteSourceLeft), context_);
    }
    gst_bin_add(GST_BIN(pipeline_.get()), webrtc->get());
    webrtc_ = std::move(*webrtc);
    watchedTransport_.reset();
    appliedAnswer_.reset();
    return {};
  }

  // Requests the webrtcbin's sink pad (which makes the one transceiver), makes the transceiver
  // send-only VP8 and links the payloader to it when there is one. Adding a transceiver first
  // and then requesting a pad would give two m-lines; the codec preferences let the offer be
  // made before any frame flowed. mutex_ held.
  Status attachWebrtcSink() {
    GstObjectPtr<GstPad> sink(gst_element_request_pad_simple(webrtc_.get(), "sink_%u"));
    if (!sink) return fail("webrtcbin gives no sink pad");
    GstWebRTCRTPTransceiver* rawTransceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &rawTransceiver, nullptr);
    GstObjectPtr<GstWebRTCRTPTransceiver> transceiver(rawTransceiver);
    if (!transceiver) return fail("webrtcbin's sink pad has no transceiver");
    GstCapsPtr codec(gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                         G_TYPE_STRING, "VP8", "payload", G_TYPE_INT, kPayloadType, "clock-rate",
                                         G_TYPE_INT, 90000, nullptr));
    // Offered so that the viewer shows each frame as it arrives (the payloader writes it).
    gst_caps_set_simple(codec.get(), fmt::format("extmap-{}", kPlayoutDelayExtensionId).c_str(), G_TYPE_STRING,
                        kPlayoutDelayUri, nullptr);
    g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences",
                 codec.get(), nullptr);
    if (payloader_) {
      GstObjectPtr<GstPad> source(gst_element_get_static_pad(payloader_.get(), "src"));
      if (gst_pad_link(source.get(), sink.get()) != GST_PAD_LINK_OK) return fail("could not link to webrtcbin");
    }
    webrtcSink_ = std::move(sink);
    if (!gst_element_sync_state_with_parent(webrtc_.get())) return fail("webrtcbin does not start");
    return {};
  }

  // Takes the current webrtcbin out of the pipeline; bin removal unlinks its sink pad.
  // mutex_ held.
  void dropWebrtc() {
    watchedTransport_.reset();
    webrtcSink_.reset();
    gst_element_set_locked_state(webrtc_.get(), TRUE);
    gst_element_set_state(webrtc_.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_.get()), webrtc_.get());
    webrtc_.reset();
  }

  // Builds the track's branch up to the payloader, links it to the webrtcbin and starts it.
  // mutex_ held.
  Status buildBranch(GstVideoTrack& track) {
    BranchElements elements;
    if (Status made = elements.make(); !made) return made;
    GstElement* valve = elements["valve"];
    GstElement* encoder = elements["vp8enc"];
    GstElement* payloader = elements["rtpvp8pay"];

    g_object_set(valve, "drop", TRUE, nullptr);
    // Frames come at the size they are encoded at; only the colour format is converted.
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, 1, 1, "colorimetry", G_TYPE_STRING, "bt601", nullptr));
    g_object_set(elements["capsfilter"], "caps", caps.get(), nullptr);
    // Real time, constant bitrate, no look-ahead, error-resilient frames; cpu-used 8 trades a
    // little picture quality for a frame encoded well within its 33 ms (with cpu-used 4, a shared
    // two-core machine delivered about half the frames to the browser).
    g_object_set(encoder, "deadline", static_cast<gint64>(1), "target-bitrate", options_.bitrate,
                 "keyframe-max-dist", options_.keyFrameSpacing, "lag-in-frames", 0, "cpu-used", 8, "threads",
                 encoderThreads(), nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
    g_object_set(payloader, "pt", kPayloadType, nullptr);
    gst_util_set_object_arg(G_OBJECT(payloader), "picture-id-mode", "15-bit");
    g_signal_emit_by_name(payloader, "add-extension", makePlayoutDelayExtension().get());

    GstBin* bin = GST_BIN(pipeline_.get());
    gst_bin_add(bin, track.source());
    for (const auto& element : elements.inOrder()) gst_bin_add(bin, element.get());
    GstElement* previous = track.source();
    for (const auto& element : elements.inOrder()) {
      if (!gst_element_link(previous, element.get())) {
        return fail(fmt::format("could not link {} to {}", GST_OBJECT_NAME(previous), GST_OBJECT_NAME(element.get())));
      }
      previous = element.get();
    }
    GstObjectPtr<GstPad> encoderSink(gst_element_get_static_pad(encoder, "sink"));
    gst_pad_add_probe(encoderSink.get(), GST_PAD_PROBE_TYPE_BUFFER, countBuffer, new SharedCounter(framesEncoded_),
                      [](gpointer data) { delete static_cast<SharedCounter*>(data); });
    GstObjectPtr<GstPad> encoderSource(gst_element_get_static_pad(encoder, "src"));
    gst_pad_add_probe(encoderSource.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, noteKeyFrameRequest,
                      new SharedFlag(track.keyFrameFlag()), [](gpointer data) { delete static_cast<SharedFlag*>(data); });

    valve_.reset(GST_ELEMENT(gst_object_ref(valve)));
    encoder_.reset(GST_ELEMENT(gst_object_ref(encoder)));
    payloader_.reset(GST_ELEMENT(gst_object_ref(payloader)));
    if (Status attached = attachWebrtcSink(); !attached) return attached;
    // Downstream first, so that no element gets data before it runs.
    for (auto element = elements.inOrder().rbegin(); element != elements.inOrder().rend(); ++element) {
      if (!gst_element_sync_state_with_parent(element->get())) return fail("the video branch does not start");
    }
    if (!gst_element_sync_state_with_parent(track.source())) return fail("the video source does not start");
    return {};
  }

  // Half the CPUs the player may use, at least one, up to four. libvpx's threads wait for each
  // other's rows spinning: a thread whose CPU the loop or its GL driver holds keeps the others
  // spinning until it runs again (two threads on two busy CPUs took seven times the CPU of one).
  // The other half stays with the loop.
  static int encoderThreads() { return static_cast<int>(std::clamp(usableCpuCount() / 2, 1u, 4u)); }

  // mutex_ held.
  Result<SessionDescription> createOfferLocked() {
    GstPromisePtr promise(gst_promise_new());
    g_signal_emit_by_name(webrtc_.get(), "create-offer", nullptr, promise.get());
    Result<const GstStructure*> reply = awaitPromise(promise.get(), "create offer");
    if (!reply) return fail(reply.error());
    GstWebRTCSessionDescription* rawOffer = nullptr;
    if (*reply != nullptr) {
      gst_structure_get(*reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &rawOffer, nullptr);
    }
    GstSessionDescriptionPtr offer(rawOffer);
    if (!offer) return fail("webrtcbin made no offer");
    return fromGstDescription(*offer);
  }

  // Sets the local description and waits (bounded) until ICE gathering is complete, so that
  // the description carries the host candidates: they reach the viewer only inside the SDP.
  // mutex_ held.
  Status setLocalDescriptionLocked(const SessionDescription& description) {
    Result<GstSessionDescriptionPtr> local = toGstDescription(description);
    if (!local) return fail(local.error());
    GstPromisePtr promise(gst_promise_new());
    g_signal_emit_by_name(webrtc_.get(), "set-local-description", local->get(), promise.get());
    if (Result<const GstStructure*> reply = awaitPromise(promise.get(), "set local description"); !reply) {
      return fail(reply.error());
    }
    waitForGathering();
    return {};
  }

  // mutex_ held.
  void waitForGathering() {
    const auto deadline = std::chrono::steady_clock::now() + options_.iceGatheringWait;
    std::unique_lock lock(gathering_->mutex);
    for (;;) {
      const std::uint64_t seen = gathering_->changes;
      // Read the state without our lock: the handler takes it while webrtcbin may hold its own.
      lock.unlock();
      const auto state = enumProperty<GstWebRTCICEGatheringState>(webrtc_.get(), "ice-gathering-state");
      lock.lock();
      if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
      if (!gathering_->changed.wait_until(lock, deadline, [&] { return gathering_->changes != seen; })) return;
    }
  }

  // Whether a failed remote description left the webrtcbin unable to take a correct answer
  // to its offer. mutex_ held.
  bool spoiled() const {
    const auto state = enumProperty<GstWebRTCSignalingState>(webrtc_.get(), "signaling-state");
    return state != GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER ||
           descriptionProperty(webrtc_.get(), "remote-description") != nullptr ||
           descriptionProperty(webrtc_.get(), "local-description") == nullptr;
  }

  // Replaces the webrtcbin with a fresh one, linked to the same payloader, and sets a new
  // offer. The valve is closed first, so no data is under way. mutex_ held.
  Status rebuild() {
    g_object_set(valve_.get(), "drop", TRUE, nullptr);
    dropWebrtc();
    if (Status built = buildWebrtc(); !built) return built;
    if (Status attached = attachWebrtcSink(); !attached) return attached;
    Result<SessionDescription> offer = createOfferLocked();
    if (!offer) return fail(offer.error());
    if (Status set = setLocalDescriptionLocked(*offer); !set) return set;
    ++rebuilds_;
    setViewer(ViewerState::kWaiting);
    return {};
  }

  // Records the viewer state and tells the listener when it changed. mutex_ held.
  void setViewer(ViewerState state) {
    if (viewer_ == state) return;
    viewer_ = state;
    if (track_) track_->setViewerWatching(state == ViewerState::kStreaming);
    if (listener_) listener_(state);
  }

  // Reads the pipeline's bus until the destructor's stop message: logs pipeline errors and
  // handles the viewer events posted by the signal handlers.
  void runBus() {
    for (;;) {
      GstMessagePtr message(gst_bus_timed_pop(bus_.get(), GST_CLOCK_TIME_NONE));
      if (!message) continue;
      if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        GError* rawError = nullptr;
        gst_message_parse_error(message.get(), &rawError, nullptr);
        GErrorPtr error(rawError);
        logf("WebRTC Pipeline: {}", error ? error->message : "unknown error");
        continue;
      }
      if (GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_APPLICATION) continue;
      const GstStructure* structure = gst_message_get_structure(message.get());
      if (gst_structure_has_name(structure, kStopMessage)) return;
      if (!gst_structure_has_name(structure, kViewerEventMessage)) continue;
      guint generation = 0;
      gboolean left = FALSE;
      gst_structure_get(structure, "generation", G_TYPE_UINT, &generation, "left", G_TYPE_BOOLEAN, &left, nullptr);
      std::lock_guard lock(mutex_);
      if (generation == generation_) updateViewer(left);
    }
  }

  // The DTLS transport of the one sender, once webrtcbin has made it. mutex_ held.
  GstObjectPtr<GstWebRTCDTLSTransport> senderTransport() const {
    if (!webrtcSink_) return {};
    GstWebRTCRTPTransceiver* rawTransceiver = nullptr;
    g_object_get(webrtcSink_.get(), "transceiver", &rawTransceiver, nullptr);
    GstObjectPtr<GstWebRTCRTPTransceiver> transceiver(rawTransceiver);
    if (!transceiver) return {};
    GstWebRTCRTPSender* rawSender = nullptr;
    g_object_get(transceiver.get(), "sender", &rawSender, nullptr);
    GstObjectPtr<GstWebRTCRTPSender> sender(rawSender);
    if (!sender) return {};
    GstWebRTCDTLSTransport* transport = nullptr;
    g_object_get(sender.get(), "transport", &transport, nullptr);
    return GstObjectPtr<GstWebRTCDTLSTransport>(transport);
  }

  // Brings the viewer state and the valve up to date after an applied answer or a viewer
  // event: opens the valve once DTLS is connected and the viewer's certificate matches the
  // answer, and closes it for good when the viewer has gone. A viewer whose certificate does not
  // match, or whose connection fails before it was checked, spends the offer (kRefused) and
  // never gets a frame. `left` says the viewer's RTP source timed out or said goodbye.
  // mutex_ held.
  void updateViewer(bool left) {
    if (closed_ || !appliedAnswer_ || viewer_ == ViewerState::kGone || viewer_ == ViewerState::kRefused) return;
    GstObjectPtr<GstWebRTCDTLSTransport> transport = senderTransport();
    if (transport && transport != watchedTransport_) {
      connectHandler(transport.get(), "notify::state", G_CALLBACK(onStateChanged), context_);
      watchedTransport_.reset(GST_WEBRTC_DTLS_TRANSPORT(gst_object_ref(transport.get())));
    }
    const auto connection = enumProperty<GstWebRTCPeerConnectionState>(webrtc_.get(), "connection-state");
    const auto dtls = transport ? enumProperty<GstWebRTCDTLSTransportState>(transport.get(), "state")
                                : GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
    const bool lost = left || connection == GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED ||
                      connection == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                      connection == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED ||
                      dtls == GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED || dtls == GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED;
    if (lost) {
      g_object_set(valve_.get(), "drop", TRUE, nullptr);
      setViewer(viewer_ == ViewerState::kStreaming ? ViewerState::kGone : ViewerState::kRefused);
      return;
    }
    if (viewer_ != ViewerState::kWaiting || dtls != GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED) return;
    gchar* rawCertificate = nullptr;
    g_object_get(transport.get(), "remote-certificate", &rawCertificate, nullptr);
    GCharPtr certificate(rawCertificate);
    Status verified = certificate ? verifyCertificate(certificate.get(), *appliedAnswer_)
                                  : fail("the viewer showed no certificate");
    if (!verified) {
      logf("⚠️ WebRTC: Viewer-Zertifikat abgelehnt: {}", verified.error());
      ++refusedViewers_;
      setViewer(ViewerState::kRefused);
      return;
    }
    // The encoder has been idle: its next frame must be a key frame for the new viewer.
    GstObjectPtr<GstPad> encoderSource(gst_element_get_static_pad(encoder_.get(), "src"));
    gst_pad_send_event(encoderSource.get(),
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    g_object_set(valve_.get(), "drop", FALSE, nullptr);
    setViewer(ViewerState::kStreaming);
  }

  // Stops the pipeline; later calls fail. mutex_ held.
  void closeLocked() {
    if (closed_) return;
    closed_ = true;
    if (valve_) g_object_set(valve_.get(), "drop", TRUE, nullptr);
    if (track_) track_->setViewerWatching(false);
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }

  const GstPeerConnectionOptions options_;
  const GstObjectPtr<GstElement> pipeline_;
  const GstObjectPtr<GstBus> bus_;
  const std::shared_ptr<GatheringSignal> gathering_ = std::make_shared<GatheringSignal>();
  // Counted by a probe on the encoder's sink pad, which holds its own share.
  const SharedCounter framesEncoded_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Reads the bus from start() until the destructor posts the stop message.
  std::thread busThread_;

  // Guards everything below. Held for the whole of each signalling call (including the waits
  // for webrtcbin's replies and for ICE gathering), a rebuild in renewOffer, the handling of a
  // viewer event on the bus thread and the calls of listener_. Signal handlers never take it,
  // and neither does the track's writeFrame, so the frame pump never waits for a rebuild.
  mutable std::mutex mutex_;
  // The current webrtcbin, in pipeline_; a rebuild replaces it and advances generation_.
  GstObjectPtr<GstElement> webrtc_;
  unsigned generation_ = 0;
  // What the current webrtcbin's handlers hold; the DTLS transport's handler gets it too.
  HandlerData context_;
  // The webrtcbin's requested sink pad; its transceiver is the one media section.
  GstObjectPtr<GstPad> webrtcSink_;
  // The DTLS transport whose state handler is connected; reset with its webrtcbin.
  GstObjectPtr<GstWebRTCDTLSTransport> watchedTransport_;
  // Set by addTrack; the branch's valve, encoder and payloader stay in the pipeline across
  // rebuilds. The valve drops frames unless viewer_ is kStreaming.
  std::shared_ptr<GstVideoTrack> track_;
  GstObjectPtr<GstElement> valve_;
  GstObjectPtr<GstElement> encoder_;
  GstObjectPtr<GstElement> payloader_;
  // The SDP of the answer the current webrtcbin took, as the viewer sent it: its fingerprints
  // are checked there, since GStreamer's own text of it can run a line into the next. Viewer
  // events before an answer are ignored.
  std::optional<std::string> appliedAnswer_;
  ViewerState viewer_ = ViewerState::kWaiting;
  ViewerListener listener_;
  std::uint64_t rebuilds_ = 0;
  std::uint64_t refusedViewers_ = 0;
  // Set by close() or a failed renewal; the pipeline is stopped.
  bool closed_ = false;
};

}  // namespace

Result<std::shared_ptr<GstPeerConnection>> createGstPeerConnection(const GstPeerConnectionOptions& options) {
  Result<std::shared_ptr<GstPeerConnectionImpl>> connection = GstPeerConnectionImpl::create(options);
  if (!connection) return fail(connection.error());
  return std::shared_ptr<GstPeerConnection>(std::move(*connection));
}

}  // namespace orvanta
