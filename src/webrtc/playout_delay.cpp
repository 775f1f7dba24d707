/*
 * Defines a GStreamer RTP header extension whose payload is a fixed three-byte delay of zero. The
 * GObject type is registered on first use, and its class set-up installs the callbacks through
 * which GStreamer asks for the supported header forms and the size, then has the payload written.
 * The factory creates an element of that type and gives it its id.
 */
#include "webrtc/playout_delay.h"

#include <algorithm>

namespace orvanta {
namespace {

// GObject needs the parent as the first member, so that a pointer to the instance is also a
// pointer to its parent.
struct PlayoutDelayExtension {
  GstRTPHeaderExtension parent;
};

struct PlayoutDelayExtensionClass {
  GstRTPHeaderExtensionClass parent;
};

GstRTPHeaderExtensionFlags supportedFlags(GstRTPHeaderExtension*) {
  return static_cast<GstRTPHeaderExtensionFlags>(GST_RTP_HEADER_EXTENSION_ONE_BYTE |
                                                 GST_RTP_HEADER_EXTENSION_TWO_BYTE);
}

gsize maxSize(GstRTPHeaderExtension*, const GstBuffer*) { return sizeof(PlayoutDelayBytes::bytes); }

gssize writeDelay(GstRTPHeaderExtension*, const GstBuffer*, GstRTPHeaderExtensionFlags, GstBuffer*, guint8* data,
                  gsize size) {
  const PlayoutDelayBytes delay = encodePlayoutDelay(0, 0);
  // Nothing is written into a space that is too short; a negative result reports the failure,
  // otherwise the count of bytes written is returned.
  if (size < sizeof(delay.bytes)) return -1;
  std::copy(std::begin(delay.bytes), std::end(delay.bytes), data);
  return sizeof(delay.bytes);
}

// The player only sends: a packet's delay is not read back.
gboolean readDelay(GstRTPHeaderExtension*, GstRTPHeaderExtensionFlags, const guint8*, gsize, GstBuffer*) {
  return TRUE;
}

void initClass(gpointer rawClass, gpointer) {
  auto* extension = static_cast<GstRTPHeaderExtensionClass*>(rawClass);
  extension->get_supported_flags = supportedFlags;
  extension->get_max_size = maxSize;
  extension->write = writeDelay;
  extension->read = readDelay;
  gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(rawClass), "Playout delay RTP header extension",
                                        "Network/Extension/RTPHeader",
                                        "Asks the receiver to show each frame as soon as it is decoded",
                                        "orvanta-display");
  gst_rtp_header_extension_class_set_uri(extension, kPlayoutDelayUri);
}

GType playoutDelayExtensionType() {
  // A type name can be registered only once per process; the static initialiser runs once even
  // when several threads arrive together.
  static GType type = [] {
    const GTypeInfo info{sizeof(PlayoutDelayExtensionClass), nullptr, nullptr, initClass, nullptr, nullptr,
                         sizeof(PlayoutDelayExtension), 0, nullptr, nullptr};
    return g_type_register_static(GST_TYPE_RTP_HEADER_EXTENSION, "OrvantaPlayoutDelayExtension", &info,
                                  static_cast<GTypeFlags>(0));
  }();
  return type;
}

}  // namespace

PlayoutDelayBytes encodePlayoutDelay(unsigned minimumMs, unsigned maximumMs) {
  // Capping to 12 bits keeps a large maximum from spilling into the minimum's bits in the shared
  // middle byte. For 19 and 5000 ms the counts are 1 and 500 (0x1F4), giving bytes 0x00, 0x11,
  // 0xF4.
  const unsigned minimum = std::min(minimumMs / 10, 0xFFFu);
  const unsigned maximum = std::min(maximumMs / 10, 0xFFFu);
  return {{static_cast<std::uint8_t>(minimum >> 4), static_cast<std::uint8_t>((minimum & 0xF) << 4 | maximum >> 8),
           static_cast<std::uint8_t>(maximum & 0xFF)}};
}

GstObjectPtr<GstRTPHeaderExtension> makePlayoutDelayExtension() {
  // g_object_new does not fail; the new element's floating reference becomes ours.
  GstObjectPtr<GstRTPHeaderExtension> extension(
      GST_RTP_HEADER_EXTENSION(gst_object_ref_sink(g_object_new(playoutDelayExtensionType(), nullptr))));
  // The id has to be set before a payloader takes the extension, since it tags the element in each
  // packet.
  gst_rtp_header_extension_set_id(extension.get(), kPlayoutDelayExtensionId);
  return extension;
}

}  // namespace orvanta
