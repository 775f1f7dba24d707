/*
 * Resolves a program name to a path that can be executed, trying the directories of a list in
 * order and stopping at the first match. Each kind of miss ends in the same error, so callers need
 * only one test.
 */
#include "base/executable_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/env.h"
#include "base/format.h"

namespace orvanta {
namespace {

// The error of a program found nowhere, worded as exec reports it.
std::unexpected<Error> notFound(std::string_view name) {
  return fail(std::errc::no_such_file_or_directory,
              fmt::format("exec: {}: executable file not found in $PATH", quoted(name)));
}

}  // namespace

Result<std::string> findExecutable(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return notFound(name);
  std::string path;
  // A name with a slash is a path already and bypasses the list.
  if (name.find('/') != std::string_view::npos) {
    path = std::string(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) return path;
    return notFound(name);
  }
  std::string list = searchPath.empty() ? getEnv("PATH") : std::string(searchPath);
  size_t start = 0;
  // The bound includes the size so that a trailing colon still yields an element: for "/bin:" the
  // second round starts at 5 and tries the working directory.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // An empty element means the working directory.
    std::string candidate = end > start ? list.substr(start, end - start) : std::string(".");
    candidate.push_back('/');
    candidate.append(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return notFound(name);
}

}  // namespace orvanta
