#include "toggle_state.hpp"

#include <cstdint>
#include <optional>

#include "parse_state.hpp"
#include "state_file.hpp"

std::string flipped_state(const std::string& token) {
  const std::optional<int32_t> state = parse_state(token);
  return state && *state == 1 ? "0\n" : "1\n";
}

bool toggle_state(const std::string& path, std::string& error) {
  const StateTarget target = find_state_file(path, error);
  if (target.kind != StateFileKind::kUsable) {
    return false;
  }
  // A second toggle waits here for the first to finish, so that two clicks
  // in quick succession flip twice rather than once.
  const LockedStateFile file(target);
  return file.replace(flipped_state(file.token()), error);
}
