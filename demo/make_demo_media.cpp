// Writes a small demo playlist into a directory: pictures of different sizes and aspect
// ratios (gradients with a frame and a corner mark, so rotation is visible), some with QR
// contents, and playlist.json.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/png_codec.h"

namespace {

// One row of the table in `main`. A null `qrCode` leaves the "qrCode" key out of the item. `name`
// and `qrCode` go into the JSON as they stand, so they must hold no quotes or backslashes.
struct Picture {
  const char* name;
  int width;
  int height;
  int hue;  // 0..5, picks the gradient colours
  const char* qrCode;
};

// A gradient with a white frame and a yellow square in the top-left corner.
std::vector<uint8_t> drawPicture(const Picture& p) {
  static const int kColours[6][3] = {{30, 80, 200}, {200, 60, 40}, {40, 160, 90},
                                     {150, 60, 170}, {220, 150, 30}, {30, 150, 170}};
  const int* a = kColours[p.hue % 6];
  // The second colour sits two rows further on and wraps round: hue 4 blends row 4 into row 0.
  const int* b = kColours[(p.hue + 2) % 6];
  std::vector<uint8_t> rgb(static_cast<size_t>(p.width) * p.height * 3);
  // The frame scales with the shorter side, 1080 / 40 = 27 pixels for 1920 x 1080; the minimum of
  // 4 takes over below a side of 160.
  int frame = std::max(4, std::min(p.width, p.height) / 40);
  int mark = std::min(p.width, p.height) / 5;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t* px = &rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      // Runs from 0 at the top left to just under 1 at the bottom right, so each blended channel
      // stays between its two end colours and fits a byte.
      double t = (static_cast<double>(x) / p.width + static_cast<double>(y) / p.height) / 2;
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(a[c] * (1 - t) + b[c] * t);
      bool border = x < frame || y < frame || x >= p.width - frame || y >= p.height - frame;
      // Starting at twice the frame width leaves a strip of gradient between frame and square: at
      // 1920 x 1080 the frame covers columns 0 to 26 and the square 54 to 269.
      bool corner = x >= 2 * frame && y >= 2 * frame && x < 2 * frame + mark && y < 2 * frame + mark;
      if (border) px[0] = px[1] = px[2] = 255;
      if (corner) px[0] = 250, px[1] = 220, px[2] = 0;
    }
  }
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  const Picture pictures[] = {
      {"landscape-1920x1080.png", 1920, 1080, 0, "https://example.org/orvanta/landscape"},
      {"portrait-720x1280.png", 720, 1280, 1, nullptr},
      {"square-800x800.png", 800, 800, 2, "ORVANTA DEMO 3"},
      {"classic-1024x768.png", 1024, 768, 3, nullptr},
      {"banner-1600x400.png", 1600, 400, 4, "https://example.org/orvanta/banner"},
  };
  std::string items;
  int index = 0;
  for (const Picture& p : pictures) {
    // The stride is width * 3 because `drawPicture` packs its rows without padding.
    auto png = orvanta::encodePngRgb(p.width, p.height, drawPicture(p), p.width * 3);
    if (!png) {
      std::fprintf(stderr, "%s: %s\n", p.name, png.error().message.c_str());
      return 1;
    }
    // Truncating keeps the tail of a longer file from an earlier run out of the new one.
    auto fd = orvanta::openFile(dir + "/" + p.name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd || !orvanta::writeAll(fd->get(), *png)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), p.name);
      return 1;
    }
    // Doubled braces print as single ones. The comma comes before every item but the first, so the
    // array never ends in one.
    items += fmt::format("{}\n    {{\"id\": \"demo-{}\", \"fileName\": \"{}\", \"type\": \"image\"{}}}",
                         index == 0 ? "" : ",", index + 1, p.name,
                         p.qrCode ? fmt::format(", \"qrCode\": \"{}\"", p.qrCode) : "");
    ++index;
  }
  // A short clip made by the demo script, shown after the pictures when it is there.
  if (::access((dir + "/demo-clip.mp4").c_str(), R_OK) == 0) {
    // The comma is unconditional because pictures always come before the clip; after five of them
    // `index` is 5 and the clip becomes demo-6.
    items += fmt::format(",\n    {{\"id\": \"demo-{}\", \"fileName\": \"demo-clip.mp4\", \"type\": \"video\", "
                         "\"qrCode\": \"https://example.org/orvanta/clip\"}}",
                         index + 1);
  }
  std::string playlist = fmt::format("{{\n  \"type\": \"demo\",\n  \"duration\": 4,\n  \"items\": [{}\n  ]\n}}\n", items);
  // Written last, so a failed picture ends the run before the playlist is touched.
  auto fd = orvanta::openFile(dir + "/playlist.json", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd || !orvanta::writeAll(fd->get(), playlist)) {
    std::fprintf(stderr, "cannot write %s/playlist.json\n", dir.c_str());
    return 1;
  }
  return 0;
}
