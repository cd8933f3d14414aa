/*
 * Refuses arguments with a usage line; an argc of 0 passes.
 */
#include "usage.hpp"

#include <cstdio>

bool arguments_given(int argc, const char* program) {
  if (argc <= 1) {
    return false;
  }
  std::fprintf(stderr, "usage: %s (it takes no arguments)\n", program);
  return true;
}
