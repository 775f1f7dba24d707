/*
 * Decodes PNG through libpng into the area downscaler. A session owns the reader, the header step
 * fixes the size and the conversion to 4-byte pixels, and the limits are checked before pixel
 * memory is taken. Plain pictures then pass through one row buffer, while interlaced ones are read
 * whole under a lock and pushed afterwards. libpng reports errors by jumping, so its reading calls
 * sit in guarded functions that return false, and the buffers belong to their caller.
 */
#include "picture/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/area_downscale.h"
#include "picture/picture_header.h"
#include "picture/picture_output.h"
#include "picture/whole_decode.h"

namespace orvanta {
namespace {

// libpng's reader, what the guarded steps found and libpng's last message. Plain data only: a
// longjmp out of libpng passes no destructor. Destroyed by PngSession.
struct PngState {
  png_structp png;
  png_infop info;
  png_uint_32 width;
  png_uint_32 height;
  int interlace;
  bool alpha;
  char message[200];
};

// libpng requires that its error handler does not return. The text is copied first, cut to fit
// `message`, and the jump lands in the guarded function now running.
void keepMessageAndJump(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Owns a PngState and destroys its reader.
class PngSession {
 public:
  // `make_unique` zeroes the state, so both pointers are null if creation stops early, which the
  // destructor and `get` rely on.
  PngSession() : state_(std::make_unique<PngState>()) {
    state_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state_.get(), keepMessageAndJump, ignoreWarning);
    if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
    // Stands until libpng reports an error of its own, so `error` has a text even when no reader
    // could be made.
    std::snprintf(state_->message, sizeof state_->message, "out of memory");
  }
  ~PngSession() { png_destroy_read_struct(&state_->png, &state_->info, nullptr); }
  PngSession(const PngSession&) = delete;
  PngSession& operator=(const PngSession&) = delete;
  // `info` is made last, so testing it covers a failure of either step.
  [[nodiscard]] PngState* get() const { return state_->info != nullptr ? state_.get() : nullptr; }
  [[nodiscard]] Error error() const { return makeError(fmt::format("png: {}", state_->message)); }

 private:
  std::unique_ptr<PngState> state_;
};

// Reads the header and sets the transforms to 8-bit pixels of 4 bytes in `order`. False when
// libpng failed.
bool readHeaderGuarded(PngState* s, FILE* stream, PixelOrder order) {
  // Each guarded function sets its own jump point, because jumping into a function that has
  // already returned is undefined.
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  png_init_io(s->png, stream);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // A fuzzer's changes would hardly ever get past the checksums and never reach the decoder.
  png_set_crc_action(s->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(s->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(s->png, s->info);
  s->width = png_get_image_width(s->png, s->info);
  s->height = png_get_image_height(s->png, s->info);
  s->interlace = png_get_interlace_type(s->png, s->info);
  const int colourType = png_get_color_type(s->png, s->info);
  // Transparency can also come from a tRNS chunk, in a picture whose colour type has no alpha
  // channel.
  s->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
  // Together these bring any colour type to 4 bytes per pixel. A 4-bit palette picture without
  // tRNS is expanded to 3-byte RGB, and the filler adds 0xFF as the fourth byte.
  png_set_expand(s->png);
  png_set_strip_16(s->png);
  png_set_gray_to_rgb(s->png);
  if (!s->alpha) png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
  if (order == PixelOrder::Bgra) png_set_bgr(s->png);
  return true;
}

// Reads the rows one at a time into `scaler`. False when libpng failed.
bool readRowsGuarded(PngState* s, AreaDownscaler* scaler, uint8_t* row) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  png_read_update_info(s->png, s->info);
  // The caller's buffer holds exactly this many bytes, so a longer row would be written past its
  // end. `png_error` jumps back to the guard above.
  if (png_get_rowbytes(s->png, s->info) != size_t{s->width} * 4) png_error(s->png, "unexpected row format");
  for (png_uint_32 y = 0; y < s->height; ++y) {
    png_read_row(s->png, row, nullptr);
    scaler->pushRow(row);
  }
  return true;
}

// Reads the whole interlaced picture into `pixels`, row by row. False when libpng failed.
bool readWholeGuarded(PngState* s, uint8_t* pixels) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return false;
  // Has to precede the update of the info. Adam7 gives 7 passes, each going over all rows and
  // adding pixels to what earlier passes left, so the buffer must persist between them.
  const int passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  const size_t stride = size_t{s->width} * 4;
  if (png_get_rowbytes(s->png, s->info) != stride) png_error(s->png, "unexpected row format");
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < s->height; ++y) png_read_row(s->png, pixels + y * stride, nullptr);
  }
  return true;
}

Status checkLimits(const PngState& s) {
  // Interlaced pictures are held whole in memory, hence a limit of their own.
  const int64_t limit = s.interlace != PNG_INTERLACE_NONE ? kWholeDecodeMaxPixels : kStreamDecodeMaxPixels;
  return checkPictureSize(s.width, s.height, limit);
}

ImageSize sizeOf(const PngState& s) { return {static_cast<double>(s.width), static_cast<double>(s.height)}; }

}  // namespace

Result<ImageSize> readPngSize(FILE* stream) {
  PngSession session;
  PngState* s = session.get();
  // The order does not affect the size; either would do.
  if (s == nullptr || !readHeaderGuarded(s, stream, PixelOrder::Rgba)) return fail(session.error());
  auto fits = checkLimits(*s);
  if (!fits) return fail(fits.error());
  return sizeOf(*s);
}

Result<DecodedPicture> decodePng(FILE* stream, const DecodeTarget& target) {
  PngSession session;
  PngState* s = session.get();
  if (s == nullptr || !readHeaderGuarded(s, stream, target.order)) return fail(session.error());
  auto fits = checkLimits(*s);
  if (!fits) return fail(fits.error());
  const PixelSize size = decodedSizeFor(s->width, s->height, target);
  const auto width = static_cast<int>(s->width);
  const auto height = static_cast<int>(s->height);
  const SourceAlpha alpha = s->alpha ? SourceAlpha::Present : SourceAlpha::Opaque;
  AreaDownscaler scaler(width, height, size.width, size.height, alpha);
  if (s->interlace == PNG_INTERLACE_NONE) {
    std::vector<uint8_t> row(size_t{s->width} * 4);
    if (!readRowsGuarded(s, &scaler, row.data())) return fail(session.error());
  } else {
    // Declared before `pixels`, so the large buffer is freed before the lock object is destroyed.
    auto lock = lockWholeDecode();
    std::vector<uint8_t> pixels(size_t{s->width} * s->height * 4);
    if (!readWholeGuarded(s, pixels.data())) return fail(session.error());
    for (int y = 0; y < height; ++y) scaler.pushRow(pixels.data() + size_t{s->width} * 4 * static_cast<size_t>(y));
  }
  // The orientation is always Normal here, so the pixels are not turned.
  return finishPicture(scaler, target.order, sizeOf(*s), ExifOrientation::Normal);
}

}  // namespace orvanta
