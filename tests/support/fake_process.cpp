// Stands in for a long-running program: its command line is whatever the
// test exec'd it with, and it does nothing until killed.
#include <unistd.h>

int main() {
  for (;;) {
    ::pause();
  }
}
