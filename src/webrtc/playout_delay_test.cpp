#include "webrtc/playout_delay.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "webrtc/gst_runtime.h"

namespace orvanta {
namespace {

// GStreamer keeps its plugin registry next to the test binary, not in $HOME.
const bool kRegistryInBuildTree = [] {
  std::error_code error;
  std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) ::setenv("GST_REGISTRY", (binary.parent_path() / "gst-registry.bin").c_str(), 1);
  return true;
}();

TEST(PlayoutDelayTest, EncodesTwelveBitsOfTenMillisecondsEach) {
  struct Case {
    unsigned minimumMs, maximumMs;
    std::array<std::uint8_t, 3> bytes;
  };
  const Case cases[] = {
      {0, 0, {0x00, 0x00, 0x00}},
      {10, 20, {0x00, 0x10, 0x02}},
      {19, 5000, {0x00, 0x11, 0xF4}},  // rounded down to 10 ms steps
      {40950, 40950, {0xFF, 0xFF, 0xFF}},
      {100000, 0, {0xFF, 0xF0, 0x00}},  // capped at 12 bits
  };
  for (const Case& c : cases) {
    const PlayoutDelayBytes got = encodePlayoutDelay(c.minimumMs, c.maximumMs);
    EXPECT_EQ(std::to_array(got.bytes), c.bytes) << c.minimumMs << " / " << c.maximumMs;
  }
}

// A payloader given the extension writes a delay of 0 to 0 into each packet, under its id.
TEST(PlayoutDelayTest, EveryPacketOfAPayloaderCarriesAZeroDelay) {
  ASSERT_TRUE(initGstreamer());
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=3 ! video/x-raw,width=64,height=48 ! vp8enc deadline=1 ! rtpvp8pay name=pay "
      "! appsink name=sink sync=false",
      &error);
  ASSERT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "");
  GstElement* payloader = gst_bin_get_by_name(GST_BIN(pipeline), "pay");
  auto extension = makePlayoutDelayExtension();
  ASSERT_TRUE(extension) << extension.error().message;
  EXPECT_STREQ(gst_rtp_header_extension_get_uri(extension->get()), kPlayoutDelayUri);
  g_signal_emit_by_name(payloader, "add-extension", extension->get());
  gst_object_unref(payloader);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  int packets = 0;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    ASSERT_TRUE(gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp));
    gpointer data = nullptr;
    guint size = 0;
    EXPECT_TRUE(gst_rtp_buffer_get_extension_onebyte_header(&rtp, kPlayoutDelayExtensionId, 0, &data, &size));
    ASSERT_EQ(size, 3u);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2], 0);
    gst_rtp_buffer_unmap(&rtp);
    gst_sample_unref(sample);
    ++packets;
  }
  EXPECT_GE(packets, 3);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

}  // namespace
}  // namespace orvanta
