#include "player/command_actions.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;

// Each action reaches the loop only as a request; none is taken before the action ran.
TEST(CommandActions, PostToTheLoopsRequestsAndStartTheLiveViewOnTheCallingThread) {
  TempDir dir;
  ConfigPaths config{dir.file("config.json"), dir.file("orientation")};
  LoopRequests requests;
  int liveViewStarts = 0;
  CommandActions actions = commandActions(requests, config, Orientation::Clockwise180, [&] { ++liveViewStarts; });

  actions.onReloadDisplay();  // no orientation file: the option's orientation
  EXPECT_EQ(requests.takeOrientation(), Orientation::Clockwise180);
  dir.write("orientation", "1\n");
  actions.onReloadDisplay();
  EXPECT_EQ(requests.takeOrientation(), Orientation::Clockwise90);

  EXPECT_FALSE(requests.takePlaylistReload());
  ::testing::internal::CaptureStderr();
  actions.onReloadPlaylist();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(requests.takePlaylistReload());

  EXPECT_FALSE(requests.takePreviewCapture());
  actions.onCapturePreview();
  EXPECT_TRUE(requests.takePreviewCapture());

  actions.onEnableWebRTC();
  EXPECT_EQ(liveViewStarts, 1);
  EXPECT_FALSE(requests.shuttingDown());
}

}  // namespace
}  // namespace orvanta
