#!/usr/bin/env bash
# The sync's user unit, as the build installs it, in a real systemd user
# manager with the session bus it starts itself (dbus-user-session's
# dbus.socket), beside a real player (mpv answering as spotify): it starts
# and keeps the file in step, it and a sync started by hand end up one
# running and the other ended with its line and not started again, a sync
# whose watch ended is started again, and without a bus it is not started
# at all, its status saying why.
# Usage: sync_unit_test.sh FOLLOWER TEST TOGGLE SYNC BUILD
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=real_player_lib.sh
source "$(dirname "$0")/real_player_lib.sh"
# shellcheck source=sync_lib.sh
source "$(dirname "$0")/sync_lib.sh"
# shellcheck source=user_manager_lib.sh
source "$(dirname "$0")/user_manager_lib.sh"
test_name=$2
build=$5
readonly unit=playstate-sync.service
readonly held_by='another playstate-sync is running for this account'

# The unit as the build installs it, into a prefix in the scratch: its
# ExecStart names the sync installed there.
install_unit() {
  require cmake cmake
  cmake --install "$build" --prefix "$scratch/usr" >"$scratch/install.out" 2>&1 || fail "cmake --install failed: $(cat "$scratch/install.out")"
  grep -qx "ExecStart=$scratch/usr/bin/playstate-sync" "$scratch/usr/lib/systemd/user/$unit" ||
    fail "the installed unit does not start the installed sync"
}

# The user manager with the installed unit on its path, before the system's,
# as a package's is; the unit's output goes to $scratch/unit.log, there being
# no journal in the namespace.
start_manager_with_the_unit() {
  local dropins=$scratch/home/.config/systemd/user/$unit.d
  mkdir -p "$dropins"
  printf '[Service]\nStandardOutput=append:%s\nStandardError=append:%s\n' "$scratch/unit.log" "$scratch/unit.log" \
    >"$dropins/log.conf"
  start_user_manager "$scratch/runtime" "$scratch/usr/lib/systemd/user:"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/runtime/bus"
}

unit_sync() { unit_property "$unit" MainPID; }

# The unit's sync runs and has heard the player: sets $sync_pid.
expect_unit_sync_settled() {
  wait_until 10 unit_shows "$unit" ActiveState=active SubState=running || fail "the unit did not start: $(user_ctl status "$unit" 2>&1)"
  sync_pid=$(unit_sync)
  expect_sync_settled_at_start
}

# The manager with the unit, beside the player playing, the file settled at
# STATE.
# Usage: start_scene_with_the_unit STATE
start_scene_with_the_unit() {
  start_manager_with_the_unit
  start_spotify
  expect_player Playing
  settled_state "$1"
}

# Usage: start_unit (its sync runs and has heard the player: sets $sync_pid)
start_unit() {
  user_ctl start "$unit" || fail "systemctl --user start failed"
  expect_unit_sync_settled
}

test_starts_with_the_session_bus_and_keeps_the_file_in_step_with_the_player() {
  start_scene_with_the_unit 0
  user_ctl enable --now "$unit" 2>"$scratch/ctl.err" || fail "systemctl --user enable --now failed: $(cat "$scratch/ctl.err")"
  expect_unit_sync_settled
  expect_file 1 2.5 "the player plays"
  spotify_ctl pause
  expect_file 0 2.5 "an outside pause"
  [ ! -s "$scratch/unit.log" ] || fail "the unit's sync said: $(cat "$scratch/unit.log")"
}

test_keeps_its_sync_while_a_second_one_started_by_hand_ends_with_its_line() {
  start_scene_with_the_unit 1
  start_unit
  local first=$sync_pid
  start_sync_under env PATH="$real_path" XDG_RUNTIME_DIR="$scratch/runtime"
  expect_sync_fails 3 "$held_by"
  unit_shows "$unit" ActiveState=active SubState=running MainPID="$first" NRestarts=0 ||
    fail "the unit's sync did not keep running: $(user_ctl status "$unit" 2>&1)"
  sync_pid=$first
  spotify_ctl pause
  expect_file 0 2.5 "an outside pause, the unit's sync running on"
}

# The unit's sync ends once, with status 3, saying why; the unit fails and
# is not scheduled to start again (no auto-restart).
test_started_second_ends_once_saying_why_and_is_not_started_again() {
  start_scene_with_the_unit 1
  start_sync
  expect_sync_settled_at_start
  user_ctl start "$unit" || fail "systemctl --user start failed"
  # ExecMainCode 1: the sync exited, rather than being killed.
  wait_until 10 eval '! unit_shows "$unit" ExecMainCode=0' || fail "the unit's sync did not end: $(user_ctl status "$unit" 2>&1)"
  unit_shows "$unit" ExecMainCode=1 ExecMainStatus=3 ActiveState=failed SubState=failed Result=exit-code NRestarts=0 ||
    fail "the unit is $(user_ctl show -p ExecMainCode,ExecMainStatus,ActiveState,SubState,Result,NRestarts "$unit" | tr '\n' ' ')"
  [ "$(wc -l <"$scratch/unit.log")" = 1 ] && grep -qF "playstate-sync: $held_by" "$scratch/unit.log" ||
    fail "the unit's sync said: $(cat "$scratch/unit.log")"
  alive "$sync_pid" || fail "the sync started by hand ended"
}

test_starts_again_a_sync_whose_watch_ended() {
  start_scene_with_the_unit 1
  start_unit
  local first=$sync_pid
  kill -TERM "$(children_of "$first" | head -n 1)"
  wait_until 10 unit_shows "$unit" ActiveState=active SubState=running NRestarts=1 ||
    fail "the unit did not start its sync again: $(user_ctl show -p ActiveState,SubState,NRestarts "$unit" | tr '\n' ' ')"
  [ "$(unit_sync)" != "$first" ] || fail "the same sync runs"
  grep -qF "playstate-sync: playerctl --player=spotify --follow status ended" "$scratch/unit.log" ||
    fail "the unit's sync said: $(cat "$scratch/unit.log")"
}

# A user manager without dbus-user-session: the system's units but its
# bus's, and the account's own, where enable puts its link. Enabled, the unit
# stays loaded, and its status keeps the failed assertion.
test_is_not_started_without_a_session_bus_and_its_status_says_why() {
  local units=$scratch/units-without-a-bus entry
  mkdir "$units"
  for entry in "$user_units"/*; do
    case "${entry##*/}" in
      dbus.socket | dbus.service) ;;
      *) ln -s "$entry" "$units/" ;;
    esac
  done
  start_user_manager "$scratch/runtime" "$(account_home)/.config/systemd/user:$scratch/usr/lib/systemd/user:$units"
  ! user_ctl enable --now "$unit" 2>"$scratch/ctl.err" || fail "the unit was started without a bus"
  grep -qF "Assertion failed on job for $unit" "$scratch/ctl.err" || fail "systemctl said: $(cat "$scratch/ctl.err")"
  user_ctl status "$unit" >"$scratch/status.out" 2>&1
  grep -qF "AssertPathExists=$scratch/runtime/bus was not met" "$scratch/status.out" ||
    fail "the status does not say why: $(cat "$scratch/status.out")"
  unit_shows "$unit" ActiveState=inactive ExecMainPID=0 NRestarts=0 ||
    fail "the unit is $(user_ctl show -p ActiveState,ExecMainPID,NRestarts "$unit" | tr '\n' ' ')"
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
setup_sync_test "$1" "$3" "$4"
require_user_manager
at_exit stop_user_manager
install_unit
"test_$test_name"
echo "ok: $test_name"
