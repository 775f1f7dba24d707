/*
 * Keeps a crash record for videos across runs. Loading turns each video left open by the last run
 * into a set-aside one and rewrites the file; from then on every change to the open list is saved
 * at once, so the file already names a video before the decoder touches it. The two lists in
 * memory are the source of each save, which writes the whole file anew.
 */
#include "video/embedded_video_marks.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/file.h"

namespace orvanta {
namespace {

constexpr std::string_view kOpen = "open";
constexpr std::string_view kAside = "aside";
// Far more than kMaxSetAsideVideos paths of PATH_MAX take, far less than a planted file's worth.
constexpr size_t kMaxMarksBytes = 1 << 20;

// The file's records, or none when it is missing, not ours or not a regular file.
std::vector<std::pair<std::string, std::string>> readMarks(const std::string& path) {
  Result<struct stat> status = lstatPath(path);
  // `lstatPath` describes a link itself, not its target, so a link fails the regular-file test
  // here.
  if (!status || !S_ISREG(status->st_mode) || status->st_uid != ::geteuid()) return {};
  Result<std::string> text = readRegularFile(path, kMaxMarksBytes, Links::Refuse);
  if (!text) return {};
  std::vector<std::pair<std::string, std::string>> records;
  size_t at = 0;
  while (at < text->size()) {
    const size_t kindEnd = text->find('\0', at);
    // A record cut short ends the parse, and the complete ones before it are kept:
    // "aside\0a\0open\0b" yields only the pair (aside, a).
    if (kindEnd == std::string::npos) break;
    const size_t pathEnd = text->find('\0', kindEnd + 1);
    if (pathEnd == std::string::npos) break;
    records.emplace_back(text->substr(at, kindEnd - at), text->substr(kindEnd + 1, pathEnd - kindEnd - 1));
    at = pathEnd + 1;
  }
  return records;
}

void remember(std::vector<std::string>& setAside, const std::string& video) {
  // A video already listed keeps its place, so setting it aside again does not make it newer.
  if (video.empty() || std::ranges::find(setAside, video) != setAside.end()) return;
  setAside.push_back(video);
  if (setAside.size() > kMaxSetAsideVideos) setAside.erase(setAside.begin());
}

}  // namespace

EmbeddedVideoMarks EmbeddedVideoMarks::load(std::string path) {
  EmbeddedVideoMarks marks(std::move(path));
  std::vector<std::string> wasOpen;
  for (auto& [kind, video] : readMarks(marks.path_)) {
    if (kind == kAside) remember(marks.setAside_, video);
    if (kind == kOpen) wasOpen.push_back(std::move(video));
  }
  for (const std::string& video : wasOpen) {
    // A video that was open twice left two records but is reported once.
    if (std::ranges::find(marks.newlySetAside_, video) != marks.newlySetAside_.end()) continue;
    // Must come before `remember`, after which every video would look as if it had been set aside
    // earlier.
    if (!marks.setAside(video)) marks.newlySetAside_.push_back(video);
    remember(marks.setAside_, video);
  }
  // `open_` is still empty here, so this save turns the open records into aside ones. If it fails,
  // the old file stays and the next load finds the same videos open again.
  if (!wasOpen.empty()) (void)marks.save();
  return marks;
}

bool EmbeddedVideoMarks::setAside(const std::string& video) const {
  return std::ranges::find(setAside_, video) != setAside_.end();
}

Status EmbeddedVideoMarks::markOpen(const std::string& video) {
  open_.push_back(video);
  Status saved = save();
  // The caller is told not to open the video, so a later save must not list it as open.
  if (!saved) open_.pop_back();
  return saved;
}

Status EmbeddedVideoMarks::markClosed(const std::string& video) {
  auto found = std::ranges::find(open_, video);
  if (found == open_.end()) return {};
  // Erases one entry only: a video open twice stays marked until its second close.
  open_.erase(found);
  return save();
}

Status EmbeddedVideoMarks::save() const {
  std::string text;
  // Written oldest first, the order in which `load` feeds them back to `remember`, so the age
  // order survives a restart.
  for (const std::string& video : setAside_) {
    text.append(kAside).push_back('\0');
    text.append(video).push_back('\0');
  }
  for (const std::string& video : open_) {
    text.append(kOpen).push_back('\0');
    text.append(video).push_back('\0');
  }
  return replaceFile(path_, text, 0600);
}

}  // namespace orvanta
