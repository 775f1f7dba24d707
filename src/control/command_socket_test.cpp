/*
 * Drives the command socket from the client side and checks which actions ran and what was logged.
 * Most tests start the real server, whose threads are detached, so they cannot join it. They use
 * the connection itself as the signal instead: the server closes it after handling its last line,
 * and a client that has seen the close can compare the recorded actions and the captured log.
 * Other tests call the connection handler or the accept loop directly, to provoke read errors and
 * failing accepts, or check how the path is chosen, prepared and reported.
 */
#include "control/command_socket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <linux/sockios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/unix_socket.h"
#include "testing/log_texts.h"
#include "testing/scoped_umask.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Matcher;
using ::testing::StartsWith;

// The actions run, in order, shared with the socket's detached threads. Every action also logs
// "(action NAME)", so the log shows where it ran between the socket's own lines.
class ActionRecorder {
 public:
  // The log line is written before the name is stored, so whoever sees size() grow can rely on the
  // line being in the log already.
  void record(const std::string& name) {
    logLine("(action " + name + ")");
    std::lock_guard lock(mutex_);
    ran_.push_back(name);
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return ran_.size();
  }
  // Returns the actions run so far and starts a new list.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Swapping in an empty list under the lock lets each case of a table start without the names
    // of the one before.
    return std::exchange(ran_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> ran_;
};

// Each callable holds its own share of the recorder, since the server's detached threads can
// outlive the test that created it.
CommandActions recordingActions(const std::shared_ptr<ActionRecorder>& recorder) {
  return CommandActions{
      .onReloadDisplay = [recorder] { recorder->record("reload_display"); },
      .onReloadPlaylist = [recorder] { recorder->record("reload_playlist"); },
      .onEnableWebRTC = [recorder] { recorder->record("enable_webrtc"); },
      .onCapturePreview = [recorder] { recorder->record("capture_preview"); },
  };
}

// The log lines written while `body` runs, without their time stamps.
std::vector<std::string> loggedDuring(const std::function<void()>& body) {
  ::testing::internal::CaptureStderr();
  // The capture covers stderr of the whole process, so lines from server threads are included, but
  // only those written before `body` returns. GoogleTest allows one stderr capture at a time, so
  // calls must not be nested.
  body();
  return orvanta::testing::logTexts(::testing::internal::GetCapturedStderr());
}

// Waits until the server has read everything sent on `fd`, so that the next write arrives
// in a read of its own.
void waitUntilTaken(int fd) {
  // Gives up silently after 10000 rounds of 1 ms, at least 10 seconds. A missed wait only means
  // that two writes may be read together.
  for (int i = 0; i < 10000; ++i) {
    int unread = 0;
    // SIOCOUTQ reports what was sent on this socket and not yet read by the peer, and 0 means all
    // of it was taken. A failing ioctl ends the wait as well.
    if (::ioctl(fd, SIOCOUTQ, &unread) != 0 || unread == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until the server closes the connection and returns what it wrote; nullopt when it
// still holds the connection after a long while.
std::optional<std::string> waitForServerClose(int fd) {
  std::string received;
  for (;;) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    // The result is 0 after 30 seconds without an event and -1 on an error; both are reported as a
    // connection that is still held.
    if (::poll(&p, 1, 30000) != 1) return std::nullopt;
    char buffer[4096];
    auto n = readSome(fd, buffer, sizeof buffer);
    // A read error counts as closed too: a server that gives up on a line with bytes still unread
    // resets the connection instead of ending it in order.
    if (!n || *n == 0) return received;
    received.append(buffer, *n);
  }
}

// Connects to `path`, writes `chunks` one after another, each once the server has read the one
// before, then closes the writing side and waits until the server has closed the connection.
// Writes may fail once the server has given up on the connection.
void sendRequests(const std::string& path, const std::vector<std::string>& chunks) {
  auto client = connectUnixStream(path);
  ASSERT_TRUE(client) << client.error().message;
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Without this wait the server could receive several chunks in a single read, and the cases
    // about split lines would no longer test splitting.
    if (i > 0) waitUntilTaken(client->get());
    if (!sendAll(client->get(), chunks[i])) break;
  }
  ::shutdown(client->get(), SHUT_WR);
  // handleCommandConn owns its descriptor and drops it after the last line was handled. Once the
  // close is seen here, the actions have run and their log lines are written, so callers may check
  // both without further waiting.
  auto written = waitForServerClose(client->get());
  ASSERT_TRUE(written) << "the server did not close the connection";
  EXPECT_EQ(*written, "") << "the server wrote to the client";
}

// `json` followed by blanks up to `length` bytes.
std::string padded(std::string json, size_t length) {
  // The length must not be below that of the text, because resize would then cut the JSON. The
  // blanks count towards the line limit but are trimmed before decoding, so the command stays
  // valid.
  json.resize(length, ' ');
  return json;
}

// A socket started in a fresh directory with recording actions.
class CommandSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting here keeps the server's "lauscht auf" line out of the logs that the tests capture
    // later.
    ASSERT_TRUE(startCommandSocket(path_, recordingActions(recorder_)));
  }

  TempDir dir_;
  // Initialised from dir_, which therefore has to be declared before it.
  std::string path_ = dir_.file("cmd.sock");
  std::shared_ptr<ActionRecorder> recorder_ = std::make_shared<ActionRecorder>();
};

TEST_F(CommandSocketTest, RequestLinesRunTheirActionsAndLog) {
  const std::string reload = R"({"command":"reload_playlist"})";
  const std::string preview = R"({"command":"capture_preview"})";
  const std::string display = R"({"command":"reload_display"})";
  const std::string tooLong = "Command-Socket Lesen: line too long";
  // Each chunk is sent once the one before was read; `ran` and `logged` must match completely and
  // in order.
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> ran;
    std::vector<Matcher<std::string>> logged;
  };
  // The limit cases follow from a buffer of 65536 bytes. A line of 65535 bytes and its line feed
  // fill it exactly and pass. With 65536 bytes, or 65535 and a carriage return, the buffer is full
  // before a line feed is found, which is "line too long". Without a line feed, 65535 bytes leave
  // one byte free, so another read can report the end of the stream and the line is handed out;
  // 65536 bytes leave no room for that read.
  const Case cases[] = {
      {"one command", {reload + "\n"}, {"reload_playlist"}, {"(action reload_playlist)"}},
      {"every command in order, confirmations after their actions",
       {R"({"command":"enable_webrtc"})" "\n" + display + "\n" + preview + "\n" + reload + "\n"},
       {"enable_webrtc", "reload_display", "capture_preview", "reload_playlist"},
       {"(action enable_webrtc)", "Command-Socket: enable_webrtc ausgeführt", "(action reload_display)",
        "Command-Socket: reload_display ausgeführt", "(action capture_preview)",
        "(action reload_playlist)"}},
      {"enable_webrtc twice is confirmed twice",
       {R"({"command":"enable_webrtc"})" "\n" R"({"command":"enable_webrtc"})" "\n"},
       {"enable_webrtc", "enable_webrtc"},
       {"(action enable_webrtc)", "Command-Socket: enable_webrtc ausgeführt", "(action enable_webrtc)",
        "Command-Socket: enable_webrtc ausgeführt"}},
      {"lines split over several writes, CR and LF apart",
       {R"({"comm)", R"(and":"reload_display"})" "\r", "\n" R"({"command":"capture)", R"(_preview"})", "\n"},
       {"reload_display", "capture_preview"},
       {"(action reload_display)", "Command-Socket: reload_display ausgeführt", "(action capture_preview)"}},
      {"blanks around the object and CR LF", {" \t " + preview + " \t\r\n"}, {"capture_preview"},
       {"(action capture_preview)"}},
      {"blank lines are skipped silently", {"\n\r\n   \n\t\r\n" + preview + "\n\n"}, {"capture_preview"},
       {"(action capture_preview)"}},
      {"key in any letter case, other keys ignored",
       {R"({"COMMAND":"capture_preview"})" "\n" R"({"id":7,"Command":"reload_playlist","x":{"y":[1]}})" "\n"},
       {"capture_preview", "reload_playlist"},
       {"(action capture_preview)", "(action reload_playlist)"}},
      {"command names are compared exactly",
       {R"({"command":"RELOAD_PLAYLIST"})" "\n" R"({"command":" reload_playlist"})" "\n"},
       {},
       {R"(Command-Socket: unbekannter Befehl "RELOAD_PLAYLIST")",
        R"(Command-Socket: unbekannter Befehl " reload_playlist")"}},
      {"empty, missing and null commands are unknown",
       {"{}\n" R"({"cmd":"reload_playlist"})" "\n" R"({"command":null})" "\nnull\n" R"({"command":""})" "\n"},
       {},
       {R"(Command-Socket: unbekannter Befehl "")", R"(Command-Socket: unbekannter Befehl "")",
        R"(Command-Socket: unbekannter Befehl "")", R"(Command-Socket: unbekannter Befehl "")",
        R"(Command-Socket: unbekannter Befehl "")"}},
      {"unknown command is quoted with escapes", {R"({"command":"a\"b\\c\nd\u00e9"})" "\n"}, {},
       {R"(Command-Socket: unbekannter Befehl "a\"b\\c\ndé")"}},
      {"a command that is neither text nor null is invalid",
       {"  " R"({"command":5})" " \r\n" R"({"Command":{"x":1}})" "\n" R"({"command":true,"x":"reload_display"})" "\n"},
       {},
       {R"(Command-Socket: ungültiges JSON "{\"command\":5}": cannot read "command": want string, got number)",
        R"(Command-Socket: ungültiges JSON "{\"Command\":{\"x\":1}}": cannot read "Command": want string, got object)",
        R"(Command-Socket: ungültiges JSON "{\"command\":true,\"x\":\"reload_display\"}": cannot read "command": want string, got bool)"}},
      {"a value other than an object is invalid",
       {R"(["reload_playlist"])" "\n" R"("reload_playlist")" "\n"},
       {},
       {R"(Command-Socket: ungültiges JSON "[\"reload_playlist\"]": a request must be a JSON object, got array)",
        R"(Command-Socket: ungültiges JSON "\"reload_playlist\"": a request must be a JSON object, got string)"}},
      {"trailing text and malformed JSON are invalid, the connection stays open",
       {reload + " x\n{command:reload_playlist}\n" + reload + reload + "\n" + preview + "\n"},
       {"capture_preview"},
       {StartsWith(R"(Command-Socket: ungültiges JSON "{\"command\":\"reload_playlist\"} x": )"),
        StartsWith(R"(Command-Socket: ungültiges JSON "{command:reload_playlist}": )"),
        StartsWith(R"(Command-Socket: ungültiges JSON "{\"command\":\"reload_playlist\"}{\"command\":\"reload_playlist\"}": )"),
        "(action capture_preview)"}},
      {"a last line without LF still runs", {preview + "\n" + display}, {"capture_preview", "reload_display"},
       {"(action capture_preview)", "(action reload_display)", "Command-Socket: reload_display ausgeführt"}},
      {"a last line ending in CR still runs", {preview + "\r"}, {"capture_preview"}, {"(action capture_preview)"}},
      {"a 70000-byte line ends the connection after the lines before it",
       {preview + "\n" + std::string(70000, 'x') + "\n" + display + "\n"},
       {"capture_preview"},
       {"(action capture_preview)", tooLong}},
      {"a line of 65535 bytes is read", {padded(reload, 65535) + "\n" + preview + "\n"},
       {"reload_playlist", "capture_preview"},
       {"(action reload_playlist)", "(action capture_preview)"}},
      {"a line of 65536 bytes is too long", {padded(reload, 65536) + "\n" + preview + "\n"}, {}, {tooLong}},
      {"a CR counts towards the limit", {padded(reload, 65535) + "\r\n"}, {}, {tooLong}},
      {"a last line without LF of 65535 bytes is read", {padded(reload, 65535)}, {"reload_playlist"},
       {"(action reload_playlist)"}},
      {"a last line without LF of 65536 bytes is too long", {padded(reload, 65536)}, {}, {tooLong}},
  };
  // All cases talk to the same running server over a new connection each, so they also show that a
  // connection ended by an error does not stop the next from being served.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto logged = loggedDuring([&] { sendRequests(path_, c.chunks); });
    EXPECT_THAT(recorder_->take(), ElementsAreArray(c.ran));
    EXPECT_THAT(logged, ElementsAreArray(c.logged));
  }
}

TEST_F(CommandSocketTest, ConnectionsAreServedSideBySide) {
  auto idle = connectUnixStream(path_);
  ASSERT_TRUE(idle);
  // Half a request keeps this connection's thread waiting for the rest of the line.
  ASSERT_TRUE(sendAll(idle->get(), R"({"command":"reload_)"));

  // If connections were served one after another, this one would wait behind the idle one and
  // sendRequests would report that the server did not close it.
  sendRequests(path_, {R"({"command":"capture_preview"})" "\n"});
  EXPECT_THAT(recorder_->take(), ElementsAre("capture_preview"));

  // Joined to the first half, this completes {"command":"reload_display"}, which shows that the
  // partial line was kept while the other connection was served.
  ASSERT_TRUE(sendAll(idle->get(), "display\"}\n"));
  ::shutdown(idle->get(), SHUT_WR);
  // Waiting for the close makes sure that the action has run before the recorder is checked.
  ASSERT_TRUE(waitForServerClose(idle->get()));
  EXPECT_THAT(recorder_->take(), ElementsAre("reload_display"));
}

TEST(CommandSocketRead, BytesBeforeAReadErrorStillRun) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UniqueFd server(pair[0]);
  UniqueFd client(pair[1]);
  // Closing the client with data it never read makes the server's next read fail with
  // "connection reset by peer" once the bytes already sent are used up.
  ASSERT_TRUE(sendAll(server.get(), "unread"));
  // The second request has no line feed, so it stays pending in the reader until the failing read
  // ends the stream.
  ASSERT_TRUE(sendAll(client.get(),
                      R"({"command":"capture_preview"})" "\n" R"({"command":"reload_playlist"})"));
  // Both directions hold data before the client goes away, so the handler can run on this thread
  // without a partner.
  client.reset();

  auto recorder = std::make_shared<ActionRecorder>();
  auto logged = loggedDuring([&] { handleCommandConn(std::move(server), recordingActions(recorder)); });
  // The first read delivers both requests and the complete one runs. The next read fails, but the
  // pending bytes are handed out as the last line first, and the error is returned by the call
  // after that.
  EXPECT_THAT(recorder->take(), ElementsAre("capture_preview", "reload_playlist"));
  EXPECT_THAT(logged, ElementsAre("(action capture_preview)", "(action reload_playlist)",
                                  "Command-Socket Lesen: read: connection reset by peer"));
}

TEST(CommandSocketAccept, AFailingAcceptIsLoggedAndEndsTheLoop) {
  // A socket that does not listen makes accept fail with "invalid argument", which is not among
  // the errors that are waited out.
  UniqueFd notListening(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_TRUE(notListening.valid());
  // The loop runs on the test's own thread, so the test gets past this line only if the loop
  // really ends.
  auto logged = loggedDuring([&] { runCommandSocket(std::move(notListening), CommandActions{}); });
  EXPECT_THAT(logged, ElementsAre("Command-Socket Accept: accept: invalid argument"));
}

TEST(CommandSocketAccept, RunningOutOfDescriptorsIsLoggedOnceAndPasses) {
  TempDir dir;
  std::string path = dir.file("cmd.sock");
  auto listener = listenUnixStream(path);
  ASSERT_TRUE(listener) << listener.error().message;
  // The listener is moved into the loop below, so its number is kept here for the shutdown that
  // ends the test.
  int listenerFd = listener->get();
  auto client = connectUnixStream(path);  // waits in the backlog meanwhile
  ASSERT_TRUE(client) << client.error().message;
  ASSERT_TRUE(sendAll(client->get(), R"({"command":"reload_display"})" "\n"));
  // The first accepts find no descriptor free, then one for memory; after that they succeed.
  const int shortages[] = {EMFILE, ENFILE, EMFILE, ENOBUFS, ENOMEM};
  std::atomic<size_t> calls{0};
  // The first five calls fail without touching the socket, so the client stays in the backlog. The
  // pauses after them are 50, 100, 200, 400 and 800 ms, 1550 ms in all, before the sixth call
  // really accepts.
  AcceptConnection accept = [&](int fd) -> Result<UniqueFd> {
    size_t call = calls++;
    if (call < std::size(shortages)) return fail(errnoError("accept", "", shortages[call]));
    return acceptConnection(fd);
  };
  auto recorder = std::make_shared<ActionRecorder>();
  std::vector<std::string> logged = loggedDuring([&] {
    std::thread loop([&] { runCommandSocket(std::move(*listener), recordingActions(recorder), accept); });
    // Polls for up to 1000 rounds of 10 ms, which leaves ample time for the pauses, and goes on
    // even if the action did not run, so that the loop can still be ended.
    for (int i = 0; i < 1000 && recorder->size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::shutdown(listenerFd, SHUT_RDWR);  // then the accept fails for good and the loop ends
    // Joining inside the captured body puts the loop's last line into the log and ends the use of
    // the local objects that the thread refers to.
    loop.join();
  });
  EXPECT_THAT(recorder->take(), ElementsAre("reload_display"));
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.front(), "Command-Socket Accept: accept: too many open files – neuer Versuch");
  // Five shortages in a row give one line, because the message is logged only while the pause is
  // still zero, and the pause returns to zero only after a different outcome.
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const std::string& line) { return line.ends_with("neuer Versuch"); }), 1);
  EXPECT_EQ(logged.back(), "Command-Socket Accept: accept: invalid argument");
}

TEST(CommandSocketOpen, WhateverIsAtThePathIsReplaced) {
  struct Case {
    const char* name;
    // Puts something at `path` before the server starts; `dir` is there for cases that need a
    // second file.
    std::function<void(const std::string& path, const TempDir& dir)> leave;
  };
  const Case cases[] = {
      {"regular file", [](const std::string& path, const TempDir&) { std::ofstream(path) << "old"; }},
      {"empty directory",
       [](const std::string& path, const TempDir&) { std::filesystem::create_directory(path); }},
      {"socket of an earlier run",
       [](const std::string& path, const TempDir&) { ASSERT_TRUE(listenUnixStream(path)); }},
      {"symbolic link", [](const std::string& path, const TempDir& dir) {
         // The target lies outside the socket's path, so the test can tell removing the link from
         // removing or changing what it points to.
         std::filesystem::create_symlink(dir.write("target", "kept"), path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("cmd.sock");
    c.leave(path, dir);
    auto recorder = std::make_shared<ActionRecorder>();
    auto logged = loggedDuring([&] { EXPECT_TRUE(startCommandSocket(path, recordingActions(recorder))); });
    EXPECT_THAT(logged, ElementsAre("Command-Socket lauscht auf " + path));
    // symlink_status does not follow links, so a link left in place would be reported as a link
    // and fail here.
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::socket);
    // The request has no line feed and runs at the end of the stream. Its log lines are captured
    // only to keep them out of the test output.
    loggedDuring([&] { sendRequests(path, {R"({"command":"capture_preview"})"}); });
    EXPECT_THAT(recorder->take(), ElementsAre("capture_preview"));
    // Only the symbolic link case creates this file; the other cases skip the check.
    if (std::filesystem::exists(dir.file("target"))) {
      EXPECT_EQ(orvanta::testing::slurp(dir.file("target")), "kept");
    }
  }
}

using orvanta::testing::ScopedUmask;

TEST(CommandSocketOpen, CreatesMissingDirectoriesWith0755) {
  TempDir dir;
  // Created with 0700, a mode that differs from 0755, so a changed mode on an existing directory
  // would be noticed.
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0700), 0);
  std::string path = dir.file("a/b/c/cmd.sock");
  {
    // The umask removes bits from the mode given to mkdir: with 077, a requested 0755 would become
    // 0700. Clearing it makes the requested mode visible.
    ScopedUmask noMask(0);
    auto listener = openCommandSocket(path);
    ASSERT_TRUE(listener);
  }
  auto mode = [](const std::string& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Drops the file type and keeps the permission bits along with set-user-ID, set-group-ID and
    // sticky.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(dir.file("a")), 0700u) << "an existing directory is left as it is";
  EXPECT_EQ(mode(dir.file("a/b")), 0755u);
  EXPECT_EQ(mode(dir.file("a/b/c")), 0755u);
  // The listener was closed at the end of the block above, but closing does not remove the socket
  // file.
  EXPECT_EQ(std::filesystem::status(path).type(), std::filesystem::file_type::socket);
}

TEST(CommandSocketOpen, FailuresAreLoggedAndLeaveNoSocket) {
  TempDir dir;
  std::string file = dir.write("file", "x");
  // The 120 letters alone exceed the 108 bytes that a socket address holds on Linux, however short
  // the temporary directory's path is.
  std::string tooLong = dir.path() + "/" + std::string(120, 's') + ".sock";
  std::string busy = dir.file("busy");
  // A directory with content cannot be deleted by std::remove. That failure is ignored, so it is
  // the bind that reports the path as taken.
  dir.write("busy/content", "x");
  struct Case {
    const char* name;
    std::string path;
    std::string logged;
  };
  const Case cases[] = {
      {"directory cannot be created", file + "/sub/cmd.sock",
       "Command-Socket Verzeichnis: mkdir " + file + ": not a directory"},
      {"path too long for a socket", tooLong,
       "Command-Socket starten: listen unix " + tooLong + ": invalid argument"},
      {"non-empty directory at the path", busy,
       "Command-Socket starten: listen unix " + busy + ": address already in use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty actions are enough here, as no connection is made; the log must hold exactly the one
    // line that explains the failure.
    auto logged = loggedDuring([&] { EXPECT_FALSE(startCommandSocket(c.path, CommandActions{})); });
    EXPECT_THAT(logged, ElementsAre(c.logged));
  }
}

TEST(CommandSocketPath, EnvironmentValueOrDefault) {
  // The default is written out instead of taken from the constant, so a change to the constant
  // fails this test.
  EXPECT_EQ(commandSocketPath(""), "/home/orvanta-admin/.orvanta-display/slideshow-cmd.sock");
  EXPECT_EQ(commandSocketPath("/run/x.sock"), "/run/x.sock");
}

}  // namespace
}  // namespace orvanta
