// Pictures in the running player: nothing is decoded again after a video, the picture keeps
// moving while a reload is prepared, a picture that declares an absurd size is left out
// without taking the player down, and a stop during the first decode ends the player at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <arpa/inet.h>

#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/png_codec.h"
#include "player_process.h"
#include "socket_peers.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

size_t countOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Polls `condition` every 20 ms for up to `limit`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// The peak resident memory of a process in KiB, from /proc; 0 when it cannot be read.
long peakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void appendChunk(std::string& png, const char type[4], const std::string& data) {
  uint32_t length = htonl(static_cast<uint32_t>(data.size()));
  png.append(reinterpret_cast<const char*>(&length), 4);
  std::string body = std::string(type, 4) + data;
  png += body;
  uint32_t crc = htonl(static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  png.append(reinterpret_cast<const char*>(&crc), 4);
}

// Raw deflate output of `input` finished with `flush`, from a fresh compressor.
std::string deflateRaw(const std::vector<unsigned char>& input, int flush) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&z, input.size()) + 64);
  z.next_in = const_cast<unsigned char*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  std::string result(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
  deflateEnd(&z);
  return result;
}

// A complete RGBA PNG of `side` × `side` transparent pixels: a few MB on disk, `side`² · 4 bytes
// once decoded. A row compressed after a full flush comes out the same every time, so one
// compressed row is repeated instead of compressing gigabytes.
std::string hugeEmptyPng(uint32_t side) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header(13, '\0');
  uint32_t be = htonl(side);
  header.replace(0, 4, reinterpret_cast<const char*>(&be), 4);
  header.replace(4, 4, reinterpret_cast<const char*>(&be), 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // RGBA
  appendChunk(png, "IHDR", header);

  std::vector<unsigned char> row(1 + static_cast<size_t>(side) * 4, 0);  // filter byte, then pixels
  std::string rowBlock = deflateRaw(row, Z_FULL_FLUSH);
  uLong rowAdler = adler32(adler32(0, nullptr, 0), row.data(), static_cast<uInt>(row.size()));
  uLong adler = adler32(0, nullptr, 0);
  std::string stream = "\x78\x01";
  stream.reserve(rowBlock.size() * side + 16);
  for (uint32_t y = 0; y < side; ++y) {
    stream += rowBlock;
    adler = adler32_combine(adler, rowAdler, static_cast<z_off_t>(row.size()));
  }
  stream += deflateRaw({}, Z_FINISH);
  uint32_t adlerBe = htonl(static_cast<uint32_t>(adler));
  stream.append(reinterpret_cast<const char*>(&adlerBe), 4);
  appendChunk(png, "IDAT", stream);
  appendChunk(png, "IEND", "");
  return png;
}

std::string picture(int grey) {
  std::vector<uint8_t> rgb(64 * 48 * 3, static_cast<uint8_t>(grey));
  return encodePngRgb(64, 48, rgb, 64 * 3).value();
}

// Opens the FIFO at `path` for writing once the player holds its other end.
int openWriterWhenRead(const std::string& path, std::chrono::milliseconds limit) {
  int fd = -1;
  eventually([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, limit);
  return fd;
}

TEST(PicturesE2E, PicturesComeBackAfterAVideoWithoutADecodeAndTheScreenMovesOnDuringAReload) {
  Sandbox sandbox;
  std::string fake = sandbox.writeData("bin/mpv", "#!/bin/sh\nsleep 0.3\n");
  ::chmod(fake.c_str(), 0755);
  std::string items = R"({"id": "v", "fileName": "v.mp4", "type": "video"})";
  for (int i = 0; i < 20; ++i) {
    std::string name = "p" + std::to_string(i) + ".png";
    sandbox.writeData("playlist/" + name, picture(10 * i));
    items += R"(, {"id": ")" + name + R"(", "fileName": ")" + name + R"("})";
  }
  std::string document = R"({"duration": 1, "items": [)" + items + "]}";
  std::string playlistPath = sandbox.writeData("playlist/playlist.json", document);
  PlayerProcess player(sandbox, {"-dir", sandbox.dataDir() + "/playlist", "-playlist", playlistPath},
                       {{"PATH", sandbox.dataDir() + "/bin:/usr/bin:/bin"},
                        {"ORVANTA_DISPLAY_MPV_VO", "null"},
                        {"ORVANTA_DISPLAY_DEBUG", "1"},
                        {"ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock"}});
  const std::string debugLog = sandbox.tmpDir() + "/quovix-debug.log";
  auto debug = [&] { return orvanta::testing::slurp(debugLog); };

  // The video comes first; two pictures after it are shown, and nothing was decoded but at start.
  ASSERT_TRUE(player.waitForFileText(debugLog, "Nach Video-Reload", 30s)) << debug();
  ASSERT_TRUE(eventually([&] { return countOf(debug(), "Render Bild: index=2") > 0; }, 30s)) << debug();
  std::string log = debug();
  EXPECT_EQ(countOf(log, "Bild dekodiert"), 20u) << log;
  size_t handOver = log.find("Nach Video-Reload");
  EXPECT_NE(log.find("Render Bild: index=1", handOver), std::string::npos);

  // The new document comes through a FIFO that this test fills only once the picture has moved
  // on for a while: the reload is being prepared meanwhile and must not hold the screen.
  std::string fifo = sandbox.dataDir() + "/playlist/next.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::rename(fifo.c_str(), playlistPath.c_str()), 0);
  ASSERT_TRUE(waitForSocket(sandbox.tmpDir() + "/cmd.sock", 10));
  size_t framesBefore = countOf(debug(), "Render Bild");
  ASSERT_TRUE(sendToSocket(sandbox.tmpDir() + "/cmd.sock", "{\"command\":\"reload_playlist\"}\n"));
  int fd = openWriterWhenRead(playlistPath, 30s);
  ASSERT_GE(fd, 0) << "the reload never opened the playlist";
  EXPECT_TRUE(eventually([&] { return countOf(debug(), "Render Bild") >= framesBefore + 30; }, 30s))
      << "frames stopped while the reload waited for its document";
  EXPECT_EQ(::write(fd, document.data(), document.size()), static_cast<ssize_t>(document.size()));
  ::close(fd);
  EXPECT_TRUE(player.waitForStderr("📋 Playlist neu geladen: 21 Items\n", 30s));
  log = debug();
  EXPECT_EQ(countOf(log, "Bild dekodiert"), 20u) << "unchanged pictures are taken over, not decoded again";
  EXPECT_EQ(countOf(log, "Bild übernommen"), 20u);

  player.signal(SIGTERM);
  RunResult r = player.wait(30s);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(PicturesE2E, PictureDeclaringAHugeSizeIsLeftOutAndTheGoodOneShows) {
  Sandbox sandbox;
  sandbox.writeData("playlist/huge.png", hugeEmptyPng(30000));
  sandbox.writeData("playlist/good.png", picture(128));
  std::string playlistPath = sandbox.writeData(
      "playlist/playlist.json",
      R"({"duration": 1, "items": [{"id": "h", "fileName": "huge.png"}, {"id": "g", "fileName": "good.png"}]})");
  PlayerProcess player(sandbox, {"-dir", sandbox.dataDir() + "/playlist", "-playlist", playlistPath},
                       {{"ORVANTA_DISPLAY_DEBUG", "1"}});
  ASSERT_TRUE(player.waitForFileText(sandbox.tmpDir() + "/quovix-debug.log", "Render Bild", 60s));
  long peakKiB = peakResidentKiB(player.pid());
  EXPECT_FALSE(player.finished());
  player.signal(SIGTERM);
  RunResult r = player.wait(30s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("✅ Bild geladen: " + sandbox.dataDir() + "/playlist/good.png"));
  EXPECT_THAT(r.err, ::testing::AnyOf(HasSubstr("⚠️ Bild konnte nicht geladen werden: " + sandbox.dataDir() +
                                                "/playlist/huge.png\n"),
                                      HasSubstr("✅ Bild geladen: " + sandbox.dataDir() + "/playlist/huge.png")));
  // The picture would take 3.4 GiB decoded whole.
  EXPECT_GT(peakKiB, 0);
  EXPECT_LT(peakKiB, 400 * 1024) << "peak resident " << peakKiB / 1024 << " MiB";
}

TEST(PicturesE2E, StopDuringTheStartUpDecodeEndsThePlayerAsFromTheLoop) {
  Sandbox sandbox;
  // Names of one large picture: each is a file of its own and is decoded on its own, far more
  // work than the run gets before its stop.
  constexpr int kItems = 400;
  const std::string first = sandbox.writeData("playlist/0.png", hugeEmptyPng(3000));
  std::string items;
  for (int i = 0; i < kItems; ++i) {
    const std::string name = std::to_string(i) + ".png";
    if (i > 0) {
      ASSERT_EQ(::link(first.c_str(), (sandbox.dataDir() + "/playlist/" + name).c_str()), 0);
    }
    items += (i > 0 ? "," : "") + std::string(R"({"id": "p", "fileName": ")") + name + R"("})";
  }
  std::string playlistPath = sandbox.writeData("playlist/playlist.json", R"({"duration": 1, "items": [)" + items + "]}");
  PlayerProcess player(sandbox, {"-dir", sandbox.dataDir() + "/playlist", "-playlist", playlistPath},
                       {{"ORVANTA_DISPLAY_DEBUG", "1"}});
  ASSERT_TRUE(player.waitForFileText(sandbox.tmpDir() + "/quovix-debug.log", "Bild dekodiert", 60s));
  player.signal(SIGTERM);
  RunResult r = player.wait(60s);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Shutdown angefordert (SIGTERM/SIGINT) – beende Hauptschleife\n"));
  EXPECT_THAT(r.err, HasSubstr("Slideshow beendet\n"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Keine Items geladen")));
  EXPECT_LT(countOf(r.err, "✅ Bild geladen"), static_cast<size_t>(kItems)) << "the decode went on after the stop";
}

}  // namespace
}  // namespace orvanta::e2e
