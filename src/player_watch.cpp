#include "player_watch.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "watched_player.hpp"

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
// Runs playerctl with `argv`, its output on `out` and, unless `err` is -1,
// its standard error on `err`.
[[noreturn]] void exec_playerctl(pid_t parent, const char* const* argv, int out, int err, int report) {
  // Ends with us, even by SIGKILL; a parent gone before this call is seen.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
    ::_exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(out, STDOUT_FILENO) >= 0 && (err < 0 || ::dup2(err, STDERR_FILENO) >= 0)) {
    ::execvp(argv[0], const_cast<char* const*>(argv));
  }
  const int failure = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// Starts playerctl with `argv` as exec_playerctl runs it, its output on a
// close-on-exec pipe whose read end is returned with the process.
PlayerWatch start_playerctl(const char* const* argv, int err, std::string& error) {
  std::array<int, 2> out{};
  std::array<int, 2> report{};
  if (::pipe2(out.data(), O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for playerctl: ") + std::strerror(errno);
    return {};
  }
  if (::pipe2(report.data(), O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for playerctl: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    exec_playerctl(parent, argv, out[1], err, report[1]);
  }
  const int fork_errno = errno;
  ::close(out[1]);
  ::close(report[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(report[0]);
    error = std::string("cannot start playerctl: ") + std::strerror(fork_errno);
    return {};
  }
  // The report pipe closes unread on a successful exec.
  int failure = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    error = std::string("cannot run playerctl: ") + std::strerror(failure);
    return {};
  }
  return PlayerWatch{pid, out[0]};
}

}  // namespace

PlayerWatch start_player_watch(std::string& error) {
  const std::array<const char*, 5> argv{"playerctl", kPlayerOption, "--follow", "status", nullptr};
  PlayerWatch watch = start_playerctl(argv.data(), -1, error);
  if (watch.pid >= 0) {
    ::fcntl(watch.fd, F_SETFL, O_NONBLOCK);
  }
  return watch;
}

std::optional<std::string> player_status() {
  // "No players found" would go to the journal on every player that leaves.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::array<const char*, 4> argv{"playerctl", kPlayerOption, "status", nullptr};
  std::string ignored;
  const PlayerWatch query = start_playerctl(argv.data(), null, ignored);
  if (null >= 0) {
    ::close(null);
  }
  if (query.pid < 0) {
    return std::nullopt;
  }
  std::string output;
  std::array<char, 256> chunk{};
  for (;;) {
    const ssize_t got = ::read(query.fd, chunk.data(), chunk.size());
    if (got > 0) {
      output.append(chunk.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(query.fd);
  int status = 0;
  while (::waitpid(query.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return output.substr(0, output.find('\n'));
  }
  // playerctl says "No players found" and exits 1 when the player is not on
  // the bus; anything else (a signal, output cut short) says nothing.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && output.empty()) {
    return std::string();
  }
  return std::nullopt;
}

void take_lines(std::string& pending, const std::string& chunk, std::vector<std::string>& lines,
                std::size_t limit) {
  pending += chunk;
  std::size_t start = 0;
  for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
    lines.push_back(pending.substr(start, end - start));
    start = end + 1;
  }
  pending.erase(0, start);
  if (pending.size() > limit) {
    pending.clear();
  }
}

std::string wait_status_text(int status) {
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

std::string wait_for_end(pid_t pid) {
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return std::string("no wait status: ") + std::strerror(errno);
  }
  return wait_status_text(status);
}
