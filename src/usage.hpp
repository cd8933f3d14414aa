#ifndef PLAYSTATE_USAGE_HPP
#define PLAYSTATE_USAGE_HPP

// For a program that takes no arguments: returns true, having written
// "usage: PROGRAM (it takes no arguments)" to standard error, when `argc`
// says that arguments were given.
bool arguments_given(int argc, const char* program);

#endif  // PLAYSTATE_USAGE_HPP
