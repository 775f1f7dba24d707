/*
 * Runs the Unix-socket helpers against real sockets in temporary directories: listening,
 * connecting, accepting and moving bytes with sendAll and readSome. Client and server mostly share
 * one thread, which works because a connect finishes once the connection sits in the listener's
 * backlog, before it is accepted. Failures are checked by their whole message, so prefix, path and
 * reason are all part of the contract. The timeout cases fill a backlog or a socket buffer, or
 * read where nothing was sent, and expect the call to end at its deadline.
 */
#include "base/unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/stalled_listener.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;
using namespace std::chrono_literals;

bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Reads until end of stream.
std::string readToEnd(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    auto n = readSome(fd, buffer, sizeof buffer);
    // A read error ends the loop just like end of stream, so callers notice it only as missing
    // bytes.
    if (!n || *n == 0) return all;
    all.append(buffer, *n);
  }
}

TEST(UnixSocket, CarriesDataBothWaysUntilEndOfStream) {
  TempDir dir;
  std::string path = dir.file("s.sock");
  auto listener = listenUnixStream(path);
  ASSERT_TRUE(listener) << listener.error().message;
  struct stat st{};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  auto client = connectUnixStream(path);
  ASSERT_TRUE(client) << client.error().message;
  auto server = acceptConnection(listener->get());
  ASSERT_TRUE(server) << server.error().message;
  // The close-on-exec flag belongs to a single descriptor and an accepted socket does not inherit
  // it from the listener, so all three are checked.
  for (int fd : {listener->get(), client->get(), server->get()}) EXPECT_TRUE(closeOnExec(fd));

  // More than the socket buffers hold, so the writer meets short writes and waits for the reader.
  std::string big(3 << 20, '\0');
  // The pattern repeats after 251 bytes (byte 0 is 0, byte 1 is 7, byte 36 is 252 % 251 = 1). As
  // 4096 is no multiple of 251, a lost or repeated 4096-byte chunk shifts the pattern and shows up
  // in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  // Sending needs its own thread: sendAll blocks once the buffers are full, and the reading
  // happens on this one.
  std::thread writer([&] {
    EXPECT_TRUE(sendAll(client->get(), big));
    // Closing the client gives readToEnd its end of stream; without it the read loop would wait
    // forever.
    client->reset();
  });
  std::string received = readToEnd(server->get());
  writer.join();
  EXPECT_EQ(received.size(), big.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 3 MiB strings.
  EXPECT_TRUE(received == big);

  // A read takes no more than `size` bytes; the rest waits for the next read.
  char small[3];
  auto second = connectUnixStream(path);
  ASSERT_TRUE(second);
  auto secondServer = acceptConnection(listener->get());
  ASSERT_TRUE(secondServer);
  ASSERT_TRUE(sendAll(second->get(), "abcdef"));
  ::shutdown(second->get(), SHUT_WR);
  auto n = readSome(secondServer->get(), small, sizeof small);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(small, *n), "abc");
  // The sending side is already shut down, so this returns after "def" although the client
  // descriptor is still open.
  EXPECT_EQ(readToEnd(secondServer->get()), "def");
}

TEST(UnixSocket, PathsThatDoNotFitAnAddressFailWithoutTruncation) {
  TempDir dir;
  std::string base = dir.path() + "/";
  // Guards the unsigned subtraction below, which would wrap around for a long base. With the
  // 108-byte sun_path of Linux and a base of 20 bytes, 108 - 1 - 20 = 87 letters are added, giving
  // 107 bytes and room for the terminating NUL.
  ASSERT_LT(base.size(), 100u) << "temporary directory path too long for this test";
  std::string longest = base + std::string(sizeof(sockaddr_un{}.sun_path) - 1 - base.size(), 'a');
  std::string tooLong = longest + "a";

  auto listener = listenUnixStream(longest);
  ASSERT_TRUE(listener) << listener.error().message;
  EXPECT_TRUE(connectUnixStream(longest));
  ::unlink(longest.c_str());

  auto badListen = listenUnixStream(tooLong);
  ASSERT_FALSE(badListen);
  EXPECT_EQ(badListen.error().message, "listen unix " + tooLong + ": invalid argument");
  auto badDial = connectUnixStream(tooLong);
  ASSERT_FALSE(badDial);
  EXPECT_EQ(badDial.error().message, "dial unix " + tooLong + ": invalid argument");
  // The one valid socket was unlinked above, so an entry found now could only come from a
  // shortened name.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a truncated path was bound";

  EXPECT_FALSE(listenUnixStream(""));
  // The explicit length of 3 keeps the NUL inside the string. Read as a C string, the path would
  // end there and name "a".
  EXPECT_FALSE(listenUnixStream(std::string("a\0b", 3)));
}

TEST(UnixSocket, ErrorsNameTheOperationAndPath) {
  TempDir dir;
  std::string live = dir.file("live.sock");
  auto listener = listenUnixStream(live);
  ASSERT_TRUE(listener);
  // Closing this listener at the end of its block leaves the socket file behind with nobody
  // listening, which is what the "connection refused" case needs.
  std::string stale = dir.file("stale.sock");
  { auto closed = listenUnixStream(stale); ASSERT_TRUE(closed); }
  std::string regular = dir.write("plain", "x");
  std::string missing = dir.file("none/x.sock");
  std::string link = dir.file("link.sock");
  // The link leads to a socket that does accept connections, so a failed dial through it can only
  // come from refusing the link.
  ASSERT_EQ(::symlink(live.c_str(), link.c_str()), 0);
  std::string full = dir.file("full.sock");
  orvanta::testing::StalledListener stalled(full);
  ASSERT_TRUE(stalled.ok());
  // The deadline is a fixed point in time shared by all guarded dials below, not 100 ms for each
  // of them.
  const UnixConnectOptions guarded{.links = Links::Refuse,
                                   .deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100)};

  struct Case {
    const char* name;
    Result<UniqueFd> result;
    std::string message;
  };
  // The calls run here, in the order written, while the array is being filled; the loop afterwards
  // only compares their results.
  Case cases[] = {
      {"listen on a bound path", listenUnixStream(live), "listen unix " + live + ": address already in use"},
      {"listen in a missing directory", listenUnixStream(missing),
       "listen unix " + missing + ": no such file or directory"},
      {"dial a missing path", connectUnixStream(missing),
       "dial unix " + missing + ": no such file or directory"},
      {"dial a regular file", connectUnixStream(regular), "dial unix " + regular + ": connection refused"},
      {"dial a socket nobody listens on", connectUnixStream(stale),
       "dial unix " + stale + ": connection refused"},
      {"dial through a refused link", connectUnixStream(link, guarded),
       "dial unix " + link + ": too many levels of symbolic links"},
      {"dial a regular file, refusing links", connectUnixStream(regular, guarded),
       "dial unix " + regular + ": connection refused"},
      {"dial a missing path, refusing links", connectUnixStream(missing, guarded),
       "dial unix " + missing + ": no such file or directory"},
      {"dial a listener that takes nothing", connectUnixStream(full, guarded),
       "dial unix " + full + ": connection timed out"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().message, c.message) << c.name;
  }

  // A socket on which listen was not called makes accept fail with EINVAL.
  UniqueFd unlistened(::socket(AF_UNIX, SOCK_STREAM, 0));
  auto accepted = acceptConnection(unlistened.get());
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().message, "accept: invalid argument");
  char byte;
  auto read = readSome(-1, &byte, 1);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "read: bad file descriptor");
}

TEST(UnixSocket, RefusingLinksStillReachesTheSocketItselfAndSendsGiveUpInTime) {
  TempDir dir;
  std::string path = dir.file("s.sock");
  auto listener = listenUnixStream(path);
  ASSERT_TRUE(listener);
  // The connect, the read and the large send share this deadline. The first two have nothing to
  // wait for, which leaves the remaining time to the send that blocks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  auto client = connectUnixStream(path, {.links = Links::Refuse, .deadline = deadline});
  ASSERT_TRUE(client) << client.error().message;
  auto server = acceptConnection(listener->get());
  ASSERT_TRUE(server);
  ASSERT_TRUE(sendAll(client->get(), "hello"));
  char buffer[5];
  auto n = readSome(server->get(), buffer, sizeof buffer, deadline);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(std::string(buffer, *n), "hello");

  // A peer that never reads: once the buffers are full, the send gives up.
  auto sent = sendAll(client->get(), std::string(16 << 20, 'x'), deadline);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "write: connection timed out");
}

TEST(UnixSocket, WritingToAClosedPeerFailsWithoutSigpipe) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Only this end gets an owner; the other is closed by hand, so the peer is gone before anything
  // is sent.
  UniqueFd mine(pair[0]);
  ::close(pair[1]);
  // SIGPIPE keeps its default action here: a plain write would end the test binary.
  auto sent = sendAll(mine.get(), "data");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "write: broken pipe");
}

TEST(UnixSocket, DeadlineEndsAConnectToAFullBacklogAWriteNobodyReadsAndAReadNobodyAnswers) {
  TempDir dir;
  std::string path = dir.file("busy.sock");
  auto listener = listenUnixStream(path);
  ASSERT_TRUE(listener);
  // A listener that never accepts, with room for one waiting connection.
  ASSERT_EQ(::listen(listener->get(), 0), 0);
  // Each call takes a fresh 50 ms. A single shared deadline would already have passed after the
  // first step that times out.
  auto soon = [] { return std::chrono::steady_clock::now() + 50ms; };

  // Linux makes a connect wait while more connections are queued than the backlog number. With 0,
  // the first connect finds none queued and gets in, and the second finds one and blocks.
  auto waiting = connectUnixStream(path, {.deadline = soon()});
  ASSERT_TRUE(waiting) << waiting.error().message;
  // Without the deadline this connect would wait for an accept that never comes.
  auto refused = connectUnixStream(path, {.deadline = soon()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "dial unix " + path + ": connection timed out");

  // More than the socket buffers hold, to a peer that never reads.
  auto sent = sendAll(waiting->get(), std::string(8 << 20, 'x'), soon());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "write: connection timed out");

  // Without the deadline this read would wait for an answer that never comes.
  char byte = 0;
  // The connection still waits in the backlog, which counts as connected, so the read blocks
  // instead of failing at once.
  auto read = readSome(waiting->get(), &byte, 1, soon());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "read: connection timed out");
}

}  // namespace
}  // namespace orvanta
