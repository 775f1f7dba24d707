#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace orvanta {

/// How many connections the signalling server holds at once and how long each may take.
struct ConnectionLimits {
  /// Connections held at once, from all peers together.
  std::size_t total = 64;
  /// Connections held at once from one IPv4 address; a browser opens several, and NAT puts
  /// several viewers behind one address.
  std::size_t perAddress = 16;
  /// How long a connection may take for its next request, counted from its start or the end of
  /// its previous request: an idle connection and one that sends its request too slowly end alike.
  std::chrono::milliseconds requestTimeout{10'000};
};

/// What `ConnectionBudget::admit` made of a new connection.
enum class Admission {
  kAdmitted,
  /// `total` connections are held already.
  kServerFull,
  /// `perAddress` connections from the same address are held already.
  kAddressFull,
};

/// A connection whose time ran out: its descriptor and the peer it was accepted from, so that
/// the caller can check that the descriptor still belongs to it.
struct ExpiredConnection {
  int fd = -1;
  sockaddr_in peer{};
};

/// The connections that the signalling server holds, by descriptor, with their peers and
/// deadlines. Not thread-safe: the server guards it.
class ConnectionBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionBudget(ConnectionLimits limits) : limits_(limits) {}

  /// Takes the new connection `fd` from `peer` at `now` unless a limit is reached. An entry
  /// still held under the same descriptor belonged to a connection that ended unnoticed (the
  /// descriptor was closed, so its number came back); it is dropped first.
  Admission admit(int fd, const sockaddr_in& peer, Clock::time_point now);

  /// Forgets the connection `fd`, which is closing; unknown descriptors are ignored.
  void release(int fd);

  /// A request on `fd` has ended at `now`; the connection's next request gets the whole
  /// timeout again.
  void requestEnded(int fd, Clock::time_point now);

  /// The connections whose deadline has passed at `now`. Each is handed out once; it stays
  /// counted until `release`.
  [[nodiscard]] std::vector<ExpiredConnection> takeExpired(Clock::time_point now);

  /// The earliest deadline not yet handed out by `takeExpired`; nullopt when there is none.
  [[nodiscard]] std::optional<Clock::time_point> nextDeadline() const;

  /// The connections held.
  [[nodiscard]] std::size_t size() const { return connections_.size(); }

 private:
  struct Entry {
    sockaddr_in peer{};
    std::optional<Clock::time_point> deadline;  // nullopt once handed out as expired
  };

  const ConnectionLimits limits_;
  std::map<int, Entry> connections_;
  std::map<std::uint32_t, std::size_t> perAddress_;  // by s_addr, only addresses with connections
};

}  // namespace orvanta
