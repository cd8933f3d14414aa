# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch, $player: lib.sh
# Real MPRIS players on a private session bus, for the scripts that drive
# them; sourced after lib.sh. The watched player answers as "spotify": mpv
# playing a tone under the marker's name, on a bus of its own, behind a relay
# (tests/support/mpris_relay.py) that owns org.mpris.MediaPlayer2.spotify on
# the session bus. Any other player is a plain mpv on the session bus, whose
# name, "mpv" (then "mpv.instancePID"), sorts before "spotify", where a bare
# playerctl command would pick it.
#
#   require_real_player [TOOL PACKAGE]...
#                               skips (fails under CI) without playerctl,
#                               dbus-daemon, mpv, its MPRIS plugin, GLib's
#                               Python binding or another TOOL given
#   start_bus [PREFIX...]       a private session bus, run through PREFIX
#                               (an account's session, say), exported in
#                               DBUS_SESSION_BUS_ADDRESS; stop_bus ends it and
#                               every player's own bus (the caller registers
#                               it with at_exit)
#   start_spotify [OPTION...]   the watched player, as start_player (sets
#                               $player, the marked mpv) and its relay (sets
#                               $spotify_relay); returns once "spotify" is on the bus.
#                               OPTIONs go to mpv (--pause)
#   start_mpv [OPTION...]       another player, without the marker; sets $mpv
#   start_other NAME [OPTION...]
#                               another player answering as NAME (one that
#                               sorts after "spotify", say), without the
#                               marker, through a relay; sets $other
#   hold_echoes, release_echoes
#                               spotify's change signals are held back from
#                               the session bus, then sent on, in order
#   mark_echoes                 the signals held so far are marked: the next
#                               release_echoes sends only those on, and the
#                               hold goes on
#   spotify_ctl ARG...          the real playerctl, for the watched player only
#   mpv_ctl ARG...              the same for the other player
#   expect_player STATUS        waits until spotify's status is STATUS
#   expect_other STATUS         waits until the other player's status is STATUS

readonly mpris_plugin=/usr/lib/mpv-mpris/mpris.so
relay_script=$(dirname "${BASH_SOURCE[0]}")/../support/mpris_relay.py
readonly relay_script
buses=()
relay=''
spotify_relay=''

require_real_player() {
  # The binding is no command: a name that none has stands for it.
  local binding=()
  /usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null || binding=("GLib's Python binding" python3-gi)
  require playerctl playerctl dbus-daemon dbus-daemon mpv mpv "$mpris_plugin" mpv-mpris "${binding[@]}" "$@"
}

# new_bus NAME [PREFIX...]: a bus daemon, run through PREFIX, its address in
# $scratch/NAME.address. A session bus lets in only its own account.
new_bus() {
  local name=$1
  shift
  "$@" dbus-daemon --session --fork --print-address=3 --print-pid=4 \
    3>"$scratch/$name.address" 4>"$scratch/$name.pid" || fail "dbus-daemon did not start"
  buses+=("$(cat "$scratch/$name.pid")")
  [ -n "$(head -n 1 "$scratch/$name.address")" ] || fail "no address for bus $name"
}

start_bus() {
  new_bus session "$@"
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/session.address")
}

stop_bus() {
  local pid
  for pid in "${buses[@]}"; do
    kill "$pid" 2>/dev/null
    wait_until 5 eval '! alive "$pid"' || kill -KILL "$pid" 2>/dev/null
  done
  buses=()
}

spotify_ctl() { playerctl --player=spotify "$@"; }
mpv_ctl() { playerctl --player=mpv "$@"; }

status_is() { [ "$("$1" status 2>/dev/null)" = "$2" ]; }

expect_player() {
  wait_until 20 status_is spotify_ctl "$1" || fail "spotify did not become $1 (it is '$(spotify_ctl status 2>&1)')"
}

expect_other() {
  wait_until 20 status_is mpv_ctl "$1" || fail "the other player did not become $1 (it is '$(mpv_ctl status 2>&1)')"
}

# A tone for an hour, looped, with no window and no sound device.
readonly mpv_options=(--no-config --script="$mpris_plugin" --ao=null --vo=null --idle=yes --loop=inf)
readonly tone=av://lavfi:sine=frequency=440:duration=3600

# relayed NAME: puts the mpv on the bus named by $address on the session bus
# as NAME; sets $relay.
relayed() {
  # Emptied here: the relay's own redirection could come after the wait has
  # read an earlier relay's "ready".
  : >"$scratch/relay-$1.out"
  /usr/bin/python3 "$relay_script" "$1" "$address" >>"$scratch/relay-$1.out" 2>>"$scratch/relay-$1.log" &
  relay=$!
  wait_until 20 grep -qx ready "$scratch/relay-$1.out" || fail "the relay did not put $1 on the bus"
}

# player_bus: a bus for one player; sets $address.
player_bus() {
  local bus=player${#buses[@]}
  new_bus "$bus"
  address=$(head -n 1 "$scratch/$bus.address")
}

start_spotify() {
  local address
  player_bus
  DBUS_SESSION_BUS_ADDRESS=$address start_player mpv "${mpv_options[@]}" "$@" "$tone" >>"$scratch/spotify.log" 2>&1
  relayed spotify
  spotify_relay=$relay
}

hold_echoes() {
  kill -USR1 "$spotify_relay"
  wait_until 5 grep -qx holding "$scratch/relay-spotify.out" || fail "the relay does not hold spotify's signals"
}

# Sent to a stopped relay too, which acts on it once it goes on.
release_echoes() { kill -USR2 "$spotify_relay"; }

mark_echoes() {
  kill -HUP "$spotify_relay"
  wait_until 5 grep -qx marked "$scratch/relay-spotify.out" || fail "the relay did not mark the signals it holds"
}

start_other() {
  local name=$1 address
  shift
  player_bus
  DBUS_SESSION_BUS_ADDRESS=$address mpv "${mpv_options[@]}" "$@" "$tone" >>"$scratch/$name.log" 2>&1 &
  # shellcheck disable=SC2034  # for the scripts that source this
  other=$!
  relayed "$name"
}

start_mpv() {
  mpv "${mpv_options[@]}" "$@" "$tone" >>"$scratch/mpv.log" 2>&1 &
  # shellcheck disable=SC2034  # for the scripts that source this
  mpv=$!
}
