#include "player_watch.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_watch(pid_t parent, int out, int report) {
  // Ends with us, even by SIGKILL; a parent gone before this call is seen.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
    ::_exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(out, STDOUT_FILENO) >= 0) {
    std::array<char*, 4> argv{const_cast<char*>("playerctl"), const_cast<char*>("--follow"),
                              const_cast<char*>("status"), nullptr};
    ::execvp(argv[0], argv.data());
  }
  const int failure = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &failure, sizeof failure);
  ::_exit(127);
}

}  // namespace

PlayerWatch start_player_watch(std::string& error) {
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
    exec_watch(parent, out[1], report[1]);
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
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  return PlayerWatch{pid, out[0]};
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
