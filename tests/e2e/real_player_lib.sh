# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch: lib.sh
# A real MPRIS player on a private session bus, for the scripts that drive
# one; sourced after lib.sh.
#
#   require_real_player         skips (fails under CI) without playerctl,
#                               dbus-daemon, mpv or its MPRIS plugin
#   start_bus                   a private session bus, exported in
#                               DBUS_SESSION_BUS_ADDRESS; stop_bus ends it
#                               (the caller registers it with at_exit)
#   start_mpv_as_player [OPTION...]
#                               mpv playing a tone under the marker's name,
#                               as start_player; OPTIONs go to mpv (--pause)
#   start_mpv [OPTION...]       the same player without the marker; sets $mpv
#   expect_player STATUS        waits until playerctl status says STATUS

readonly mpris_plugin=/usr/lib/mpv-mpris/mpris.so
bus_pid=''

require_real_player() {
  require playerctl playerctl
  require dbus-daemon dbus-daemon
  require mpv mpv
  require "$mpris_plugin" mpv-mpris
}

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

# A tone for an hour, looped, with no window and no sound device.
readonly mpv_options=(--no-config --script="$mpris_plugin" --ao=null --vo=null --idle=yes --loop=inf)
readonly tone=av://lavfi:sine=frequency=440:duration=3600

start_mpv_as_player() { start_player mpv "${mpv_options[@]}" "$@" "$tone" >"$scratch/mpv.log" 2>&1; }

start_mpv() {
  mpv "${mpv_options[@]}" "$@" "$tone" >"$scratch/mpv.log" 2>&1 &
  # shellcheck disable=SC2034  # for the scripts that source this
  mpv=$!
}
