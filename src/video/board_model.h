#pragma once

#include <string>
#include <string_view>

namespace orvanta {

/// Where the device tree names the board; the defaults are the fixed system paths, tried in order.
struct BoardModelPaths {
  /// The model file under /proc, tried first.
  std::string procModelFile = "/proc/device-tree/model";
  /// The model file under /sys, tried when the first gives no model.
  std::string sysfsModelFile = "/sys/firmware/devicetree/base/model";
};

/// Board class of any board that is not one of the Raspberry Pi models below, or of no model.
inline constexpr int kPiBoardClassOther = 0;
/// Board class of a Raspberry Pi 3.
inline constexpr int kPiBoardClassPi3 = 1;
/// Board class of a Raspberry Pi 4 or 400.
inline constexpr int kPiBoardClassPi4 = 2;
/// Board class of a Raspberry Pi 5 (and 500).
inline constexpr int kPiBoardClassPi5 = 3;

/// The board model: the first of the two model files that reads and is not empty once its
/// trailing NUL bytes and then its leading and trailing white space are removed; "" when neither is.
[[nodiscard]] std::string readPiBoardModel(const BoardModelPaths& paths = {});

/// The board class 0 to 3 of a model text: its lower-case form containing "raspberry pi 5" gives
/// 3, else "raspberry pi 4" 2, else "raspberry pi 3" 1, else 0.
[[nodiscard]] int classifyPiModel(std::string_view model);

}  // namespace orvanta
