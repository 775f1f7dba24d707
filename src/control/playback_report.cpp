/*
 * Turns the end of a playback into one line of JSON and sends it over a Unix socket. Building and
 * sending are separate steps: makePlaybackReport goes through encodePlaybackReport to
 * formatPlayedAt, so a time that cannot be formatted fails before a socket is opened.
 * deliverPlaybackReport sends the stored line as it is, so a repeated delivery carries the same
 * playedAt.
 */
#include "control/playback_report.h"

#include <ctime>
#include <utility>

#include "base/unix_socket.h"

namespace orvanta {
Result<std::string> formatPlayedAt(std::chrono::system_clock::time_point playedAt) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<nanoseconds>(playedAt.time_since_epoch());
  // Rounding down keeps nanos within 0 to 999999999 before the epoch too: -250 ms becomes second
  // -1 plus 750000000 ns, where truncation would give second 0 and a negative fraction.
  const auto wholeSeconds = floor<seconds>(sinceEpoch);
  const long long nanos = (sinceEpoch - wholeSeconds).count();
  const std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return fail("time cannot be converted to local time");
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 0 || year > 9999) return fail("year outside of range [0,9999]");

  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    // Nanos is not zero here, so a digit always remains: 123400000 becomes "1234", while 1 keeps
    // its leading zeros as "000000001".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += '.';
    text += fraction;
  }
  if (local.tm_gmtoff == 0) {
    text += 'Z';
  } else {
    long offsetMinutes = local.tm_gmtoff / 60;
    const char sign = offsetMinutes < 0 ? '-' : '+';
    // The sign is already taken, so hours and minutes must both come from a positive number:
    // -19800 seconds give -330 minutes, then "-05:30".
    if (offsetMinutes < 0) offsetMinutes = -offsetMinutes;
    text += fmt::format("{}{:02}:{:02}", sign, offsetMinutes / 60, offsetMinutes % 60);
  }
  return text;
}

Result<std::string> encodePlaybackReport(std::string_view fileId, std::chrono::system_clock::time_point playedAt) {
  auto time = formatPlayedAt(playedAt);
  if (!time) return fail(time.error());
  return fmt::format("{{\"fileId\":{},\"playedAt\":{}}}", quoteJsonHtmlSafe(fileId), quoteJsonHtmlSafe(*time));
}

Result<PlaybackReport> makePlaybackReport(const std::string& socketPath, const std::string& fileId,
                                          std::chrono::system_clock::time_point playedAt) {
  auto line = encodePlaybackReport(fileId, playedAt);
  if (!line) return fail(line.error().wrap("playback notify marshal"));
  *line += '\n';
  return PlaybackReport{socketPath, fileId, std::move(*line)};
}

Status deliverPlaybackReport(const PlaybackReport& report, std::chrono::steady_clock::time_point deadline) {
  auto connection = connectUnixStream(report.socketPath, {.deadline = deadline});
  if (!connection) return fail(connection.error().wrap("playback notify dial"));
  // Connect and write share one deadline, so the write gets only the time the connect left.
  if (auto sent = sendAll(connection->get(), report.line, deadline); !sent) {
    return fail(sent.error().wrap("playback notify write"));
  }
  return {};
}

}  // namespace orvanta
