#include "toggle_state.hpp"

#include <cstdint>
#include <optional>

#include "fs_readers.hpp"
#include "fs_writers.hpp"
#include "parse_state.hpp"

std::string flipped_state(const std::string& token) {
  const std::optional<int32_t> state = parse_state(token);
  return state && *state == 1 ? "0\n" : "1\n";
}

bool toggle_state(const std::string& path, std::string& error) {
  if (!make_directory_of(path, error)) {
    return false;
  }
  const std::string target = resolve_links(path, error);
  if (target.empty()) {
    return false;
  }
  // A second toggle waits here for the first to finish, so that two clicks
  // in quick succession flip twice rather than once.
  const DirectoryLock lock(directory_of(target));
  std::string why;
  if (!replace_file(target, flipped_state(getfile(target)), why)) {
    error = "cannot write " + path_and_target(path, target) + ": " + why;
    return false;
  }
  return true;
}
