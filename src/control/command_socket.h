#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"
#include "base/unix_socket.h"

namespace orvanta {

/// The four callables that the command socket runs for its commands; start-up binds them. An
/// empty callable makes its command do nothing but what the socket itself logs.
struct CommandActions {
  /// Runs for "reload_display": re-reads the orientation and asks for it to be applied.
  std::function<void()> onReloadDisplay;
  /// Runs for "reload_playlist": requests a playlist reload at the next item boundary.
  std::function<void()> onReloadPlaylist;
  /// Runs for "enable_webrtc": starts the screen stream.
  std::function<void()> onEnableWebRTC;
  /// Runs for "capture_preview": requests a preview capture at the next drawn frame.
  std::function<void()> onCapturePreview;
};

/// The socket path used when the environment names none.
inline constexpr std::string_view kDefaultCommandSocketPath =
    "/home/orvanta-admin/.orvanta-display/slideshow-cmd.sock";

/// The command socket's path: `envValue` (the value of ORVANTA_DISPLAY_CMD_SOCKET) unless it is
/// empty, else the default path.
[[nodiscard]] std::string commandSocketPath(std::string_view envValue);

/// Creates the socket's directory with its missing parents (0755), removes whatever is at
/// `path` and listens there. The errors read "Command-Socket Verzeichnis: reason" and
/// "Command-Socket starten: reason".
[[nodiscard]] Result<UniqueFd> openCommandSocket(const std::string& path);

/// Opens the socket at `path`, starts `runCommandSocket` on a detached thread and logs that it
/// listens, or logs why not; returns whether the socket is being served.
bool startCommandSocket(const std::string& path, CommandActions actions);

/// Takes the next connection of a listening socket.
using AcceptConnection = std::function<Result<UniqueFd>(int listenerFd)>;

/// Accepts connections on `listener` (with `accept`, the real accept by default) and serves each
/// on a detached thread of its own. Running out of descriptors or memory is logged once and
/// waited out with a growing pause; any other failure is logged and ends the loop, closing the
/// listener.
void runCommandSocket(UniqueFd listener, CommandActions actions, const AcceptConnection& accept = acceptConnection);

/// Handles one request line (without its line feed): a blank line is skipped, a line that is not
/// a JSON object with a string "command" (or null) is logged, and a command runs its action or
/// is logged as unknown.
void handleCommandLine(std::string_view line, const CommandActions& actions);

/// Reads request lines from `connection` and runs their commands in order until the client
/// closes it or reading fails, then closes it; writes nothing back.
void handleCommandConn(UniqueFd connection, const CommandActions& actions);

}  // namespace orvanta
