// The isolation helper itself: only "no namespaces" may turn into a skip.
#include "support/isolation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct DeathCase {
  const char* what;
  void (*die)();
  const char* reason;
};

void PrintTo(const DeathCase& death, std::ostream* os) { *os << death.what; }

class Isolation : public testing::TestWithParam<DeathCase> {};

TEST_P(Isolation, ABodyThatDiesIsAFailureWithItsWaitStatus) {
  const DeathCase death = GetParam();
  const Isolated result = run_isolated([&] {
    death.die();
    return std::string("returned");
  });
  if (result.outcome == Isolated::Outcome::kSkipped) {
    GTEST_SKIP() << result.reason;
  }
  EXPECT_EQ(result.outcome, Isolated::Outcome::kFailed);
  EXPECT_EQ(result.reason.rfind(std::string("the isolated body died before answering: ") + death.reason, 0),
            0U)
      << result.reason;
}

// The body is PID 1 of its namespace, which ignores the SIGABRT it sends
// itself, so abort() ends it with a fault instead, which the sanitizer runtime
// turns into an exit status: any wait status will do there.
INSTANTIATE_TEST_SUITE_P(, Isolation,
                         testing::Values(DeathCase{"abort", [] { std::abort(); }, ""},
                                         DeathCase{"exit", [] { ::_exit(3); }, "exited with status 3"}),
                         [](const testing::TestParamInfo<DeathCase>& param_info) {
                           return std::string(param_info.param.what);
                         });

TEST_F(Isolation, ABodyThatReturnsRanAndGivesItsString) {
  const Isolated result = run_isolated([] { return std::string("pid ") + std::to_string(::getpid()); });
  if (result.outcome == Isolated::Outcome::kSkipped) {
    GTEST_SKIP() << result.reason;
  }
  EXPECT_EQ(result.outcome, Isolated::Outcome::kRan);
  EXPECT_EQ(result.output, "pid 1");
}

}  // namespace
