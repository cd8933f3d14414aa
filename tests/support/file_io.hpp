#ifndef PLAYSTATE_TESTS_FILE_IO_HPP
#define PLAYSTATE_TESTS_FILE_IO_HPP

#include <string>

// Returns everything `fd` yields until the end of the file or an error,
// across interruptions.
std::string read_all(int fd);

// Returns the whole content of the file at `path`, or "" if it cannot be
// opened.
std::string read_file(const std::string& path);

#endif  // PLAYSTATE_TESTS_FILE_IO_HPP
