/*
 * Tests `listenTcp` and `localTcpPort` with real loopback connections. Listeners start on port 0
 * so that the tests do not depend on a particular port being free, and the port the kernel chose
 * is then used to connect or to listen again. Error texts are compared whole, so a change of
 * wording in the code fails here.
 */
#include "base/tcp_listen.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include <gtest/gtest.h>

#include "base/unix_socket.h"

namespace orvanta {
namespace {

// Connects a TCP socket to 127.0.0.1:`port`; an invalid descriptor when that fails.
UniqueFd connectLoopback(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<in_port_t>(port));
  // The early return also closes the socket, as `fd` goes out of scope.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

TEST(ListenTcp, ListensOnEveryAddressOfAFreePort) {
  auto listener = listenTcp(0);
  ASSERT_TRUE(listener) << listener.error().message;
  EXPECT_TRUE(::fcntl(listener->get(), F_GETFD) & FD_CLOEXEC);

  // The address is read straight from the kernel, so `localTcpPort` is checked against an
  // independent answer.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(bound.sin_family, AF_INET);
  EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_ANY));
  auto port = localTcpPort(listener->get());
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_EQ(*port, ntohs(bound.sin_port));
  EXPECT_GT(*port, 0);

  // The kernel completes the connection in the listener's backlog, so connecting before accepting
  // does not block this single thread.
  UniqueFd client = connectLoopback(*port);
  ASSERT_TRUE(client.valid());
  auto accepted = acceptConnection(listener->get());
  ASSERT_TRUE(accepted) << accepted.error().message;
  ASSERT_TRUE(sendAll(client.get(), "hi"));
  char buffer[2];
  auto n = readSome(accepted->get(), buffer, sizeof buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buffer, *n), "hi");
}

TEST(ListenTcp, APortInUseFailsButOneInTimeWaitIsTakenAgain) {
  auto first = listenTcp(0);
  ASSERT_TRUE(first) << first.error().message;
  int port = localTcpPort(first->get()).value();

  // The first listener is still open here, and SO_REUSEADDR does not let a second one share its
  // port on Linux.
  auto taken = listenTcp(port);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message,
            "listen tcp 0.0.0.0:" + std::to_string(port) + ": bind: address already in use");

  // The server side closes first, so its end of the connection waits in TIME_WAIT on the port.
  UniqueFd client = connectLoopback(port);
  ASSERT_TRUE(client.valid());
  auto accepted = acceptConnection(first->get());
  ASSERT_TRUE(accepted);
  // The accepted end has to close before the client, since the side that closes first is the one
  // left holding the port. The listener goes next, so that only the leftover connection could
  // stand in the way of the new bind.
  accepted->reset();
  first->reset();
  auto again = listenTcp(port);
  EXPECT_TRUE(again) << again.error().message;
}

TEST(ListenTcp, RejectsPortsOutsideTheRangeAndReportsLookupErrors) {
  // The nearest values on either side of the valid range, 0 to 65535.
  for (int port : {-1, 65536}) {
    auto listener = listenTcp(port);
    ASSERT_FALSE(listener) << port;
    EXPECT_EQ(listener.error().message, "listen tcp 0.0.0.0:" + std::to_string(port) + ": invalid port");
  }
  // -1 is no descriptor, so getsockname fails with EBADF.
  auto port = localTcpPort(-1);
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().message, "getsockname: bad file descriptor");
}

}  // namespace
}  // namespace orvanta
