/*
 * Runs a body as PID 1 of new PID and mount namespaces with a /proc of its own, and brings its
 * string back through a pipe. The first child enters the namespaces, so the test process keeps its
 * own, and the second one runs the body. The first byte of the message tells the outcome: "S" for
 * a skip with its reason, "R" for a result, and no bytes at all for a body that died.
 * spawn_fake_process and end_process give a body processes to look at.
 */
#include "isolation.hpp"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "file_io.hpp"
#include "fs_writers.hpp"

namespace {

bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = write_all(fd, text);
  ::close(fd);
  return ok;
}

// Describes a wait status as a person would.
std::string describe(int status) {
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) +
           ")";
  }
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// Returns an empty string once this process has new PID and mount
// namespaces, or the reason it could not get them.
std::string enter_namespaces() {
  if (::unshare(CLONE_NEWPID | CLONE_NEWNS) == 0) {
    return {};
  }
  // Kept now, because the second attempt overwrites errno.
  const std::string as_root = std::strerror(errno);
  // Read before entering the user namespace, where the ids have no mapping at first and would read
  // as the overflow id.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) {
    return "cannot create PID and mount namespaces (" + as_root + "), nor in a user namespace (" +
           std::strerror(errno) + ")";
  }
  // Without privileges the kernel accepts a gid_map only after setgroups is denied. "0 1000 1"
  // maps one id: 0 inside is 1000 outside.
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return std::string("cannot map the user namespace: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

Isolated run_isolated(const std::function<std::string()>& body) {
  int pipe_fds[2];
  // Close-on-exec keeps programs the body starts from holding the write end, which would delay the
  // end of file the reader waits for.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return {Isolated::Outcome::kFailed, {}, std::string("pipe failed: ") + std::strerror(errno)};
  }
  const pid_t outer = ::fork();
  if (outer < 0) {
    return {Isolated::Outcome::kFailed, {}, std::string("fork failed: ") + std::strerror(errno)};
  }
  if (outer == 0) {
    ::close(pipe_fds[0]);
    const std::string why = enter_namespaces();
    if (!why.empty()) {
      write_all(pipe_fds[1], "S" + why);
      ::_exit(0);
    }
    // unshare moves only later children into the new PID namespace, hence this second fork.
    const pid_t inner = ::fork();  // PID 1 of the new namespace
    if (inner == 0) {
      // Mounts are made private first, so that the new /proc does not spread to the host's mount
      // namespace.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        write_all(pipe_fds[1], std::string("Scannot mount a private /proc: ") + std::strerror(errno));
        ::_exit(0);
      }
      write_all(pipe_fds[1], "R" + body());
      ::_exit(0);
    }
    // Hands the body's wait status on as this process's own.
    int status = 0;
    if (inner < 0 || ::waitpid(inner, &status, 0) != inner) {
      ::_exit(125);
    }
    // Dies by the same signal, so that the test process sees the body's own wait status.
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      ::raise(WTERMSIG(status));
    }
    ::_exit(WEXITSTATUS(status));
  }
  ::close(pipe_fds[1]);
  // Reads before waiting: a child with more output than the pipe holds would block on its write
  // and never exit.
  const std::string received = read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(outer, &status, 0);
  if (received.empty()) {
    return {Isolated::Outcome::kFailed, {}, "the isolated body died before answering: " + describe(status)};
  }
  if (received[0] == 'S') {
    return {Isolated::Outcome::kSkipped, {}, received.substr(1)};
  }
  return {Isolated::Outcome::kRan, received.substr(1), {}};
}

pid_t spawn_fake_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, FAKE_PROCESS_PATH, nullptr, nullptr, args.data(), environ) != 0) {
    return -1;
  }
  // posix_spawn returns once the exec is under way, a moment before the
  // kernel shows the new command line; wait until it does.
  std::string expected;
  // Each argument is followed by a NUL, as in /proc: {"vi", "x"} gives "vi\0x\0".
  for (const std::string& arg : argv) {
    expected += arg;
    expected += '\0';
  }
  const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (read_file(cmdline) != expected) {
    if (std::chrono::steady_clock::now() > deadline) {
      end_process(pid);
      return -1;
    }
    ::usleep(1000);
  }
  return pid;
}

void end_process(pid_t pid) {
  // kill treats 0 and negative numbers as process groups or as every process, so neither may reach
  // it.
  if (pid <= 0) {
    return;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
