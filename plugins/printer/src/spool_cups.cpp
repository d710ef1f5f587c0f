// Running the spooler's command-line tools: posix_spawn with an argument vector, pipes served
// by one poll loop, a deadline, and the child reaped on every path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "plugins/printer/src/chunk.h"
#include "plugins/printer/src/spool.h"

// The process environment, read by toolEnvironment so each tool inherits it apart from the locale.
extern char** environ;

namespace dravona::printer {

namespace {

// Caps on captured output: standard error keeps at most 64 KB and standard output at most 1 MB.
// Bytes past a cap are still read and thrown away, so the child never blocks on a full pipe.
constexpr size_t ERR_KEEP = 64 * 1024;
constexpr size_t OUT_KEEP = 1024 * 1024;

// Owns both ends of one pipe. runTool closes ends one at a time through closeEnd as soon as it no
// longer needs them, and the destructor closes whatever is left on every return path.
struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    // O_CLOEXEC keeps these descriptors out of the tool except where a file action duplicates one
    // onto 0, 1 or 2. The child therefore holds no stray write end that would stop our reads from
    // seeing end of stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  // Resetting fd to -1 makes a second close do nothing. The destructor and the loop's `>= 0`
  // checks rely on this.
  static void closeEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Pipe() {
    closeEnd(read);
    closeEnd(write);
  }
};

// The inherited environment with LC_ALL replaced by "C".
std::vector<std::string> toolEnvironment() {
  std::vector<std::string> env;
  // Every LC_ALL entry is dropped before a single LC_ALL=C is appended, so the tool sees exactly
  // one.
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

// Builds the null-terminated char* array that posix_spawn expects. The pointers point into
// `texts`, which must outlive the spawn call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false at end of stream or on an error.
bool readInto(int fd, std::string& into, size_t keep) {
  char buf[4096];
  for (;;) {
    // Drains the descriptor until it would block (true) or hits end of stream or a hard error
    // (false). For example, with keep 65536 and 70000 bytes arriving, 65536 are kept and the rest
    // read and dropped.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (into.size() < keep) into.append(buf, std::min<size_t>(n, keep - into.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

}  // namespace

ToolRun runTool(const std::string& path, const std::vector<std::string>& args,
                std::optional<std::span<const uint8_t>> input, bool captureOut, int timeoutMs) {
  ToolRun run;
  Pipe in, out, err;
  // If a pipe cannot be opened, the result has started false, and the Pipe destructors close any
  // pipes already opened.
  if ((input && !in.open()) || (captureOut && !out.open()) || !err.open()) return run;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (input) {
    posix_spawn_file_actions_adddup2(&fa, in.read, 0);
  } else {
    // Without input the child reads /dev/null and sees end of file at once.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (captureOut) {
    posix_spawn_file_actions_adddup2(&fa, out.write, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, err.write, 2);
  // The child starts with the default SIGPIPE action and nothing blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipeSet;
  sigemptyset(&none);
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipeSet);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argvText{path};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<std::string> envText = toolEnvironment();
  auto argv = pointers(argvText);
  auto envp = pointers(envText);
  pid_t pid = -1;
  // The path is used as given, with no PATH search and no shell, so the arguments reach the tool
  // exactly as listed.
  int spawned = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // A non-zero result, for example for a missing tool, returns with started false and leaves no
  // child to reap.
  if (spawned != 0) return run;
  run.started = true;

  // Closing our copies of the child's ends lets the reads report end of stream once the child
  // exits. It also lets the child see end of input when we close in.write.
  Pipe::closeEnd(in.read);
  Pipe::closeEnd(out.write);
  Pipe::closeEnd(err.write);
  if (in.write >= 0) setNonBlocking(in.write);
  if (out.read >= 0) setNonBlocking(out.read);
  setNonBlocking(err.read);

  SigpipeBlock quiet;
  const int64_t deadline = steadyMs() + timeoutMs;
  size_t fed = 0;
  const size_t total = input ? input->size() : 0;
  // Empty input is closed at once, so the child sees end of file instead of waiting on an open
  // pipe.
  if (in.write >= 0 && total == 0) Pipe::closeEnd(in.write);
  while (in.write >= 0 || out.read >= 0 || err.read >= 0) {
    const int64_t left = deadline - steadyMs();
    if (left <= 0) {
      run.timedOut = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (in.write >= 0) fds[n++] = {in.write, POLLOUT, 0};
    if (out.read >= 0) fds[n++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[n++] = {err.read, POLLIN, 0};
    // The poll timeout is the time left before the deadline, so one wait never runs past it.
    int ready = ::poll(fds, n, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write) {
        // Writes as much as the pipe accepts. After a short write, the rest goes out on the next
        // POLLOUT.
        ssize_t w = ::write(in.write, input->data() + fed, total - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        // A hard write error, such as EPIPE from a tool that stopped reading, is recorded once and
        // ends feeding. The loop still keeps draining both outputs.
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
          if (!run.writeError) run.writeError = osErrorText(errno);
          Pipe::closeEnd(in.write);
        } else if (fed == total) {
          Pipe::closeEnd(in.write);
        }
      } else if (fds[i].fd == out.read) {
        if (!readInto(out.read, run.out, OUT_KEEP)) Pipe::closeEnd(out.read);
      } else if (fds[i].fd == err.read) {
        if (!readInto(err.read, run.err, ERR_KEEP)) Pipe::closeEnd(err.read);
      }
    }
  }
  // This also covers the timeout path, so the tool is not left waiting for input that will never
  // come.
  Pipe::closeEnd(in.write);

  int status = 0;
  for (;;) {
    // Polling with WNOHANG every 5 ms lets a child that closed its pipes but has not yet exited be
    // reaped before the deadline.
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      run.waitError = osErrorText(errno);
      return run;
    }
    // Past the deadline the child is killed and then waited for without WNOHANG, so no zombie is
    // left; exitedOk stays false.
    if (run.timedOut || steadyMs() >= deadline) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only a normal exit with status 0 counts as success. Death by a signal leaves exitedOk false.
  run.exitedOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace dravona::printer
