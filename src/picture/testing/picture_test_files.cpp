/*
 * Writes small JPEG and PNG files for tests, with the colours taken from a function of the pixel's
 * position, and builds Exif blocks in memory. Both writers fill one row buffer at a time and pass
 * it to libjpeg or libpng. A block from `exifWithOrientation` can go into a JPEG through
 * `options.app1`. Files that cannot be opened end the process, so callers have no result to check.
 */
#include "picture/testing/picture_test_files.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace orvanta::testing {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

std::unique_ptr<FILE, FileCloser> openForWriting(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) std::abort();
  return file;
}

}  // namespace

void writeJpeg(const std::string& path, int width, int height, const PixelFunction& pixel,
               const JpegFileOptions& options) {
  auto file = openForWriting(path);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file.get());
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  const int components = options.colours == JpegColours::Rgb ? 3 : (options.colours == JpegColours::Grey ? 1 : 4);
  cinfo.input_components = components;
  cinfo.in_color_space = options.colours == JpegColours::Rgb ? JCS_RGB
                         : options.colours == JpegColours::Grey ? JCS_GRAYSCALE
                                                                : JCS_CMYK;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // come after, as this call would reset them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.scans == JpegScans::Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only between the start of compression and the first row.
  if (!options.app1.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(options.app1.data()),
                      static_cast<unsigned>(options.app1.size()));
  }
  std::vector<uint8_t> row(static_cast<size_t>(width) * static_cast<size_t>(components));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto [r, g, b, a] = pixel(x, y);
      uint8_t* p = row.data() + static_cast<size_t>(x) * static_cast<size_t>(components);
      if (options.colours == JpegColours::Rgb) {
        p[0] = r, p[1] = g, p[2] = b;
      } else if (options.colours == JpegColours::Grey) {
        p[0] = g;
      } else {
        // Inverted inks with black taken out: 255 - C = R / max · max, and so on.
        uint8_t k = std::max({r, g, b});
        // For R, G, B = 200, 100, 50, `k` is 200 and the inks are 255, 127 and 63; multiplying 127
        // by 200 / 255 gives back about 100. Pure black has `k` = 0 and takes 255 instead of
        // dividing by zero.
        auto ink = [k](uint8_t v) { return static_cast<uint8_t>(k == 0 ? 255 : 255 * v / k); };
        p[0] = ink(r), p[1] = ink(g), p[2] = ink(b), p[3] = k;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

void writePng(const std::string& path, int width, int height, const PixelFunction& pixel,
              PngInterlace interlace, int compressionLevel) {
  auto file = openForWriting(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no handlers given, libpng prints its message and jumps here.
  if (setjmp(png_jmpbuf(png)) != 0) std::abort();
  png_init_io(png, file.get());
  png_set_compression_level(png, compressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA,
               interlace == PngInterlace::Adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Adam7 needs 7 passes, and libpng wants all rows in each, picking out the pixels it needs.
  // `pixel` is therefore called again for the same position and must return the same colour.
  const int passes = png_set_interlace_handling(png);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        auto colour = pixel(x, y);
        std::copy(colour.begin(), colour.end(), row.begin() + 4 * x);
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

std::string exifWithOrientation(int orientation, ExifEndian endian) {
  const bool little = endian == ExifEndian::Little;
  std::string block("Exif\0\0", 6);
  // 0x0112 becomes 12 01 in little-endian order and 01 12 in big-endian order.
  auto put16 = [&](unsigned v) {
    block += static_cast<char>(little ? v & 0xFF : v >> 8);
    block += static_cast<char>(little ? v >> 8 : v & 0xFF);
  };
  // The halves follow the byte order too: 8 is written as 08 00 00 00 or 00 00 00 08.
  auto put32 = [&](unsigned v) {
    put16(little ? v & 0xFFFF : v >> 16);
    put16(little ? v >> 16 : v & 0xFFFF);
  };
  block += little ? "II" : "MM";
  put16(42);
  put32(8);       // IFD0 right after the TIFF header
  put16(1);       // one entry
  put16(0x0112);  // Orientation
  put16(3);       // SHORT
  // The number of values in the entry.
  put32(1);
  // A SHORT fills the first two bytes of the 4-byte value field in either byte order, with padding
  // after it. Writing it with `put32` would put it in the wrong half for big-endian files.
  put16(static_cast<unsigned>(orientation));
  put16(0);
  put32(0);  // no next IFD
  return block;
}

}  // namespace orvanta::testing
