#ifndef PLAYSTATE_TESTS_ISOLATION_HPP
#define PLAYSTATE_TESTS_ISOLATION_HPP

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// What a body run in isolation gave back.
struct Isolated {
  bool ran = false;         // false: no namespaces could be made
  std::string output;       // what the body returned
  std::string skip_reason;  // why it did not run
};

// Runs `body` in a child that is PID 1 of its own PID namespace, with its own
// mount namespace and a /proc that shows only its descendants. Returns the
// body's string; if the namespaces cannot be made, `ran` is false and
// `skip_reason` says why. Falls back to a user namespace when not root.
Isolated run_isolated(const std::function<std::string()>& body);

// Returns the whole content of the file at `path`, or "" if it cannot be
// opened.
std::string read_file(const std::string& path);

// Starts a process that sleeps until killed and whose command line is
// exactly `argv`. Returns its PID, or -1 on failure.
pid_t spawn_fake_process(const std::vector<std::string>& argv);

// Kills and reaps `pid`, so that it no longer shows in /proc.
void end_process(pid_t pid);

#endif  // PLAYSTATE_TESTS_ISOLATION_HPP
