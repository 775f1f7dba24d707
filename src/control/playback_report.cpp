#include "control/playback_report.h"

#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/unix_socket.h"

namespace orvanta {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of `text` that encodes a character
// beyond ASCII, or 0 when the first byte does not begin one (overlong forms, surrogates and
// code points above U+10FFFF are invalid).
size_t validSequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i, unsigned char low, unsigned char high) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char first = byte(0);
  if (first >= 0xC2 && first <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = first == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    unsigned char low = first == 0xF0 ? 0x90 : 0x80;
    unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

void appendUnicodeEscape(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string quoteJsonHtmlSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t length = validSequenceLength(text.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
  return out;
}

Result<std::string> formatPlayedAt(std::chrono::system_clock::time_point playedAt) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<nanoseconds>(playedAt.time_since_epoch());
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
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += '.';
    text += fraction;
  }
  if (local.tm_gmtoff == 0) {
    text += 'Z';
  } else {
    long offsetMinutes = local.tm_gmtoff / 60;
    const char sign = offsetMinutes < 0 ? '-' : '+';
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

void deliverPlaybackReport(const std::string& socketPath, std::string_view line) {
  auto connection = connectUnixStream(socketPath);
  if (!connection) {
    logf("playback notify dial: {}", connection.error());
    return;
  }
  if (auto sent = sendAll(connection->get(), line); !sent) logf("playback notify write: {}", sent.error());
}

Status startDetachedTask(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& error) {
    return fail(fmt::format("start thread: {}", error.what()));
  }
  return {};
}

void startPlaybackReport(const std::string& socketPath, const std::string& fileId,
                         std::chrono::system_clock::time_point playedAt, const BackgroundTaskStarter& startTask) {
  if (socketPath.empty() || fileId.empty()) return;
  auto report = encodePlaybackReport(fileId, playedAt);
  if (!report) {
    logf("playback notify marshal: {}", report.error());
    return;
  }
  std::string line = std::move(*report);
  line += '\n';
  auto started = startTask([socketPath, line = std::move(line)] { deliverPlaybackReport(socketPath, line); });
  if (!started) logf("playback notify: {}", started.error());
}

void notifyPlaybackEnded(const std::string& socketPath, const std::string& fileId,
                         std::chrono::system_clock::time_point playedAt) {
  startPlaybackReport(socketPath, fileId, playedAt, startDetachedTask);
}

}  // namespace orvanta
