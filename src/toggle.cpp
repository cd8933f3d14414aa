// Flips the number in ~/.scripts/playstate between 0 and 1, for a click on
// the bar's icon or a media key; the follower acts on the new value.

#include <cstdio>
#include <string>

#include "account.hpp"
#include "standard_fds.hpp"
#include "toggle_state.hpp"
#include "usage.hpp"

int main(int argc, char** /*argv*/) {
  std::string error;
  if (!open_standard_descriptors(error)) {
    std::fprintf(stderr, "playstate-toggle: %s\n", error.c_str());
    return 1;
  }
  if (arguments_given(argc, "playstate-toggle")) {
    return 2;
  }
  const std::string state_file = state_path(error);
  if (state_file.empty() || !toggle_state(state_file, error)) {
    std::fprintf(stderr, "playstate-toggle: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
