/*
 * Runs an Xvfb server for a test and reads its screen back as raw RGB frames. The constructor
 * forks the server into its own sandbox root and blocks until the display number arrives over a
 * pipe; if none arrives, the display name is not set. Each grab then runs ffmpeg against that
 * display from a second root. Both roots link to the same tmp directory, since X clients reach the
 * server through a socket in /tmp. The destructor stops and reaps the server.
 */
#include "x_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/process.h"

namespace orvanta::e2e {
namespace {

// The words that run a command with a clean environment inside the sandbox at `root`.
std::vector<std::string> sandboxed(const std::string& root, const std::string& home,
                                   const std::vector<std::string>& command) {
  // The first word is an absolute path because execv does not search PATH.
  std::vector<std::string> argv = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "HOME=" + home,
                                   "/bin/sh", ORVANTA_SANDBOX_EXEC, root};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// Reads what Xvfb writes to its -displayfd descriptor: the display number and a newline.
std::string readDisplayNumber(int fd, std::chrono::milliseconds limit) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!text.ends_with('\n')) {
    // The remaining time is recomputed on each pass, so output arriving in pieces cannot extend
    // the overall limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[32];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return "";  // Xvfb ended without a display
    text.append(buffer, static_cast<size_t>(n));
  }
  text.pop_back();
  return text;
}

}  // namespace

XScreen::XScreen(const Sandbox& sandbox, int width, int height)
    : sandbox_(sandbox), width_(width), height_(height) {
  std::string root = sharedTmpRoot("xvfb");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv =
      sandboxed(root, sandbox.homeDir(),
                {"Xvfb", "-displayfd", "3", "-screen", "0", fmt::format("{}x{}x24", width, height), "-nolisten",
                 "tcp"});
  // These pointers refer into argv, which must stay unchanged until the exec. Building them before
  // the fork keeps allocation out of the child.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::string errPath = root + "/stderr";

  pid_ = ::fork();
  if (pid_ == 0) {
    // A signal mask survives fork and exec, so an inherited blocked SIGTERM would make the
    // destructor wait out its full grace period.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // Descriptor 3 is the one named by -displayfd. It is filled last, because the files just
    // opened might themselves occupy that number.
    if (err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::dup2(fds[1], 3) < 0) {
      ::_exit(126);
    }
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // With the parent's write end closed, a server that dies early gives end of file at once instead
  // of using up the 30 seconds. A reply of "5" becomes ":5".
  if (pid_ > 0) {
    std::string number = readDisplayNumber(fds[0], std::chrono::seconds(30));
    if (!number.empty()) display_ = ":" + number;
  }
  ::close(fds[0]);
}

XScreen::~XScreen() {
  // kill would take 0 as the caller's process group and -1 as every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The path must match the root name and file name used in the constructor.
std::string XScreen::startError() const {
  return orvanta::testing::slurp(sandbox_.rootDir() + "/xvfb/stderr");
}

Result<ScreenFrame> XScreen::grab() const {
  Result<std::vector<ScreenFrame>> frames = grabFrames(1, 25, Pointer::kDrawn);
  if (!frames) return fail(frames.error().message);
  return std::move(frames->front());
}

Result<std::vector<ScreenFrame>> XScreen::grabFrames(int count, int rate) const {
  return grabFrames(count, rate, Pointer::kLeftOut);
}

Result<std::vector<ScreenFrame>> XScreen::grabFrames(int count, int rate, Pointer pointer) const {
  std::string size = fmt::format("{}x{}", width_, height_);
  SpawnOptions options;
  options.stdoutMode = ChildOutput::Capture;
  options.stderrMode = ChildOutput::Capture;
  // Integer division: 100 frames at 25 per second allow 34 seconds. The rate must not be zero.
  options.timeout = std::chrono::seconds(30 + count / rate);
  auto run = runProcess(
      sandboxed(sharedTmpRoot("grab"), sandbox_.homeDir(),
                {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse",
                 pointer == Pointer::kDrawn ? "1" : "0", "-framerate", std::to_string(rate), "-video_size", size, "-i",
                 display_, "-frames:v", std::to_string(count), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}),
      options);
  if (!run) return fail(run.error().message);
  const size_t frameBytes = static_cast<size_t>(width_ * height_ * 3);
  // The exact size check lets the loop below slice whole frames without passing the end, and
  // guarantees grab its one frame.
  if (run->exitCode != 0 || run->capturedStdout.size() != frameBytes * static_cast<size_t>(count)) {
    return fail(fmt::format("x11grab ended with {} after {} bytes: {}", run->exitCode, run->capturedStdout.size(),
                            run->capturedStderr));
  }
  std::vector<ScreenFrame> frames;
  for (size_t at = 0; at < run->capturedStdout.size(); at += frameBytes) {
    ScreenFrame frame{.width = width_, .height = height_, .rgb = {}};
    frame.rgb.assign(run->capturedStdout.begin() + static_cast<ptrdiff_t>(at),
                     run->capturedStdout.begin() + static_cast<ptrdiff_t>(at + frameBytes));
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string XScreen::sharedTmpRoot(const std::string& name) const {
  std::string root = sandbox_.rootDir() + "/" + name;
  std::filesystem::create_directories(root + "/etc");
  // The link target is relative to the new root, so it resolves to the sandbox's own tmp. Repeated
  // grabs reuse the root, and creating an existing link again would throw.
  if (!std::filesystem::is_symlink(root + "/tmp")) std::filesystem::create_directory_symlink("../tmp", root + "/tmp");
  return root;
}

}  // namespace orvanta::e2e
