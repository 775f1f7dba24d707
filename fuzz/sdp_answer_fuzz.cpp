// The body of a POST /sdp: the answer document, then the checks its SDP goes through before
// and after GStreamer takes it (the video check, and the certificate check against the
// fingerprints of GStreamer's own text of the answer, as the DTLS handshake makes it).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <gst/sdp/sdp.h>

#include "fuzz/fuzz_check.h"
#include "webrtc/dtls_fingerprint.h"
#include "webrtc/glib_ptr.h"
#include "webrtc/sdp_documents.h"
#include "webrtc/video_answer.h"

namespace {

// Stands in for the certificate the viewer shows in the DTLS handshake; only its DER bytes count,
// which are the text "a viewer certificate", of SHA-256 fingerprint E5:7B:4C:05:A2:31:4C:76:10:
// C8:30:5C:0F:22:FA:E4:CB:35:DF:0B:D3:EC:04:8F:C1:56:12:67:B5:05:A3:14.
constexpr std::string_view kViewerCertificate =
    "-----BEGIN CERTIFICATE-----\nYSB2aWV3ZXIgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";

using SdpMessagePtr = orvanta::GOwned<GstSDPMessage, gst_sdp_message_free>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto answer = orvanta::decodeAnswerDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer) return 0;
  const bool takesVideo = orvanta::checkVideoAnswer(answer->sdp).has_value();
  static_cast<void>(orvanta::verifyCertificate(kViewerCertificate, answer->sdp));
  // The peer connection hands the SDP to GStreamer as a C string and checks the certificate
  // against GStreamer's text of it.
  GstSDPMessage* parsed = nullptr;
  if (gst_sdp_message_new_from_text(answer->sdp.c_str(), &parsed) != GST_SDP_OK) {
    if (parsed != nullptr) gst_sdp_message_free(parsed);
    return 0;
  }
  SdpMessagePtr message(parsed);
  orvanta::GCharPtr text(gst_sdp_message_as_text(message.get()));
  orvanta::fuzz::require(text != nullptr, "GStreamer writes what it has read");
  static_cast<void>(orvanta::verifyCertificate(kViewerCertificate, text.get()));
  orvanta::fuzz::require(!takesVideo || orvanta::checkVideoAnswer(text.get()).has_value(),
                         "an answer that takes the video still does as GStreamer reads it");
  return 0;
}
