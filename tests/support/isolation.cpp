#include "isolation.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// Returns an empty string once this process has new PID and mount
// namespaces, or the reason it could not get them.
std::string enter_namespaces() {
  if (::unshare(CLONE_NEWPID | CLONE_NEWNS) == 0) {
    return {};
  }
  const std::string as_root = std::strerror(errno);
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) {
    return "cannot create PID and mount namespaces (" + as_root + "), nor in a user namespace (" +
           std::strerror(errno) + ")";
  }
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
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return {false, {}, "pipe failed"};
  }
  const pid_t outer = ::fork();
  if (outer == 0) {
    ::close(pipe_fds[0]);
    const std::string why = enter_namespaces();
    if (!why.empty()) {
      write_all(pipe_fds[1], "S" + why);
      ::_exit(0);
    }
    const pid_t inner = ::fork();  // PID 1 of the new namespace
    if (inner == 0) {
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        write_all(pipe_fds[1], std::string("Scannot mount a private /proc: ") + std::strerror(errno));
        ::_exit(0);
      }
      write_all(pipe_fds[1], "R" + body());
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(inner, &status, 0);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string received;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(outer, &status, 0);
  if (received.empty()) {
    return {false, {}, "the isolated child died before answering"};
  }
  if (received[0] == 'S') {
    return {false, {}, received.substr(1)};
  }
  return {true, received.substr(1), {}};
}

std::string read_file(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return bytes;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

pid_t spawn_fake_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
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
  if (pid <= 0) {
    return;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
