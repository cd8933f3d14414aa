#ifndef PLAYSTATE_OUTPUT_WATCH_HPP
#define PLAYSTATE_OUTPUT_WATCH_HPP

// Returns true if `fd` is a pipe (a named one included) or a socket: an
// output whose reader can go away while nothing is written. Returns false for
// a terminal, a file, a device such as /dev/null, and a descriptor that is
// not open.
bool is_pipe_or_socket(int fd);

// Returns true if `fd`, a pipe or a socket, has no reader left: every read
// end of the pipe is closed, or the socket's peer has gone. Asks the kernel
// without waiting; returns false whenever it cannot tell.
bool reader_gone(int fd);

#endif  // PLAYSTATE_OUTPUT_WATCH_HPP
