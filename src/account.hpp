#ifndef PLAYSTATE_ACCOUNT_HPP
#define PLAYSTATE_ACCOUNT_HPP

#include <string>
#include <string_view>

// Appended to the home directory to give the state file's path; the piece
// brings its own leading slash.
constexpr std::string_view kStateSuffix = "/.scripts/playstate";

// Returns the home directory in the account database's record for the
// process's real user ID (not $HOME: the state file belongs to the real
// user). On failure returns "" and sets `error` to a one-line reason without
// a line feed: no record, a record with no home directory, or a database
// that cannot be read (with the system's reason).
std::string account_home(std::string& error);

// Returns the state file's path for the real user: account_home followed by
// kStateSuffix. On failure returns "" with `error` set as account_home does.
std::string state_path(std::string& error);

#endif  // PLAYSTATE_ACCOUNT_HPP
