#include "picture/xpm_pixels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "picture/picture_decode.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A 3 × 2 XPM of one character per pixel with the colours `a` and `b`, rows as given.
std::string xpm(const std::string& rows, const std::string& description = "3 2 2 1") {
  return "/* XPM */\nstatic char *x[] = {\n\"" + description + "\",\n\"a c #ff0000\",\n\"b c None\",\n" + rows + "};\n";
}

TEST(XpmPixelsTest, RefusesOnlyAPixelThatNamesNoColour) {
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
  };
  const Case cases[] = {
      {"every pixel named", xpm("\"aba\",\n\"bab\""), false},
      {"a pixel of no colour", xpm("\"aba\",\n\"bcb\""), true},
      // A row is the width's worth of bytes after its quote: here `a`, `b` and the closing quote.
      {"a short row", xpm("\"aba\",\n\"ab\",\n\"\""), true},
      // Rows are read without looking at them: the quote in the last three bytes of a row is skipped.
      {"bytes after a row skipped", xpm("\"abaX\"\n\"bab\""), false},
      {"two characters per pixel", xpm("\"aXbXaX\",\n\"zzzzzz\"", "3 2 2 2"), false},
      {"more than 256 colours", xpm("\"aba\",\n\"zzz\"", "3 2 257 1"), false},
      {"bad description", xpm("\"aba\",\n\"zzz\"", "3 x 2 1"), false},
      {"file ends in a row", xpm("\"ab"), false},
      {"no XPM", "GIF89a\"3 2 2 1\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = checkXpmPixels(bytesOf(c.bytes));
    EXPECT_EQ(!status.has_value(), c.refused);
    if (!status) {
      EXPECT_EQ(status.error().message, "not a picture: XPM pixel names no colour");
    }
  }
}

// A fuzzer's XPM whose second row is 0xFF bytes: SDL_image would follow a null pointer. It is
// refused before SDL_image sees it, and a good XPM still decodes.
TEST(XpmPixelsTest, PixelOfNoColourIsRefusedBeforeSdlImageAndGoodXpmDecodes) {
  testing::TempDir dir;
  const std::string broken = xpm("\"" + std::string(40, '\xff') + "aba\",\n\"bab\"");
  auto refused = decodePicture(dir.write("broken.xpm", broken), DecodeTarget{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().message, HasSubstr("not a picture: XPM pixel names no colour"));

  auto good = decodePicture(dir.write("good.xpm", xpm("\"aba\",\n\"bab\"")), DecodeTarget{});
  ASSERT_TRUE(good.has_value()) << good.error().message;
  EXPECT_EQ(good->width, 3);
  EXPECT_EQ(good->height, 2);
  EXPECT_TRUE(good->hasAlpha);
}

}  // namespace
}  // namespace orvanta
