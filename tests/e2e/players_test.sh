#!/usr/bin/env bash
# Only the watched player: with another real player on the session bus, the
# follower's commands, the toggle and the sync reach spotify alone, and no
# other player's state, arrival or departure reaches the file. The other
# player is an mpv, whose name sorts before "spotify", where a bare playerctl
# command would pick it; one case adds a player that sorts after it, where a
# bare playerctl --follow starts.
# Usage: players_test.sh FOLLOWER TEST TOGGLE SYNC
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=real_player_lib.sh
source "$(dirname "$0")/real_player_lib.sh"
# shellcheck source=sync_lib.sh
source "$(dirname "$0")/sync_lib.sh"
setup_sync_test "$1" "$3" "$4"
test_name=$2

# The other player is on the bus, or gone from it, as every client sees it.
other_listed() { playerctl --list-all 2>/dev/null | grep -q '^mpv'; }
expect_other_listed() { wait_until 5 other_listed || fail "the other player is not on the bus"; }
expect_other_gone() { wait_until 5 eval '! other_listed' || fail "the other player is still on the bus"; }
# The player that sorts after spotify, in the one case that has it.
vlc_ctl() { playerctl --player=vlc "$@"; }

# expect_unmoved WHAT: spotify plays, the file holds 1 and the icon is the
# pause icon, once everything has settled after WHAT.
expect_unmoved() {
  settle
  file_holds 1 || fail "the file holds $(cat "$state") after $1"
  expect_player Playing
  expect_icon pause "after $1"
}

# Spotify playing, the file at 1, the follower and the sync at rest, and
# another player playing beside them.
start_scene_with_other() {
  start_playing_scene
  start_mpv
  expect_other Playing
  settle
}

test_a_toggle_pauses_and_plays_spotify_and_leaves_a_playing_player_alone() {
  start_scene_with_other
  "$toggle"
  expect_player Paused
  settle
  expect_other Playing
  "$toggle"
  expect_player Playing
  settle
  expect_other Playing
  file_holds 1 || fail "the file holds $(cat "$state") after two toggles"
}

# The follower has run since before the other players came, as a bar's would.
test_the_sync_started_while_spotify_plays_keeps_the_music_beside_paused_players() {
  start_bus
  start_spotify
  expect_player Playing
  settled_state 1
  start_follower --path "$real_path"
  expect_icon pause "at start"
  wait_passes 2
  start_mpv --pause
  # A player that sorts after spotify: a bare watch starts on the last name.
  start_other vlc --pause
  expect_other Paused
  wait_until 5 status_is vlc_ctl Paused || fail "vlc is not on the bus, paused"
  start_sync
  expect_sync_settled_at_start
  expect_unmoved "the sync's start"
  expect_other Paused
}

# The fault was intermittent: five rounds.
test_a_paused_player_arriving_and_another_quitting_change_nothing() {
  start_playing_scene
  local round
  for round in 1 2 3 4 5; do
    start_mpv --pause
    expect_other_listed
    expect_other Paused
    expect_unmoved "a paused player arrived (round $round)"
    kill "$mpv"
    wait "$mpv" 2>/dev/null
    expect_other_gone
    expect_unmoved "another player quit (round $round)"
  done
}

test_the_other_player_played_from_outside_changes_neither_the_file_nor_spotify() {
  start_bus
  start_spotify --pause
  start_mpv --pause
  expect_player Paused
  expect_other Paused
  settled_state 0
  start_follower_then_sync play
  mpv_ctl play
  expect_other Playing
  settle
  file_holds 0 || fail "the file holds $(cat "$state") after the other player was played"
  expect_player Paused
  expect_icon play "after the other player was played"
}

test_spotify_paused_from_outside_reaches_the_file_and_the_icon_beside_a_playing_player() {
  start_scene_with_other
  spotify_ctl pause
  expect_file 0 2.5 "spotify paused from outside"
  expect_icon play "after spotify was paused from outside"
  settle
  expect_player Paused
  expect_other Playing
}

test_the_follower_starting_with_the_file_at_1_plays_spotify_and_no_other_paused_player() {
  start_bus
  start_spotify --pause
  start_mpv --pause
  expect_player Paused
  expect_other Paused
  settled_state 1
  start_follower --path "$real_path"
  expect_player Playing
  wait_passes 2
  wait_until 5 follower_pausing || fail "the follower is stuck in a pass"
  expect_other Paused
}

test_with_only_another_player_on_the_bus_nothing_reaches_it_and_a_late_spotify_is_followed() {
  start_bus
  start_mpv --pause
  expect_other Paused
  settled_state 1
  start_player # the watched player's process, not yet on the bus
  start_follower --path "$real_path"
  wait_until 5 grep -q 'No players found' "$scratch/err" || fail "the follower's first command found a player"
  start_sync
  wait_until 10 sync_asleep || fail "the sync did not come to rest"
  settle
  expect_other Paused
  file_holds 1 || fail "the file holds $(cat "$state") with no spotify on the bus"
  start_spotify --pause
  expect_file 0 3 "the late spotify is paused"
  expect_icon play "with the late spotify paused"
  settle
  expect_other Paused
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
"test_$test_name"
echo "ok: $test_name"
