#ifndef PLAYSTATE_PLAYER_PROBE_HPP
#define PLAYSTATE_PLAYER_PROBE_HPP

// Returns true as soon as the first token of some /proc/<entry>/cmdline
// contains "/usr/bin/spotify", false when none does. If /proc cannot be
// listed, the directory error line is written to standard output and the
// result is false.
bool spotify_running();

#endif  // PLAYSTATE_PLAYER_PROBE_HPP
