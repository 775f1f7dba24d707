/*
 * Speaks just enough HTTP over blocking IPv4 sockets for tests, with one connection per exchange.
 * httpRequest builds the request text, rawHttpExchange sends it over a socket from connectTcp, and
 * readHttpReply collects the answer until the stream ends. Content-Length in the answer is not
 * consulted, which is why httpRequest asks the peer to close.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvanta::e2e {

int connectTcp(const std::string& host, int port, const std::string& from, int readSeconds) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The limit applies to each read separately, so a peer that keeps sending can hold the exchange
  // for longer.
  timeval timeout{readSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (!from.empty()) {
    // The port stays 0, so the kernel picks a free one and only the address is fixed.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

HttpReply readHttpReply(int fd) {
  HttpReply reply;
  std::string raw;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  size_t headerEnd = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || headerEnd == std::string::npos) return reply;
  // In "HTTP/1.1 404 Not Found" the space is at 8, so atoi starts at 9 and stops after 404.
  reply.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
  reply.headers = raw.substr(0, headerEnd);
  // Values and the status line are lower-cased too, so searches in headers need lower-case text.
  std::transform(reply.headers.begin(), reply.headers.end(), reply.headers.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  reply.body = raw.substr(headerEnd + 4);
  return reply;
}

HttpReply rawHttpExchange(const std::string& host, int port, const std::string& request, const std::string& from) {
  int fd = connectTcp(host, port, from);
  if (fd < 0) return {};
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  HttpReply reply = readHttpReply(fd);
  ::close(fd);
  return reply;
}

HttpReply httpRequest(const std::string& host, int port, const std::string& method, const std::string& path,
                      const std::string& body, const std::string& from) {
  return rawHttpExchange(host, port,
                         method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                         from);
}

}  // namespace orvanta::e2e
