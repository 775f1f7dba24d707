#include "picture/xpm_pixels.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {
namespace {

constexpr std::string_view kXpmMagic = "/* XPM */";

// Walks the quoted strings of an XPM from its start.
class QuotedStrings {
 public:
  explicit QuotedStrings(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The next string up to its closing quote; none when the file ends first.
  std::optional<std::string_view> next() {
    if (!skipPastQuote()) return std::nullopt;
    const size_t start = position_;
    while (position_ < bytes_.size() && bytes_[position_] != '"') ++position_;
    if (position_ == bytes_.size()) return std::nullopt;
    return text(start, position_++ - start);
  }

  // The `length` bytes after the next opening quote, whatever they hold, and the three that would
  // end the string (`",` and a line break), read unseen as SDL_image reads them; none when the file
  // ends first.
  std::optional<std::string_view> nextFixed(size_t length) {
    if (!skipPastQuote() || bytes_.size() - position_ < length + 3) return std::nullopt;
    const size_t start = position_;
    position_ += length + 3;
    return text(start, length);
  }

 private:
  bool skipPastQuote() {
    while (position_ < bytes_.size() && bytes_[position_] != '"') ++position_;
    if (position_ == bytes_.size()) return false;
    ++position_;
    return true;
  }
  std::string_view text(size_t start, size_t length) const {
    return {reinterpret_cast<const char*>(bytes_.data()) + start, length};
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace

Status checkXpmPixels(std::span<const uint8_t> bytes) {
  if (bytes.size() < kXpmMagic.size() || std::memcmp(bytes.data(), kXpmMagic.data(), kXpmMagic.size()) != 0) {
    return {};
  }
  QuotedStrings strings(bytes);
  auto description = strings.next();
  if (!description) return {};
  int width = 0;
  int height = 0;
  int colours = 0;
  int charsPerPixel = 0;
  const std::string line(*description);
  if (std::sscanf(line.c_str(), "%d %d %d %d", &width, &height, &colours, &charsPerPixel) != 4 || width <= 0 ||
      height <= 0 || colours <= 0 || charsPerPixel != 1 || colours > 256) {
    return {};
  }
  std::array<bool, 256> named{};
  for (int i = 0; i < colours; ++i) {
    auto colour = strings.next();
    if (!colour) return {};
    named[colour->empty() ? 0 : static_cast<uint8_t>(colour->front())] = true;
  }
  for (int y = 0; y < height; ++y) {
    auto row = strings.nextFixed(static_cast<size_t>(width));
    if (!row) return {};
    for (char pixel : *row) {
      if (!named[static_cast<uint8_t>(pixel)]) return fail("not a picture: XPM pixel names no colour");
    }
  }
  return {};
}

}  // namespace orvanta
