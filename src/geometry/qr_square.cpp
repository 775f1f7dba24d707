/*
 * Places the QR square by insetting it from two screen edges that the orientation picks.
 */
#include "geometry/qr_square.h"

#include <algorithm>

namespace orvanta {

int qrSideFor(int screenWidth, int screenHeight) { return std::min(screenWidth, screenHeight) / 8; }

QrSquare qrSquareFor(Orientation orientation, int screenWidth, int screenHeight) {
  // The cast drops the fraction: 5 % of 1023 is 51.15, so the margin is 51.
  int mx = static_cast<int>(0.05 * screenWidth);
  int my = static_cast<int>(0.05 * screenHeight);
  int side = qrSideFor(screenWidth, screenHeight);
  switch (orientation) {
    // A clockwise quarter turn carries the screen's top right corner to the viewer's bottom right.
    case Orientation::Clockwise90: return {screenWidth - mx - side, my, side};
    case Orientation::Clockwise180: return {mx, my, side};
    case Orientation::Clockwise270: return {mx, screenHeight - my - side, side};
    case Orientation::Upright: break;
  }
  return {screenWidth - mx - side, screenHeight - my - side, side};
}

}  // namespace orvanta
