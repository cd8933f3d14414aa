// Stands in for the Spotify desktop client, whose processes show themselves
// in /proc as a Chromium-based program's do: the main process keeps the
// command line it was started with, while its helper starts itself again by
// its binary's real path, as a zygote does, so that its command line names
// wherever the package put the binary. The helper dies with the main
// process; the main process runs until a signal ends it.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

constexpr const char* kHelperSwitch = "--type=zygote";

// The binary's real path, links resolved: what /proc/self/exe names.
std::string real_path() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) {
    return {};
  }
  path.resize(static_cast<std::size_t>(length));
  return path;
}

[[noreturn]] void wait_for_a_signal() {
  for (;;) {
    ::pause();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kHelperSwitch) == 0) {
    // Ends with its parent, and at once if the parent is already gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) {
      return 0;
    }
    wait_for_a_signal();
  }
  const pid_t main_pid = ::getpid();
  const pid_t helper = ::fork();
  if (helper == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != main_pid) {
      ::_exit(0);
    }
    std::string path = real_path();
    std::string type = kHelperSwitch;
    char* const helper_argv[] = {path.data(), type.data(), nullptr};
    ::execv("/proc/self/exe", helper_argv);
    ::_exit(127);
  }
  wait_for_a_signal();
}
