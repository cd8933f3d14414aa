#!/usr/bin/env bash
# The README's bar configurations, taken verbatim from it, in the real bars:
# i3blocks read headless through the i3bar protocol it writes, polybar in a
# private Xvfb and waybar in a private headless sway, both judged by
# screenshots. Each bar starts before the player, as at login; then the state
# goes 1, 0, 1, the player ends, and it comes back while the file says 1.
# With PLAYSTATE_SHOTS=DIR, the pause and play shots are kept in DIR.
# Usage: bars_test.sh PROGRAM TEST
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
readme="$(dirname "$0")/../../README.md"
test_name=$2
# The restart interval the README's configurations set.
readonly restart=5
# The module's corner of the bar, where the icon is drawn.
readonly region=160x32+0+0

# The README's block that starts with the line $1, or the test fails.
readme_block() { "$(dirname "$0")/../readme_block.sh" "$readme" "$1" || fail "no such block in the README"; }

# The bars find this first on PATH: it counts every start of the program.
install_counting_wrapper() {
  mkdir -p "$scratch/wrap"
  : >"$scratch/starts"
  chmod 666 "$scratch/starts"
  printf '#!/bin/sh\necho start >>%q\nexec %q "$@"\n' "$scratch/starts" "$program" >"$scratch/wrap/playstate-follow"
  chmod 755 "$scratch/wrap/playstate-follow"
  bar_path="$scratch/wrap:$scratch/bin:/usr/bin:/bin"
}

starts() { wc -l <"$scratch/starts"; }
starts_reached() { [ "$(starts)" -ge "$1" ]; }
calls_reached() { [ "$(wc -l <"$scratch/calls")" -ge "$1" ]; }

# While no player runs, the program exits at once: the bar may start it at
# most once per restart interval. Two more starts must take two intervals
# (less a second for scheduling); a bar that restarts at once takes moments.
expect_restarts_spaced() {
  wait_until $((restart + 5)) starts_reached 1 || fail "the bar never started the program"
  local first=$(($(starts) + 2)) begun=$EPOCHSECONDS
  wait_until $((3 * restart + 5)) starts_reached "$first" || fail "the bar did not start the program again"
  local took=$((EPOCHSECONDS - begun))
  [ "$took" -ge $((2 * restart - 1)) ] ||
    fail "two more starts in ${took} s with no player: the bar restarts the program without waiting"
}

# set_state VALUE CALLS: writes VALUE and waits for the program to act on it,
# its CALLS-th playerctl command. The glyph line is flushed before the
# command runs, so the bar has it from then on.
set_state() {
  replace_state "$state" "$1"
  wait_until $((restart + 5)) calls_reached "$2" || fail "value $1 was not acted on"
}

# run_scenario SHOWS: the scenario, with SHOWS KIND telling whether the bar
# shows KIND (pause, play or blank) now.
run_scenario() {
  local shows=$1
  expect_restarts_spaced
  start_player
  set_state 1 1
  wait_until 5 "$shows" pause || fail "the bar does not show the pause icon"
  set_state 0 2
  wait_until 5 "$shows" play || fail "the bar does not show the play icon"
  set_state 1 3
  wait_until 5 "$shows" pause || fail "the bar does not show the pause icon again"
  stop_player
  wait_until 5 "$shows" blank || fail "the bar still shows an icon after the player ended"
  start_player
  wait_until $((restart + 5)) "$shows" pause || fail "the icon did not come back with the player"
  [ "$(cat "$scratch/calls")" = $'play\npause\nplay\nplay' ] || fail "playerctl calls: $(cat "$scratch/calls")"
}

# The module's processes: the program, and any shell that runs it (a restart
# loop, or the bar's own sh -c).
module_processes() {
  local dir cmdline
  for dir in /proc/[0-9]*; do
    cmdline=$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null) || continue
    if [[ $cmdline == "$program "* || $cmdline == *"sh -c "*playstate-follow* ]]; then
      echo "${dir#/proc/} $cmdline"
    fi
  done
}
no_module_left() { [ -z "$(module_processes)" ]; }
programs_running() { module_processes | grep -c " $program " || true; }

# expect_clean_quit_and_one_follower_on_restart QUIT START: with the player
# up and the file unchanged, QUIT ends the bar as a desktop does; within a
# couple of seconds nothing of the module may be left. START starts the bar
# again, which must give exactly one follower.
expect_clean_quit_and_one_follower_on_restart() {
  local calls
  "$1"
  wait_until 3 no_module_left || fail "left after the bar quit: $(module_processes)"
  calls=$(wc -l <"$scratch/calls")
  "$2"
  wait_until $((restart + 5)) calls_reached $((calls + 1)) || fail "the bar did not start the program again"
  [ "$(programs_running)" = 1 ] || fail "followers after a restart: $(module_processes)"
}

# click_scenario: with the player up and the file at 1, a click on the pause
# icon must bring a pause and the play icon, and a second click a play and
# the pause icon. Each click aims at the icon where the last shot shows it,
# through click_at X Y.
click_scenario() {
  start_player
  set_state 1 1
  wait_until 5 screen_shows pause || fail "the bar does not show the pause icon"
  click_icon
  wait_until 5 calls_reached 2 || fail "a click on the pause icon ran nothing"
  wait_until 5 screen_shows play || fail "the bar does not show the play icon after a click"
  click_icon
  wait_until 5 calls_reached 3 || fail "a second click ran nothing"
  wait_until 5 screen_shows pause || fail "the bar does not show the pause icon after a second click"
  [ "$(cat "$scratch/calls")" = $'play\npause\nplay' ] || fail "playerctl calls: $(cat "$scratch/calls")"
  [ "$(cat "$state")" = 1 ] || fail "the state file holds $(cat "$state")"
}

# The centre of the ink in the latest shot, in the screen's pixels (the shot
# is the screen's top left corner).
click_icon() {
  local box width height x y
  box=$(convert "$scratch/shots/now.png" -colorspace gray -threshold 50% -format '%@' info:) || fail "no shot"
  IFS='x+' read -r width height x y <<<"$box"
  click_at $((x + width / 2)) $((y + height / 2))
}

# --- i3blocks, headless: the blocks it hands i3bar, one JSON array a line.

i3blocks_shows() {
  local want text
  case "$1" in
    pause) want=$pause_line ;;
    play) want=$play_line ;;
    blank) want=' ' ;;
  esac
  text=$(sed -n 's/.*"full_text":"\([^"]*\)","name":"playstate".*/\1/p' "$scratch/i3blocks.out" | tail -n 1)
  [ "$text" = "$want" ]
}

# i3bar starts its status command in a process group of its own and, when it
# quits, closes the command's output and ends that whole group; so does this.
start_i3blocks() {
  rm -f "$scratch/i3blocks.pipe"
  mkfifo "$scratch/i3blocks.pipe"
  cat <"$scratch/i3blocks.pipe" >>"$scratch/i3blocks.out" &
  i3blocks_reader=$!
  env -i PATH="$bar_path" HOME="$scratch/home" setsid i3blocks -c "$scratch/i3blocks.conf" \
    >"$scratch/i3blocks.pipe" 2>>"$scratch/i3blocks.err" &
  bar=$!
}
quit_i3blocks() {
  kill "$i3blocks_reader"
  kill -TERM -- "-$bar"
}

test_i3blocks_shows_each_state_blanks_when_the_player_ends_and_restarts() {
  require i3blocks i3blocks
  install_counting_wrapper
  readme_block "# ~/.config/i3blocks/config" >"$scratch/i3blocks.conf"
  start_i3blocks
  run_scenario i3blocks_shows
  expect_clean_quit_and_one_follower_on_restart quit_i3blocks start_i3blocks
}

# --- Screenshots of the module's corner. The bar draws light text on dark.

ink_pixels() { convert "$1" -colorspace gray -threshold 50% -format '%[fx:round(mean*w*h)]' info:; }
has_ink() { [ "$(ink_pixels "$1")" -gt 0 ]; }

# The two shots show different glyphs: a third or more of their ink differs.
# A bar without the icon font draws nothing for these code points (polybar)
# or a box holding their hex digits (waybar, through pango's fallback), and
# the two boxes differ in one digit, about a tenth of their ink.
glyphs_differ() {
  local a b differing
  a=$(ink_pixels "$1")
  b=$(ink_pixels "$2")
  differing=$(compare -metric AE -fuzz 25% "$1" "$2" null: 2>&1)
  [ $((3 * differing)) -ge $((a > b ? a : b)) ]
}

# screen_shows KIND: takes a shot with take_shot and judges it. The first
# pause and play shots are kept, and each icon must differ from the other.
screen_shows() {
  local shot="$scratch/shots/now.png"
  take_shot "$shot" || return 1
  case "$1" in
    blank) ! has_ink "$shot" ;;
    pause)
      has_ink "$shot" || return 1
      if [ -f "$scratch/shots/play.png" ]; then
        glyphs_differ "$shot" "$scratch/shots/play.png"
      else
        cp "$shot" "$scratch/shots/pause.png"
      fi
      ;;
    play)
      has_ink "$shot" && glyphs_differ "$shot" "$scratch/shots/pause.png" && cp "$shot" "$scratch/shots/play.png"
      ;;
  esac
}

keep_shots() {
  [ -n "${PLAYSTATE_SHOTS:-}" ] || return 0
  cp "$scratch/shots/pause.png" "$PLAYSTATE_SHOTS/$1-pause.png"
  cp "$scratch/shots/play.png" "$PLAYSTATE_SHOTS/$1-play.png"
}

make_shot_dir() {
  mkdir -p "$scratch/shots"
  chmod 777 "$scratch/shots"
}

# --- polybar in its own X server, on a display number no one else uses.

x_shot() { env -i DISPLAY="$display" import -window root -crop "$region" +repage "$1" 2>/dev/null; }

start_polybar() {
  require polybar polybar
  require Xvfb xvfb
  require import imagemagick
  install_counting_wrapper
  make_shot_dir
  readme_block "; ~/.config/polybar/config.ini" >"$scratch/polybar.ini"
  Xvfb -displayfd 3 -screen 0 480x120x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  wait_until 10 test -s "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  display=:$(cat "$scratch/display")
  polybar_only
  take_shot() { x_shot "$1"; }
}
polybar_only() {
  env -i PATH="$bar_path" HOME="$scratch/home" DISPLAY="$display" polybar -c "$scratch/polybar.ini" playstate \
    >>"$scratch/polybar.log" 2>&1 &
  bar=$!
}
quit_bar() { kill -TERM "$bar"; }

test_polybar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  start_polybar
  run_scenario screen_shows
  keep_shots polybar
  expect_clean_quit_and_one_follower_on_restart quit_bar polybar_only
}

# xdotool moves X's own pointer and clicks through XTEST, as a mouse would.
test_polybar_click_on_the_icon_pauses_and_a_second_click_plays() {
  require xdotool xdotool
  start_polybar
  click_at() { env -i DISPLAY="$display" xdotool mousemove --sync "$1" "$2" click 1; }
  click_scenario
}

# --- waybar in its own headless sway, both as the test user: sway will not
# run as root. The program then runs as that user, in a scratch home over
# the user's home.

as_test_user() {
  "${switch_to_test_user[@]}" env -i HOME="$user_home" XDG_RUNTIME_DIR="$scratch/runtime" PATH="$bar_path" "$@"
}

wayland_socket() {
  local socket
  for socket in "$scratch/runtime"/wayland-*; do
    [ -S "$socket" ] && echo "${socket##*/}" && return 0
  done
  return 1
}

wayland_shot() {
  as_test_user WAYLAND_DISPLAY="$wayland" grim -g "0,0 ${region%%+*}" "$1" 2>/dev/null
}

start_waybar() {
  require waybar waybar
  require sway sway
  require grim grim
  require compare imagemagick
  getent passwd "$test_user" >/dev/null || {
    [ "${CI:-}" = true ] && fail "no test user $test_user (CI creates it)"
    skip "no test user $test_user: create it, or name another in PLAYSTATE_TEST_USER"
  }
  switch_to_test_user=(setpriv --reuid="$test_user" --regid="$test_user" --init-groups --)
  if ! "${switch_to_test_user[@]}" true 2>/dev/null; then
    [ "${CI:-}" = true ] && fail "cannot run as $test_user"
    skip "cannot run as $test_user: sway needs another account, which takes root"
  fi
  setup_follower "$program_under_test" "$test_user"
  install_toggle "$toggle_under_test"
  user_home=$(getent passwd "$test_user" | cut -d: -f6)
  install_counting_wrapper
  make_shot_dir
  mkdir -m 700 "$scratch/runtime" "$scratch/waybar"
  readme_block "// ~/.config/waybar/config" >"$scratch/waybar/config"
  readme_block "/* ~/.config/waybar/style.css */" >"$scratch/waybar/style.css"
  printf 'xwayland disable\noutput HEADLESS-1 resolution 480x120\n' >"$scratch/waybar/sway.conf"
  chown -R "$test_user:" "$scratch/runtime" "$scratch/waybar"
  as_test_user WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$scratch/waybar/sway.conf" >"$scratch/sway.log" 2>&1 &
  wait_until 10 wayland_socket || fail "sway did not start: $(tail -n 5 "$scratch/sway.log")"
  wayland=$(wayland_socket)
  waybar_only
  take_shot() { wayland_shot "$1"; }
}
waybar_only() {
  # A simple command, so that $! is waybar itself once setpriv and env exec.
  "${switch_to_test_user[@]}" env -i HOME="$user_home" XDG_RUNTIME_DIR="$scratch/runtime" PATH="$bar_path" \
    WAYLAND_DISPLAY="$wayland" waybar -c "$scratch/waybar/config" -s "$scratch/waybar/style.css" \
    >>"$scratch/waybar.log" 2>&1 &
  bar=$!
}

test_waybar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  start_waybar
  run_scenario screen_shows
  keep_shots waybar
  expect_clean_quit_and_one_follower_on_restart quit_bar waybar_only
}

ipc_socket() {
  local socket
  for socket in "$scratch/runtime"/sway-ipc.*.sock; do
    [ -S "$socket" ] && echo "$socket" && return 0
  done
  return 1
}

# sway's own cursor commands click, once a virtual pointer has given the
# headless seat a pointer for waybar to bind.
test_waybar_click_on_the_icon_pauses_and_a_second_click_plays() {
  require swaymsg sway
  require python3 python3
  start_waybar
  as_test_user WAYLAND_DISPLAY="$wayland" python3 "$(dirname "$0")/../support/virtual_pointer.py" \
    >"$scratch/pointer.log" 2>&1 &
  wait_until 10 grep -qx ready "$scratch/pointer.log" || fail "no virtual pointer: $(cat "$scratch/pointer.log")"
  wait_until 10 ipc_socket || fail "sway has no IPC socket"
  sway_socket=$(ipc_socket)
  click_at() {
    local command
    for command in "cursor set $1 $2" "cursor press button1" "cursor release button1"; do
      as_test_user SWAYSOCK="$sway_socket" swaymsg "seat - $command" >/dev/null || fail "swaymsg seat - $command"
    done
  }
  click_scenario
}

program_under_test=$1
toggle_under_test=$3
declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
# The waybar test sets up as the test user once it knows the user exists.
if [[ $test_name != waybar_* ]]; then
  setup_follower "$program_under_test"
  install_toggle "$toggle_under_test"
fi
"test_$test_name"
echo "ok: $test_name"
