/*
 * Limits open connections in total and per peer address, and tracks a request deadline for each.
 */
#include "webrtc/connection_budget.h"

namespace orvanta {

// Releasing fd first keeps a reused descriptor from being counted twice.
Admission ConnectionBudget::admit(int fd, const sockaddr_in& peer, Clock::time_point now) {
  release(fd);
  if (connections_.size() >= limits_.total) return Admission::kServerFull;
  std::size_t& fromAddress = perAddress_[peer.sin_addr.s_addr];
  if (fromAddress >= limits_.perAddress) {
    // The lookup above inserts a zero count; with a limit of 0 it must go again.
    if (fromAddress == 0) perAddress_.erase(peer.sin_addr.s_addr);
    return Admission::kAddressFull;
  }
  ++fromAddress;
  connections_[fd] = Entry{peer, now + limits_.requestTimeout};
  return Admission::kAdmitted;
}

void ConnectionBudget::release(int fd) {
  auto entry = connections_.find(fd);
  if (entry == connections_.end()) return;
  auto count = perAddress_.find(entry->second.peer.sin_addr.s_addr);
  if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
  connections_.erase(entry);
}

void ConnectionBudget::requestEnded(int fd, Clock::time_point now) {
  auto entry = connections_.find(fd);
  // A deadline already taken by takeExpired is not revived.
  if (entry != connections_.end() && entry->second.deadline) entry->second.deadline = now + limits_.requestTimeout;
}

// Reports each expiry once, but the connection keeps its place in both counts until release is
// called.
std::vector<ExpiredConnection> ConnectionBudget::takeExpired(Clock::time_point now) {
  std::vector<ExpiredConnection> expired;
  for (auto& [fd, entry] : connections_) {
    if (entry.deadline && *entry.deadline <= now) {
      entry.deadline.reset();
      expired.push_back({fd, entry.peer});
    }
  }
  return expired;
}

// Returns nullopt when no deadline is pending; takeExpired called at exactly the returned time
// does report that connection.
std::optional<ConnectionBudget::Clock::time_point> ConnectionBudget::nextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [fd, entry] : connections_) {
    if (entry.deadline && (!next || *entry.deadline < *next)) next = entry.deadline;
  }
  return next;
}

}  // namespace orvanta
