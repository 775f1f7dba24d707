#pragma once

#include <chrono>
#include <optional>

namespace orvanta {

/// What the service manager asked of the process when it started it: whether it listens for
/// notifications (NOTIFY_SOCKET) and the watchdog period (WATCHDOG_USEC) it expects keep-alive
/// messages within.
struct ServiceManagerLink {
  /// NOTIFY_SOCKET was set: the manager waits for READY.
  bool notify = false;
  /// The watchdog period; nullopt when the manager runs no watchdog for this process.
  std::optional<std::chrono::microseconds> watchdogPeriod;
};

/// Reads NOTIFY_SOCKET and, through `sd_watchdog_enabled`, WATCHDOG_USEC and WATCHDOG_PID of
/// the environment. Read once at start-up.
[[nodiscard]] ServiceManagerLink readServiceManagerLink();

/// Tells the service manager (libsystemd's `sd_notify`) that start-up is done and, from then on,
/// that the process is alive. Without a link nothing is sent and every call returns at once.
/// Messages that cannot be sent are dropped: the manager then acts as it is set up to.
/// Main thread only.
class ServiceNotifier {
 public:
  /// A notifier that sends nothing.
  ServiceNotifier() = default;
  /// A notifier for the manager described by `link`.
  explicit ServiceNotifier(const ServiceManagerLink& link);

  /// Sends READY=1, the first time only.
  void ready();
  /// Sends WATCHDOG=1 once READY was sent and the last one is a sixth of the watchdog period
  /// old; the manager then hears from a caller that feeds at least every `feedInterval` within
  /// a third of the period. Between those, a call costs a clock read.
  void feed();
  /// How long a waiting caller may go between two `feed` calls; nullopt when nothing waits on
  /// them (no watchdog).
  [[nodiscard]] std::optional<std::chrono::milliseconds> feedInterval() const;

  /// Whether READY was sent.
  [[nodiscard]] bool readySent() const { return readySent_; }

 private:
  bool notify_ = false;
  std::optional<std::chrono::steady_clock::duration> feedGap_;  // a sixth of the period
  bool readySent_ = false;
  std::chrono::steady_clock::time_point lastFeed_{};
};

}  // namespace orvanta
