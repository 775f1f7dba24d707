/*
 * Makes SDL textures of QR codes, either from a PNG file or straight from the content. Both routes
 * end alike: decode the PNG, turn the pixels, copy them premultiplied into a surface and upload
 * that to the renderer. A step that fails logs its reason and returns null, and the public entry
 * points also turn exceptions into a log line and null, so callers only need to test the result.
 */
#include "qr/qr_texture.h"

#include <cstdint>
#include <exception>

#include "base/file.h"
#include "base/log.h"
#include "base/premultiply.h"
#include "geometry/rgba_turn.h"
#include "qr/qr_encode.h"

namespace orvanta {
namespace {

// A QR code file is a few kilobytes; reading stops well above that, so a huge or endless file
// planted at the path cannot exhaust memory.
constexpr size_t kMaxQrFileBytes = size_t{64} << 20;

// The span only borrows the string's bytes, so the string has to live until decoding is done.
std::span<const uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TexturePtr textureFromFile(SDL_Renderer* renderer, const std::string& path, Orientation orientation) {
  // Only a regular file is read, and its open never blocks: a FIFO planted at the path cannot
  // hold the render thread.
  auto content = readRegularFile(path, kMaxQrFileBytes, Links::Follow);
  if (!content) {
    logf("⚠️ QR-PNG konnte nicht geöffnet werden: {}: {}", path, content.error());
    return nullptr;
  }
  auto image = decodePng(asBytes(*content));
  if (!image) {
    logf("⚠️ QR-PNG konnte nicht dekodiert werden: {}: {}", path, image.error());
    return nullptr;
  }
  // The picture is turned against the orientation: one quarter turn of orientation shows the code
  // a quarter turn counter-clockwise.
  return imageToSDLTexture(renderer, turnedClockwise(*image, inverse(orientation)));
}

TexturePtr textureFromContent(SDL_Renderer* renderer, std::string_view content, Orientation orientation) {
  auto png = encodeQrPng(content);
  if (!png) {
    logf("⚠️ QR-Code konnte nicht erstellt werden: {}", png.error());
    return nullptr;
  }
  // Going through the PNG again gives this route the same pixel format and the same steps as a
  // code read from a file.
  auto image = decodePng(asBytes(*png));
  if (!image) {
    logf("⚠️ QR-PNG konnte nicht dekodiert werden: {}", image.error());
    return nullptr;
  }
  return imageToSDLTexture(renderer, turnedClockwise(*image, inverse(orientation)));
}

}  // namespace

TexturePtr createQRTextureFromFile(SDL_Renderer* renderer, const std::string& path, Orientation orientation) {
  // Catches what the error results do not cover, such as a failed allocation, so that no exception
  // reaches the caller.
  try {
    return textureFromFile(renderer, path, orientation);
  } catch (const std::exception& e) {
    logf("⚠️ QR-TextureFromFile Panic: {}", e.what());
  } catch (...) {
    logf("⚠️ QR-TextureFromFile Panic: {}", "unknown exception");
  }
  return nullptr;
}

TexturePtr createQRTexture(SDL_Renderer* renderer, std::string_view content, Orientation orientation) {
  try {
    return textureFromContent(renderer, content, orientation);
  } catch (const std::exception& e) {
    logf("⚠️ QR-Texture Panic (wird übersprungen): {}", e.what());
  } catch (...) {
    logf("⚠️ QR-Texture Panic (wird übersprungen): {}", "unknown exception");
  }
  return nullptr;
}

TexturePtr imageToSDLTexture(SDL_Renderer* renderer, const RgbaImage& image) {
  const int w = image.width;
  const int h = image.height;
  // The copy loop trusts the dimensions, so a short buffer would be read past its end: 2 × 2
  // pixels need 16 bytes, and 4 are refused. Negative sizes skip this check, as their product
  // would be meaningless after the cast, and are left for SDL to reject.
  if (w >= 0 && h >= 0 && image.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    logf("⚠️ SDL-Surface für QR erstellen fehlgeschlagen: {}",
         fmt::format("image of {}x{} pixels holds {} bytes", w, h, image.pixels.size()));
    return nullptr;
  }
  // On a little-endian machine these masks place the bytes in memory as red, green, blue, alpha,
  // the order in which the loop writes them.
  SurfacePtr surface(SDL_CreateRGBSurface(0, w, h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000));
  if (!surface) {
    logf("⚠️ SDL-Surface für QR erstellen fehlgeschlagen: {}", SDL_GetError());
    return nullptr;
  }
  auto* base = static_cast<uint8_t*>(surface->pixels);
  for (int y = 0; y < h; ++y) {
    // SDL may pad surface rows, so the destination advances by the pitch, while the source rows
    // are packed at 4 · w bytes.
    uint8_t* row = base + static_cast<size_t>(y) * static_cast<size_t>(surface->pitch);
    const uint8_t* source = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    for (int x = 0; x < w; ++x) {
      const uint8_t* in = source + static_cast<size_t>(x) * 4;
      uint8_t* out = row + static_cast<size_t>(x) * 4;
      const uint8_t alpha = in[3];
      // Opaque pixels keep their colour, so an encoded QR code passes unchanged; at alpha 0 the
      // colour becomes zero.
      out[0] = premultiplied(in[0], alpha);
      out[1] = premultiplied(in[1], alpha);
      out[2] = premultiplied(in[2], alpha);
      out[3] = alpha;
    }
  }
  // The texture holds its own copy of the pixels, so the surface may be released on return.
  TexturePtr texture(SDL_CreateTextureFromSurface(renderer, surface.get()));
  if (!texture) {
    logf("⚠️ SDL-Texture für QR erstellen fehlgeschlagen: {}", SDL_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  // Pictures are scaled smoothly; a QR code keeps hard module edges.
  SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
  return texture;
}

}  // namespace orvanta
