// Flips the number in ~/.scripts/playstate between 0 and 1, for a click on
// the bar's icon or a media key; the follower acts on the new value.

#include <cstdio>
#include <string>

#include "account.hpp"
#include "toggle_state.hpp"
#include "usage.hpp"

int main(int argc, char** /*argv*/) {
  if (arguments_given(argc, "playstate-toggle")) {
    return 2;
  }
  std::string error;
  const std::string state_file = state_path(error);
  if (state_file.empty() || !toggle_state(state_file, error)) {
    std::fprintf(stderr, "playstate-toggle: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
