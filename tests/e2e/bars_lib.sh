# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch, $program, $state and $test_user: lib.sh
# What every bar test shares, sourced by bars_test.sh after lib.sh: the
# README's blocks, counting the program's starts, the scenario, the quit
# check, clicks, screenshots and the displays the bars draw on.
#
#   readme_block FIRST-LINE     the README's block that starts with that line
#   install_counting_wrapper    puts a counting playstate-follow first on
#                               $bar_path, the PATH every bar gets
#   run_scenario SHOWS          the scenario; SHOWS KIND tells whether the bar
#                               shows KIND (pause, play or blank) now
#   expect_clean_quit_and_one_follower_on_restart QUIT START
#   expect_nothing_left_once QUIT
#   judge_screen_bar NAME START the scenario on screenshots, then the quit check
#   click_scenario              clicks through click_at X Y
#   hidden_scenario HIDE SHOW   changes made while HIDE has hidden the bar
#                               reach playerctl; SHOW shows it again
#   screen_shows KIND           judges a shot made by take_shot FILE (which
#                               each bar's test defines) of $region
#   keep_shots NAME             with PLAYSTATE_SHOTS=DIR, keeps the shots there
#   start_x_server              a private Xvfb; sets $display; x_shot FILE,
#                               x_click X Y
#   start_sway CONFIG           a private headless sway as non_root_account's
#                               account; sets $wayland, $sway and the prefix
#                               $compositor_env; as_compositor COMMAND...,
#                               wayland_shot FILE

readme="$(dirname "${BASH_SOURCE[0]}")/../../README.md"
# The restart interval the README's configurations set.
readonly restart=5
# The part of the screen where the module draws its icon; a bar's test may
# set another before its first shot.
region=160x32+0+0

readme_block() { "$(dirname "${BASH_SOURCE[0]}")/../readme_block.sh" "$readme" "$1" || fail "no such block in the README"; }

# The bars find this first on PATH: it logs the time of every start of the
# program, in milliseconds.
install_counting_wrapper() {
  mkdir -p "$scratch/wrap"
  : >"$scratch/starts"
  chmod 666 "$scratch/starts"
  printf '#!/bin/sh\ndate +%%s%%3N >>%q\nexec %q "$@"\n' "$scratch/starts" "$program" >"$scratch/wrap/playstate-follow"
  chmod 755 "$scratch/wrap/playstate-follow"
  bar_path="$scratch/wrap:$scratch/bin:/usr/bin:/bin"
}

starts() { wc -l <"$scratch/starts"; }
starts_reached() { [ "$(starts)" -ge "$1" ]; }
calls_reached() { [ "$(wc -l <"$scratch/calls")" -ge "$1" ]; }

# While no player runs, the program exits at once: the bar may start it at
# most once per restart interval. The first start and the third, as the
# wrapper timed them, must be two intervals apart (less a second for
# scheduling); a bar that restarts at once takes moments. Timed by the
# starts themselves, so a test slowed by a busy machine cannot misjudge it.
expect_restarts_spaced() {
  wait_until $((3 * restart + 5)) starts_reached 3 || fail "the bar did not start the program three times"
  local first third
  { read -r first && read -r _ && read -r third; } <"$scratch/starts"
  [ $((third - first)) -ge $(((2 * restart - 1) * 1000)) ] ||
    fail "three starts in $((third - first)) ms with no player: the bar restarts the program without waiting"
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
    cmdline=$({ tr '\0' ' ' <"$dir/cmdline"; } 2>/dev/null) || continue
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
  expect_nothing_left_once "$1"
  calls=$(wc -l <"$scratch/calls")
  "$2"
  wait_until $((restart + 5)) calls_reached $((calls + 1)) || fail "the bar did not start the program again"
  [ "$(programs_running)" = 1 ] || fail "followers after a restart: $(module_processes)"
}

# expect_nothing_left_once QUIT: QUIT ends the bar as a desktop does; within
# a couple of seconds nothing of the module may be left.
expect_nothing_left_once() {
  "$1"
  wait_until 3 no_module_left || fail "left after the bar quit: $(module_processes)"
}

# judge_screen_bar NAME START: the scenario judged from screenshots, the
# shots kept as NAME's, then the bar ended (SIGTERM to $bar) and started
# again with START.
judge_screen_bar() {
  run_scenario screen_shows
  keep_shots "$1"
  expect_clean_quit_and_one_follower_on_restart quit_bar "$2"
}
quit_bar() { kill -TERM "$bar"; }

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

# hidden_scenario HIDE SHOW: with the player up and the follower acting on
# the file (its first command run), HIDE hides or covers the bar, and the
# shot must lose the icon. While the bar stays hidden the file goes 1, 0, 1,
# and each change must reach playerctl within a pass or two and a margin.
# Then SHOW shows the bar, which must show the pause icon, different from any
# icon it showed before it was hidden.
hidden_scenario() {
  local value calls
  calls=$(wc -l <"$scratch/calls")
  [ "$calls" -ge 1 ] || fail "the follower has not acted on the file"
  ! has_ink "$scratch/shots/now.png" || cp "$scratch/shots/now.png" "$scratch/shots/play.png"
  "$1"
  wait_until 5 screen_shows blank || fail "the bar still shows its icon once hidden"
  for value in 1 0 1; do
    calls=$((calls + 1))
    replace_state "$state" "$value"
    wait_until 1.5 calls_reached "$calls" || fail "value $value did not reach playerctl while the bar was hidden"
  done
  "$2"
  wait_until 5 screen_shows pause || fail "the bar shown again does not show the pause icon"
}

screen_has_icon() { take_shot "$scratch/shots/now.png" && has_ink "$scratch/shots/now.png"; }

# The centre of the ink in the latest shot, in the screen's pixels.
click_icon() {
  local box width height x y left=${region#*+}
  box=$(convert "$scratch/shots/now.png" -colorspace gray -threshold 50% -format '%@' info:) || fail "no shot"
  IFS='x+' read -r width height x y <<<"$box"
  click_at $((${left%+*} + x + width / 2)) $((${left#*+} + y + height / 2))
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

# --- Displays.

# An X server on a display number no one else uses. It keeps its settings
# when its last client goes, as a session's server does (whose window manager
# never goes): the lemonbar script sets the font path before it starts a bar.
start_x_server() {
  require Xvfb xvfb
  require import imagemagick
  Xvfb -displayfd 3 -screen 0 480x120x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  wait_until 10 test -s "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  display=:$(cat "$scratch/display")
}

x_shot() { env -i DISPLAY="$display" import -window root -crop "$region" +repage "$1" 2>/dev/null; }

# x_click X Y: xdotool moves X's own pointer and clicks through XTEST, as a
# mouse would.
x_click() { env -i DISPLAY="$display" xdotool mousemove --sync "$1" "$2" click 1; }

# as_compositor COMMAND...: COMMAND as sway's account, in sway's session.
as_compositor() { "${compositor_env[@]}" "$@"; }

# runtime_socket PATTERN: the first socket in the compositor's runtime
# directory whose name matches PATTERN.
runtime_socket() {
  local socket
  for socket in "$scratch/runtime"/$1; do
    [ -S "$socket" ] && echo "$socket" && return 0
  done
  return 1
}

# start_sway CONFIG: sway with the file CONFIG, headless and without Xwayland,
# as non_root_account's account (sway will not run as root). Sets
# $compositor_env, a prefix that runs a command as that account with only
# the environment a session would give it: a prefix rather than a function,
# so that a bar started in the background is $! itself.
start_sway() {
  compositor_env=("${as_non_root[@]}" env -i HOME="$non_root_home" XDG_RUNTIME_DIR="$scratch/runtime"
    PATH="$bar_path")
  require sway sway
  require grim grim
  require compare imagemagick
  [ -d "$scratch/runtime" ] || mkdir -m 700 "$scratch/runtime"
  ! real_root || chown "$non_root:" "$scratch/runtime" "$1"
  rm -f "$scratch/runtime"/wayland-*
  "${compositor_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$1" >>"$scratch/sway.log" 2>&1 &
  # shellcheck disable=SC2034  # for the tests that end sway
  sway=$!
  wait_until 10 runtime_socket 'wayland-*' || fail "sway did not start: $(tail -n 5 "$scratch/sway.log")"
  wayland=$(runtime_socket 'wayland-*')
  wayland=${wayland##*/}
}

wayland_shot() {
  local size=${region%%+*} offset=${region#*+}
  as_compositor WAYLAND_DISPLAY="$wayland" grim -g "${offset/+/,} $size" "$1" 2>/dev/null
}
