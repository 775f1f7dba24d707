#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"

namespace orvanta::testing {

/// The texts of the log lines in captured standard error, each without its
/// "YYYY/MM/DD HH:MM:SS " time stamp.
inline std::vector<std::string> logTexts(const std::string& captured) {
  constexpr size_t kStampLength = std::string_view("2025/01/31 23:59:59 ").size();
  std::vector<std::string> texts;
  std::istringstream lines(captured);
  for (std::string line; std::getline(lines, line);) {
    texts.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
  }
  return texts;
}

/// The messages of the debug log file at `path`, each without its time stamp (the first word).
inline std::vector<std::string> debugLogMessages(const std::string& path) {
  std::vector<std::string> messages;
  std::istringstream lines(slurp(path));
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return messages;
}

}  // namespace orvanta::testing
