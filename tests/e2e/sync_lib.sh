# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch, $state, $sync, $follower...: lib.sh
# The sync beside the follower and real players, for the scripts that run
# them; sourced after lib.sh and real_player_lib.sh. Every helper's use is
# given above it.
readonly real_path=/usr/bin:/bin
sync_pid=''

# setup_sync_test FOLLOWER TOGGLE SYNC: what such a script needs, the
# scratch home, the programs and a bus to be ended with the script.
setup_sync_test() {
  require_real_player inotifywait inotify-tools
  setup_follower "$1"
  install_toggle "$2"
  install_sync "$3"
  at_exit stop_bus
  # The sync's own lock is in the scratch home; a runtime directory of the
  # test's own keeps anything else the sync's tools put there from the real one.
  mkdir -m 700 "$scratch/runtime"
}

# start_sync [--path DIRS]: the sync in the background, finding playerctl on
# DIRS (default: the real one); sets $sync_pid.
# shellcheck disable=SC2120  # only some of the scripts give DIRS
start_sync() {
  local dirs=$real_path
  [ "${1:-}" = --path ] && dirs=$2
  start_sync_under env PATH="$dirs" XDG_RUNTIME_DIR="$scratch/runtime"
}

# start_sync_under PREFIX...: the same under a command PREFIX that execs it
# (an env giving it another environment); sets $sync_pid.
start_sync_under() {
  "$@" "$sync" >>"$scratch/sync.out" 2>>"$scratch/sync.err" &
  sync_pid=$!
}

# expect_sync_fails STATUS MESSAGE: the sync has ended with STATUS, having
# written one line to standard error that holds MESSAGE.
expect_sync_fails() {
  wait_until 5 eval '! alive "$sync_pid"' || fail "the sync did not end"
  local status=0
  wait "$sync_pid" || status=$?
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
  [ "$(wc -l <"$scratch/sync.err")" = 1 ] && grep -qF "$2" "$scratch/sync.err" ||
    fail "standard error: $(cat "$scratch/sync.err")"
  : >"$scratch/sync.err"
}

stop_sync() {
  kill -TERM "$sync_pid"
  wait_until 2 eval '! alive "$sync_pid"' || fail "the sync did not end on SIGTERM"
  wait "$sync_pid" 2>/dev/null
  sync_pid=''
}

# The sync sleeps in poll with no timeout: nothing waits to be decided.
sync_asleep() { asleep_in_poll "$sync_pid"; }

# The sync has read at least N bytes, from the watch's pipe and the file.
sync_has_read() { [ "$(sed -n 's/^rchar: //p' "/proc/$sync_pid/io" 2>/dev/null)" -ge "$1" ]; }

# The sync has heard the watch's first line ("Playing" or "Paused", eight
# or seven bytes and a line feed) and decided on it.
expect_sync_settled_at_start() {
  wait_until 10 sync_has_read 7 || fail "the sync heard nothing from playerctl"
  wait_until 5 sync_asleep || fail "the sync did not come to rest"
}

# The follower's commands are done (each pass waits for its command, and a
# command's fork and wait count as passes too, so it must also be sleeping
# between passes), and the sync has decided on what the player said of them.
settle() {
  wait_passes 2
  wait_until 5 follower_pausing || fail "the follower is stuck in a pass"
  wait_until 5 sync_asleep || fail "the sync did not come to rest"
}

file_holds() { [ "$(cat "$state" 2>/dev/null)" = "$1" ]; }
expect_file() {
  wait_until "$2" file_holds "$1" || fail "the state file holds '$(cat "$state" 2>&1)', not $1: $3"
}

icon_is() {
  local line=$playing_line
  [ "$1" = play ] && line=$paused_line
  [ "$(tail -n 1 "$scratch/out")" = "$line" ]
}
expect_icon() { wait_until 2.5 icon_is "$1" || fail "the follower does not show the $1 icon: $2"; }

# Renames onto the state file, by anyone, counted from here on. The kernel
# merges an event into the one before it when the watch has not read that
# one yet and the two are alike, which two renames onto the file in a row
# would be on a busy machine: each writer's temporary file leaving, watched
# too, comes between them.
renames_watch=''
watch_writes() {
  if [ -n "$renames_watch" ]; then
    kill "$renames_watch"
    wait "$renames_watch" 2>/dev/null
  fi
  # Emptied here, not by the watch's own redirection, which could come after
  # the wait below has read the last watch's "established".
  : >"$scratch/renames"
  : >"$scratch/inotify.log"
  inotifywait -m -e moved_from -e moved_to --format '%e %f' "$scratch/home/.scripts" \
    >>"$scratch/renames" 2>>"$scratch/inotify.log" &
  renames_watch=$!
  wait_until 5 grep -q 'Watches established' "$scratch/inotify.log" || fail "inotifywait did not start"
}
writes() { grep -cx 'MOVED_TO playstate' "$scratch/renames"; }
writes_reached() { [ "$(writes)" -ge "$1" ]; }
# A rename seen in the file may not yet have reached the watch's log, on a
# busy machine: the count is awaited before it is judged.
expect_writes() {
  [ "$1" = 0 ] || wait_until 5 writes_reached "$1"
  local seen
  seen=$(writes)
  [ "$seen" = "$1" ] || fail "$seen writes of the state file, expected $1: $2"
}

# A value written long enough ago that the file's second is over.
settled_state() {
  replace_state "$state" "$1"
  touch -d '-1 minute' "$state"
}

# The player's own reports, as a second watch hears them: once it has heard
# one, the player has sent it, and a change made after that is a report of
# its own rather than one merged with it.
watch_player() { spotify_ctl --follow status >"$scratch/player.log" 2>&1 & }
player_said() { [ "$(tail -n 1 "$scratch/player.log")" = "$1" ]; }
expect_player_said() { wait_until 5 player_said "$1" || fail "the player did not report $1"; }

# The usual scene: the player playing, the file at 1, the follower showing
# the pause icon with its command done, the sync at rest.
start_playing_scene() {
  start_bus
  start_spotify
  expect_player Playing
  watch_player
  settled_state 1
  start_follower_then_sync pause
}

# start_follower_then_sync ICON: the follower, once it shows ICON (play or
# pause) with its command done, then the sync, once it is at rest.
start_follower_then_sync() {
  start_follower --path "$real_path"
  expect_icon "$1" "at start"
  wait_passes 2
  start_sync
  expect_sync_settled_at_start
}
