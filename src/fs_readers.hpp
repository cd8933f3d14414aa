#ifndef PLAYSTATE_FS_READERS_HPP
#define PLAYSTATE_FS_READERS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends the name of every entry of directory `dir` to `names`, in the order
// the directory yields them, "." and ".." included. Returns 0 on success.
// If the directory cannot be opened, writes "Error(N) opening DIR" to standard
// output, leaves `names` untouched and returns N, the open's errno.
int32_t getdir(std::string dir, std::vector<std::string>& names);

// Returns true for the six bytes that end a token: the classic locale's white
// space (space, \t, \n, \v, \f, \r). Not std::isspace, whose answer depends on
// the process locale.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The longest token getfile returns: 16 MiB. The kernel accepts at most 6 MiB
// of arguments and environment for an exec, so every command line fits with
// room to spare, while a state file that never ends (a link to /dev/zero)
// costs one bounded read per pass instead of all the memory there is.
constexpr std::size_t kTokenLimit = std::size_t{16} << 20;

// Returns the first token of the file at `path`: the bytes after any leading
// white space up to the next white space or the end of the file. White space
// is the six bytes space, \t, \n, \v, \f and \r; NUL and every other byte
// belong to the token. Returns the empty string if the file cannot be opened
// or read, holds no token, or its first token is longer than kTokenLimit
// (reading stops there).
std::string getfile(std::string path);

#endif  // PLAYSTATE_FS_READERS_HPP
