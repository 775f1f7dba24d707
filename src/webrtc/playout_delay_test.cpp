/*
 * Checks the delay encoding on its own, then the extension inside a running pipeline. The second
 * test encodes a few generated frames as VP8, lets the payloader add the extension and reads each
 * packet back from an appsink.
 */
#include "webrtc/playout_delay.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "webrtc/glib_ptr.h"
#include "webrtc/gst_runtime.h"

namespace orvanta {
namespace {

TEST(PlayoutDelayTest, EncodesTwelveBitsOfTenMillisecondsEach) {
  struct Case {
    unsigned minimumMs, maximumMs;
    std::array<std::uint8_t, 3> bytes;
  };
  // Beyond zero, the rows cover the nibble split of the middle byte, rounding, the largest value
  // that fits and the cap.
  const Case cases[] = {
      {0, 0, {0x00, 0x00, 0x00}},
      {10, 20, {0x00, 0x10, 0x02}},
      {19, 5000, {0x00, 0x11, 0xF4}},  // rounded down to 10 ms steps
      {40950, 40950, {0xFF, 0xFF, 0xFF}},
      {100000, 0, {0xFF, 0xF0, 0x00}},  // capped at 12 bits
  };
  for (const Case& c : cases) {
    const PlayoutDelayBytes got = encodePlayoutDelay(c.minimumMs, c.maximumMs);
    // Built-in arrays do not compare by content, so the bytes are turned into a `std::array`
    // first.
    EXPECT_EQ(std::to_array(got.bytes), c.bytes) << c.minimumMs << " / " << c.maximumMs;
  }
}

// A payloader given the extension writes a delay of 0 to 0 into each packet, under its id.
TEST(PlayoutDelayTest, EveryPacketOfAPayloaderCarriesAZeroDelay) {
  ASSERT_TRUE(initGstreamer());
  GError* rawError = nullptr;
  GstObjectPtr<GstElement> pipeline(gst_parse_launch(
      "videotestsrc num-buffers=3 ! video/x-raw,width=64,height=48 ! vp8enc deadline=1 ! rtpvp8pay name=pay "
      "! appsink name=sink sync=false",
      &rawError));
  // Takes ownership before the assertion, which returns from the test on failure and would
  // otherwise leak the error.
  GErrorPtr error(rawError);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  GstObjectPtr<GstElement> payloader(gst_bin_get_by_name(GST_BIN(pipeline.get()), "pay"));
  GstObjectPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  GstObjectPtr<GstRTPHeaderExtension> extension = makePlayoutDelayExtension();
  EXPECT_STREQ(gst_rtp_header_extension_get_uri(extension.get()), kPlayoutDelayUri);
  // Added before the pipeline starts, so that the first packet already carries the extension.
  g_signal_emit_by_name(payloader.get(), "add-extension", extension.get());
  // A pipeline must be back in the NULL state before its last reference goes. Declared after the
  // pipeline pointer, this guard is destroyed first, also when an assertion returns early.
  struct Stop {
    GstElement* pipeline;
    ~Stop() { gst_element_set_state(pipeline, GST_STATE_NULL); }
  } stop{pipeline.get()};
  ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  int packets = 0;
  // Ends on a null sample, which comes at end of stream or after ten seconds without a packet, so
  // a stalled pipeline cannot hang the test.
  while (GstSample* raw = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND)) {
    GOwned<GstSample, gst_sample_unref> sample(raw);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    ASSERT_TRUE(gst_rtp_buffer_map(gst_sample_get_buffer(sample.get()), GST_MAP_READ, &rtp));
    gpointer data = nullptr;
    guint size = 0;
    const bool found = gst_rtp_buffer_get_extension_onebyte_header(&rtp, kPlayoutDelayExtensionId, 0, &data, &size);
    const std::array<std::uint8_t, 3> zero{};
    // `data` is only valid if the extension was found and the buffer is still mapped, so the
    // comparison is made before the unmap and its result kept.
    const bool zeroDelay = found && size == zero.size() && std::memcmp(data, zero.data(), zero.size()) == 0;
    gst_rtp_buffer_unmap(&rtp);
    EXPECT_TRUE(found) << "packet " << packets;
    EXPECT_TRUE(zeroDelay) << "packet " << packets << ": " << size << " bytes";
    ++packets;
  }
  // Each of the three frames takes at least one packet; this also fails the test if the loop never
  // ran.
  EXPECT_GE(packets, 3);
}

}  // namespace
}  // namespace orvanta
