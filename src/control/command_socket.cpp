#include "control/command_socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/debug_log.h"
#include "base/error.h"
#include "base/file.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/unix_socket.h"

namespace orvanta {
namespace {

// The longest request line, in bytes before its line feed; the reader holds one byte more.
constexpr size_t kMaxLineLength = 65535;

// Splits the bytes of a connection into lines. A line may hold at most kMaxLineLength bytes
// before its line feed; the last line of the stream needs no line feed.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buffer_(kMaxLineLength + 1) {}

  // The next line without its line feed and without a carriage return right before it, valid
  // until the next call; nullopt at the end of the stream. Bytes that arrived before a read
  // error are handed out before the error is.
  Result<std::optional<std::string_view>> next() {
    for (;;) {
      std::string_view pending(buffer_.data() + start_, end_ - start_);
      if (size_t feed = pending.find('\n'); feed != std::string_view::npos) {
        start_ += feed + 1;
        return dropCarriageReturn(pending.substr(0, feed));
      }
      if (ended_) {
        if (!pending.empty()) {
          start_ = end_;
          return dropCarriageReturn(pending);
        }
        if (readError_) return fail(*readError_);
        return std::nullopt;
      }
      if (start_ > 0) {
        std::memmove(buffer_.data(), pending.data(), pending.size());
        start_ = 0;
        end_ = pending.size();
      }
      if (end_ == buffer_.size()) return fail("line too long");
      auto n = readSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (!n) {
        ended_ = true;
        readError_ = std::move(n.error());
      } else if (*n == 0) {
        ended_ = true;
      } else {
        end_ += *n;
      }
    }
  }

 private:
  static std::string_view dropCarriageReturn(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

  int fd_;
  std::vector<char> buffer_;
  size_t start_ = 0;  // first byte not yet handed out
  size_t end_ = 0;    // end of the bytes read
  bool ended_ = false;
  std::optional<Error> readError_;
};

// A decoded request line.
struct CmdSocketMessage {
  std::string Command;
};

// Decodes one trimmed request line into a fresh message. The key "command" is matched without
// regard to letter case; null leaves the command empty, any other non-string value is an error.
Result<CmdSocketMessage> decodeCmdSocketMessage(std::string_view text) {
  auto json = parseJsonStrict(text);
  if (!json) return fail(json.error());
  CmdSocketMessage message;
  if (json->is_null()) return message;
  if (!json->is_object()) {
    return fail(fmt::format("a request must be a JSON object, got {}", jsonTypeName(*json)));
  }
  for (auto it = json->begin(); it != json->end(); ++it) {
    if (!equalsIgnoringCase(it.key(), "command") || it.value().is_null()) continue;
    if (!it.value().is_string()) {
      return fail(fmt::format("cannot read {}: want string, got {}", orvanta::quoted(it.key()),
                              jsonTypeName(it.value())));
    }
    message.Command = it.value().get<std::string>();
  }
  return message;
}

// One command of the table: its name, the action it runs and the line logged afterwards.
struct CommandEntry {
  std::string_view name;
  std::function<void()> CommandActions::*action;
  std::string_view confirmation;  // empty: nothing is logged
};

constexpr CommandEntry kCommands[] = {
    {"enable_webrtc", &CommandActions::onEnableWebRTC, "Command-Socket: enable_webrtc ausgeführt"},
    {"reload_display", &CommandActions::onReloadDisplay, "Command-Socket: reload_display ausgeführt"},
    {"capture_preview", &CommandActions::onCapturePreview, ""},
    {"reload_playlist", &CommandActions::onReloadPlaylist, ""},
};

// Runs the action of `command` (compared byte for byte) and logs its confirmation, or logs an
// unknown command.
void dispatchCommand(const std::string& command, const CommandActions& actions) {
  for (const CommandEntry& entry : kCommands) {
    if (command != entry.name) continue;
    if (const auto& action = actions.*entry.action) action();
    if (!entry.confirmation.empty()) logLine(entry.confirmation);
    return;
  }
  logf("Command-Socket: unbekannter Befehl {}", orvanta::quoted(command));
}

// The text of a failed thread start.
std::string threadStartError(const std::system_error& e) {
  return fmt::format("create thread: {}", errnoText(e.code().value()));
}

}  // namespace

std::string commandSocketPath(std::string_view envValue) {
  return std::string(envValue.empty() ? kDefaultCommandSocketPath : envValue);
}

Result<UniqueFd> openCommandSocket(const std::string& path) {
  if (auto made = makeDirectories(parentDirectory(path), 0755); !made) {
    return fail(made.error().wrap("Command-Socket Verzeichnis"));
  }
  // Clears a socket left by an earlier run, or whatever else is there; failures do not matter.
  static_cast<void>(std::remove(path.c_str()));
  auto listener = listenUnixStream(path);
  if (!listener) return fail(listener.error().wrap("Command-Socket starten"));
  return std::move(*listener);
}

bool startCommandSocket(const std::string& path, CommandActions actions) {
  auto listener = openCommandSocket(path);
  if (!listener) {
    logLine(listener.error().message);
    return false;
  }
  try {
    std::thread([listener = std::move(*listener), actions = std::move(actions)]() mutable {
      runCommandSocket(std::move(listener), std::move(actions));
    }).detach();
  } catch (const std::system_error& e) {
    logf("Command-Socket starten: {}", threadStartError(e));
    return false;
  }
  logf("Command-Socket lauscht auf {}", path);
  return true;
}

void runCommandSocket(UniqueFd listener, CommandActions actions, const AcceptConnection& accept) {
  auto shared = std::make_shared<const CommandActions>(std::move(actions));
  // Running out of descriptors or memory passes: the connection waits in the backlog meanwhile.
  auto passing = [](const Error& e) {
    return e.is(std::errc::too_many_files_open) || e.is(std::errc::too_many_files_open_in_system) ||
           e.is(std::errc::not_enough_memory) || e.is(std::errc::no_buffer_space);
  };
  std::chrono::milliseconds backoff{0};
  for (;;) {
    auto connection = accept(listener.get());
    if (!connection && passing(connection.error())) {
      if (backoff.count() == 0) logf("Command-Socket Accept: {} – neuer Versuch", connection.error());
      backoff = std::clamp(backoff * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
      std::this_thread::sleep_for(backoff);
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    if (!connection) {
      logf("Command-Socket Accept: {}", connection.error());
      return;
    }
    try {
      std::thread([accepted = std::move(*connection), shared]() mutable {
        handleCommandConn(std::move(accepted), *shared);
      }).detach();
    } catch (const std::system_error& e) {
      // The connection was moved into the thread's callable and is closed with it.
      debugLogf("Command-Socket: Verbindung geschlossen, {}", threadStartError(e));
    }
  }
}

void handleCommandLine(std::string_view line, const CommandActions& actions) {
  std::string_view text = trimSpace(line);
  if (text.empty()) return;
  auto message = decodeCmdSocketMessage(text);
  if (!message) {
    logf("Command-Socket: ungültiges JSON {}: {}", orvanta::quoted(text), message.error());
    return;
  }
  dispatchCommand(message->Command, actions);
}

void handleCommandConn(UniqueFd connection, const CommandActions& actions) {
  LineReader reader(connection.get());
  for (;;) {
    auto line = reader.next();
    if (!line) {
      logf("Command-Socket Lesen: {}", line.error());
      return;
    }
    if (!*line) return;
    handleCommandLine(**line, actions);
  }
}

}  // namespace orvanta
