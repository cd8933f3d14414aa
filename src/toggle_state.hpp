#ifndef PLAYSTATE_TOGGLE_STATE_HPP
#define PLAYSTATE_TOGGLE_STATE_HPP

#include <string>

// Returns the state file content that flips `token`, a first token as
// getfile returns it: "0\n" when it parses to 1 by parse_state's rule, and
// "1\n" for anything else (0, another number, no number, the empty token).
std::string flipped_state(const std::string& token);

// Flips the state file at `path` (a home directory and kStateSuffix): makes
// its directory if that is missing (never the home above it), follows links
// to the file they name, and, holding a lock on that file's directory so
// that toggles run at once flip in turn, reads it with getfile and replaces
// it with flipped_state. Returns true on success. On failure returns false,
// sets `error` to one line naming the path and the reason, and leaves the
// state file as it was.
bool toggle_state(const std::string& path, std::string& error);

#endif  // PLAYSTATE_TOGGLE_STATE_HPP
