#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/executable_search.h"
#include "base/format.h"
#include "base/unique_fd.h"

extern char** environ;

namespace orvanta {
namespace {


using Clock = std::chrono::steady_clock;

// How long one wait lasts when the kernel offers no process descriptor to wake the poll.
constexpr int kFallbackTickMs = 10;

// Owns the attributes and file actions of one posix_spawn call.
class SpawnSetup {
 public:
  SpawnSetup() {
    attrReady_ = ::posix_spawnattr_init(&attr_) == 0;
    actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (attrReady_) ::posix_spawnattr_destroy(&attr_);
    if (actionsReady_) ::posix_spawn_file_actions_destroy(&actions_);
  }

  // Whether both objects could be initialised.
  [[nodiscard]] bool ready() const { return attrReady_ && actionsReady_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attrReady_ = false;
  bool actionsReady_ = false;
};

// One pipe that carries a captured stream; the read end is non-blocking, both close on exec.
struct CapturePipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// Creates the pipe; returns an errno value, 0 on success.
int openCapturePipe(CapturePipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.readEnd.reset(fds[0]);
  pipe.writeEnd.reset(fds[1]);
  int flags = ::fcntl(fds[0], F_GETFL);
  if (flags < 0 || ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

// Adds the file action that connects the child's descriptor `fd` as `mode` asks; returns an
// errno value, 0 on success.
int connectOutput(posix_spawn_file_actions_t* actions, int fd, ChildOutput mode, CapturePipe& pipe) {
  switch (mode) {
    case ChildOutput::Inherit:
      return 0;
    case ChildOutput::Discard:
      return ::posix_spawn_file_actions_addopen(actions, fd, "/dev/null", O_WRONLY, 0);
    case ChildOutput::Capture:
      if (int err = openCapturePipe(pipe); err != 0) return err;
      return ::posix_spawn_file_actions_adddup2(actions, pipe.writeEnd.get(), fd);
  }
  return EINVAL;
}

// Prepares the child's descriptors and signal state; returns an errno value, 0 on success.
int prepareSpawn(SpawnSetup& setup, const SpawnOptions& options, CapturePipe& out, CapturePipe& err) {
  if (!setup.ready()) return ENOMEM;
  posix_spawn_file_actions_t* actions = setup.actions();
  if (int e = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0); e != 0) {
    return e;
  }
  if (int e = connectOutput(actions, STDOUT_FILENO, options.stdoutMode, out); e != 0) return e;
  if (int e = connectOutput(actions, STDERR_FILENO, options.stderrMode, err); e != 0) return e;
  // Descriptors the player opened without close-on-exec (or a library did) stay with the player.
  if (int e = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1); e != 0) return e;

  sigset_t noSignals;
  sigemptyset(&noSignals);
  // Every signal back to its default action. sigfillset leaves out the C library's own
  // signals, which the child would then start with ignored; setting every bit includes them.
  sigset_t allSignals;
  std::memset(&allSignals, 0xff, sizeof allSignals);
  posix_spawnattr_t* attr = setup.attr();
  if (int e = ::posix_spawnattr_setsigmask(attr, &noSignals); e != 0) return e;
  if (int e = ::posix_spawnattr_setsigdefault(attr, &allSignals); e != 0) return e;
  return ::posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Appends what `fd` holds right now to `out`; false once the stream has ended or failed.
bool readAvailable(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Waits for `pid` to end, retrying on EINTR; false when it cannot be waited for.
bool waitBlocking(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

// Whether `pid` has ended (and is reaped now); a child that cannot be waited for counts as ended.
bool reapIfEnded(pid_t pid, int& status, bool& reaped) {
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      reaped = true;
      return true;
    }
    if (w == 0) return false;
    if (errno != EINTR) return true;
  }
}

// Milliseconds for poll until `deadline`, rounded up so the wake-up is never early.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Children that runProcess is waiting for, and whether the process is shutting down. A child
// spawned after the shutdown began is ended at once, so no new child outlives the request.
struct ChildRegistry {
  std::mutex mu;
  std::vector<pid_t> running;  // guarded by mu
  int shutdownSignal = 0;      // guarded by mu; 0 until terminateRunningChildren
};

ChildRegistry& childRegistry() {
  static ChildRegistry registry;
  return registry;
}

// Registers a running child for the life of the object.
class RegisteredChild {
 public:
  explicit RegisteredChild(pid_t pid) : pid_(pid) {
    ChildRegistry& registry = childRegistry();
    std::lock_guard lock(registry.mu);
    registry.running.push_back(pid_);
    if (registry.shutdownSignal != 0) ::kill(pid_, registry.shutdownSignal);
  }
  RegisteredChild(const RegisteredChild&) = delete;
  RegisteredChild& operator=(const RegisteredChild&) = delete;
  ~RegisteredChild() {
    ChildRegistry& registry = childRegistry();
    std::lock_guard lock(registry.mu);
    std::erase(registry.running, pid_);
  }

 private:
  pid_t pid_;
};

}  // namespace

void terminateRunningChildren(int signalNumber) {
  ChildRegistry& registry = childRegistry();
  std::lock_guard lock(registry.mu);
  registry.shutdownSignal = signalNumber;
  for (pid_t pid : registry.running) ::kill(pid, signalNumber);
}

// The child's captured streams, its process descriptor and its place among the running children.
struct ChildProcess::Pipes {
  CapturePipe out;
  CapturePipe err;
  UniqueFd pidFd;
  std::optional<RegisteredChild> registered;
};

ChildProcess::ChildProcess(pid_t pid, std::unique_ptr<Pipes> pipes) : pid_(pid), pipes_(std::move(pipes)) {
  // A process descriptor wakes the poll the moment the child ends; without one, poll ticks.
  pipes_->pidFd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  (void)waitBlocking(pid_, status);
}

void ChildProcess::signal(int signalNumber) const {
  if (!reaped_) ::kill(pid_, signalNumber);
}

void ChildProcess::finish(int status) {
  reaped_ = true;
  pipes_->registered.reset();
  if (WIFEXITED(status)) {
    result_.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.termSignal = WTERMSIG(status);
  }
}

bool ChildProcess::waitUntil(std::optional<Clock::time_point> deadline) {
  if (reaped_) return true;
  Pipes& pipes = *pipes_;
  std::array<std::pair<UniqueFd*, std::string*>, 2> streams{
      std::pair{&pipes.out.readEnd, &result_.capturedStdout}, std::pair{&pipes.err.readEnd, &result_.capturedStderr}};
  int status = 0;
  if (!deadline && !pipes.out.readEnd.valid() && !pipes.err.readEnd.valid()) {
    if (waitBlocking(pid_, status)) {
      finish(status);
    } else {
      reaped_ = true;  // cannot be waited for: counts as ended, with no status
      pipes.registered.reset();
    }
    return true;
  }
  for (;;) {
    bool reaped = false;
    if (reapIfEnded(pid_, status, reaped)) {
      // Whatever the child wrote before it ended is in the pipes now.
      for (auto& [fd, text] : streams) {
        if (fd->valid()) readAvailable(fd->get(), *text);
      }
      if (reaped) {
        finish(status);
      } else {
        reaped_ = true;
        pipes.registered.reset();
      }
      return true;
    }
    int waitMs = -1;
    if (deadline) {
      if (Clock::now() >= *deadline) return false;
      waitMs = millisecondsUntil(*deadline);
    }
    if (!pipes.pidFd.valid() && (waitMs < 0 || waitMs > kFallbackTickMs)) waitMs = kFallbackTickMs;

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (pipes.pidFd.valid()) fds[count++] = pollfd{pipes.pidFd.get(), POLLIN, 0};
    for (auto& [fd, text] : streams) {
      if (fd->valid()) fds[count++] = pollfd{fd->get(), POLLIN, 0};
    }
    if (::poll(fds.data(), count, waitMs) < 0 && errno != EINTR) {
      // Cannot wait for readiness: fall back to ticks so the loop still notices the end.
      ::usleep(kFallbackTickMs * 1000);
    }
    for (auto& [fd, text] : streams) {
      if (fd->valid() && !readAvailable(fd->get(), *text)) fd->reset();
    }
  }
}

Result<std::unique_ptr<ChildProcess>> startProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return fail("exec: no command");
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = findExecutable(program);
    if (!found) return fail(found.error());
    program = std::move(*found);
  }

  SpawnSetup setup;
  auto pipes = std::make_unique<ChildProcess::Pipes>();
  CapturePipe& out = pipes->out;
  CapturePipe& err = pipes->err;
  if (int e = prepareSpawn(setup, options, out, err); e != 0) return fail(errnoError("fork/exec", program, e));

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (int e = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), args.data(), environ); e != 0) {
    return fail(errnoError("fork/exec", program, e));
  }
  // Only the child writes to the pipes: their ends must close here so the reads see the end.
  out.writeEnd.reset();
  err.writeEnd.reset();

  pipes->registered.emplace(pid);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(pipes)));
}

}  // namespace orvanta
