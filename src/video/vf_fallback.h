#pragma once

#include <string>
#include <string_view>

namespace orvanta {

/// The mpv video filter (the text after "--vf=") that draws the PNG at `pngPath` scaled to
/// `size` × `size` pixels at the bottom-right corner of the video, 5 % of its width and height
/// from the edges. A path of only ASCII letters, digits, "/", ".", "_", "-" and non-ASCII bytes
/// gives the classic text `lavfi="movie='PATH'[qr];…"`; any other path is escaped for both of
/// libavfilter's parsing levels, read with the PNG demuxer (so "%d" is no file pattern) and
/// the graph is passed in mpv's length-prefixed quoting `lavfi=%N%…`, so the path can never
/// change the filter graph.
[[nodiscard]] std::string qrOverlayFilterText(std::string_view pngPath, int size);

}  // namespace orvanta
