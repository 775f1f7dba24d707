#pragma once

#include "geometry/orientation.h"

namespace orvanta {

/// The side of a QR code on the screen, for pictures and videos alike: an eighth of the
/// screen's shorter side, the fraction dropped.
[[nodiscard]] int qrSideFor(int screenWidth, int screenHeight);

/// Top-left corner and side of the QR square on a screen.
struct QrSquare {
  int x = 0;
  int y = 0;
  int side = 0;
};

/// The QR square in the corner that the viewer of the panel turned by `orientation` sees at the
/// bottom right, 5 % of the screen's width and height from its edges.
[[nodiscard]] QrSquare qrSquareFor(Orientation orientation, int screenWidth, int screenHeight);

}  // namespace orvanta
