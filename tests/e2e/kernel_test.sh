#!/usr/bin/env bash
# The harness's own footing, checked before the tests that rest on it: each
# kernel fact their waits read (a wchan, a syscall, a count, /proc/locks, a
# FIFO's rules) holds for a process whose state is known.
# Usage: kernel_test.sh PROGRAM
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
setup_follower "$1"
kernel_shows pause fifo lock poll sleeps
echo "ok: this kernel ($(uname -r), $(uname -m)) shows what the tests wait on"
