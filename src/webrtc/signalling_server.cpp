#include "webrtc/signalling_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "base/tcp_connection.h"
#include "base/tcp_listen.h"
#include "base/unix_socket.h"
#include "webrtc/http_response.h"

namespace orvanta {
namespace {

using Clock = ConnectionBudget::Clock;

// The body of one request, collected over the calls of the access handler.
struct PendingRequest {
  std::string body;
  bool tooLarge = false;  // the body went past the limit; the rest is read and dropped
};

HttpResponse bodyTooLarge() { return plainTextError(413, "request body too large"); }

// Frees a response object of the library.
struct ResponseDeleter {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};

// Hands `response` to the library for sending on `connection`.
MHD_Result queueResponse(MHD_Connection* connection, const HttpResponse& response) {
  std::unique_ptr<MHD_Response, ResponseDeleter> reply(MHD_create_response_from_buffer(
      response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY));
  if (!reply) return MHD_NO;
  for (const HttpHeader& header : response.headers) {
    if (MHD_add_response_header(reply.get(), header.name.c_str(), header.value.c_str()) != MHD_YES) {
      return MHD_NO;
    }
  }
  return MHD_queue_response(connection, static_cast<unsigned>(response.status), reply.get());
}

// The descriptor of a connection of the library; -1 when it tells none.
int connectionFd(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info != nullptr ? info->connect_fd : -1;
}

// The dotted IPv4 address of a connection's client; empty when the library tells none.
std::string clientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET) return "";
  return ipv4Text(*reinterpret_cast<const sockaddr_in*>(info->client_addr));
}

// Whether the request declares a body longer than `limit`.
bool declaresLongerBody(MHD_Connection* connection, std::size_t limit) {
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  long long declared = 0;
  return length != nullptr && parseDecimalInt64(length, declared) && declared > 0 &&
         static_cast<unsigned long long>(declared) > limit;
}

// The bytes of a whole response that ends its connection, for a client the daemon never sees.
std::string closingResponse(const HttpResponse& response) {
  const char* reason = MHD_get_reason_phrase_for(static_cast<unsigned>(response.status));
  std::string raw = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason != nullptr ? reason : "");
  for (const HttpHeader& header : response.headers) raw += fmt::format("{}: {}\r\n", header.name, header.value);
  raw += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", response.body.size());
  return raw + response.body;
}

// Answers a connection beyond the limits with 503 and closes it. What the client sent already
// is read first, so that the close does not reset the connection before the answer is read.
void refuseConnection(UniqueFd connection) {
  static const std::string kFull = closingResponse(plainTextError(503, "too many connections"));
  static_cast<void>(sendAll(connection.get(), kFull));
  char discard[4096];
  for (int reads = 0; reads < 16; ++reads) {
    Result<size_t> n = readSome(connection.get(), discard, sizeof discard);
    if (!n || *n == 0) break;
  }
}

}  // namespace

struct SignallingServer::Callbacks {
  // The access handler, called on the daemon's thread: first once with the headers, then once
  // per piece of the body, then once more with nothing left to read, when the request is
  // answered. `*requestState` holds the PendingRequest. Returning MHD_NO closes the connection.
  static MHD_Result answer(void* cls, MHD_Connection* connection, const char* path, const char* method,
                           const char* /*version*/, const char* uploadData, size_t* uploadDataSize,
                           void** requestState) noexcept {
    auto& server = *static_cast<SignallingServer*>(cls);
    try {
      if (*requestState == nullptr) {
        *requestState = new PendingRequest;
        // A declared length over the limit is answered before any of the body is read.
        if (declaresLongerBody(connection, server.options_.maxBodyBytes)) {
          return queueResponse(connection, bodyTooLarge());
        }
        return MHD_YES;
      }
      auto& pending = *static_cast<PendingRequest*>(*requestState);
      if (*uploadDataSize > 0) {
        if (!pending.tooLarge && pending.body.size() + *uploadDataSize <= server.options_.maxBodyBytes) {
          pending.body.append(uploadData, *uploadDataSize);
        } else {
          // A chunked body over the limit: the rest is dropped as it comes, within the timeout.
          pending.tooLarge = true;
          pending.body.clear();
          pending.body.shrink_to_fit();
        }
        *uploadDataSize = 0;
        return MHD_YES;
      }
      if (pending.tooLarge) return queueResponse(connection, bodyTooLarge());
      const std::string peer = clientAddress(connection);
      return queueResponse(connection, server.handler_({method, path, pending.body, peer}));
    } catch (...) {
      // Out of memory: drop the connection rather than let the exception into the library.
      return MHD_NO;
    }
  }

  // Called once a request has ended, answered or not: frees its state and gives the
  // connection's next request the whole timeout.
  static void requestEnded(void* cls, MHD_Connection* connection, void** requestState,
                           MHD_RequestTerminationCode /*reason*/) noexcept {
    delete static_cast<PendingRequest*>(*requestState);
    *requestState = nullptr;
    auto& server = *static_cast<SignallingServer*>(cls);
    std::lock_guard lock(server.budgetMutex_);
    server.budget_.requestEnded(connectionFd(connection), Clock::now());
  }

  // Called when a connection starts and before its descriptor is closed.
  static void connectionChanged(void* cls, MHD_Connection* connection, void** /*socketContext*/,
                                MHD_ConnectionNotificationCode change) noexcept {
    if (change != MHD_CONNECTION_NOTIFY_CLOSED) return;
    auto& server = *static_cast<SignallingServer*>(cls);
    std::lock_guard lock(server.budgetMutex_);
    server.budget_.release(connectionFd(connection));
  }
};

SignallingServer::SignallingServer(RequestHandler handler, SignallingServerOptions options)
    : handler_(std::move(handler)), options_(options), budget_(options.limits) {}

SignallingServer::~SignallingServer() { close(); }

Status SignallingServer::start() {
  std::lock_guard lock(mutex_);
  if (closing_ || daemon_ != nullptr) return {};
  auto listener = listenTcp(options_.port);
  if (!listener) return fail(listener.error());
  auto port = localTcpPort(listener->get());
  if (!port) return fail(port.error());
  if (auto nonBlocking = setNonBlocking(listener->get()); !nonBlocking) return fail(nonBlocking.error());
  const std::string address = fmt::format("listen tcp 0.0.0.0:{}", *port);

  // The daemon's own idle timeout backs up the accepting thread's, in whole seconds.
  const auto timeout = std::chrono::ceil<std::chrono::seconds>(options_.limits.requestTimeout);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC, 0, nullptr,
      nullptr, &Callbacks::answer, this,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max<long long>(timeout.count(), 1)),
      MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::requestEnded, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connectionChanged, this,
      MHD_OPTION_END);
  if (daemon == nullptr) return fail(address + ": cannot start the HTTP daemon");
  try {
    acceptor_ = std::thread([this, fd = listener->get(), daemon] { acceptConnections(fd, daemon); });
  } catch (const std::system_error& e) {
    MHD_stop_daemon(daemon);
    return fail(fmt::format("{}: cannot start the accepting thread: {}", address, e.what()));
  }
  daemon_ = daemon;
  listener_ = std::move(*listener);
  port_ = *port;
  return {};
}

void SignallingServer::close() {
  MHD_Daemon* daemon = nullptr;
  std::thread acceptor;
  UniqueFd listener;
  {
    std::unique_lock lock(mutex_);
    if (closing_) {
      stopped_.wait(lock, [this] { return closed_; });
      return;
    }
    closing_ = true;
    daemon = std::exchange(daemon_, nullptr);
    acceptor = std::move(acceptor_);
    listener = std::move(listener_);
  }
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  // A listening socket that is shut down wakes the accepting thread's wait.
  if (listener.valid()) static_cast<void>(shutdownSocket(listener.get()));
  if (acceptor.joinable()) acceptor.join();
  // Outside the lock: stopping waits for the daemon's thread, whose callbacks never take it.
  if (daemon != nullptr) MHD_stop_daemon(daemon);
  listener.reset();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  stopped_.notify_all();
}

int SignallingServer::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

bool SignallingServer::stopping() const {
  std::lock_guard lock(stopMutex_);
  return stopping_;
}

bool SignallingServer::pauseUnlessClosing(std::chrono::milliseconds pause) {
  std::unique_lock lock(stopMutex_);
  return !stopWake_.wait_for(lock, pause, [this] { return stopping_; });
}

void SignallingServer::acceptConnections(int listener, MHD_Daemon* daemon) {
  std::chrono::milliseconds backoff{0};
  while (!stopping()) {
    endExpired(Clock::now());
    std::chrono::milliseconds wait = std::chrono::hours(1);
    {
      std::lock_guard lock(budgetMutex_);
      if (auto next = budget_.nextDeadline()) {
        wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()), std::chrono::milliseconds(0));
      }
    }
    Result<bool> readable = waitReadable(listener, wait);
    Status accepted = !readable ? Status(fail(readable.error()))
                      : *readable && !stopping() ? acceptWaiting(listener, daemon)
                                                 : Status();
    if (accepted) {
      backoff = std::chrono::milliseconds(0);
      continue;
    }
    if (stopping()) return;
    // Out of descriptors, say: try again after a growing pause, logging only the first time.
    if (backoff.count() == 0) logf("WebRTC HTTP Accept: {} – neuer Versuch", accepted.error());
    backoff = std::clamp(backoff * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    if (!pauseUnlessClosing(backoff)) return;
  }
}

Status SignallingServer::acceptWaiting(int listener, MHD_Daemon* daemon) {
  for (;;) {
    Result<std::optional<AcceptedTcp>> taken = acceptTcpConnection(listener);
    if (!taken) return fail(taken.error());
    if (!*taken) return {};
    AcceptedTcp& connection = **taken;
    const int fd = connection.fd.get();
    Admission admission;
    {
      std::lock_guard lock(budgetMutex_);
      admission = budget_.admit(fd, connection.peer, Clock::now());
    }
    if (admission != Admission::kAdmitted) {
      refuseConnection(std::move(connection.fd));
      continue;
    }
    // The daemon owns the descriptor from here on and closes it even when it cannot take it.
    if (MHD_add_connection(daemon, connection.fd.release(), reinterpret_cast<const sockaddr*>(&connection.peer),
                           sizeof connection.peer) != MHD_YES) {
      std::lock_guard lock(budgetMutex_);
      budget_.release(fd);
    }
  }
}

void SignallingServer::endExpired(Clock::time_point now) {
  std::lock_guard lock(budgetMutex_);
  for (const ExpiredConnection& connection : budget_.takeExpired(now)) {
    // Only a descriptor that still leads to the peer it was accepted from is ended. Any other
    // was closed by the daemon without a word (the budget's lock keeps it from closing one
    // meanwhile) and may have come back for something else: it is only forgotten.
    Result<sockaddr_in> peer = tcpPeer(connection.fd);
    if (peer && sameTcpPeer(*peer, connection.peer)) {
      static_cast<void>(shutdownSocket(connection.fd));
    } else {
      budget_.release(connection.fd);
    }
  }
}

}  // namespace orvanta
