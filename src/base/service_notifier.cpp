/*
 * Reports start-up and continued life to systemd. The link read from the environment goes to the
 * constructor, which turns a watchdog period into a minimum gap between keep-alives. `feed` stays
 * silent until `ready` has run, and both record the time that the next gap is measured from.
 */
#include "base/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

#include "base/env.h"

namespace orvanta {

ServiceManagerLink readServiceManagerLink() {
  ServiceManagerLink link;
  link.notify = !getEnv("NOTIFY_SOCKET").empty();
  // WATCHDOG_USEC is 64 bits on every architecture, 32-bit ARM included.
  uint64_t usec = 0;
  // Zero means no watchdog for this process and a negative result an error; either leaves the
  // period unset.
  if (link.notify && ::sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    link.watchdogPeriod = std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(usec));
  }
  return link;
}

ServiceNotifier::ServiceNotifier(const ServiceManagerLink& link) : notify_(link.notify) {
  if (notify_ && link.watchdogPeriod) {
    // A period of 30 s gives a gap of 5 s.
    feedGap_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(*link.watchdogPeriod / 6);
  }
}

void ServiceNotifier::ready() {
  if (!notify_ || readySent_) return;
  readySent_ = true;
  (void)::sd_notify(0, "READY=1");
  lastFeed_ = std::chrono::steady_clock::now();
}

void ServiceNotifier::feed() {
  // The manager's watchdog starts with READY; a keep-alive before it would only start it early.
  if (!feedGap_ || !readySent_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFeed_ < *feedGap_) return;
  lastFeed_ = now;
  (void)::sd_notify(0, "WATCHDOG=1");
}

std::optional<std::chrono::milliseconds> ServiceNotifier::feedInterval() const {
  if (!feedGap_) return std::nullopt;
  // A period of 3000 us gives a gap of 500 us, which truncates to 0 ms; the floor of 1 ms keeps a
  // waiting caller from spinning.
  return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(*feedGap_));
}

}  // namespace orvanta
