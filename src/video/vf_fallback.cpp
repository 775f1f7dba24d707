#include "video/vf_fallback.h"

#include <fmt/format.h>

#include "video/mpv_quoting.h"

namespace orvanta {
namespace {

// The filters after the movie source: scale the code and lay it over the video's bottom-right
// corner.
constexpr std::string_view kOverlayChain =
    "[qr];[qr]scale={0}:{0}[qr_s];[in][qr_s]overlay=main_w-overlay_w-main_w*0.05:main_h-overlay_h-main_h*0.05";

// First level: a filter option value, read up to the next ":" with backslash escapes. Every
// byte that is not plain is escaped, which also keeps "=" and white space literal.
std::string escapeOptionValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!isPlainOptionText(std::string_view(&c, 1))) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Second level: a filter's argument text inside the graph, read up to "[", "]", "," or ";"
// with quotes and backslash escapes, leading and trailing white space dropped.
std::string escapeFilterArguments(std::string_view arguments) {
  std::string out;
  for (char c : arguments) {
    switch (c) {
      case '\\': case '\'': case '[': case ']': case ',': case ';':
      case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string qrOverlayFilterText(std::string_view pngPath, int size) {
  const std::string chain = fmt::format(fmt::runtime(kOverlayChain), size);
  if (isPlainOptionText(pngPath)) {
    // No quote can occur in a plain path, so it needs no '\'' replacement.
    return fmt::format("lavfi=\"movie='{}'{}\"", pngPath, chain);
  }
  const std::string movieArguments = fmt::format("filename={}:format_name=png_pipe", escapeOptionValue(pngPath));
  const std::string graph = fmt::format("movie={}{}", escapeFilterArguments(movieArguments), chain);
  return "lavfi=" + quoteMpvValue(graph);
}

}  // namespace orvanta
