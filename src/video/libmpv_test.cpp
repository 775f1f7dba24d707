/*
 * Runs `loadLibMpv` against real libraries, so the first test needs libmpv installed on the
 * machine.
 */
#include "video/libmpv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::HasSubstr;

TEST(LibMpv, LoadsTheInstalledLibraryAndPlaysNothingWithoutError) {
  Result<LibMpv> mpv = loadLibMpv();
  ASSERT_TRUE(mpv) << mpv.error().message;
  EXPECT_EQ(mpv->clientApiVersion() >> 16, MPV_CLIENT_API_VERSION >> 16);
  mpv_handle* handle = mpv->create();
  ASSERT_NE(handle, nullptr);
  // The null video output lets mpv start without a display.
  EXPECT_EQ(mpv->setOptionString(handle, "vo", "null"), 0);
  // An exact error code coming back shows that arguments and result pass correctly through the
  // resolved pointer.
  EXPECT_EQ(mpv->setOptionString(handle, "no-such-option", "1"), MPV_ERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(mpv->initialize(handle), 0);
  mpv->terminateDestroy(handle);
}

TEST(LibMpv, ALibraryThatIsNotMpvOrNoneIsRefusedByName) {
  // The C library opens without trouble but has no mpv symbols, so the error names the first one
  // looked up.
  Result<LibMpv> notMpv = loadLibMpv("libc.so.6");
  ASSERT_FALSE(notMpv);
  EXPECT_EQ(notMpv.error().message, "libc.so.6: no symbol mpv_client_api_version");
  // Here opening itself fails; only the start of the message is fixed, as the rest is the loader's
  // own text.
  Result<LibMpv> absent = loadLibMpv("libmpv.so.99");
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error().message, HasSubstr("load libmpv.so.99: "));
}

}  // namespace
}  // namespace orvanta
