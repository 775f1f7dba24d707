/*
 * Gives the tests both ends of the player's Unix sockets: a listener that records what the player
 * reports, and client calls that send it commands. The listener's own thread takes one connection
 * at a time and stores its text in a list under a mutex; the test thread reads copies of that list
 * and polls until it is long enough. The client calls open a fresh connection each time.
 */
#include "socket_peers.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

namespace orvanta::e2e {
namespace {

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed struct supplies the terminating
  // NUL.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  return addr;
}

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = addressOf(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

AgentListener::AgentListener(std::string path) : path_(std::move(path)) {
  ::unlink(path_.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = addressOf(path_);
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0) {
    std::abort();
  }
  ::chmod(path_.c_str(), 0666);
  thread_ = std::thread([this] { serve(); });
}

AgentListener::~AgentListener() {
  stopping_ = true;
  // Joined before the listener is closed, because serve() still polls that descriptor.
  thread_.join();
  ::close(listener_);
}

void AgentListener::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms limit lets an idle thread notice stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string data;
    char buffer[4096];
    for (;;) {
      pollfd c{conn, POLLIN, 0};
      // A peer that stays silent for 2 s is cut off, and what it sent so far is kept.
      if (::poll(&c, 1, 2000) <= 0) break;
      ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    ::close(conn);
    std::lock_guard lock(mu_);
    // One entry per connection, even an empty one.
    lines_.push_back(data);
  }
}

std::vector<std::string> AgentListener::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> AgentListener::fileIds() const {
  std::vector<std::string> ids;
  for (const auto& line : lines()) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    // Text that isn't a JSON object with "fileId" comes back as "?" plus the text, so entries
    // still match lines() by index.
    ids.push_back(json.is_object() && json.contains("fileId") ? json["fileId"].get<std::string>() : "?" + line);
  }
  return ids;
}

bool AgentListener::waitForLines(size_t count, int seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (lines().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines().size() >= count;
}

bool sendToSocket(const std::string& path, const std::string& data) {
  int fd = connectTo(path);
  if (fd < 0) return false;
  bool ok = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  ::close(fd);
  return ok;
}

bool waitForSocket(const std::string& path, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = connectTo(path);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace orvanta::e2e
