#pragma once

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvanta::testing {

/// Addresses of the veth pair in a test's private network.
struct PrivateNetwork {
  /// Address of the first end; the player's signalling URL uses it.
  std::string hostAddress = "10.231.0.1";
  /// Address of the second end.
  std::string peerAddress = "10.231.0.2";
};

/// Moves the calling process (and every child it starts later) into a fresh network namespace
/// with loopback up and a veth pair carrying two private addresses, so that WebRTC stacks, which
/// ignore loopback, find a real interface and port 8080 is the test's own. Needs root. Returns an
/// empty string on success, else what failed.
inline std::string enterPrivateNetwork(const PrivateNetwork& network = {}) {
  if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  const std::string commands[] = {
      "ip link set lo up",
      "ip link add orv0 type veth peer name orv1",
      "ip addr add " + network.hostAddress + "/24 dev orv0",
      "ip addr add " + network.peerAddress + "/24 dev orv1",
      "ip link set orv0 up",
      "ip link set orv1 up",
  };
  for (const std::string& command : commands) {
    if (std::system(command.c_str()) != 0) return "failed: " + command;
  }
  return "";
}

}  // namespace orvanta::testing
