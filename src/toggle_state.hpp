#ifndef PLAYSTATE_TOGGLE_STATE_HPP
#define PLAYSTATE_TOGGLE_STATE_HPP

#include <string>

// Returns the state file content that flips `token`, a first token as
// getfile returns it: "0\n" when it parses to 1 by parse_state's rule, and
// "1\n" for anything else (0, another number, no number, the empty token).
std::string flipped_state(const std::string& token);

// Flips the state file at `path` (a home directory and kStateSuffix), found
// by find_state_file and, under LockedStateFile's lock so that toggles run at
// once flip in turn, replaced with flipped_state of its token. Returns true
// on success. On failure, a path that is no regular file included (it is
// never opened, so a FIFO cannot hold the toggle), returns false, sets
// `error` to one line naming the path and the reason, and leaves the state
// file as it was.
bool toggle_state(const std::string& path, std::string& error);

#endif  // PLAYSTATE_TOGGLE_STATE_HPP
