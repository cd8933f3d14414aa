#!/usr/bin/env bash
# The real program against the real playerctl and a real MPRIS player (mpv)
# on a private session bus. Usage: real_player_test.sh PROGRAM TEST
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# shellcheck source=real_player_lib.sh
source "$(dirname "$0")/real_player_lib.sh"
require_real_player
setup_follower "$1"
test_name=$2
at_exit stop_bus

# The real playerctl, not the stand-in.
start_real_follower() { start_follower --path /usr/bin:/bin; }

test_real_player_is_paused_and_resumed() {
  start_bus
  start_spotify
  expect_player Playing
  replace_state "$state" 0
  start_real_follower
  expect_player Paused
  replace_state "$state" 1
  expect_player Playing
  replace_state "$state" 0
  expect_player Paused
  finish
  expect_run 0 "$paused_line"$'\n'"$playing_line"$'\n'"$paused_line"$'\n\n' ""
  stop_bus
}

test_real_player_missing_from_the_bus_does_not_stop_the_follower() {
  start_bus
  mkfifo "$state"
  start_player  # carries the marker but speaks no MPRIS
  start_real_follower
  feed 1 0
  finish
  expect_run 0 "$playing_line"$'\n'"$paused_line"$'\n\n' ""
  [ "$(grep -c 'No players found' "$scratch/err")" = 2 ] || fail "standard error: $(cat "$scratch/err")"
  stop_bus
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
"test_$test_name"
echo "ok: $test_name"
