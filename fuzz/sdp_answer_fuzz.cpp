// The body of a POST /sdp: the answer document, then what the peer connection does with its SDP
// before the answer is applied (GStreamer's parse, the video check) and once the viewer's
// certificate is known (the fingerprint check, against the SDP as sent).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <gst/sdp/sdp.h>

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
  // The peer connection hands the SDP to GStreamer as a C string.
  GstSDPMessage* parsed = nullptr;
  if (gst_sdp_message_new_from_text(answer->sdp.c_str(), &parsed) != GST_SDP_OK) {
    if (parsed != nullptr) gst_sdp_message_free(parsed);
    return 0;
  }
  SdpMessagePtr message(parsed);
  static_cast<void>(orvanta::checkVideoAnswer(answer->sdp));
  static_cast<void>(orvanta::verifyCertificate(kViewerCertificate, answer->sdp));
  return 0;
}
