// A media file as the player decodes it: opened by path, its header read first, then decoded by
// the decoder its content selects (EXIF orientation included) for a screen of random size within
// the texture limit. The last four bytes choose the screen; the bytes before them are the file.

#include <SDL2/SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "picture/picture_decode.h"
#include "picture/testing/sdl_allocation_recorder.h"

namespace {

// The largest texture side of the renderers the player meets.
constexpr int kTextureLimit = 4096;

struct Input {
  const uint8_t* file;
  size_t fileSize;
  orvanta::DecodeTarget target;
};

// Splits the input into the file and the screen its last four bytes choose: 12 bits per side, and
// the top bit of the width's word for the pixel order.
Input split(const uint8_t* data, size_t size) {
  Input input{data, size, {}};
  input.target.maxTextureWidth = kTextureLimit;
  input.target.maxTextureHeight = kTextureLimit;
  if (size < 4) return input;
  input.fileSize = size - 4;
  const uint8_t* tail = data + input.fileSize;
  const unsigned width = tail[0] | (tail[1] << 8);
  const unsigned height = tail[2] | (tail[3] << 8);
  input.target.screenWidth = 1 + static_cast<int>(width % kTextureLimit);
  input.target.screenHeight = 1 + static_cast<int>(height % kTextureLimit);
  input.target.order = (width & 0x8000) != 0 ? orvanta::PixelOrder::Rgba : orvanta::PixelOrder::Bgra;
  return input;
}

// The file the player opens, held in memory: nothing is written to a disk, and it is opened by a
// path like any media file.
struct MemoryFile {
  int fd = -1;
  std::string path;
};

const MemoryFile& memoryFile() {
  static const MemoryFile file = [] {
    const int fd = memfd_create("picture", 0);
    orvanta::fuzz::require(fd >= 0, "a memory file can be made");
    return MemoryFile{fd, "/proc/self/fd/" + std::to_string(fd)};
  }();
  return file;
}

// Makes the memory file hold exactly `size` bytes from `data`.
void writeFile(const uint8_t* data, size_t size) {
  const int fd = memoryFile().fd;
  orvanta::fuzz::require(::ftruncate(fd, 0) == 0, "the memory file can be emptied");
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    orvanta::fuzz::require(n > 0, "the memory file takes the input");
    written += static_cast<size_t>(n);
  }
}

}  // namespace

// SDL_image 2.6's SVG loader keeps the parsed document of an SVG that comes out 0 wide or high (an
// empty `<svg></svg>`, or only shapes without extent): a leak inside the library on every such file.
// Nothing short of parsing the SVG as the library does tells those files apart beforehand, so the
// leak is recorded in bench/README.md and passed over here by the loader's name; naming it needs
// whole stacks of the allocations made inside the Debian libraries, which have no frame pointers.
extern "C" const char* __lsan_default_suppressions() { return "leak:IMG_LoadSizedSVG_RW\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanta::fuzz::require;
  const Input input = split(data, size);
  writeFile(input.file, input.fileSize);
  const orvanta::testing::SdlAllocationRecorder allocations;
  auto picture = orvanta::decodePicture(memoryFile().path, input.target);
  const size_t allocationLimit =
      std::max(static_cast<size_t>(orvanta::kWholeDecodeMaxPixels) * 4, input.fileSize) + 4096;
  require(allocations.largest() <= allocationLimit, "SDL never grants a decoder more than the limits allow");
  if (!picture) return 0;
  require(picture->width >= 1 && picture->height >= 1 && picture->width <= kTextureLimit &&
              picture->height <= kTextureLimit,
          "a decoded picture has pixels and fits a texture");
  require(picture->pixels.size() == size_t(picture->width) * size_t(picture->height) * 4,
          "a decoded picture holds width × height pixels of 4 bytes");
  const orvanta::PixelSize expected =
      orvanta::decodedSizeFor(picture->sourceSize.W, picture->sourceSize.H, input.target);
  require(picture->width == expected.width && picture->height == expected.height,
          "a picture is decoded at the size it is drawn at");
  require(picture->order == input.target.order, "a picture comes in the pixel order asked for");
  if (!picture->hasAlpha) {
    for (size_t i = 3; i < picture->pixels.size(); i += 4) {
      require(picture->pixels[i] == 255, "a picture without alpha is opaque");
    }
  }
  return 0;
}
