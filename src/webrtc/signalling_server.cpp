#include "webrtc/signalling_server.h"

#include <microhttpd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/tcp_listen.h"
#include "webrtc/http_response.h"
#include "webrtc/sdp_endpoint.h"

namespace orvanta {
namespace {

// The body of one request, collected over the calls of the access handler.
struct PendingRequest {
  std::string body;
};

// Answers a request to `path`: the signalling endpoint, or 404.
HttpResponse routeRequest(PeerConnection& peer, std::string_view path, std::string_view method,
                          std::string_view body) {
  if (path == kSdpPath) return handleSdpRequest(peer, method, body);
  return plainTextError(404, "not found");
}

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

// The library's access handler, called on the connection's thread: first once with the headers,
// then once per piece of the body, then once more with nothing left to read, when the request is
// answered. `cls` is the peer connection; `*requestState` holds the PendingRequest. Returning
// MHD_NO closes the connection.
MHD_Result answerRequest(void* cls, MHD_Connection* connection, const char* path, const char* method,
                         const char* /*version*/, const char* uploadData, size_t* uploadDataSize,
                         void** requestState) noexcept {
  try {
    if (*requestState == nullptr) {
      *requestState = new PendingRequest;
      return MHD_YES;
    }
    auto& pending = *static_cast<PendingRequest*>(*requestState);
    if (*uploadDataSize > 0) {
      pending.body.append(uploadData, *uploadDataSize);
      *uploadDataSize = 0;
      return MHD_YES;
    }
    return queueResponse(connection,
                         routeRequest(*static_cast<PeerConnection*>(cls), path, method, pending.body));
  } catch (...) {
    // Out of memory: drop the connection rather than let the exception into the library.
    return MHD_NO;
  }
}

// Frees the state of a request once the library is done with it, answered or not.
void forgetRequest(void* /*cls*/, MHD_Connection* /*connection*/, void** requestState,
                   MHD_RequestTerminationCode /*reason*/) noexcept {
  delete static_cast<PendingRequest*>(*requestState);
  *requestState = nullptr;
}

}  // namespace

SignallingServer::SignallingServer(std::shared_ptr<PeerConnection> peer, int port)
    : peer_(std::move(peer)), requestedPort_(port) {}

SignallingServer::~SignallingServer() { close(); }

Status SignallingServer::start() {
  std::lock_guard lock(mutex_);
  if (closing_ || daemon_ != nullptr) return {};
  auto listener = listenTcp(requestedPort_);
  if (!listener) return fail(listener.error());
  auto port = localTcpPort(listener->get());
  if (!port) return fail(port.error());
  // Thread per connection, polled with poll() so descriptors above FD_SETSIZE work too.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0,
      nullptr, nullptr, &answerRequest, peer_.get(),
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listener->get()),
      MHD_OPTION_CONNECTION_TIMEOUT, 0u,
      MHD_OPTION_NOTIFY_COMPLETED, &forgetRequest, nullptr,
      MHD_OPTION_END);
  // The listener is left open when the daemon fails to start; a running daemon owns and closes it.
  if (daemon == nullptr) {
    return fail(fmt::format("listen tcp 0.0.0.0:{}: cannot start the HTTP daemon", *port));
  }
  static_cast<void>(listener->release());
  daemon_ = daemon;
  port_ = *port;
  return {};
}

Status SignallingServer::listenAndServe() {
  if (auto started = start(); !started) return started;
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return closed_; });
  return {};
}

void SignallingServer::close() {
  MHD_Daemon* daemon = nullptr;
  {
    std::unique_lock lock(mutex_);
    if (closing_) {
      stopped_.wait(lock, [this] { return closed_; });
      return;
    }
    closing_ = true;
    daemon = std::exchange(daemon_, nullptr);
  }
  // Outside the lock: stopping waits for the request threads, and those never take it.
  if (daemon != nullptr) MHD_stop_daemon(daemon);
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

}  // namespace orvanta
