#!/usr/bin/env bash
# The real program for TOTAL passes beside OTHERS sleeping processes, handing
# each pass a value that asks for no command; prints its RSS, peak RSS and
# open descriptors after EARLY passes and at the end, read while it waits to
# open the state file, between passes. Run it through namespaced.sh.
# Usage: soak.sh PROGRAM EARLY TOTAL [OTHERS]
# shellcheck source=../tests/e2e/lib.sh
source "$(dirname "$0")/../tests/e2e/lib.sh"
setup_follower "$1"
kernel_shows fifo fifo_open
early=$2
total=$3
others=${4:-0}

for ((i = 0; i < others; i++)); do
  sleep 100000 &
done
follow_fifo

report() {
  local pid
  pid=$(program_pid) || fail "the program is gone"
  printf '  pass %5d: RSS %s, peak RSS %s, open descriptors %d\n' "$1" \
    "$(sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$pid/status")" \
    "$(sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$pid/status")" "$(ls "/proc/$pid/fd" | wc -l)"
}

echo "soak of the real program, $total passes, $others other processes:"
for ((done = 0; done < total; done++)); do
  feed 2
  if [ "$((done + 1))" = "$early" ]; then
    wait_until 5 program_blocked_opening || fail "pass $((done + 2)) never came"
    report "$early"
  fi
done
wait_until 5 program_blocked_opening || fail "the last pass never ended"
report "$total"
finish
[ "$status" = 0 ] || fail "exit status $status"
