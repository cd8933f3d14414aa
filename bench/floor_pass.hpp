#ifndef PLAYSTATE_BENCH_FLOOR_PASS_HPP
#define PLAYSTATE_BENCH_FLOOR_PASS_HPP

// The least work the probe's algorithm can do, as bare POSIX calls into
// static buffers: list /proc/, then per entry open its cmdline, take the first
// token exactly as getfile does (leading white space skipped, any length up to
// kTokenLimit, no token past it), close, and search it for the marker.
// Returns what spotify_running() returns on the same process table.
bool floor_pass();

#endif  // PLAYSTATE_BENCH_FLOOR_PASS_HPP
