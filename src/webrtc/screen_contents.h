#pragma once

namespace orvanta {

/// What the renderer's screen holds when the loop hands a frame to the live view.
enum class ScreenContents {
  /// This very frame, drawn in this pass and not yet presented: it can be scaled from there.
  kThisFrame,
  /// Something else (a pass that drew nothing new): the frame has to be drawn again.
  kOther,
};

}  // namespace orvanta
