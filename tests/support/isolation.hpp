#ifndef PLAYSTATE_TESTS_ISOLATION_HPP
#define PLAYSTATE_TESTS_ISOLATION_HPP

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// What a body run in isolation gave back.
struct Isolated {
  enum class Outcome { kRan, kSkipped, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::string output;  // what the body returned, when it ran
  std::string reason;  // why it was skipped, or how it failed
};

// Runs `body` in a child that is PID 1 of its own PID namespace, with its own
// mount namespace and a /proc that shows only its descendants, and returns
// the body's string. Skipped, with the reason, only when the namespaces
// cannot be made (it falls back to a user namespace when not root); failed,
// with the child's wait status, when the body dies before it returns.
Isolated run_isolated(const std::function<std::string()>& body);

// In a test: runs `body` isolated into `result`, skipping the test when the
// namespaces cannot be made and failing it when the body died.
#define RUN_ISOLATED_OR_SKIP(result, body)               \
  const Isolated result = run_isolated(body);            \
  if ((result).outcome == Isolated::Outcome::kSkipped) { \
    GTEST_SKIP() << (result).reason;                     \
  }                                                      \
  if ((result).outcome == Isolated::Outcome::kFailed) {  \
    FAIL() << (result).reason;                           \
  }

// Starts a process that sleeps until killed and whose command line is
// exactly `argv`. Returns its PID, or -1 on failure.
pid_t spawn_fake_process(const std::vector<std::string>& argv);

// Kills and reaps `pid`, so that it no longer shows in /proc.
void end_process(pid_t pid);

#endif  // PLAYSTATE_TESTS_ISOLATION_HPP
