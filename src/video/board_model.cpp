/*
 * Reduces the device-tree model text to a small board class in two independent steps. One reads
 * the text from the first usable file, the other matches substrings in whatever text it is given.
 */
#include "video/board_model.h"

#include "base/file.h"
#include "base/format.h"

namespace orvanta {
namespace {

// The model text of one file, or "" when it cannot be read.
std::string readModelFile(const std::string& path) {
  auto content = readFile(path);
  if (!content) return "";
  // NULs go before the trimming, which stops at them: "Pi 5\n\0" would otherwise keep its newline.
  std::string_view text = *content;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return std::string(trimSpace(text));
}

}  // namespace

std::string readPiBoardModel(const BoardModelPaths& paths) {
  for (const std::string* path : {&paths.procModelFile, &paths.sysfsModelFile}) {
    std::string model = readModelFile(*path);
    if (!model.empty()) return model;
  }
  return "";
}

int classifyPiModel(std::string_view model) {
  std::string lower = asciiLower(model);
  if (lower.find("raspberry pi 5") != std::string::npos) return kPiBoardClassPi5;
  if (lower.find("raspberry pi 4") != std::string::npos) return kPiBoardClassPi4;
  if (lower.find("raspberry pi 3") != std::string::npos) return kPiBoardClassPi3;
  return kPiBoardClassOther;
}

}  // namespace orvanta
