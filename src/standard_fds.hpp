#ifndef PLAYSTATE_STANDARD_FDS_HPP
#define PLAYSTATE_STANDARD_FDS_HPP

#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (for
// reading on 0, for writing on 1 and 2) and leaves the open ones alone, so
// that no file opened later takes a standard descriptor, where a message or
// a child's output would land in it. Call it before anything else is opened.
// Returns false, with `error` set to one line naming the reason, if /dev/null
// cannot be opened.
bool open_standard_descriptors(std::string& error);

#endif  // PLAYSTATE_STANDARD_FDS_HPP
