#include "picture/jpeg_decode.h"

// jpeglib.h wants stdio's FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "picture/area_downscale.h"
#include "picture/exif_orientation.h"
#include "picture/picture_header.h"
#include "picture/picture_output.h"
#include "picture/whole_decode.h"

namespace orvanta {
namespace {

// libjpeg's memory ceiling for one picture, a backstop behind the checks made from the header.
constexpr long kJpegMemoryMaxBytes = 512L * 1024 * 1024;

// An error manager that keeps libjpeg's message and jumps back to the caller's setjmp.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpWithMessage(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings (a truncated file, for one) are no errors: libjpeg carries on with grey.
void ignoreMessage(j_common_ptr, int) {}

// A decompressor, its error manager and what the guarded steps found. Plain data only: a longjmp
// out of libjpeg passes no destructor. Destroyed by JpegSession.
struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  bool multiScan;
};

// Owns a JpegState and destroys its decompressor.
class JpegSession {
 public:
  JpegSession() : state_(std::make_unique<JpegState>()) {}
  ~JpegSession() { jpeg_destroy_decompress(&state_->cinfo); }
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;
  [[nodiscard]] JpegState* get() const { return state_.get(); }
  [[nodiscard]] Error error() const { return makeError(fmt::format("jpeg: {}", state_->error.message)); }

 private:
  std::unique_ptr<JpegState> state_;
};

// Reads the header and the APP1 markers. False when libjpeg failed.
bool readHeaderGuarded(JpegState* s, FILE* stream) {
  s->cinfo.err = jpeg_std_error(&s->error.pub);
  s->error.pub.error_exit = jumpWithMessage;
  s->error.pub.emit_message = ignoreMessage;
  if (setjmp(s->error.jump) != 0) return false;
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = kJpegMemoryMaxBytes;
  jpeg_stdio_src(&s->cinfo, stream);
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&s->cinfo, TRUE);
  s->multiScan = jpeg_has_multiple_scans(&s->cinfo) != 0;
  return true;
}

// Starts decompression with the output parameters already set. False when libjpeg failed.
bool startGuarded(JpegState* s) {
  if (setjmp(s->error.jump) != 0) return false;
  jpeg_start_decompress(&s->cinfo);
  return true;
}

// Turns a row of CMYK pixels into 4-byte colour pixels in place. Adobe's files store the inks
// inverted (0 = full ink), the others as they are.
void cmykToColour(uint8_t* row, JDIMENSION width, PixelOrder order, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    uint8_t* p = row + 4 * x;
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    auto r = static_cast<uint8_t>((c * k + 127) / 255);
    auto g = static_cast<uint8_t>((m * k + 127) / 255);
    auto b = static_cast<uint8_t>((y * k + 127) / 255);
    p[0] = order == PixelOrder::Bgra ? b : r;
    p[1] = g;
    p[2] = order == PixelOrder::Bgra ? r : b;
    p[3] = 255;
  }
}

// Reads every output row into `scaler`. False when libjpeg failed.
bool readRowsGuarded(JpegState* s, AreaDownscaler* scaler, uint8_t* row, PixelOrder order) {
  if (setjmp(s->error.jump) != 0) return false;
  const bool cmyk = s->cinfo.out_color_space == JCS_CMYK;
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&s->cinfo, rows, 1) != 1) {
      std::snprintf(s->error.message, sizeof s->error.message, "no more rows");
      return false;
    }
    if (cmyk) cmykToColour(row, s->cinfo.output_width, order, s->cinfo.saw_Adobe_marker != 0);
    scaler->pushRow(row);
  }
  return true;
}

// The orientation the first EXIF block among the saved markers states.
ExifOrientation orientationOf(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6) continue;
    if (std::memcmp(marker->data, "Exif\0\0", 6) == 0) return exifOrientationOf(marker->data, marker->data_length);
  }
  return ExifOrientation::Normal;
}

// The bytes all coefficients of the picture take while a multi-scan file is read.
int64_t coefficientBytes(const jpeg_decompress_struct& cinfo) {
  int64_t total = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& component = cinfo.comp_info[i];
    total += int64_t{component.width_in_blocks} * component.height_in_blocks * int64_t{sizeof(JBLOCK)};
  }
  return total;
}

// Refuses what would take too long or hold too much, from the header alone.
Status checkLimits(const JpegState& s) {
  auto fits = checkPictureSize(s.cinfo.image_width, s.cinfo.image_height, int64_t{65535} * 65535);
  if (!fits) return fits;
  if (s.multiScan && coefficientBytes(s.cinfo) > kJpegCoefficientMaxBytes) {
    return fail(fmt::format("picture too large: {} × {} (multi-scan JPEG)", s.cinfo.image_width,
                            s.cinfo.image_height));
  }
  return {};
}

// The output side libjpeg gives at scale `eighths`/8.
int64_t scaledSide(JDIMENSION side, int eighths) { return (int64_t{side} * eighths + 7) / 8; }

// The smallest scale in eighths that leaves at least `size`.
int scaleFor(const jpeg_decompress_struct& cinfo, PixelSize size, JpegScaleFactors factors) {
  for (int eighths = 1; eighths < 8; ++eighths) {
    bool allowed = factors == JpegScaleFactors::Eighths || (eighths & (eighths - 1)) == 0;
    if (allowed && scaledSide(cinfo.image_width, eighths) >= size.width &&
        scaledSide(cinfo.image_height, eighths) >= size.height) {
      return eighths;
    }
  }
  return 8;
}

}  // namespace

Result<ImageSize> readJpegSize(FILE* stream) {
  JpegSession session;
  JpegState* s = session.get();
  if (!readHeaderGuarded(s, stream)) return fail(session.error());
  auto fits = checkLimits(*s);
  if (!fits) return fail(fits.error());
  return shownSize(s->cinfo.image_width, s->cinfo.image_height, orientationOf(s->cinfo));
}

Result<DecodedPicture> decodeJpeg(FILE* stream, const DecodeTarget& target, const JpegDecodeOptions& options) {
  // Declared first, so the decompressor's memory is freed before the lock is released.
  std::unique_lock<std::mutex> wholeLock;
  JpegSession session;
  JpegState* s = session.get();
  if (!readHeaderGuarded(s, stream)) return fail(session.error());
  auto fits = checkLimits(*s);
  if (!fits) return fail(fits.error());
  const ExifOrientation orientation = orientationOf(s->cinfo);
  const PixelSize size = storedTargetSize(s->cinfo.image_width, s->cinfo.image_height, orientation, target);
  const int eighths = scaleFor(s->cinfo, size, options.factors);
  if (scaledSide(s->cinfo.image_width, eighths) * scaledSide(s->cinfo.image_height, eighths) > kStreamDecodeMaxPixels) {
    return fail(fmt::format("picture too large: {} × {}", s->cinfo.image_width, s->cinfo.image_height));
  }
  s->cinfo.scale_num = static_cast<unsigned>(eighths);
  s->cinfo.scale_denom = 8;
  s->cinfo.dct_method = options.dct == JpegDct::Fast ? JDCT_IFAST : JDCT_ISLOW;
  const bool cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
  s->cinfo.out_color_space = cmyk ? JCS_CMYK : (target.order == PixelOrder::Bgra ? JCS_EXT_BGRA : JCS_EXT_RGBA);

  // A multi-scan file is read whole into its coefficients by jpeg_start_decompress.
  if (s->multiScan) wholeLock = lockWholeDecode();
  if (!startGuarded(s)) return fail(session.error());
  if (s->cinfo.output_components != 4) return fail("jpeg: unexpected output format");
  std::vector<uint8_t> row(static_cast<size_t>(s->cinfo.output_width) * 4);
  AreaDownscaler scaler(static_cast<int>(s->cinfo.output_width), static_cast<int>(s->cinfo.output_height),
                        size.width, size.height, SourceAlpha::Opaque);
  if (!readRowsGuarded(s, &scaler, row.data(), target.order)) return fail(session.error());
  return finishPicture(scaler, target.order, shownSize(s->cinfo.image_width, s->cinfo.image_height, orientation),
                       orientation);
}

}  // namespace orvanta
