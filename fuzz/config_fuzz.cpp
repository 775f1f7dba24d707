// config.json: both passes the player makes over it, the display switches and the QR switch.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static_cast<void>(orvanta::decodeConfigSwitches(text));
  static_cast<void>(orvanta::decodeQrEnabled(text));
  return 0;
}
