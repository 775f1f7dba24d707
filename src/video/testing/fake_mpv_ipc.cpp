// A stand-in for a playing mpv that answers on its JSON IPC socket, for the tests of the wait
// for mpv. Usage:
//   fake_mpv_ipc SOCKET SECONDS POSITION [ignore-term] [paused] [fps=RATE]
// SOCKET: the IPC socket to listen on, "-" for none. SECONDS: how long it plays before it exits
// with status 0, "forever" for ever. POSITION: "moving" (time-pos is the time since the start),
// "frozen" (time-pos stays at 1.5) or "silent" (takes connections, never answers).
// "ignore-term" ignores SIGTERM; "paused" answers pause=true; "fps=RATE" is its
// estimated-vf-fps (default 100: a frame lasts 1 s at most).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::string socket;
  double seconds = -1;  // < 0: for ever
  std::string position;
  bool paused = false;
  double fps = 100;
};

struct Client {
  int fd;
  std::string pending;
};

int listenOn(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::unlink(path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    return -1;
  }
  return fd;
}

std::string answer(const Settings& settings, const nlohmann::json& request, double elapsed) {
  nlohmann::json reply = {{"error", "success"}};
  if (request.contains("request_id")) reply["request_id"] = request["request_id"];
  const auto& command = request.value("command", nlohmann::json::array());
  if (command.size() == 2 && command[0] == "get_property") {
    const std::string name = command[1].get<std::string>();
    if (name == "time-pos") {
      reply["data"] = settings.position == "moving" ? elapsed : 1.5;
    } else if (name == "pause") {
      reply["data"] = settings.paused;
    } else if (name == "eof-reached") {
      reply["data"] = false;
    } else if (name == "estimated-vf-fps") {
      reply["data"] = settings.fps;
    } else {
      reply["error"] = "property unavailable";
    }
  }
  return reply.dump() + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  Settings settings;
  settings.socket = argv[1];
  settings.seconds = std::string(argv[2]) == "forever" ? -1 : std::stod(argv[2]);
  settings.position = argv[3];
  for (int i = 4; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "ignore-term") ::signal(SIGTERM, SIG_IGN);
    if (flag == "paused") settings.paused = true;
    if (flag.rfind("fps=", 0) == 0) settings.fps = std::stod(flag.substr(4));
  }
  const Clock::time_point start = Clock::now();
  int listener = settings.socket == "-" ? -1 : listenOn(settings.socket);
  std::vector<Client> clients;
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (settings.seconds >= 0 && elapsed >= settings.seconds) return 0;
    std::vector<pollfd> fds;
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    size_t first = listener >= 0 ? 1 : 0;
    if (listener >= 0 && (fds[0].revents & POLLIN) != 0) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients.push_back({fd, {}});
    }
    for (size_t i = first; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      Client& client = clients[i - first];
      char buffer[4096];
      ssize_t n = ::read(client.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(client.fd);
        client.fd = -1;
        continue;
      }
      client.pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = client.pending.find('\n')) != std::string::npos;) {
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        if (settings.position == "silent") continue;
        auto request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_discarded()) continue;
        std::string reply = answer(settings, request, elapsed);
        (void)::send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
}
