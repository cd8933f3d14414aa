# Helpers for the end-to-end tests. Sourced by a test script that runs inside
# namespaced.sh, i.e. as PID 1 of private PID and mount namespaces.
#
# setup_follower BINARY  makes a scratch area, mounts a scratch home over the
#                        account's home and puts a logging playerctl on PATH.
# Then: start_player, start_follower, feed VALUE ..., finish, and asserts.

set -u
marker=/usr/bin/spotify
play_line=$'\xef\x81\x8b'   # shown on a change to 0
pause_line=$'\xef\x81\x8c'  # shown on a change to 1
player=''
follower=''
status=''

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${scratch:-}" ]; then
    [ -f "$scratch/out" ] && { echo "--- stdout:"; od -c "$scratch/out" | head -20; } >&2
    [ -f "$scratch/err" ] && { echo "--- stderr:"; head -20 "$scratch/err"; } >&2
    [ -f "$scratch/calls" ] && { echo "--- playerctl calls:"; head -20 "$scratch/calls"; } >&2
  fi
  exit 1
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# require TOOL PACKAGE: skips the test without TOOL (a command or a file),
# except under CI, which installs every tool, so there a skip would hide a
# broken setup.
require() {
  command -v "$1" >/dev/null || [ -e "$1" ] && return 0
  [ "${CI:-}" = true ] && fail "$1 is missing (package $2)"
  skip "$1 is missing (package $2)"
}

cleanup() {
  [ -n "$player" ] && kill -KILL "$player" 2>/dev/null
  [ -n "$follower" ] && kill -KILL "$follower" 2>/dev/null
  wait 2>/dev/null
  [ -n "${scratch:-}" ] && rm -rf "$scratch"
}

# alive PID: the process exists and is no zombie.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.01
  done
}

setup_follower() {
  [ -x "$1" ] || fail "no program at $1"
  [ "$$" = 1 ] || fail "not in a private PID namespace; run through namespaced.sh"
  # Under /tmp rather than $TMPDIR, which could lie inside the home mounted over.
  scratch=$(mktemp -d /tmp/playstate-e2e.XXXXXX) || fail "mktemp"
  trap cleanup EXIT
  chmod 755 "$scratch"
  mkdir -p "$scratch/bin" "$scratch/home/.scripts"
  cp "$1" "$scratch/bin/playstate-follow"
  program="$scratch/bin/playstate-follow"
  state="$scratch/home/.scripts/playstate"
  : >"$scratch/calls"
  playerctl_logs "exit 0"
  account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
  [ -n "$account_home" ] || fail "no home directory for user $(id -u)"
  mount --bind "$scratch/home" "$account_home" || fail "cannot mount a scratch home over $account_home"
  path="$scratch/bin:/usr/bin:/bin"
}

# playerctl_logs SHELL-CODE: the stand-in logs its arguments, then runs the code.
playerctl_logs() {
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>%q\n%s\n' "$scratch/calls" "$1" >"$scratch/bin/playerctl"
  chmod 755 "$scratch/bin/playerctl"
}

player_started() { tr '\0' ' ' <"/proc/$player/cmdline" 2>/dev/null | grep -q "^$marker "; }

start_player() {
  bash -c "exec -a $marker sleep 1000" &
  player=$!
  wait_until 5 player_started || fail "the fake player did not start"
}

stop_player() {
  kill -KILL "$player"
  wait "$player" 2>/dev/null
  player=''
}

# start_follower [COMMAND-PREFIX...]: runs the program in the background.
start_follower() {
  PATH="$path" "$@" "$program" >"$scratch/out" 2>"$scratch/err" &
  follower=$!
  reader=''

}

# opening_state: the follower is blocked opening the FIFO for its next pass,
# so its last read is over and that pipe is gone.
# $reader is the program's own PID when $follower is a wrapper around it.
opening_state() { [ "$(cat "/proc/${reader:-$follower}/wchan" 2>/dev/null)" = wait_for_partner ]; }

# feed VALUE: hands VALUE to exactly one read of the state file, which must be
# a FIFO. Waits first until the follower blocks opening it: a writer that
# opened while the previous read was still under way would join that read.
feed() {
  wait_until 5 opening_state || fail "the follower did not come to read the state file for '$1'"
  timeout 5 sh -c 'printf %s "$1" >"$2"' sh "$1" "$state" ||
    fail "the follower did not read the state file for value '$1'"
}

# passes: how many 100 ms pauses the follower has begun (each pass sleeps once).
passes() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$follower/status"; }

passes_reached() { [ "$(passes)" -ge "$1" ]; }

# wait_passes N: waits until the follower has run N more passes.
wait_passes() {
  wait_until 10 passes_reached $(($(passes) + $1 + 1)) || fail "the follower made no progress"
}

# await_exit: waits for the follower to exit by itself and sets $status.
await_exit() {
  wait_until 5 eval '! alive "$follower"' || fail "the follower did not exit"
  wait "$follower"
  status=$?
  follower=''
}

# finish: with the player gone, waits for the follower to exit, unblocking a
# pending read of a FIFO state file with an empty write, and sets $status.
finish() {
  [ -n "$player" ] && stop_player
  local deadline=$((SECONDS + 10))
  while alive "$follower"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the follower did not end after the player did"
    if [ -p "$state" ]; then
      timeout 0.2 sh -c ': >"$1"' sh "$state" 2>/dev/null
    else
      sleep 0.01
    fi
  done
  wait "$follower"
  status=$?
  follower=''
}

# expect_run STATUS STDOUT CALLS: compares the finished run byte for byte.
expect_run() {
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
  printf %s "$2" >"$scratch/expected"
  cmp -s "$scratch/out" "$scratch/expected" || fail "standard output differs"
  [ "$(cat "$scratch/calls")" = "$3" ] || fail "playerctl calls differ: $(tr '\n' ' ' <"$scratch/calls")"
}
