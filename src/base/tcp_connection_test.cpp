/*
 * Follows one loopback connection from an idle listener through accept, peer lookup and shutdown,
 * all in one thread. The order matters: the listener must be non-blocking before the first accept,
 * which would otherwise wait for a client that connects only later.
 */
#include "base/tcp_connection.h"

#include <fcntl.h>

#include <chrono>

#include <gtest/gtest.h>

#include "base/tcp_listen.h"
#include "base/unix_socket.h"
#include "testing/loopback_client.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;

TEST(TcpConnection, TakesWaitingConnectionsWithTheirPeerAndEndsThem) {
  auto listener = listenTcp(0);
  ASSERT_TRUE(listener) << listener.error().message;
  ASSERT_TRUE(setNonBlocking(listener->get()));
  const int port = localTcpPort(listener->get()).value();

  // Nothing waits: no connection, and the wait runs out.
  auto none = acceptTcpConnection(listener->get());
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  EXPECT_EQ(waitReadable(listener->get(), 0ms), false);

  UniqueFd client = testing::connectLoopbackFrom("127.0.0.5", port);
  ASSERT_TRUE(client.valid());
  // The wait ends as soon as the connection is there; 30 s is only the upper bound.
  EXPECT_EQ(waitReadable(listener->get(), 30s), true);
  auto taken = acceptTcpConnection(listener->get());
  // Two layers are checked: the Result for an error, then the optional for an empty queue.
  ASSERT_TRUE(taken && *taken) << (taken ? "nothing waiting" : taken.error().message);
  AcceptedTcp& accepted = **taken;
  EXPECT_EQ(ipv4Text(accepted.peer), "127.0.0.5");
  EXPECT_TRUE(::fcntl(accepted.fd.get(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(accepted.fd.get(), F_GETFD) & FD_CLOEXEC);
  auto peer = tcpPeer(accepted.fd.get());
  ASSERT_TRUE(peer) << peer.error().message;
  EXPECT_TRUE(sameTcpPeer(*peer, accepted.peer));
  // A listening socket has no peer, which brings out the error path.
  auto listenerPeer = tcpPeer(listener->get());
  ASSERT_FALSE(listenerPeer);
  EXPECT_EQ(listenerPeer.error().message, "getpeername: transport endpoint is not connected");

  // Ended from this side: the client reads the end of the stream, the descriptor stays open.
  ASSERT_TRUE(shutdownSocket(accepted.fd.get()));
  char byte;
  auto n = readSome(client.get(), &byte, 1);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 0u);
  // F_GETFD would return -1 on a closed descriptor.
  EXPECT_GE(::fcntl(accepted.fd.get(), F_GETFD), 0);
}

}  // namespace
}  // namespace orvanta
