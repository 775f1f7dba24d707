/*
 * Converts between PNG files in memory and raw pixels through libpng. Decoding checks the
 * signature, reads the header, tests the resulting size and only then allocates the pixels and
 * reads the rows. Both encoders validate their input, describe it in a layout and share one
 * routine that writes to a string. The libpng calls that parse or write the file sit in small step
 * functions, each of which sets its own jump target and returns false on an error, whose text the
 * caller takes from the shared context.
 */
#include "base/png_codec.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace orvanta {
namespace {

// Decoded pictures larger than this many pixels are refused rather than allocated.
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 26;

// libpng reports an error by calling `onPngError`, which copies the message and jumps back to
// the setjmp of the step that is running. The step functions below make libpng calls only and
// hold no object with a destructor, so the jump never skips one; everything owned lives in
// their callers. C++ exceptions never travel through libpng's frames.
struct PngErrorContext {
  // Set anew by each step and usable only until that step function returns, so an error must not
  // be raised between steps.
  std::jmp_buf jump;
  // Longer messages are cut to 255 characters and a terminating NUL.
  char message[256] = {};
};

// libpng requires that an error handler does not return. The jump makes the step's setjmp yield 1,
// and the step then returns false.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngErrorContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  std::longjmp(context->jump, 1);
}

// Discards warnings; without a handler of its own, libpng would print them to standard error.
void onPngWarning(png_structp, png_const_charp) {}

Error pngError(const PngErrorContext& context) { return makeError(fmt::format("png: {}", context.message)); }

// ---- reading ----

struct MemoryReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Stays at or below `size`, which keeps the subtraction in `readFromMemory` from wrapping.
  size_t offset = 0;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding to the offset, so a huge length cannot overflow:
  // with size 100 and offset 90, a request for 12 bytes exceeds the remaining 10 and fails.
  if (length > reader->size - reader->offset) png_error(png, "unexpected EOF");
  std::memcpy(out, reader->data + reader->offset, length);
  reader->offset += length;
}

// Which libpng structure a pair of handles holds.
enum class PngDirection { Read, Write };

// libpng's structure and its info for one decode or encode, destroyed together.
class PngHandles {
 public:
  // Either creation may yield null, so callers must check `valid()` before use. libpng keeps the
  // `context` pointer, so the context has to outlive this object; callers declare it first.
  PngHandles(PngDirection direction, PngErrorContext* context)
      : direction_(direction),
        png_(direction == PngDirection::Read
                 ? png_create_read_struct(PNG_LIBPNG_VER_STRING, context, onPngError, onPngWarning)
                 : png_create_write_struct(PNG_LIBPNG_VER_STRING, context, onPngError, onPngWarning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  // A copy would destroy the same structures a second time.
  PngHandles(const PngHandles&) = delete;
  PngHandles& operator=(const PngHandles&) = delete;
  ~PngHandles() {
    if (png_ == nullptr) return;
    // The info is missing if only its creation failed; the main structure must still be released.
    png_infopp info = info_ != nullptr ? &info_ : nullptr;
    if (direction_ == PngDirection::Read) {
      png_destroy_read_struct(&png_, info, nullptr);
    } else {
      png_destroy_write_struct(&png_, info);
    }
  }

  [[nodiscard]] bool valid() const { return png_ != nullptr && info_ != nullptr; }
  [[nodiscard]] png_structp png() const { return png_; }
  [[nodiscard]] png_infop info() const { return info_; }

 private:
  const PngDirection direction_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct DecodedLayout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  // Bytes per row after the conversion to RGBA, not as stored in the file.
  size_t rowBytes = 0;
};

// Reads the header and sets up the expansion of every colour type and depth to 8-bit RGBA.
bool readHeaderStep(png_structp png, png_infop info, PngErrorContext& context, DecodedLayout& layout) {
  if (setjmp(context.jump) != 0) return false;
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Keeps the upper byte of each sample: 0xABCD becomes 0xAB.
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Scales the values to the full range as well: a 1-bit 1 becomes 255 and a 2-bit 2 becomes 170.
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTransparency) png_set_tRNS_to_alpha(png);
  // The palette type carries the colour bit too, so this applies to grey pictures only.
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  // Adds opaque alpha only where neither an alpha channel nor a transparency chunk supplies it.
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Applies the transformations requested above to the info, so it must follow them and precede
  // the row size query below.
  png_read_update_info(png, info);
  layout.width = png_get_image_width(png, info);
  layout.height = png_get_image_height(png, info);
  layout.rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool readRowsStep(png_structp png, PngErrorContext& context, png_bytepp rows) {
  if (setjmp(context.jump) != 0) return false;
  png_read_image(png, rows);
  // Reads on to the end of the file, so damage after the last row still fails the decode.
  png_read_end(png, nullptr);
  return true;
}

// ---- writing ----

struct StringWriter {
  // Not owned; the string has to live until writing has finished.
  std::string* out = nullptr;
};

void writeToString(png_structp png, png_bytep data, size_t length) {
  auto* writer = static_cast<StringWriter*>(png_get_io_ptr(png));
  bool outOfMemory = false;
  try {
    writer->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  // Raised after the handler has ended, so the jump does not leave a catch block with its
  // exception still alive.
  if (outOfMemory) png_error(png, "out of memory");
}

// The bytes are already in the string, so there is nothing to flush.
void flushNothing(png_structp) {}

// The defaults describe 8-bit RGB, so that encoder fills in only the size.
struct EncodeLayout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB;
  const png_color* palette = nullptr;  // Only for PNG_COLOR_TYPE_PALETTE.
  int paletteSize = 0;
};

// Writes the whole file; rows hold one byte per sample, packed by libpng for depths below 8.
bool writeStep(png_structp png, png_infop info, PngErrorContext& context, const EncodeLayout& layout,
               png_bytepp rows) {
  if (setjmp(context.jump) != 0) return false;
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Must precede `png_write_info`, which writes the palette chunk.
  if (layout.palette != nullptr) png_set_PLTE(png, info, layout.palette, layout.paletteSize);
  png_write_info(png, info);
  // At 1 bit per pixel, eight index bytes are packed into one byte of the file.
  if (layout.bitDepth < 8) png_set_packing(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// Encodes rows that start `stride` bytes apart in `data`; libpng copies each row before it
// transforms it, so the data is only read.
Result<std::string> encodeRows(const EncodeLayout& layout, std::span<const uint8_t> data, size_t stride) {
  PngErrorContext context;
  PngHandles handles(PngDirection::Write, &context);
  if (!handles.valid()) return fail("png: out of memory");
  std::string out;
  StringWriter writer{&out};
  png_set_write_fn(handles.png(), &writer, writeToString, flushNothing);
  std::vector<png_bytep> rows(layout.height);
  // libpng's row type is not const, hence the cast.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(data.data() + y * stride);
  if (!writeStep(handles.png(), handles.info(), context, layout, rows.data())) return fail(pngError(context));
  return out;
}

// PNG limits each side to 1 to 2^31 - 1 pixels.
bool validSize(int width, int height) {
  return width > 0 && height > 0 && width <= static_cast<int>(PNG_UINT_31_MAX) &&
         height <= static_cast<int>(PNG_UINT_31_MAX);
}

Error sizeError(int width, int height) { return makeError(fmt::format("png: invalid image size {}x{}", width, height)); }

}  // namespace

Result<RgbaImage> decodePng(std::span<const uint8_t> bytes) {
  // The length test comes first because the comparison reads eight bytes. It consumes none of
  // them: the reader starts at offset 0, and libpng reads the signature again.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return fail("png: invalid format: not a PNG file");
  PngErrorContext context;
  PngHandles handles(PngDirection::Read, &context);
  if (!handles.valid()) return fail("png: out of memory");
  MemoryReader reader{bytes.data(), bytes.size(), 0};
  png_set_read_fn(handles.png(), &reader, readFromMemory);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // A fuzzer's changes would hardly ever get past the checksums and never reach the decoder.
  png_set_crc_action(handles.png(), PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(handles.png(), PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif

  DecodedLayout layout;
  if (!readHeaderStep(handles.png(), handles.info(), context, layout)) return fail(pngError(context));
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and slip under the
  // limit.
  const uint64_t pixelCount = uint64_t{layout.width} * layout.height;
  if (pixelCount > kMaxDecodedPixels) {
    return fail(fmt::format("png: image of {}x{} pixels is too large", layout.width, layout.height));
  }
  // The buffer is sized at four bytes per pixel, so wider rows would be written past its end.
  if (layout.rowBytes != size_t{layout.width} * 4) return fail("png: unexpected row layout");

  RgbaImage image;
  std::vector<png_bytep> rows;
  try {
    image.pixels.resize(static_cast<size_t>(pixelCount) * 4);
    rows.resize(layout.height);
  } catch (const std::bad_alloc&) {
    return fail("png: out of memory");
  }
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * layout.rowBytes;
  if (!readRowsStep(handles.png(), context, rows.data())) return fail(pngError(context));
  // Fits an int, as the pixel limit also bounds each side.
  image.width = static_cast<int>(layout.width);
  image.height = static_cast<int>(layout.height);
  return image;
}

Result<std::string> encodePngPalette(int width, int height, std::span<const uint8_t> indices,
                                     std::span<const RgbColor> palette) {
  if (!validSize(width, height)) return fail(sizeError(width, height));
  if (palette.empty() || palette.size() > PNG_MAX_PALETTE_LENGTH) {
    return fail(fmt::format("png: palette of {} colours, expected 1 to 256", palette.size()));
  }
  const uint64_t pixelCount = uint64_t(width) * uint64_t(height);
  if (indices.size() != pixelCount) {
    return fail(fmt::format("png: {} palette indices for {}x{} pixels", indices.size(), width, height));
  }
  // Rejects any index without a palette entry, which also ensures that it fits the bit depth
  // chosen below.
  for (uint8_t index : indices) {
    if (index >= palette.size()) return fail(fmt::format("png: palette index {} out of range", index));
  }
  std::array<png_color, PNG_MAX_PALETTE_LENGTH> colors{};
  for (size_t i = 0; i < palette.size(); ++i) colors[i] = png_color{palette[i].red, palette[i].green, palette[i].blue};
  const size_t n = palette.size();
  EncodeLayout layout;
  layout.width = static_cast<png_uint_32>(width);
  layout.height = static_cast<png_uint_32>(height);
  // Two colours take 1 bit, three take 2, five take 4 and seventeen take 8.
  layout.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  layout.colorType = PNG_COLOR_TYPE_PALETTE;
  layout.palette = colors.data();
  layout.paletteSize = static_cast<int>(n);
  return encodeRows(layout, indices, static_cast<size_t>(width));
}

Result<std::string> encodePngRgb(int width, int height, std::span<const uint8_t> rgb, int stride) {
  if (!validSize(width, height)) return fail(sizeError(width, height));
  const uint64_t rowBytes = uint64_t(width) * 3;
  // The sign is tested first because a negative stride would turn into a huge unsigned value.
  if (stride < 0 || uint64_t(stride) < rowBytes) {
    return fail(fmt::format("png: stride {} too small for rows of {} pixels", stride, width));
  }
  // The last row needs no padding: 2x3 pixels with stride 8 need 2 * 8 + 6 = 22 bytes, not 24.
  if (uint64_t(rgb.size()) < uint64_t(height - 1) * uint64_t(stride) + rowBytes) {
    return fail(fmt::format("png: {} bytes too few for {}x{} pixels with stride {}", rgb.size(), width, height, stride));
  }
  EncodeLayout layout;
  layout.width = static_cast<png_uint_32>(width);
  layout.height = static_cast<png_uint_32>(height);
  return encodeRows(layout, rgb, static_cast<size_t>(stride));
}

}  // namespace orvanta
