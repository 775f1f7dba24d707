#include "webrtc/video_answer.h"

#include <string>

#include <glib.h>
#include <gst/sdp/sdp.h>

#include "webrtc/glib_ptr.h"

namespace orvanta {
namespace {

using SdpMessagePtr = GOwned<GstSDPMessage, gst_sdp_message_free>;

// Whether `media` maps one of its formats to VP8 at 90 kHz.
bool listsVp8(const GstSDPMedia& media) {
  for (guint i = 0; i < gst_sdp_media_attributes_len(&media); ++i) {
    const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(&media, i);
    if (g_strcmp0(attribute->key, "rtpmap") != 0 || attribute->value == nullptr) continue;
    std::string_view value = attribute->value;
    size_t space = value.find(' ');
    if (space == std::string_view::npos) continue;
    std::string_view format = value.substr(0, space);
    std::string_view encoding = value.substr(space + 1);
    if (g_ascii_strncasecmp(encoding.data(), "VP8/90000", 9) != 0 || (encoding.size() > 9 && encoding[9] != '/')) {
      continue;
    }
    for (guint f = 0; f < gst_sdp_media_formats_len(&media); ++f) {
      if (format == gst_sdp_media_get_format(&media, f)) return true;
    }
  }
  return false;
}

// The DTLS role that `media` (or else the session) takes with its a=setup line; empty when
// neither names one.
std::string_view setupRole(const GstSDPMessage& message, const GstSDPMedia& media) {
  const char* role = gst_sdp_media_get_attribute_val(&media, "setup");
  if (role == nullptr) role = gst_sdp_message_get_attribute_val(&message, "setup");
  return role != nullptr ? role : "";
}

}  // namespace

Status checkVideoAnswer(std::string_view sdp) {
  if (sdp.empty()) return fail("invalid SDP: empty");
  GstSDPMessage* raw = nullptr;
  if (gst_sdp_message_new(&raw) != GST_SDP_OK) return fail("invalid SDP");
  SdpMessagePtr message(raw);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
                                   message.get()) != GST_SDP_OK) {
    return fail("invalid SDP");
  }
  if (gst_sdp_message_medias_len(message.get()) == 0) return fail("the answer has no media section");
  const GstSDPMedia& media = *gst_sdp_message_get_media(message.get(), 0);
  if (g_strcmp0(gst_sdp_media_get_media(&media), "video") != 0) return fail("the answer's media is no video");
  if (gst_sdp_media_get_port(&media) == 0) return fail("the answer rejects the video");
  for (const char* direction : {"sendonly", "inactive"}) {
    if (gst_sdp_media_get_attribute_val(&media, direction) != nullptr) {
      return fail(fmt::format("the answer's video is {}", direction));
    }
  }
  if (!listsVp8(media)) return fail("the answer takes no VP8");
  // The offer leaves the role to the answer (actpass); an answer that leaves it open again or
  // holds the connection would stop webrtcbin half-way, unable to take another answer.
  const std::string_view role = setupRole(*message, media);
  if (!role.empty() && role != "active" && role != "passive") {
    return fail(fmt::format("the answer's DTLS role is {}, not active or passive", role));
  }
  return {};
}

}  // namespace orvanta
