/*
 * Names an item's QR code file by its identifier or, when that is unusable, by its position.
 */
#include "qr/qr_path.h"

#include <filesystem>

#include <fmt/format.h>

namespace orvanta {

std::string qrPathForItem(std::string_view id, std::size_t position, std::string_view dir) {
  // A slash would add directory levels, and a NUL byte would end the path early in C calls.
  const bool usableId = !id.empty() && id.find('/') == std::string_view::npos &&
                        id.find('\0') == std::string_view::npos;
  const std::string name = usableId ? fmt::format("qr-{}.png", id) : fmt::format("qr-item-{}.png", position);
  return (std::filesystem::path(dir) / name).lexically_normal().string();
}

}  // namespace orvanta
