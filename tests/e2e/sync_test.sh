#!/usr/bin/env bash
# playstate-sync with the real playerctl and a real player (mpv answering as
# spotify) on a private session bus, beside the follower where a case needs
# it: outside changes reach the file and the icon, the file's own changes win
# for a second, a late echo is not the player's state, the file is kept as
# the toggle keeps it, and each failure says why.
# Usage: sync_test.sh FOLLOWER TEST TOGGLE SYNC
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=real_player_lib.sh
source "$(dirname "$0")/real_player_lib.sh"
# shellcheck source=sync_lib.sh
source "$(dirname "$0")/sync_lib.sh"
setup_sync_test "$1" "$3" "$4"
test_name=$2

test_an_outside_pause_and_an_outside_play_reach_the_file_and_the_icon() {
  start_playing_scene
  spotify_ctl pause
  expect_file 0 2.5 "an outside pause"
  expect_icon play "after an outside pause"
  # The follower's own pause, sent as it shows the icon, is done.
  wait_passes 2
  spotify_ctl play
  expect_file 1 2.5 "an outside play"
  expect_icon pause "after an outside play"
}

test_a_toggle_moves_the_player_and_the_sync_writes_nothing() {
  start_playing_scene
  watch_writes
  "$toggle"
  expect_player Paused
  settle
  expect_writes 1 "the toggle's own"
  file_holds 0 || fail "the file holds $(cat "$state") after a toggle"
}

test_two_quick_toggles_overwrite_nothing_and_the_player_ends_where_the_file_ends() {
  start_playing_scene
  watch_writes
  # The second click comes as the follower sends the first's pause, so the
  # player's echo of that pause arrives after the file has changed again.
  "$toggle"
  expect_icon play "after the first toggle"
  "$toggle"
  settle
  expect_player Playing
  expect_writes 2 "the toggles' own"
  file_holds 1 || fail "the file holds $(cat "$state") after two toggles"
}

test_an_outside_change_within_the_second_after_a_toggle_wins_once_it_has_passed() {
  start_playing_scene
  "$toggle"
  expect_player_said Paused
  spotify_ctl play
  expect_file 1 3 "the outside play after the toggle"
  expect_player Playing
  expect_icon pause "after the outside play"
}

test_a_player_that_comes_up_late_brings_the_file_and_the_icon_to_its_real_state() {
  start_bus
  settled_state 1
  start_player # the player's process, not yet on the bus
  start_follower --path "$real_path"
  wait_until 5 grep -q 'No players found' "$scratch/err" || fail "the follower's first command did not fail"
  start_sync
  start_spotify --pause
  expect_player Paused
  expect_file 0 3 "the late player is paused"
  expect_icon play "with the late player paused"
}

test_the_state_at_start_an_outside_stop_and_the_player_leaving_each_set_the_file() {
  start_bus
  start_spotify --pause
  expect_player Paused
  settled_state 1
  start_sync
  expect_file 0 2.5 "the player was paused when the sync started"
  spotify_ctl play
  expect_file 1 2.5 "an outside play"
  spotify_ctl stop
  expect_file 0 2.5 "an outside stop"
  settled_state 1
  stop_player
  expect_file 0 2.5 "the player left"
}

# The state file's modification time, in microseconds since the epoch.
state_written_us() {
  local stamp
  stamp=$(stat -c %.6Y "$state") || fail "the state file is missing"
  echo "${stamp/./}"
}

# sleep_until_us WHEN: sleeps until now_us reaches WHEN, if it has not yet.
sleep_until_us() {
  local rest=$(($1 - $(now_us)))
  [ "$rest" -le 0 ] || sleep "$((rest / 1000000)).$(printf %06d $((rest % 1000000)))"
}

# Each row: whether ~/.scripts is removed, with the sync running, a while
# before the toggle. The player paused and the file at 0, a toggle writes 1 and the
# follower plays the player; an outside pause 0.4 s after the toggle is heard
# within the toggle's second, and its 0 is written once that second is over,
# not as soon as it is heard. A removed directory is made again by the sync
# at once, for its lock, with no state file in it: the toggle's write there is
# seen.
test_an_outside_pause_within_the_second_after_a_toggle_is_written_once_the_second_is_over() {
  start_bus
  start_spotify --pause
  expect_player Paused
  watch_player
  settled_state 0
  start_follower_then_sync play
  local removed toggled written
  for removed in kept removed; do
    if [ "$removed" = removed ]; then
      rm -r "$scratch/home/.scripts"
      # The removal is a change of its own, whose second passes before the
      # toggle: the scene itself, not a wait for an event. Only a toggle
      # seen can then hold the pause off.
      sleep 1.2
      wait_until 5 sync_asleep || fail "the sync did not come to rest after the removal"
      holds_lock "$sync_pid" "$scratch/home/.scripts/.playstate-sync.lock" ||
        fail "the sync did not take its lock again in a new directory"
      [ ! -e "$state" ] || fail "the sync wrote the file with nothing to write"
    fi
    "$toggle"
    toggled=$(state_written_us)
    expect_player_said Playing
    # The scene's own moment, not a wait for an event.
    sleep_until_us $((toggled + 400000))
    spotify_ctl pause
    expect_file 0 3 "the outside pause, the directory $removed"
    written=$(state_written_us)
    # Both stamps come from the kernel's coarse clock, which moves once a
    # tick: 10 ms apart at the slowest tick rate, 100 Hz.
    [ $((written - toggled)) -ge 990000 ] ||
      fail "the pause's 0 was written $((written - toggled)) µs after the toggle's 1, within its second (the directory $removed)"
    settle
    file_holds 0 || fail "the file holds $(cat "$state") at the end (the directory $removed)"
    expect_player Paused
    expect_icon play "at the end (the directory $removed)"
  done
}

# The follower is in its command: its shell runs playerctl.
follower_commanding() { [ -n "$(children_of "$follower")" ]; }

# The sync is asking the player before it writes: a playerctl beside its watch.
sync_confirming() { [ "$(children_of "$sync_pid" | wc -l)" = 2 ]; }

# A player carries out a pause and answers Paused at once, but sends the
# change later, after a second click has written 1 and it has played. Its
# late Paused, heard alone once the file's second is over, is no longer its
# state: the sync asks the player, held still meanwhile, and writes nothing
# once it answers Playing.
test_a_late_echo_from_a_frozen_player_does_not_undo_the_click_made_meanwhile() {
  start_playing_scene
  hold_echoes
  "$toggle"
  expect_player Paused
  wait_until 5 grep -qx 'held Paused' "$scratch/relay-spotify.out" || fail "the relay did not hold the Paused"
  mark_echoes
  wait_until 5 eval 'follower_pausing && ! follower_commanding' || fail "the follower's pause did not end"
  "$toggle"
  expect_player Playing
  # The file's second passes: the scene itself, not a wait for an event.
  sleep 1.5
  # Held still, the player answers the sync's question only once it goes on.
  kill -STOP "$player"
  release_echoes
  wait_until 5 grep -qx 'released marked' "$scratch/relay-spotify.out" || fail "the relay did not send the Paused on"
  wait_until 5 eval 'sync_confirming || file_holds 0' || fail "the sync did not act on the late Paused"
  file_holds 1 || fail "the file holds $(cat "$state"): the late Paused was written unconfirmed"
  kill -CONT "$player"
  wait_until 5 eval '! sync_confirming && sync_asleep' || fail "the sync did not come to rest after its question"
  file_holds 1 || fail "the file holds $(cat "$state"): the late Paused was written though the player plays"
  release_echoes
  wait_until 5 grep -qx released "$scratch/relay-spotify.out" || fail "the relay did not send the rest on"
  settle
  file_holds 1 || fail "the file holds $(cat "$state"): the late echo undid the second click"
  expect_player Playing
  expect_icon pause "after the player went on"
}

sync_waits_for_the_lock() { waits_for_lock "$sync_pid"; }

# A toggle's lock taken, then an outside pause the sync must write: returns
# once the sync waits for the lock, which release_directory_lock lets go.
sync_waiting_on_a_held_lock() {
  hold_directory_lock "$scratch/home/.scripts"
  spotify_ctl pause
  wait_until 5 sync_waits_for_the_lock || fail "the sync did not wait for the lock"
}

test_a_toggle_holding_the_directory_lock_makes_the_sync_wait() {
  start_playing_scene
  sync_waiting_on_a_held_lock
  file_holds 1 || fail "the sync wrote while the lock was held"
  release_directory_lock
  expect_file 0 2 "the lock was let go"
}

# The toggle holds the same lock while it reads and writes the file: a
# double click made while the sync waits for it (the holder standing for the
# toggle, its two writes for the clicks) changes the file under the sync's
# feet, and the sync's pending write must give way to it.
test_a_toggle_made_while_the_sync_waits_for_its_lock_wins_over_the_sync_s_write() {
  start_playing_scene
  watch_writes
  sync_waiting_on_a_held_lock
  # Each click seen by the follower, which acts only on the changes it sees.
  replace_state "$state" 0
  expect_icon play "after the first click"
  replace_state "$state" 1
  expect_icon pause "after the second click"
  release_directory_lock
  expect_player Playing
  settle
  expect_writes 2 "the clicks' own, and none of the sync's"
  file_holds 1 || fail "the file holds $(cat "$state"): the sync's write won over the toggle's"
  expect_icon pause "after the clicks"
}

watch_process() { children_of "$sync_pid" | head -n 1; }

test_SIGTERM_ends_the_sync_and_its_watch_at_once() {
  start_playing_scene
  local watch
  watch=$(watch_process)
  [ -n "$watch" ] && alive "$watch" || fail "the sync has no watch"
  kill -TERM "$sync_pid"
  wait_until 1 eval '! alive "$sync_pid" && ! alive "$watch"' || fail "left after SIGTERM: $(ps -o pid,stat,args -p "$sync_pid,$watch")"
}

# The sync that RUNNER, a strace, runs, once it is the sync: sets $sync_pid.
sync_run_by() {
  sync_pid=$(children_of "$1")
  [ -n "$sync_pid" ] && [ "$(readlink "/proc/$sync_pid/exe")" = "$sync" ]
}

# Each row: an ending signal (SIGTERM, as the user manager stops the unit;
# ^C's SIGINT; a closed terminal's SIGHUP) reaching the sync with the
# temporary file of an outside pause's write made but not yet renamed: the
# sync ends by the signal, and leaves the file whole, with the old value or
# the new, and no temporary file.
test_an_ending_signal_before_the_rename_ends_the_sync_and_leaves_the_file_whole_and_no_temporary_file() {
  start_bus
  start_spotify
  stop_before_rename
  local signal runner left
  for signal in "${ending_signals[@]}"; do
    spotify_ctl play
    expect_player Playing
    settled_state 1
    start_sync_under "${before_rename[@]}" env PATH="$real_path" XDG_RUNTIME_DIR="$scratch/runtime"
    runner=$sync_pid
    wait_until 5 sync_run_by "$runner" || fail "strace did not start the sync (SIG$signal)"
    expect_sync_settled_at_start
    spotify_ctl pause
    wait_until 5 stopped_before_rename "$scratch/home/.scripts" || fail "the sync was not stopped before its rename (SIG$signal)"
    end_stopped_writer "$runner" "$signal"
    sync_pid=''
    ended_by "$signal" || fail "exit status $status, not that of SIG$signal: $(cat "$scratch/sync.err")"
    holds_whole_value "$state" || fail "SIG$signal: the state file holds $(od -An -c "$state")"
    left=$(ls -A "$scratch/home/.scripts" | tr '\n' ' ')
    [ "$left" = ".playstate-sync.lock playstate " ] || fail "SIG$signal: left in ~/.scripts: $left"
  done
}

# Each row: what the file holds before (a word, or "missing"), whether the
# sync, with the player playing, must write 1, and the file's stamp (a
# stamp past 2262 is out of reach of the clock's nanoseconds).
test_the_file_is_read_by_the_follower_s_rule_and_kept_as_the_toggle_keeps_it() {
  start_bus
  start_spotify
  expect_player Playing
  local before write stamp
  while read -r before write stamp; do
    rm -f "$state"
    case "$before" in
      missing) ;;
      empty) : >"$state" ;;
      *) printf '%s\n' "${before//_/ }" >"$state" ;;
    esac
    [ "$before" = missing ] || touch -d "${stamp//_/ }" "$state"
    watch_writes
    start_sync
    expect_sync_settled_at_start
    if [ "$write" = yes ]; then
      expect_file 1 2.5 "the file held $before, stamped ${stamp//_/ }"
      expect_writes 1 "the file held $before, stamped ${stamp//_/ }"
    else
      expect_writes 0 "the file held $before"
      [ "$(cat "$state")" = "${before//_/ }" ] || fail "the file that held $before holds $(cat "$state")"
    fi
    stop_sync
  done <<'EOF'
01 no -1_minute
+1 no -1_minute
1_0 no -1_minute
missing yes -
empty yes -1_minute
x yes -1_minute
0 yes -1_minute
0 yes 2300-01-01
EOF
  # A link keeps pointing at its file, which gets the value and keeps its mode.
  mkdir "$scratch/home/elsewhere"
  printf '0\n' >"$scratch/home/elsewhere/state"
  chmod 640 "$scratch/home/elsewhere/state"
  touch -d '-1 minute' "$scratch/home/elsewhere/state"
  rm -f "$state"
  ln -s ../elsewhere/state "$state"
  start_sync
  wait_until 2.5 grep -qx 1 "$scratch/home/elsewhere/state" || fail "the link's file was not written"
  [ -L "$state" ] || fail "the link was replaced"
  [ "$(stat -c %a "$scratch/home/elsewhere/state")" = 640 ] || fail "mode $(stat -c %a "$scratch/home/elsewhere/state")"
}

# Several seconds are the window of the measurement, not a wait for an event.
test_with_no_player_the_sync_sleeps_and_writes_nothing() {
  start_bus
  settled_state 1
  watch_writes
  start_sync
  wait_until 5 sync_asleep || fail "the sync did not come to rest"
  wait_until 5 eval '[ -n "$(watch_process)" ]' || fail "the sync has no watch"
  local before after
  before=$(grep -E '^voluntary_ctxt_switches' "/proc/$sync_pid/status")
  local cpu_before cpu_after
  cpu_before=$(awk '{ print $14 + $15 }' "/proc/$sync_pid/stat")
  sleep 3
  after=$(grep -E '^voluntary_ctxt_switches' "/proc/$sync_pid/status")
  cpu_after=$(awk '{ print $14 + $15 }' "/proc/$sync_pid/stat")
  [ "$before" = "$after" ] || fail "the sync woke while idle: $before, then $after"
  [ "$cpu_before" = "$cpu_after" ] || fail "the sync used CPU while idle: $cpu_before, then $cpu_after ticks"
  expect_writes 0 "with no player"
  file_holds 1 || fail "the file holds $(cat "$state")"
}

test_each_failure_says_why_in_one_line_and_leaves_the_file_alone() {
  start_bus
  start_spotify
  expect_player Playing
  settled_state 1
  local before
  before=$(stat -c %i "$state")

  PATH=$real_path "$sync" an-argument >"$scratch/sync.out" 2>"$scratch/sync.err" &
  sync_pid=$!
  expect_sync_fails 2 "usage: playstate-sync"

  mkdir "$scratch/empty"
  start_sync --path "$scratch/empty"
  expect_sync_fails 1 "playstate-sync: cannot run playerctl: No such file or directory"

  start_sync
  local first=$sync_pid
  expect_sync_settled_at_start
  # The account's one sync, whatever the second one's environment: none of
  # its own, a bare one (as a shell started outside the session has), or
  # another runtime directory.
  local environment
  for environment in inherited bare elsewhere; do
    case "$environment" in
      inherited) start_sync ;;
      bare) start_sync_under env -i PATH="$real_path" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" ;;
      elsewhere)
        mkdir -p "$scratch/runtime2"
        start_sync_under env PATH="$real_path" XDG_RUNTIME_DIR="$scratch/runtime2"
        ;;
    esac
    expect_sync_fails 3 "another playstate-sync is running for this account"
  done
  sync_pid=$first
  alive "$sync_pid" || fail "the first sync ended"

  [ "$(stat -c %i "$state")" = "$before" ] || fail "the state file was replaced"
  # playerctl reports the player gone as the bus goes, and the sync must not
  # take that for the player's leaving.
  stop_bus
  expect_sync_fails 1 "playerctl --player=spotify --follow status ended"
  file_holds 1 || fail "the sync wrote $(cat "$state") as the bus went"
}

# A FIFO would block a read, and neither it nor a directory may be replaced:
# the sync says so once and goes on.
test_a_state_path_that_is_no_file_is_reported_once_and_left_alone() {
  start_bus
  start_spotify
  expect_player Playing
  local kind said
  for kind in fifo directory; do
    rm -rf "$state"
    if [ "$kind" = fifo ]; then mkfifo "$state"; else mkdir "$state"; fi
    if [ "$kind" = fifo ]; then said='a FIFO'; else said='a directory'; fi
    said="/.scripts/playstate is $said, not a regular file; it is left alone"
    start_sync
    wait_until 5 grep -qF "$said" "$scratch/sync.err" || fail "nothing said of the $kind: $(cat "$scratch/sync.err")"
    spotify_ctl pause
    expect_player Paused
    wait_until 5 sync_has_read 15 || fail "the sync did not hear the pause"
    wait_until 5 sync_asleep || fail "the sync is stuck on the $kind"
    [ "$(grep -c 'not a regular file' "$scratch/sync.err")" = 1 ] || fail "said more than once: $(cat "$scratch/sync.err")"
    if [ "$kind" = fifo ]; then [ -p "$state" ]; else [ -d "$state" ]; fi || fail "the $kind was replaced"
    spotify_ctl play
    expect_player Playing
    stop_sync
    : >"$scratch/sync.err"
  done
}

# The account's one sync keeps its lock in ~/.scripts. Removed with the
# directory, it is taken again in a new one at once, so that a second sync
# started then fails as ever while the first goes on writing the file. A
# second sync that gets there first (the first stopped meanwhile) keeps it,
# and the first ends with its one line.
test_the_lock_removed_with_its_directory_is_taken_again_and_one_sync_runs() {
  start_bus
  start_spotify
  expect_player Playing
  settled_state 1
  local lock=$scratch/home/.scripts/.playstate-sync.lock first second held_by
  held_by="another playstate-sync is running for this account (it holds $(getent passwd "$(id -u)" | cut -d: -f6)/.scripts/.playstate-sync.lock)"
  start_sync
  first=$sync_pid
  expect_sync_settled_at_start
  rm -r "$scratch/home/.scripts"
  wait_until 5 holds_lock "$first" "$lock" || fail "the sync did not take its lock again"
  start_sync
  expect_sync_fails 3 "$held_by"
  sync_pid=$first
  alive "$sync_pid" || fail "the first sync ended"
  spotify_ctl pause
  expect_file 0 3 "an outside pause, the directory made again"

  kill -STOP "$first"
  rm -r "$scratch/home/.scripts"
  start_sync
  second=$sync_pid
  wait_until 5 holds_lock "$second" "$lock" || fail "the second sync did not take the lock"
  kill -CONT "$first"
  sync_pid=$first
  expect_sync_fails 3 "$held_by"
  alive "$second" || fail "the second sync ended"
}

test_a_missing_scripts_directory_is_made_and_the_home_is_not() {
  start_bus
  start_spotify
  expect_player Playing
  rm -rf "$scratch/home/.scripts"
  start_sync
  expect_file 1 2.5 "no directory at start"
  [ "$(stat -c %a "$scratch/home/.scripts")" = "$(printf '%o' $((0777 & ~$(umask))))" ] ||
    fail "the directory has mode $(stat -c %a "$scratch/home/.scripts")"
}

# start_sync_closing FD [ENV-OPTION...]: the sync as start_sync starts it,
# with the environment changed so, and its descriptor FD closed.
start_sync_closing() {
  local closed=$1
  shift
  start_sync_under env "$@" PATH="$real_path" XDG_RUNTIME_DIR="$scratch/runtime" bash -c "exec \"\$0\" $closed>&-"
}

# Started without a standard descriptor, the sync has /dev/null there rather
# than its lock or the state file: a failure's message goes into neither,
# and with a player the sync keeps the file as ever.
test_a_closed_standard_descriptor_is_dev_null_and_nothing_goes_into_the_lock() {
  local lock=$scratch/home/.scripts/.playstate-sync.lock closed before
  settled_state 1
  before=$(stat -c %i "$state")
  # No session bus: the watch ends at once, and the sync with it.
  for closed in 0 1 2; do
    start_sync_closing "$closed" -u DBUS_SESSION_BUS_ADDRESS
    wait_until 5 eval '! alive "$sync_pid"' || fail "descriptor $closed closed: the sync did not end without a bus"
    wait "$sync_pid"
    status=$?
    [ "$status" = 1 ] || fail "descriptor $closed closed: exit status $status, expected 1"
    [ -f "$lock" ] && [ ! -s "$lock" ] || fail "descriptor $closed closed: the lock holds $(cat "$lock")"
    if [ "$closed" = 2 ]; then
      [ ! -s "$scratch/sync.err" ] || fail "standard error closed, yet it holds $(cat "$scratch/sync.err")"
    else
      grep -qF 'playerctl --player=spotify --follow status ended' "$scratch/sync.err" ||
        fail "descriptor $closed closed: standard error: $(cat "$scratch/sync.err")"
    fi
    : >"$scratch/sync.err"
    file_holds 1 && [ "$(stat -c %i "$state")" = "$before" ] || fail "descriptor $closed closed: the state file was written"
  done
  start_bus
  start_spotify
  expect_player Playing
  for closed in 0 1 2; do
    settled_state 0
    start_sync_closing "$closed"
    expect_file 1 2.5 "descriptor $closed closed, the player playing at start"
    on_dev_null "$sync_pid" "$closed" ||
      fail "descriptor $closed is $(readlink "/proc/$sync_pid/fd/$closed" || echo closed), not /dev/null"
    [ ! -s "$lock" ] || fail "descriptor $closed closed: the lock holds $(cat "$lock")"
    stop_sync
  done
}

# What the sync says of a player on the bus that the follower cannot see.
readonly unseen_player='playstate-sync: the player is on the bus, but no process carries /usr/bin/spotify in its command line, so playstate-follow cannot see it; see playstate-follow(1)'
times_told() { grep -cxF "$unseen_player" "$scratch/sync.err"; }
expect_told() {
  [ "$(times_told)" = "$1" ] || fail "told of the unseen player $(times_told) times, not $1, $2: $(cat "$scratch/sync.err")"
}

# A spotify whose process lacks the marker (a relay in front of a plain
# mpv): the sync says so each time the player comes onto the bus, at start
# and later, once, and keeps the file true to it all the same. Each write
# comes after the sync has heard the status it writes, and so after anything
# it says on hearing it.
test_a_player_that_no_marked_process_runs_is_told_of_once_each_time_it_comes() {
  start_bus
  start_other spotify --pause
  expect_player Paused
  settled_state 1
  start_sync
  expect_file 0 2.5 "the unseen player is paused"
  expect_told 1 "at start"
  spotify_ctl play
  expect_file 1 2.5 "an outside play"
  expect_told 1 "after a play"
  kill "$other"
  expect_file 0 2.5 "the player left"
  start_other spotify
  expect_player Playing
  expect_file 1 2.5 "the player came back playing"
  expect_told 2 "after it came back"
  [ "$(wc -l <"$scratch/sync.err")" = 2 ] || fail "standard error: $(cat "$scratch/sync.err")"
}

# A spotify whose process carries the marker, as every other test runs it:
# nothing is said, at start or when it comes back.
test_a_player_that_a_marked_process_runs_is_not_told_of() {
  start_bus
  start_spotify --pause
  expect_player Paused
  settled_state 1
  start_sync
  expect_file 0 2.5 "the player is paused"
  spotify_ctl play
  expect_file 1 2.5 "an outside play"
  stop_player
  expect_file 0 2.5 "the player left"
  start_spotify
  expect_player Playing
  expect_file 1 2.5 "the player came back playing"
  [ ! -s "$scratch/sync.err" ] || fail "standard error: $(cat "$scratch/sync.err")"
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
"test_$test_name"
echo "ok: $test_name"
