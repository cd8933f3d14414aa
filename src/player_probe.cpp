/*
 * Lists /proc afresh on each call; an entry with no readable cmdline gives an empty token, which
 * cannot match.
 */
#include "player_probe.hpp"

#include <string>
#include <utility>
#include <vector>

#include "fs_readers.hpp"

bool spotify_running() {
  static const std::string kBase = "/proc/";
  static const std::string kMarker = "/usr/bin/spotify";

  std::vector<std::string> names;
  // A failed listing has already been reported and leaves `names` empty.
  getdir(kBase, names);
  for (const std::string& name : names) {
    std::string path;
    path.reserve(kBase.size() + name.size() + 8);
    path += kBase;
    path += name;
    path += "/cmdline";
    // NUL does not end a token, so the search runs on through the arguments up to the first white
    // space.
    if (getfile(std::move(path)).find(kMarker) != std::string::npos) {
      return true;
    }
  }
  return false;
}
