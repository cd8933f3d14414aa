#!/usr/bin/env bash
# The real program against the real playerctl and a real MPRIS player (mpv)
# on a private session bus. Usage: real_player_test.sh PROGRAM TEST
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

mpris_plugin=/usr/lib/mpv-mpris/mpris.so
require playerctl playerctl
require dbus-daemon dbus-daemon
require mpv mpv
require "$mpris_plugin" mpv-mpris

setup_follower "$1"
test_name=$2
bus_pid=''
at_exit stop_bus

start_bus() {
  dbus-daemon --session --fork --print-address=3 --print-pid=4 \
    3>"$scratch/bus.address" 4>"$scratch/bus.pid" || fail "dbus-daemon did not start"
  bus_pid=$(cat "$scratch/bus.pid")
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/bus.address")
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no bus address"
}

stop_bus() {
  if [ -n "$bus_pid" ]; then
    kill "$bus_pid" 2>/dev/null
    wait_until 5 eval '! alive "$bus_pid"' || kill -KILL "$bus_pid" 2>/dev/null
    bus_pid=''
  fi
}

player_status_is() { [ "$(playerctl status 2>/dev/null)" = "$1" ]; }

expect_player() {
  wait_until 20 player_status_is "$1" || fail "the player did not become $1 (it is '$(playerctl status 2>&1)')"
}

start_mpv_as_player() {
  start_player mpv --no-config --script="$mpris_plugin" --ao=null --vo=null --idle=yes \
    --loop=inf av://lavfi:sine=frequency=440:duration=3600 >"$scratch/mpv.log" 2>&1
}

# The real playerctl, not the stand-in.
start_real_follower() { start_follower --path /usr/bin:/bin; }

test_real_player_is_paused_and_resumed() {
  start_bus
  start_mpv_as_player
  expect_player Playing
  replace_state "$state" 0
  start_real_follower
  expect_player Paused
  replace_state "$state" 1
  expect_player Playing
  replace_state "$state" 0
  expect_player Paused
  finish
  expect_run 0 "$play_line"$'\n'"$pause_line"$'\n'"$play_line"$'\n\n' ""
  stop_bus
}

test_real_player_missing_from_the_bus_does_not_stop_the_follower() {
  start_bus
  mkfifo "$state"
  start_player  # carries the marker but speaks no MPRIS
  start_real_follower
  feed 1 0
  finish
  expect_run 0 "$pause_line"$'\n'"$play_line"$'\n\n' ""
  [ "$(grep -c 'No players found' "$scratch/err")" = 2 ] || fail "standard error: $(cat "$scratch/err")"
  stop_bus
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
"test_$test_name"
echo "ok: $test_name"
