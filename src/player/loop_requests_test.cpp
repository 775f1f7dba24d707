/*
 * Checks the request slots from one thread first, then under contention. The single-thread tests
 * pin down what a take returns after several posts, when the turner is called, and that a shutdown
 * stays requested. The last test lets three posting threads race one taking thread and asserts
 * only what holds for any interleaving.
 */
#include "player/loop_requests.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(LoopRequests, TheLastOrientationWinsAndATurnerSeesThePostsWhileItIsSet) {
  LoopRequests requests;
  EXPECT_EQ(requests.takeOrientation(), std::nullopt);
  requests.requestOrientation(Orientation::Clockwise90);
  requests.requestOrientation(Orientation::Clockwise180);
  // Looking at the pending orientation must leave it in place, which the take on the next line
  // proves.
  EXPECT_EQ(requests.pendingOrientation(), Orientation::Clockwise180);
  EXPECT_EQ(requests.takeOrientation(), Orientation::Clockwise180);
  EXPECT_EQ(requests.takeOrientation(), std::nullopt);

  std::vector<Orientation> turned;
  requests.setVideoTurner([&turned](Orientation orientation) { turned.push_back(orientation); });
  requests.requestOrientation(Orientation::Clockwise270);
  // Clearing the turner before the next post is why only the 270 degree turn ends up in the list.
  requests.setVideoTurner(nullptr);
  requests.requestOrientation(Orientation::Upright);
  EXPECT_THAT(turned, ::testing::ElementsAre(Orientation::Clockwise270));
  EXPECT_EQ(requests.takeOrientation(), Orientation::Upright) << "the loop takes every post, turned or not";
}

TEST(LoopRequests, ReloadsAndCapturesAskedForBeforeATakeMakeOneAndTheShutdownStays) {
  LoopRequests requests;
  EXPECT_FALSE(requests.takePlaylistReload());
  ::testing::internal::CaptureStderr();
  requests.requestPlaylistReload();
  requests.requestPlaylistReload();
  std::string log = ::testing::internal::GetCapturedStderr();
  // Matches if the line occurs at least once, so the two requests may each log it.
  EXPECT_THAT(log, ::testing::HasSubstr("Command-Socket: reload_playlist angefordert – Wechsel an Item-Grenze\n"));
  EXPECT_TRUE(requests.takePlaylistReload());
  EXPECT_FALSE(requests.takePlaylistReload());

  requests.requestPreviewCapture();
  requests.requestPreviewCapture();
  EXPECT_TRUE(requests.takePreviewCapture());
  EXPECT_FALSE(requests.takePreviewCapture());

  // The token shares its state with the stop source, so a copy taken early still sees the later
  // request.
  const std::stop_token decode = requests.shutdownToken();  // handed out before the signal
  EXPECT_FALSE(requests.shuttingDown());
  requests.requestShutdown();
  EXPECT_TRUE(requests.shuttingDown());
  EXPECT_TRUE(decode.stop_requested());
  EXPECT_TRUE(requests.shuttingDown()) << "reading it takes nothing";
}

// Posting threads against the main thread taking and a video step setting and clearing its
// turner; meant to run under the sanitizers as well.
TEST(LoopRequests, PostsFromManyThreadsWhileTheMainThreadTakes) {
  LoopRequests requests;
  std::atomic<int> turns{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The remainder keeps the quarter turns within 0 to 3: thread 2 at step 3 gives 5 % 4 = 1.
        // The threads start at different turns, so their posts differ.
        requests.requestOrientation(orientationFromQuarterTurns((t + i) % 4).value());
        requests.requestPreviewCapture();
      }
    });
  }
  // Stands in for the loop's thread: even passes set a turner and odd ones clear it, so posts can
  // meet either state.
  std::thread mainThread([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 2 == 0) {
        requests.setVideoTurner([&turns](Orientation) { turns.fetch_add(1); });
      } else {
        requests.setVideoTurner(nullptr);
      }
      (void)requests.takeOrientation();
      (void)requests.takePreviewCapture();
    }
  });
  // The posters are joined before the stop flag is set, so the taking thread keeps running for as
  // long as anything is posted.
  for (std::thread& t : posters) t.join();
  stop.store(true);
  mainThread.join();
  // 3 threads with 2000 posts each make 6000, and a post calls at most one turner. Posts that find
  // it cleared call none, so the exact count depends on scheduling.
  EXPECT_LE(turns.load(), 6000);
  (void)requests.takeOrientation();
  // A post may have come after the taking thread's last pass; the extra take above removes it, and
  // with no poster left the slot stays empty.
  EXPECT_EQ(requests.pendingOrientation(), std::nullopt);
}

}  // namespace
}  // namespace orvanta
